// SPDX-License-Identifier: GPL-3.0-or-later
// Linear least-squares refinement of the reciprocal cell, the wavelength and
// the zero error against the Bragg angles of indexed reflections, and the
// direct cell with its esds: computations on plain values, without a
// session or a grid.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cell/geometry.h"
#include "cell/notes.h"
#include "cell/params.h"
#include "workspace/array1.h"

namespace xandor::cell {

// Position of element (i, j), i <= j, of an r x r symmetric matrix stored as
// its upper triangle packed by rows.
inline int PackedIndex(int i, int j, int r) { return (i - 1) * (2 * r - i) / 2 + j; }

// Inverse in place of the packed normal matrix N(1..r(r+1)/2) by Cholesky
// factorisation N = T'T. flag: 0 success; 1 when r < 1; otherwise the packed
// position of the diagonal element whose radicand was not positive (the
// array is then left half done).
void InvertNormalMatrix(std::array<double, 37>& N, i16 r, i16& flag);

// The weighted sum over the reflections of w (model theta - theta)^2,
// divided by the number of reflections whose weight is above 0 less r.
double ThetaVariance(const Array1<double>& theta, i16 n, i16 r, const ParamVector& p, const Array1<i16>& H,
                     const Array1<i16>& K, const Array1<i16>& L, const Array1<double>& w);

// A cycle's shift is negligible when it is at most this part of the value
// (plus 1e-10 in absolute terms, for values near 0).
inline constexpr double kShiftTolerance = 1e-7;

// What a least-squares refinement works on.
struct LsqProblem {
  int cellType = 6;
  i16 cycles = 0;      // builds of the normal matrix
  ParamVector start{};  // zero shift of theta (degrees), wavelength, direct cell (angles in degrees)
  FlagVector flags{};
  i16 n = 0;
  Array1<i16> H, K, L;
  Array1<double> theta, w;  // Bragg angles (degrees), weights
};

// What LeastSquaresCell returns, every value in the units named here.
struct LsqCellResult {
  // The refined parameters: the zero shift of theta in radians (model theta
  // = calculated theta + p(1)), half the wavelength, a*, b*, c* (1/A),
  // alpha*, beta*, gamma* (radians).
  ParamVector p{};
  EsdVector esd{};             // standard deviations of p, in p's units
  FlagVector flags{};          // the flags after the ties
  i16 r = 0;                   // refined parameters
  bool converged = false;      // the last shift applied was negligible
  ParamCovariance covariance{};  // of p, in p's units
  RecipVector recip{};         // a*, b*, c* (1/A), alpha*, beta*, gamma* (degrees)
};

// Refines problem.start for the cell type's ties (TieClass: cubic and
// rhombohedral tie b* and c* to a*, and beta*, gamma* to alpha*; tetragonal
// and hexagonal b* to a*). The esds are those of the weighted fit,
// sigma² = S / (n - m) (J'WJ)^-1. Fewer reflections of weight above 0 than
// refined parameters plus one fail; other failures outside the cycles reach
// the caller, those inside them are noted and the values reached kept.
LsqCellResult LeastSquaresCell(const Notes& notes, const LsqProblem& problem);

// The flags of LeastSquaresCell after the ties of the tie class cls (1, 2,
// anything else none): b* is never refined by itself and a* is whenever any
// length is; the same for the rhombohedral angles.
void TieLsqFlags(i16 cls, FlagVector& f);
// The number of parameters a refinement of the cell type with these flags
// refines.
int RefinedParameterCount(int cellType, FlagVector f);

// Length-tie class of a cell type: 1 cubic, rhombohedral; 2 tetragonal,
// hexagonal; 0 otherwise.
i16 TieClass(int cellType);

// The constraints of a cell type on a reciprocal cell (angles in degrees)
// and its standard deviations.
void ConstrainReciprocal(int cellType, RecipVector& recip, RecipVector& esd);

// The refined reciprocal cell of p (angles in degrees) and its esds, an esd
// 0 where the parameter was not refined, constrained as the cell type says.
void RefinedReciprocal(int cellType, const ParamVector& p, const EsdVector& esd, const FlagVector& f,
                       RecipVector& recip, RecipVector& recipEsd);

// The covariance of the refined reciprocal cell in the reported units
// (angles in degrees), nothing where the cell type fixes a parameter.
RecipCovariance ReciprocalCovariance(int cellType, const ParamCovariance& c);

// The Jacobian of the direct cell and its volume by the reciprocal cell, by
// central differences.
DirectJacobianMatrix DirectJacobian(const RecipVector& recip);
// The esds of the direct cell (1..6) and of the volume (7): the covariance
// carried through that Jacobian.
CellArray PropagatedEsds(const RecipVector& recip, const RecipCovariance& c);

// The direct cell of a refined reciprocal cell, with the esds of the direct
// parameters and the volume from the whole covariance.
struct DirectResult {
  CellArray direct{};     // 1..6 and the volume in 7
  RecipVector esd{};      // esds of the direct parameters 1..6
  RecipVector perturbed{};  // reciprocal parameter plus its esd
  double volumeEsd = 0;
};
// Notes the two dash lines; a negative direct parameter fails with
// "Fatal error; negative cell parameters ?!"; a perturbed cell (the third
// column of the results) that cannot be turned into a direct one notes
// "Error, can not compute the unit cell..." and goes on, the esds then
// being the differences to it.
DirectResult DirectCellWithEsds(const Notes& notes, const RecipVector& recip, const RecipVector& esd,
                                const RecipCovariance& covariance);


// A direct cell (1..6) with its volume and its reciprocal; ok false when
// the reciprocal cannot be computed (recip then holds what was computed).
struct StartingCellValues {
  CellArray direct{}, recip{};
  bool ok = false;
};
// The starting cell of a refinement from its six parameters (1..6; angles
// in degrees). A volume that cannot be computed fails (Failure).
StartingCellValues ComputeStartingCell(const Notes& notes, const CellArray& cell);

// ---- The refinement as one computation -------------------------------------

// One reflection of the residual table, as ReflectionResiduals compares it
// (degrees, A). A reflection that cannot be evaluated is marked failed and
// keeps the values of the one before it.
struct LsqResidual {
  i16 h = 0, k = 0, l = 0;
  double twoThetaObs = 0;
  double thetaCorr = 0, thetaCalc = 0, thetaDiff = 0;
  double dCalc = 0, dObs = 0, dDiff = 0;
  double weight = 0;
  bool failed = false;
};

struct LsqFit {
  ParamVector p{};    // as LeastSquaresCell returns it
  EsdVector esd{};
  FlagVector flags{};  // adjusted to the ties
  i16 r = 0;           // refined parameters
  bool converged = false;
  ParamCovariance covariance{};
  RecipVector recip{}, recipEsd{};  // RefinedReciprocal
  DirectResult direct;
  // Reported units: the whole wavelength, the zero error in degrees of
  // 2 theta (real minus measured); an esd 0 where it was not refined.
  double wavelength = 0, wavelengthEsd = 0, zero = 0, zeroEsd = 0;
  std::vector<LsqResidual> rows;
};

// LeastSquaresCell with the ties of the cell type, the refined reciprocal
// and direct cells with their esds (DirectCellWithEsds) and the residual of
// every reflection. Lines between the steps go to notes; the failures of
// LeastSquaresCell and DirectCellWithEsds are thrown.
LsqFit FitLeastSquares(const Notes& notes, const LsqProblem& problem);

}  // namespace xandor::cell

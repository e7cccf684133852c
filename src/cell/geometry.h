// Crystallographic arithmetic shared by the workbench: the program's arc
// functions, cell volumes, reciprocal and dual cells, Q = 1/d^2 of a
// reflection in the term orders of the refinements, the Bragg angles of
// reflections and of observed values, and the comparison of an observed
// reflection with the one calculated from a reciprocal cell. Their
// constants, term orders and tie-breaks decide the last printed digits.
#pragma once

#include <array>
#include <string>

#include "cell/notes.h"
#include "cell/params.h"
#include "workspace/report.h"

namespace xandor::cell {

// Degrees per radian; every conversion of the workbench uses this value.
inline constexpr double deg = 57.29577951307855;

// h c in keV A (CODATA 2018), the one constant that relates photon energy
// and wavelength: E lambda = h c, so E d sin(theta) = h c / 2.
inline constexpr double kHcKeVA = 12.398419843320026;

// Angles in radians. On failure they note it and return 0.
double ArcSin(const Notes& notes, double x);
double ArcCos(const Notes& notes, double x);

// Volume of a direct or reciprocal cell, angles in degrees.
double CellVolume(double a, double b, double c, double alpha, double beta, double gamma);

// The reciprocal of a cell (and, given a reciprocal cell, the direct one).
// err 0, or -1 on failure with the outputs written so far kept.
void ReciprocalCell(const Notes& notes, const CellArray& cell, CellArray& out, i16& err);

// p(3..8) replaced by the dual cell (angles in radians); volume of the given
// cell. A failure (zero length, F <= 0) is a run-time failure of the caller.
void DualCell(const Notes& notes, ParamVector& p, double& volume);

// Q = 1/d^2 of a reflection for a reciprocal cell (angles in degrees), in
// the term order of the residual routine.
double ReflectionQ(double as, double bs, double cs, double alphas, double betas, double gammas, i16 h, i16 k,
                   i16 l);

// The same Q in the term order of the iterative refinements (Newton, the
// search's final table, Davidon-Fletcher): the beta* cross term before the
// alpha* one, angles in degrees.
double RefinementQ(double as, double bs, double cs, double alphas, double betas, double gammas, i16 h, i16 k,
                   i16 l);

// The same Q in the term order of the linear least squares, angles in
// radians: the squares, then the three cross terms gamma*, alpha*, beta*
// inside one bracket.
double LsqQ(double as, double bs, double cs, double alphas, double betas, double gammas, double h, double k,
            double l);

// Q of a reflection for the reciprocal cell of the iterative refinements,
// p(1..6) (angles in degrees): RefinementQ.
double CellQ(const CellParams& p, i16 h, i16 k, i16 l);

// Q of a reflection for the parameter vector of the linear least squares,
// p(3..8) (angles in radians): LsqQ.
double ParamQ(const ParamVector& p, double h, double k, double l);

// Model Bragg angle (radians) of a reflection for p: zero shift, half the
// wavelength, a*, b*, c*, alpha*, beta*, gamma* (radians).
double ModelTheta(const ParamVector& p, i16 h, i16 k, i16 l);

// Bragg angle in degrees of a column-4 value by the data type (the header
// text of column 4): d, 2 theta, and anything else taken as theta.
double BraggAngle(const std::string& dataType, double value, double lambda);

// Bragg angle in degrees of a column-4 value by the data type: half of
// 2 theta; of d, through lambda / (2 d) = sin theta; anything else taken
// as theta. (The iterative refinements read d through BraggAngle.)
double LsqBraggAngle(const std::string& dataType, double value, double lambda);

// Compares an observed reflection with the calculated one. Returns true when
// it failed (a reflection beyond the wavelength's reach, a zero sine); the
// outputs not yet written then keep their values.
bool ReflectionResiduals(double as, double bs, double cs, double alphas, double betas, double gammas,
                         double lambda, double zero, i16 h, i16 k, i16 l, double& dObs, double& dCalc,
                         double& dDiff, double thetaObs, double& thetaCalc, double& thetaObsCorr,
                         double& thetaDiff);

}  // namespace xandor::cell

namespace xandor::cell {

// Q = 1/d^2 of a reflection for a direct cell: a, b, c, alpha, beta, gamma
// (degrees), through the inverse of the cell's metric tensor. NaN when the
// cell has no volume.
double QFromDirectCell(const std::array<double, 6>& cell, int h, int k, int l);

// 2 theta (degrees) of a reflection for a direct cell (as QFromDirectCell)
// at the wavelength, in full precision.
double TwoThetaFromDirectCell(const std::array<double, 6>& cell, double lambda, int h, int k, int l);

}  // namespace xandor::cell

// Linear least-squares refinement of the reciprocal cell, the wavelength and
// the zero error against the Bragg angles of indexed reflections, and the
// reading and report blocks that the workbench's refinement commands share.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cell/calibration.h"
#include "cell/geometry.h"
#include "cell/model.h"
#include "workspace/array1.h"

namespace xandor::cell {

// ---- Least squares --------------------------------------------------------

// Position of element (i, j), i <= j, of an r x r symmetric matrix stored as
// its upper triangle packed by rows.
inline int PackedIndex(int i, int j, int r) { return (i - 1) * (2 * r - i) / 2 + j; }

// Inverse in place of the packed normal matrix N(1..r(r+1)/2) by Cholesky
// factorisation N = T'T. flag: 0 success; 1 when r < 1; otherwise the packed
// position of the diagonal element whose radicand was not positive (the
// array is then left half done).
void InvertNormalMatrix(std::array<double, 37>& N, i16 r, i16& flag);

// Model Bragg angle (radians) of a reflection for p: zero shift, half the
// wavelength, a*, b*, c*, alpha*, beta*, gamma* (radians).
double ModelTheta(const ParamVector& p, i16 h, i16 k, i16 l);

// The weighted sum over the reflections of w (model theta - theta)^2,
// divided by the number of reflections whose weight is above 0 less r.
double ThetaVariance(const Array1<double>& theta, i16 n, i16 r, const ParamVector& p, const Array1<i16>& H,
                     const Array1<i16>& K, const Array1<i16>& L, const Array1<double>& w);

// Covariance of the parameters of p, indices 1..8 in p's units (0 where a
// parameter is not refined; a tied parameter has the row of its leader).
using ParamCovariance = std::array<std::array<double, 9>, 9>;

// The Gauss-Newton cycles on the packed parameters (see LeastSquaresCell).
// cycles counts the builds of the normal matrix; the parameters are updated
// after each build but the last. inverse receives the packed inverse
// normal matrix of the last build. A run-time failure inside notes
// "Unexpected error in least squares routine..." and returns with the values
// reached.
void LsqCycles(const Notes& notes, const Array1<double>& theta, ParamVector& p, std::array<double, 9>& packed,
               const FlagVector& f, i16 r, i16 n, const Array1<double>& w, i16& cycles, i16 cls,
               const Array1<i16>& H, const Array1<i16>& K, const Array1<i16>& L, std::array<double, 37>& inverse,
               bool* converged = nullptr);

// A cycle's shift is negligible when it is at most this part of the value
// (plus 1e-10 in absolute terms, for values near 0).
inline constexpr double kShiftTolerance = 1e-7;

// Refines p. On entry p(1) is the zero shift of theta in degrees, p(2) the
// wavelength, p(3..8) the direct cell (angles in degrees), theta(1..n) the
// observed Bragg angles in degrees. On return p(1) is the zero shift in
// radians (model theta = calculated theta + p(1)), p(2) half the wavelength,
// p(3..8) the reciprocal cell (angles in radians), recip(1..6) the same with
// angles in degrees, esd(1..8) their standard deviations in p's units, r the
// number of refined parameters and theta in radians. cls 1 ties b* and c* to
// a* (and beta*, gamma* to alpha*), 2 ties b* to a*, anything else (0)
// nothing; cls and f are adjusted. The esds are those of the weighted fit,
// sigma² = S / (n - m) (J'WJ)^-1; covariance, when given, receives the
// whole matrix. Failures outside the cycles reach the caller.
void LeastSquaresCell(const Notes& notes, i16 n, i16& cls, i16& cycles, ParamVector& p, RecipVector& recip, EsdVector& esd,
                      i16& r, FlagVector& f, const Array1<i16>& H, const Array1<i16>& K, const Array1<i16>& L,
                      Array1<double>& theta, const Array1<double>& w, ParamCovariance* covariance = nullptr,
                      bool* converged = nullptr);

// ---- Shared steps of the refinement commands ------------------------------

// The reflections of the data grid.
struct Reflections {
  i16 n = 0;
  Array1<i16> H, K, L;
  Array1<double> x, w;  // column 4 value, weight
};

// Whether every cell box reads (Val) above 0 and at most 180.
bool CellBoxesInRange(const Workbench& w);
// The same check, failing with the given message.
inline constexpr const char* kBadStartingCell = "Incorrect starting cell parameters. Try again.";
void CheckCellBoxes(const Workbench& w, const char* message = kBadStartingCell);

inline constexpr const char* kNotEnoughData =
    "I don't have enough data. Check if you have at least one empty row at the end of the data. If not, "
    "correct this with Set data rows function...";

// Rows from row 1 before the first row whose H cell is empty. With no empty
// H cell: rows - 1 when allRowsWhenFull, else 0.
i16 CountReflections(const Workbench& w, bool allRowsWhenFull);

// Reads rows 1..n: H, K, L converted strictly, x and the weight by Val; a
// negative weight cell is rewritten as "0" first. Moves the current cell.
void ReadReflections(Workbench& w, i16 n, Reflections& refl);

// The first fault of rows 1..n of the data grid, as the line that ends the
// command, naming the row and the column ("" when there is none): an index
// or value that is not a number, the reflection 0 0 0, a value outside its
// data type's range (2 theta in (0, 180), theta in (0, 90), d and E above
// 0, and with lambda above 0 a d of at least lambda / 2), a weight that is
// not a number, or no weight above 0 (an empty weight counts as 1 when
// emptyWeightIsOne, else as 0).
std::string DataGridFault(const Workbench& w, int n, double lambda, bool emptyWeightIsOne);
// A note for every reflection that an earlier row already holds.
void ReportDuplicates(Session& s, const std::vector<std::array<i16, 3>>& hkl);
// "not converged after N <unit>; the result below is not a minimum".
void ReportNotConverged(Session& s, int limit, const char* unit);
// The line that says how many reflections a refinement needs.
void ReportTooFew(Session& s, int n, int needed);

// Direct cell of the boxes (with its volume) and its reciprocal; false when
// the reciprocal cannot be computed.
bool ComputeStartingCell(Session& s, const Workbench& w, CellArray& direct, CellArray& recip);
// The same, failing with kNoReciprocalCell when the reciprocal cannot be
// computed.
inline constexpr const char* kNoReciprocalCell = "Error in computing the reciproc cell.";
void StartingCell(Session& s, Workbench& w, CellArray& direct, CellArray& recip);

// The start of the least-squares commands: the reflections counted (fewer
// than five fail with kNotEnoughData), read and, with the standard ticked,
// corrected; then the starting cell reported as "Starting values: ...".
// p receives the start of LeastSquaresCell: zero shift 0, the wavelength,
// the direct cell.
// The data grid's faults end the command (DataGridFault; energy data are
// only checked to be positive); duplicated reflections are noted.
void ReadLsqStart(Session& s, Workbench& w, bool allRowsWhenFull, double lambda, Reflections& refl, ParamVector& p,
                  bool energy = false);

// The dash line, the heading and the seven lines of direct beside
// reciprocal values (a..gamma and V beside a*..gamma* and 1/V).
void ReportDirectReciprocal(Session& s, const std::string& heading, const CellArray& direct,
                            const CellArray& recip);

// Length-tie class of a cell type: 1 cubic, rhombohedral; 2 tetragonal,
// hexagonal; 0 otherwise.
i16 TieClass(int cellType);

// The item text of the selected cell type ("" when none).
std::string CellTypeText(const Workbench& w);

// The dash line, "Summary of work...", detail when it is not empty, then
// "Input data " and label, the number of points and the constraints of the
// cell type.
void ReportSummary(Session& s, const Workbench& w, const std::string& label, i16 n, const std::string& detail = {});

// The constraints of a cell type on a reciprocal cell (angles in degrees)
// and its standard deviations.
void ConstrainReciprocal(int cellType, RecipVector& recip, RecipVector& esd);

// The refined reciprocal cell of p (angles in degrees) and its esds, an esd
// 0 where the parameter was not refined, constrained as the cell type says.
void RefinedReciprocal(int cellType, const ParamVector& p, const EsdVector& esd, const FlagVector& f,
                       RecipVector& recip, RecipVector& recipEsd);

// Covariance of a reciprocal cell 1..6 (angles in degrees), 0 unused.
using RecipCovariance = std::array<std::array<double, 7>, 7>;
// The covariance of the refined reciprocal cell in the reported units
// (angles in degrees), nothing where the cell type fixes a parameter.
RecipCovariance ReciprocalCovariance(int cellType, const ParamCovariance& c);

// Derivatives of the direct cell (rows 1..6, angles in degrees) and of its
// volume (row 7) by the reciprocal cell (columns 1..6, angles in degrees),
// by central differences.
using DirectJacobianMatrix = std::array<std::array<double, 7>, 8>;
DirectJacobianMatrix DirectJacobian(const RecipVector& recip);
// The esds of the direct cell (1..6) and of the volume (7): the covariance
// carried through that Jacobian.
std::array<double, 8> PropagatedEsds(const RecipVector& recip, const RecipCovariance& c);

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

// "Results :", the six direct parameters with their esds beside the
// perturbed reciprocal parameters, and the "cell volume : " line.
void ReportResults(Session& s, const DirectResult& d);

// One line of the residual table of the angle-dispersive refinements.
std::string ResidualLine(i16 h, i16 k, i16 l, double obs2Theta, double corr2Theta, double calc2Theta,
                         double diff2Theta, double dCalc, double dObs, double dDiff, double weight);
inline constexpr const char* kResidualHeader =
    "  H   K   L  2theta  zero corr. 2th.calc. diff.2th.  d calc.   d exp.    diff.d      weight";

// A value in a number picture, right-justified in width characters.
std::string Picture(double v, const char* picture, int width);
// The same for the value read back from its general text form.
std::string Field(double v, const char* picture, int width);
// H, K and L each in "##0 " right-justified in 4.
std::string HklFields(i16 h, i16 k, i16 l);

// ---- Commands -------------------------------------------------------------

// Compute, Unit cell parameters, "least squares".
void mnuCELLLSTSQ(Session& s, Workbench& w);

}  // namespace xandor::cell

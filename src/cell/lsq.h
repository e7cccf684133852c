// The linear least-squares command of the workbench and the reading and
// report blocks that the workbench's refinement commands share; the
// refinement itself is in cell/lsq_compute.h.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "cell/calibration.h"
#include "cell/geometry.h"
#include "cell/lsq_compute.h"
#include "cell/model.h"
#include "workspace/array1.h"

namespace xandor::cell {

// ---- Shared steps of the refinement commands ------------------------------

// The reflections of the data grid.
struct Reflections {
  i16 n = 0;
  Array1<i16> H, K, L;
  Array1<double> x, w;  // column 4 value, weight
  std::vector<int> rows;  // the grid row of each, in order
  int emptyWeights = 0;   // empty weight cells, taken as 1
};

// The least-squares problem of the grid's first n reflections at the
// Bragg angles theta (degrees), from the start p with the flags f.
LsqProblem ProblemOf(const Workbench& w, i16 cycles, const ParamVector& p, const FlagVector& f,
                     const Reflections& refl, i16 n, const Array1<double>& theta);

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

// The rows of the data grid that hold reflections. A row holds one when any
// of its columns 1 to 4 is filled; empty rows between them are skipped, and
// the rows of Workbench::leaveOutRows are left out. When no H cell of rows 1
// to lastRow (-1: the grid's last row) is empty, every row is looked at when
// allRowsWhenFull, none otherwise.
struct GridRows {
  std::vector<int> rows;     // the rows used, in order
  std::vector<int> skipped;  // empty rows above the last one used
  std::vector<int> leftOut;  // rows of leaveOutRows that hold a reflection
  i16 Count() const { return static_cast<i16>(rows.size()); }
};
GridRows ReflectionRows(const Workbench& w, bool allRowsWhenFull, int lastRow = -1);
// "Empty rows skipped: 8, 12." when some were.
void ReportSkippedRows(Session& s, const GridRows& rows);

// Reads the given rows: H, K, L converted strictly, x and the weight by
// Val; a negative weight cell is rewritten as "0" first, an empty one is
// taken as 1 (and counted). Moves the current cell.
void ReadReflections(Workbench& w, const std::vector<int>& rows, Reflections& refl);
// Rows 1..n.
void ReadReflections(Workbench& w, i16 n, Reflections& refl);
// "N empty weights taken as 1." when some were.
void ReportEmptyWeights(Session& s, int count);

// The first fault of the given rows of the data grid, as the line that ends
// the command, naming the row and the column ("" when there is none): an
// index that is not a number or not a whole number, the reflection 0 0 0, a
// value that is not a number or lies outside its data type's range
// (2 theta in (0, 180), theta in (0, 90), d and E above 0, and with lambda
// above 0 a d of at least lambda / 2), an index whose reflection has no
// Bragg angle at lambda for the starting cell (when lambda is above 0 and
// startCell is given), an index beyond 16 bits, a weight that is not a
// number, or no weight above 0 (an empty weight counts as 1).
std::string DataGridFault(const Workbench& w, const std::vector<int>& rows, double lambda,
                          const std::array<double, 6>* startCell = nullptr);
// A note for every reflection that an earlier row already holds; rows
// gives the grid row of each (1, 2, ... when shorter).
void ReportDuplicates(Session& s, const std::vector<std::array<i16, 3>>& hkl, const std::vector<int>& rows = {});
// "not converged after N <unit>; the result below is not a minimum".
void ReportNotConverged(Session& s, int limit, const char* unit);
// The line that says how many reflections a refinement needs.
void ReportTooFew(Session& s, int n, int needed);
// The line that says how many reflections a refinement of the cell type
// with these flags (ParamVector's arrangement) needs: one more than its
// refined parameters ("A cubic cell with a zero error needs 3 reflections;
// the data grid holds 2.").
std::string TooFewLine(int cellType, const FlagVector& f, int n);
// The reflections that a refinement with these flags needs.
int ReflectionsNeeded(int cellType, const FlagVector& f);

// The cell of the six boxes, 1..6 (no volume).
CellArray CellOfBoxes(const Workbench& w);
// The starting cell of the boxes (ComputeStartingCell), failing with
// kNoReciprocalCell when the reciprocal cannot be computed.
inline constexpr const char* kNoReciprocalCell = "Error in computing the reciproc cell.";
void StartingCell(Session& s, Workbench& w, CellArray& direct, CellArray& recip);

// The start of the least-squares commands: the reflections counted (fewer
// than ReflectionsNeeded fail with TooFewLine), read and, with the standard
// ticked, corrected; then the starting cell reported as "Starting values:
// ...". p receives the start of the refinement: zero shift 0, the
// wavelength, the direct cell.
// The data grid's faults end the command (DataGridFault; energy data are
// only checked to be positive); duplicated reflections are noted.
void ReadLsqStart(Session& s, Workbench& w, bool allRowsWhenFull, double lambda, const FlagVector& f,
                  Reflections& refl, ParamVector& p, bool energy = false);
// The refine flags of the window, arranged as ParamVector.
FlagVector LsqFlags(const Workbench& w);

// The dash line, the heading and the seven lines of direct beside
// reciprocal values (a..gamma and V beside a*..gamma* and 1/V).
void ReportDirectReciprocal(Session& s, const std::string& heading, const CellArray& direct,
                            const CellArray& recip);

// The item text of the selected cell type ("" when none).
std::string CellTypeText(const Workbench& w);

// The dash line, "Summary of work...", detail when it is not empty, then
// "Input data " and label, the number of points and the constraints of the
// cell type.
void ReportSummary(Session& s, const Workbench& w, const std::string& label, i16 n, const std::string& detail = {});

// "Results :", the six direct parameters with their esds beside the
// perturbed reciprocal parameters, and the "cell volume : " line with the
// volume's esd.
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

// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>
#include <vector>

#include "cell/lsq.h"
#include "cell/methods.h"
#include "cell/refined_commands.h"

namespace xandor::cell {

namespace {

// A run of '@' marks as a Format width. The width must not be negative, because the cast to size_t
// would turn it into a huge length.
std::string At(int width) { return std::string(static_cast<size_t>(width), '@'); }

}  // namespace

std::string Picture(double v, const char* picture, int width) { return Format(v, picture, At(width)); }

// Unlike Picture, the number goes through text first, so digits that Str drops are gone before the
// picture rounds. Replacing one by the other can change a last printed digit.
std::string Field(double v, const char* picture, int width) { return Picture(Val(Str(v)), picture, width); }

// The blank that ends the picture separates the columns: 5 becomes "5 " and then "  5 ", which
// fills the four characters that each index has in kResidualHeader.
std::string HklFields(i16 h, i16 k, i16 l) {
  return Format(h, "##0 ", "@@@@") + Format(k, "##0 ", "@@@@") + Format(l, "##0 ", "@@@@");
}

// ---- Shared steps ---------------------------------------------------------

bool CellBoxesInRange(const Workbench& w) {
  // Lengths and angles share one test, so a cell edge of 200 is refused just like an angle of 200,
  // while exactly 180 passes. Text that Val reads as 0 is refused too.
  for (const TextBox& box : w.txtRefine) {
    const double v = Val(box.text);
    if (v <= 0 || v > 180) return false;
  }
  return true;
}

void CheckCellBoxes(const Workbench& w, const char* message) {
  if (!CellBoxesInRange(w)) Fail(FailureKind::Other, message);
}

// Row 0 holds the headings, so the search starts at 1. With H filled in rows 1 to 5 and empty in
// row 6 the result is 5; with row 1 empty it is 0.
i16 CountReflections(const Workbench& w, bool allRowsWhenFull) {
  const Grid& g = w.grid;
  for (int row = 1; row < g.Rows(); ++row)
    if (g.Text(row, 1).empty()) return ToI16(row - 1);
  return allRowsWhenFull ? ToI16(g.Rows() - 1) : 0;
}

GridRows ReflectionRows(const Workbench& w, bool allRowsWhenFull, int lastRow) {
  const Grid& g = w.grid;
  GridRows out;
  // lastRow bounds only the search for an empty H cell. The collecting loop below still runs to
  // the end of the grid.
  if (lastRow < 0) lastRow = g.Rows() - 1;
  bool anyEmpty = false;
  for (int row = 1; row <= lastRow && !anyEmpty; ++row) anyEmpty = g.Text(row, 1).empty();
  if (!anyEmpty && !allRowsWhenFull) return out;
  // Empty rows wait here until a filled row follows them. With rows 1, 2 and 4 filled and 3 and 5
  // to 9 empty, only 3 reaches skipped; the blank tail of the grid is never reported.
  std::vector<int> empty;
  for (int row = 1; row < g.Rows(); ++row) {
    bool filled = false;
    // The weight column is not looked at, so a row that holds nothing but a weight counts as
    // empty.
    for (int col = 1; col <= 4 && !filled; ++col) filled = !g.Text(row, col).empty();
    if (!filled) {
      empty.push_back(row);
      continue;
    }
    // This happens before the leaveOutRows test, so a left-out row also turns the empty rows above
    // it into skipped ones.
    out.skipped.insert(out.skipped.end(), empty.begin(), empty.end());
    empty.clear();
    if (std::find(w.leaveOutRows.begin(), w.leaveOutRows.end(), row) != w.leaveOutRows.end())
      out.leftOut.push_back(row);
    else
      out.rows.push_back(row);
  }
  return out;
}

namespace {

std::string RowList(const std::vector<int>& rows) {
  std::string text;
  for (int r : rows) text += (text.empty() ? "" : ", ") + Str(r);
  return text;
}

}  // namespace

void ReportSkippedRows(Session& s, const GridRows& rows) {
  if (!rows.skipped.empty()) AddToReport(s, "Empty rows skipped: " + RowList(rows.skipped) + ".");
}

void ReadReflections(Workbench& w, const std::vector<int>& rows, Reflections& refl) {
  Grid& g = w.grid;
  // The grid rows come in a vector counted from 0, while the reflection arrays count from 1; hence
  // the i - 1 below. Position i in H, K, L, x and w belongs to refl.rows[i - 1].
  const i16 n = ToI16(static_cast<int>(rows.size()));
  refl.n = n;
  refl.rows = rows;
  refl.emptyWeights = 0;
  refl.H.Resize(n);
  refl.K.Resize(n);
  refl.L.Resize(n);
  refl.x.Resize(n);
  refl.w.Resize(n);
  for (int i = 1; i <= n; ++i) {
    g.SetRow(rows[static_cast<size_t>(i - 1)]);
    g.SetCol(1);
    // ReadLsqStart runs DataGridFault first, so on that path the indices arriving here are whole
    // numbers that fit 16 bits. A caller that skips the check relies on CInt alone.
    refl.H(i) = CInt(g.CurrentText());
    g.SetCol(2);
    refl.K(i) = CInt(g.CurrentText());
    g.SetCol(3);
    refl.L(i) = CInt(g.CurrentText());
    g.SetCol(4);
    refl.x(i) = Val(g.CurrentText());
    g.SetCol(5);
    // The cell itself stays empty; only the value in refl.w becomes 1.
    if (g.CurrentText().empty()) {
      refl.w(i) = 1;
      ++refl.emptyWeights;
      continue;
    }
    // The correction is written to the grid and then read back, so the weight shown and the weight
    // used agree: a cell of -2 becomes "0" and the reflection gets weight 0.
    if (Val(g.CurrentText()) < 0) g.SetCurrentText("0");
    refl.w(i) = Val(g.CurrentText());
  }
}

// Takes the rows as they stand, without looking for empty or left-out ones; n normally comes from
// a count that stops at the first empty H cell.
void ReadReflections(Workbench& w, i16 n, Reflections& refl) {
  std::vector<int> rows;
  for (int r = 1; r <= n; ++r) rows.push_back(r);
  ReadReflections(w, rows, refl);
}

void ReportEmptyWeights(Session& s, int count) {
  if (count == 1) AddToReport(s, "1 empty weight taken as 1.");
  else if (count > 1) AddToReport(s, Str(count) + " empty weights taken as 1.");
}

// Returns at the first fault, going row by row, so a bad weight in row 1 is named before a bad
// value in row 2. The test for weights that are all 0 needs every row and therefore comes last.
// The grid is only read through Text, so the current cell does not move.
std::string DataGridFault(const Workbench& w, const std::vector<int>& rows, double lambda,
                          const std::array<double, 6>* startCell) {
  const Grid& g = w.grid;
  // The heading of column 4 selects the data type. A heading that matches none of the three types
  // compared below is checked as theta.
  const std::string type = g.Text(0, 4);
  auto at = [](int row, int col) { return "Row " + Str(row) + ", column " + Str(col); };
  static const char* const kIndexName[3] = {"h", "k", "l"};
  bool anyWeight = false;
  for (int row : rows) {
    // All three cells must be numeric before any is converted, so text in the l column is reported
    // ahead of a fraction in the h column.
    for (int col = 1; col <= 3; ++col)
      if (!IsNumeric(g.Text(row, col)))
        return at(row, col) + ": \"" + g.Text(row, col) + "\" is not a Miller index.";
    std::array<double, 3> index{};
    for (int col = 1; col <= 3; ++col) {
      const double v = Val(g.Text(row, col));
      index[static_cast<size_t>(col - 1)] = v;
      if (v != std::floor(v))
        return at(row, col) + " (" + kIndexName[col - 1] + "): " + g.Text(row, col) + " is not a whole number";
    }
    if (index[0] == 0 && index[1] == 0 && index[2] == 0)
      return "Row " + Str(row) + ", columns 1 to 3: the reflection 0 0 0 has no Bragg angle.";
    const std::string value = g.Text(row, 4);
    if (value.empty()) return at(row, 4) + " (" + type + "): the value is missing.";
    if (!IsNumeric(value)) return at(row, 4) + ": \"" + value + "\" is not a number.";
    const double v = Val(value);
    const std::string named = at(row, 4) + " (" + type + "): " + value;
    if (type == kType2Theta) {
      // Written as the negation of the valid range, so that a NaN, for which every comparison is
      // false, is refused as well.
      if (!(v > 0 && v < 180)) return named + " is not a diffraction angle; 2 theta must lie above 0 and below 180.";
    } else if (type == kTypeD) {
      if (!(v > 0)) return named + " is not a d spacing; d must be above 0.";
      // From sin(theta) = lambda / 2d, which cannot exceed 1. At lambda 1.54 a d of 0.76 is
      // refused, while 0.77 just passes.
      if (lambda > 0 && v < lambda / 2)
        return named + " is below half the wavelength; no Bragg angle reaches it.";
    } else if (type == kTypeEnergy) {
      if (!(v > 0)) return named + " is not an energy; E must be above 0.";
    } else if (!(v > 0 && v < 90)) {
      return named + " is not a Bragg angle; theta must lie above 0 and below 90.";
    }
    // The 16-bit range of the indices is tested only further down, so they are clamped to a
    // million either way first; casting something like 1e12 to int would be undefined.
    if (lambda > 0 && startCell) {
      // sin(theta) = lambda / 2d at the starting cell; a cell that has no
      // metric (its volume fails later) is not judged here.
      const double q = QFromDirectCell(*startCell, static_cast<int>(std::clamp(index[0], -1e6, 1e6)),
                                       static_cast<int>(std::clamp(index[1], -1e6, 1e6)),
                                       static_cast<int>(std::clamp(index[2], -1e6, 1e6)));
      // Tests sin²(theta) = lambda² q / 4 against 1. At lambda 1.54, q = 1.6 gives about 0.95 and
      // passes, while q = 1.7 gives about 1.01 and is refused.
      if (std::isfinite(q) && q > 0 && !(lambda * lambda * q / 4 < 1))
        return "Row " + Str(row) + ", columns 1\u20133 (h k l): " + g.Text(row, 1) + " " + g.Text(row, 2) + " " +
               g.Text(row, 3) + " has no Bragg angle at " + Str(lambda) + " \u00c5";
    }
    // The limit is symmetric, so -32768 is refused although it would fit 16 bits.
    for (int col = 1; col <= 3; ++col)
      if (std::fabs(index[static_cast<size_t>(col - 1)]) > 32767)
        return at(row, col) + " (" + kIndexName[col - 1] + "): " + g.Text(row, col) +
               " is beyond the range of an index (at most 32767)";
    const std::string weight = g.Text(row, 5);
    if (weight.empty()) {
      anyWeight = true;
    } else {
      if (!IsNumeric(weight)) return at(row, 5) + ": \"" + weight + "\" is not a weight.";
      anyWeight = anyWeight || Val(weight) > 0;
    }
  }
  // Relies on rows being in ascending order without repeats. Rows 3, 4, 5 give 5 - 3 + 1 = 3,
  // equal to their count, and print as "Rows 3 to 5"; rows 3, 4, 6 give 4 against 3 and are listed
  // one by one.
  if (!rows.empty() && !anyWeight) {
    const bool contiguous = rows.back() - rows.front() + 1 == static_cast<int>(rows.size());
    return (contiguous ? "Rows " + Str(rows.front()) + " to " + Str(rows.back()) : "Rows " + RowList(rows)) +
           ", column 5: every weight is 0; there is nothing to fit.";
  }
  return {};
}

// Compares the three indices exactly, so symmetry equivalents such as 1 0 0 and -1 0 0 are not
// matched.
void ReportDuplicates(Session& s, const std::vector<std::array<i16, 3>>& hkl, const std::vector<int>& rows) {
  auto row = [&](size_t i) { return i < rows.size() ? rows[i] : static_cast<int>(i) + 1; };
  for (size_t i = 0; i < hkl.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (hkl[i] == hkl[j]) {
        AddToReport(s, "Rows " + Str(row(j)) + " and " + Str(row(i)) +
                           " hold the same reflection " + Str(hkl[i][0]) + " " + Str(hkl[i][1]) + " " +
                           Str(hkl[i][2]) + "; both are used.");
        // One note per later row, naming the first row that holds the reflection: the same indices
        // in rows 1, 4 and 7 give "1 and 4" and "1 and 7", not "4 and 7".
        break;
      }
}

void ReportNotConverged(Session& s, int limit, const char* unit) {
  AddToReport(s, "not converged after " + Str(limit) + " " + unit + "; the result below is not a minimum");
}

void ReportTooFew(Session& s, int n, int needed) {
  AddToReport(s, "This refinement needs at least " + Str(needed) + " reflections; the data grid holds " + Str(n) +
                     ".");
}

// The boxes count from 0 and the cell from 1. Slots 0 and 7 stay 0, so the volume is not available
// from this result.
CellArray CellOfBoxes(const Workbench& w) {
  CellArray cell{};
  for (int i = 1; i <= 6; ++i) cell[static_cast<size_t>(i)] = Val(w.txtRefine[static_cast<size_t>(i - 1)].text);
  return cell;
}

// Both outputs are assigned before the failure is raised, so after a failure they hold whatever
// was computed.
void StartingCell(Session& s, Workbench& w, CellArray& direct, CellArray& recip) {
  const StartingCellValues start = ComputeStartingCell(s, CellOfBoxes(w));
  direct = start.direct;
  recip = start.recip;
  if (!start.ok) Fail(FailureKind::Other, kNoReciprocalCell);
}

// Boxes 0 to 5 map in order to flags 3 to 8, but the last two cross over: box 7 is the zero error
// in f[1] and box 6 the wavelength in f[2]. The flags must line up with ParamVector as
// ReadLsqStart fills it.
FlagVector LsqFlags(const Workbench& w) {
  FlagVector f{};
  for (size_t i = 0; i < 6; ++i) f[i + 3] = w.chkRefine[i].value == 1 ? 1 : 0;
  f[1] = w.chkRefine[7].value == 1 ? 1 : 0;
  f[2] = w.chkRefine[6].value == 1 ? 1 : 0;
  return f;
}

// The extra reflection keeps the divisor of the variance, reflections less parameters, at 1 or
// more. A cubic cell refining its edge and the zero error has two parameters and needs three.
int ReflectionsNeeded(int cellType, const FlagVector& f) { return RefinedParameterCount(cellType, f) + 1; }

std::string TooFewLine(int cellType, const FlagVector& f, int n) {
  static const char* const kCells[7] = {"A cubic",     "A tetragonal", "An orthorhombic", "A rhombohedral",
                                        "A hexagonal", "A monoclinic", "A triclinic"};
  const bool lengthOrAngle = f[3] || f[4] || f[5] || f[6] || f[7] || f[8];
  // A cell type outside 0 to 6 is worded as triclinic. With only the wavelength or the zero error
  // ticked, the line does not mention a cell at all.
  std::string what = lengthOrAngle ? std::string(kCells[cellType >= 0 && cellType <= 6 ? cellType : 6]) + " cell"
                                   : std::string("A refinement");
  const char* extra = f[1] && f[2] ? " with the wavelength and a zero error"
                      : f[1]       ? " with a zero error"
                      : f[2]       ? " with the wavelength"
                                   : "";
  const int needed = ReflectionsNeeded(cellType, f);
  return what + extra + " needs " + Str(needed) + (needed == 1 ? " reflection" : " reflections") +
         "; the data grid holds " + Str(n) + ".";
}

// The order matters: counting and checking come before ReadReflections, which may rewrite weight
// cells, so a grid refused by those checks is left as it was. The count must also precede the
// reading, since n bounds the arrays.
void ReadLsqStart(Session& s, Workbench& w, bool allRowsWhenFull, double lambda, const FlagVector& f,
                  Reflections& refl, ParamVector& p, bool energy) {
  const GridRows rows = ReflectionRows(w, allRowsWhenFull);
  const i16 n = rows.Count();
  // An H cell in row 1 although no row was counted points to an H column filled to its end, where
  // no empty cell marks the end of the data. The extra line explains this before the general
  // message.
  if (n == 0 && !allRowsWhenFull && w.grid.Rows() > 1 && !w.grid.Text(1, 1).empty()) {
    AddToReport(s, "This refinement needs at least " + Str(ReflectionsNeeded(w.CellType(), f)) +
                       " reflections, counted down to the first empty H cell; the data grid has none.");
    Fail(FailureKind::Other, kNotEnoughData);
  }
  if (n < ReflectionsNeeded(w.CellType(), f)) Fail(FailureKind::Other, TooFewLine(w.CellType(), f, n));
  const CellArray boxes = CellOfBoxes(w);
  const std::array<double, 6> start{boxes[1], boxes[2], boxes[3], boxes[4], boxes[5], boxes[6]};
  // Passing 0 for energy data switches off both tests that need a wavelength: d against lambda / 2
  // and the Bragg limit of the starting cell.
  const std::string fault = DataGridFault(w, rows.rows, energy ? 0 : lambda, &start);
  if (!fault.empty()) Fail(FailureKind::Other, fault);
  ReportSkippedRows(s, rows);
  ReadReflections(w, rows.rows, refl);
  ReportEmptyWeights(s, refl.emptyWeights);
  std::vector<std::array<i16, 3>> hkl;
  for (int j = 1; j <= n; ++j) hkl.push_back({refl.H(j), refl.K(j), refl.L(j)});
  ReportDuplicates(s, hkl, refl.rows);
  // Comes after DataGridFault, so the allowed ranges are tested on the values as typed, not on
  // corrected ones.
  if (w.ChkRef.value == 1) ApplyStandardCorrection(s, w, refl.x);
  CellArray direct{}, recip{};
  StartingCell(s, w, direct, recip);
  ReportDirectReciprocal(s, "Starting values: direct and reciprocal values of the parameters:", direct, recip);
  p = {};
  // Shifts the direct cell by two places: direct[1], the a edge, goes to p[3] and direct[6],
  // gamma, to p[8].
  for (size_t i = 3; i <= 8; ++i) p[i] = direct[i - 2];
  p[1] = 0;
  p[2] = lambda;
}

void ReportDirectReciprocal(Session& s, const std::string& heading, const CellArray& direct,
                            const CellArray& recip) {
  AddToReport(s, kDashLine);
  AddToReport(s, heading);
  for (size_t i = 1; i <= 7; ++i)
    AddToReport(s, Field(direct[i], "##0.0000  ", 10) + "       " + Field(recip[i], "##0.0000  ", 10));
}

std::string CellTypeText(const Workbench& w) {
  const int i = w.CmbCellType.listIndex;
  // A negative listIndex means that nothing is selected.
  if (i < 0 || i >= static_cast<int>(w.CmbCellType.items.size())) return {};
  return w.CmbCellType.items[static_cast<size_t>(i)];
}

void ReportSummary(Session& s, const Workbench& w, const std::string& label, i16 n, const std::string& detail) {
  AddToReport(s, kDashLine);
  AddToReport(s, "Summary of work...");
  if (!detail.empty()) AddToReport(s, detail);
  AddToReport(s, "Input data " + label);
  AddToReport(s, "number of points " + Str(static_cast<int>(n)));
  AddToReport(s, "Constraints applied in refinement :" + CellTypeText(w));
}

void ReportResults(Session& s, const DirectResult& d) {
  AddToReport(s, "Results :");
  for (size_t i = 1; i <= 6; ++i)
    AddToReport(s, Field(d.direct[i], "##0.00000", 9) + "(" + Format(d.esd[i], "0.00000", At(7)) + ")       " +
                       Format(d.perturbed[i], "##0.00000  ", At(11)));
  // The volume sits in slot 7 of direct, but its esd is held apart because d.esd covers only the
  // six cell parameters.
  AddToReport(s, "cell volume : " + Format(d.direct[7], "##0.00000", At(9)) + "(" +
                     Format(d.volumeEsd, "0.00000", At(7)) + ")");
}

std::string ResidualLine(i16 h, i16 k, i16 l, double obs2Theta, double corr2Theta, double calc2Theta,
                         double diff2Theta, double dCalc, double dObs, double dDiff, double weight) {
  // The order and widths must follow kResidualHeader: three indices of 4 characters, seven values
  // of 10 and the weight in 11, together 93.
  return HklFields(h, k, l) + Field(obs2Theta, "##0.0000  ", 10) + Field(corr2Theta, "##0.0000  ", 10) +
         Field(calc2Theta, "##0.0000  ", 10) + Field(diff2Theta, "##0.0000  ", 10) + Field(dCalc, "##0.0000  ", 10) +
         Field(dObs, "##0.0000  ", 10) + Field(dDiff, "##0.0000  ", 10) + Format(weight, "####0.00000", At(11));
}

// ---- The command ----------------------------------------------------------

LsqProblem ProblemOf(const Workbench& w, i16 cycles, const ParamVector& p, const FlagVector& f,
                     const Reflections& refl, i16 n, const Array1<double>& theta) {
  // The reflection arrays are copied whole even when n is smaller than refl.n; problem.n alone
  // limits how many are used. theta must therefore hold at least n values in the same order as
  // refl.
  LsqProblem problem;
  problem.cellType = w.CellType();
  problem.cycles = cycles;
  problem.start = p;
  problem.flags = f;
  problem.n = n;
  problem.H = refl.H;
  problem.K = refl.K;
  problem.L = refl.L;
  problem.theta = theta;
  problem.w = refl.w;
  return problem;
}

// The work runs inside RunOrReport, so a Fail at any step skips the rest, and StoreRefinement is
// reached only after the fit and its report are complete.
void mnuCELLLSTSQ(Session& s, Workbench& w) {
  BusyPointer busy(s);
  RunOrReport(s, "", [&] {
    CheckCellBoxes(w);
    const double lambda = Val(w.txt.text);
    i16 cycles = CInt(w.txtDetails[1].text);
    // Checked before the grid is read, because ReadLsqStart treats a lambda of 0 or less as a sign
    // to skip its wavelength tests.
    if (lambda <= 0 || lambda > 5) Fail(FailureKind::Other, "Wrong wavelength...");
    if (cycles < 1 || cycles > 1000) Fail(FailureKind::Other, "Inconsistent value in the Steps field...");
    const FlagVector f = LsqFlags(w);
    Reflections refl;
    ParamVector p{};
    ReadLsqStart(s, w, true, lambda, f, refl, p);
    const i16 n = refl.n;

    bool any = false;
    // Covers the wavelength and zero error boxes as well as the cell. With none ticked the command
    // still goes on and lists the residuals.
    for (const CheckBox& c : w.chkRefine) any = any || c.value == 1;
    if (!any) AddToReport(s, "Nothing to do...No refinement selected...");

    Grid& g = w.grid;
    // ReadReflections left the current cell on the last reflection, so both row and column are set
    // again to reach the heading of column 4.
    g.SetRow(0);
    g.SetCol(4);
    const std::string type = g.CurrentText();
    Array1<double> theta;
    theta.Resize(n);
    std::string label;
    // Uses refl.x rather than the grid, so a standard correction made in ReadLsqStart carries into
    // the angles that are fitted.
    for (int j = 1; j <= n; ++j) theta(j) = LsqBraggAngle(type, refl.x(j), lambda);
    if (type == kType2Theta) label = "2 theta; degrees";
    else if (type == kTypeTheta) label = "theta; degrees";
    else if (type == kTypeD) label = "d /A";

    s.platform.DoEvents();
    ReportSummary(s, w, label, n);

    const LsqFit fit = FitLeastSquares(s, ProblemOf(w, cycles, p, f, refl, n, theta));
    const DirectResult& d = fit.direct;
    // With no refined parameter there is no shift that could converge, so the note would be
    // meaningless.
    if (fit.r > 0 && !fit.converged) ReportNotConverged(s, cycles, "cycles");
    ReportResults(s, d);
    AddToReport(s, "lambda = " + Format(fit.wavelength, "##0.00000", At(9)) + "(" +
                       Format(fit.wavelengthEsd, "0.00000", At(7)) + ")");
    AddToReport(s, "zero error (2theta real - 2theta measured) = " + FormatNumber(fit.zero, "##0.0000") + "(" +
                       Format(fit.zeroEsd, "0.0000", At(6)) + ")");
    AddToReport(s, kDashLine);
    AddToReport(s, kResidualHeader);
    for (const LsqResidual& row : fit.rows) {
      // The row is still printed below this line, although its values are those carried over from
      // the reflection before it.
      if (row.failed) AddToReport(s, "Error - can not evaluate parameters.");
      // The observed angle is already 2 theta, whereas the corrected, calculated and difference
      // angles are theta and are doubled here.
      AddToReport(s, ResidualLine(row.h, row.k, row.l, row.twoThetaObs, 2 * row.thetaCorr, 2 * row.thetaCalc,
                                  2 * row.thetaDiff, row.dCalc, row.dObs, row.dDiff, row.weight));
    }
    AddToReport(s, kDashLine);
    // The lookup result is dereferenced unchecked, so this name must stay in step with the entry
    // in the method table. refl.rows lets the record refer to grid rows even when some were
    // skipped.
    RefinedCell rec = RefinedCellOf(*FindRefinementMethod("mnuCELLLSTSQ"), w.CellType(), fit, f, refl.rows);
    // Must come before StoreRefinement, which takes rec by move and leaves nothing dependable to
    // report from.
    ReportDiagnostics(s, rec);
    AddToReport(s, kDashLine);
    StoreRefinement(s, w, std::move(rec));
  });
}

}  // namespace xandor::cell

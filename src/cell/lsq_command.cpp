// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <cmath>
#include <vector>

#include "cell/lsq.h"
#include "cell/refined_commands.h"

namespace xandor::cell {

namespace {

// Carries the least-squares command from the workbench's boxes and data grid to its report. The
// command checks the boxes, then ReadLsqStart counts, validates, reads and optionally corrects the
// reflections and works out the starting cell. The column 4 values become Bragg angles, ProblemOf
// bundles them with the flags and the start, and FitLeastSquares does the arithmetic. The
// remaining functions turn numbers into fixed-width report lines. Validation has to come before
// reading, because reading converts the indices strictly, and grid reads go partly through the
// grid's current cell, which the steps share and move.
std::string At(int width) { return std::string(static_cast<size_t>(width), '@'); }

}  // namespace

std::string Picture(double v, const char* picture, int width) { return Format(v, picture, At(width)); }

std::string Field(double v, const char* picture, int width) { return Picture(Val(Str(v)), picture, width); }

std::string HklFields(i16 h, i16 k, i16 l) {
  return Format(h, "##0 ", "@@@@") + Format(k, "##0 ", "@@@@") + Format(l, "##0 ", "@@@@");
}

// ---- Shared steps ---------------------------------------------------------

bool CellBoxesInRange(const Workbench& w) {
  // One range serves the edge lengths and the angles alike, so an edge above 180 is refused just
  // as an angle is.
  for (const TextBox& box : w.txtRefine) {
    const double v = Val(box.text);
    if (v <= 0 || v > 180) return false;
  }
  return true;
}

void CheckCellBoxes(const Workbench& w, const char* message) {
  if (!CellBoxesInRange(w)) Fail(FailureKind::Other, message);
}

i16 CountReflections(const Workbench& w, bool allRowsWhenFull) {
  const Grid& g = w.grid;
  // Row 0 holds the headings, so the count is the row before the first empty H cell: with row 8
  // empty the result is 7. A grid of 11 rows with no empty H cell gives 10 or 0, depending on
  // allRowsWhenFull.
  for (int row = 1; row < g.Rows(); ++row)
    if (g.Text(row, 1).empty()) return ToI16(row - 1);
  return allRowsWhenFull ? ToI16(g.Rows() - 1) : 0;
}

// Expects rows that DataGridFault has already passed, since CInt is strict about the index cells.
// The arrays are indexed from 1, like the grid rows.
void ReadReflections(Workbench& w, i16 n, Reflections& refl) {
  Grid& g = w.grid;
  refl.n = n;
  refl.H.Resize(n);
  refl.K.Resize(n);
  refl.L.Resize(n);
  refl.x.Resize(n);
  refl.w.Resize(n);
  for (int i = 1; i <= n; ++i) {
    g.SetRow(i);
    g.SetCol(1);
    refl.H(i) = CInt(g.CurrentText());
    g.SetCol(2);
    refl.K(i) = CInt(g.CurrentText());
    g.SetCol(3);
    refl.L(i) = CInt(g.CurrentText());
    g.SetCol(4);
    refl.x(i) = Val(g.CurrentText());
    g.SetCol(5);
    // The correction goes into the grid itself, ahead of the read below, so the weight shown to
    // the user is the weight used in the fit.
    if (Val(g.CurrentText()) < 0) g.SetCurrentText("0");
    refl.w(i) = Val(g.CurrentText());
  }
}

// Goes row by row and left to right and returns at the first fault, so a later one shows up only
// after the earlier one is mended. With n of 0 there is nothing to object to and the result is
// empty.
std::string DataGridFault(const Workbench& w, int n, double lambda, bool emptyWeightIsOne) {
  const Grid& g = w.grid;
  const std::string type = g.Text(0, 4);
  auto at = [](int row, int col) { return "Row " + Str(row) + ", column " + Str(col); };
  bool anyWeight = false;
  for (int row = 1; row <= n; ++row) {
    for (int col = 1; col <= 3; ++col)
      if (!IsNumeric(g.Text(row, col)))
        return at(row, col) + ": \"" + g.Text(row, col) + "\" is not a Miller index.";
    // Compared after CInt, so the test sees the same integers that ReadReflections stores. The
    // IsNumeric loop above must come first.
    if (CInt(g.Text(row, 1)) == 0 && CInt(g.Text(row, 2)) == 0 && CInt(g.Text(row, 3)) == 0)
      return "Row " + Str(row) + ", columns 1 to 3: the reflection 0 0 0 has no Bragg angle.";
    const std::string value = g.Text(row, 4);
    if (value.empty()) return at(row, 4) + " (" + type + "): the value is missing.";
    if (!IsNumeric(value)) return at(row, 4) + ": \"" + value + "\" is not a number.";
    const double v = Val(value);
    const std::string named = at(row, 4) + " (" + type + "): " + value;
    if (type == kType2Theta) {
      // Written as a negated range so that a NaN, for which every comparison is false, is refused
      // too.
      if (!(v > 0 && v < 180)) return named + " is not a diffraction angle; 2 theta must lie above 0 and below 180.";
    } else if (type == kTypeD) {
      if (!(v > 0)) return named + " is not a d spacing; d must be above 0.";
      // Bragg's law gives sin theta = lambda / (2d), which may not exceed 1. With lambda 1.54 and
      // d 0.7 it would be 1.1. A lambda of 0 switches this test off.
      if (lambda > 0 && v < lambda / 2)
        return named + " is below half the wavelength; no Bragg angle reaches it.";
    } else if (type == kTypeEnergy) {
      if (!(v > 0)) return named + " is not an energy; E must be above 0.";
    } else if (!(v > 0 && v < 90)) {
      // Any heading other than the three tested above is treated as theta.
      return named + " is not a Bragg angle; theta must lie above 0 and below 90.";
    }
    const std::string weight = g.Text(row, 5);
    if (weight.empty()) {
      anyWeight = anyWeight || emptyWeightIsOne;
    } else {
      if (!IsNumeric(weight)) return at(row, 5) + ": \"" + weight + "\" is not a weight.";
      // A negative weight passes as a number but does not count as a usable one, in line with
      // ReadReflections, which turns it into 0.
      anyWeight = anyWeight || Val(weight) > 0;
    }
  }
  if (n > 0 && !anyWeight) return "Rows 1 to " + Str(n) + ", column 5: every weight is 0; there is nothing to fit.";
  return {};
}

void ReportDuplicates(Session& s, const std::vector<std::array<i16, 3>>& hkl) {
  // Each row is compared with the rows before it and the search stops at the first match, so a
  // reflection in rows 2, 5 and 9 gives the pairs 2 and 5, 2 and 9. Only identical indices match;
  // -1 0 0 and 1 0 0 count as different.
  for (size_t i = 0; i < hkl.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (hkl[i] == hkl[j]) {
        AddToReport(s, "Rows " + Str(static_cast<int>(j) + 1) + " and " + Str(static_cast<int>(i) + 1) +
                           " hold the same reflection " + Str(hkl[i][0]) + " " + Str(hkl[i][1]) + " " +
                           Str(hkl[i][2]) + "; both are used.");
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

CellArray CellOfBoxes(const Workbench& w) {
  CellArray cell{};
  // The boxes count from 0 and the cell from 1. The volume in slot 7 stays 0 here.
  for (int i = 1; i <= 6; ++i) cell[static_cast<size_t>(i)] = Val(w.txtRefine[static_cast<size_t>(i - 1)].text);
  return cell;
}

void StartingCell(Session& s, Workbench& w, CellArray& direct, CellArray& recip) {
  const StartingCellValues start = ComputeStartingCell(s, CellOfBoxes(w));
  direct = start.direct;
  recip = start.recip;
  if (!start.ok) Fail(FailureKind::Other, kNoReciprocalCell);
}

void ReadLsqStart(Session& s, Workbench& w, bool allRowsWhenFull, double lambda, Reflections& refl, ParamVector& p,
                  bool energy) {
  const i16 n = CountReflections(w, allRowsWhenFull);
  if (n < 5) {
    // A count of 0 although row 1 is filled means that no empty H cell ended the data, so a
    // message about too few reflections would mislead.
    if (n == 0 && !allRowsWhenFull && w.grid.Rows() > 1 && !w.grid.Text(1, 1).empty())
      AddToReport(s, "This refinement needs at least 5 reflections, counted down to the first empty H cell; the "
                     "data grid has none.");
    else
      ReportTooFew(s, n, 5);
    Fail(FailureKind::Other, kNotEnoughData);
  }
  // Energy data pass 0 as the wavelength, which turns off the lower limit on d. The final false
  // makes empty weights count as 0, so a grid with no weights filled in is refused.
  const std::string fault = DataGridFault(w, n, energy ? 0 : lambda, false);
  if (!fault.empty()) Fail(FailureKind::Other, fault);
  ReadReflections(w, n, refl);
  std::vector<std::array<i16, 3>> hkl;
  for (int j = 1; j <= n; ++j) hkl.push_back({refl.H(j), refl.K(j), refl.L(j)});
  ReportDuplicates(s, hkl);
  // Changes the values in refl, not the grid, and must run before the caller converts them to
  // Bragg angles.
  if (w.ChkRef.value == 1) ApplyStandardCorrection(s, w, refl.x);
  CellArray direct{}, recip{};
  StartingCell(s, w, direct, recip);
  ReportDirectReciprocal(s, "Starting values: direct and reciprocal values of the parameters:", direct, recip);
  p = {};
  // The cell sits two places further on in p: direct[1..6] goes to p[3..8], after the zero shift
  // and the wavelength.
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
  AddToReport(s, "cell volume : " + Format(d.direct[7], "##0.00000  ", At(11)));
}

std::string ResidualLine(i16 h, i16 k, i16 l, double obs2Theta, double corr2Theta, double calc2Theta,
                         double diff2Theta, double dCalc, double dObs, double dDiff, double weight) {
  return HklFields(h, k, l) + Field(obs2Theta, "##0.0000  ", 10) + Field(corr2Theta, "##0.0000  ", 10) +
         Field(calc2Theta, "##0.0000  ", 10) + Field(diff2Theta, "##0.0000  ", 10) + Field(dCalc, "##0.0000  ", 10) +
         Field(dObs, "##0.0000  ", 10) + Field(dDiff, "##0.0000  ", 10) + Format(weight, "####0.00000", At(11));
}

// ---- The command ----------------------------------------------------------

LsqProblem ProblemOf(const Workbench& w, i16 cycles, const ParamVector& p, const FlagVector& f,
                     const Reflections& refl, i16 n, const Array1<double>& theta) {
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

void mnuCELLLSTSQ(Session& s, Workbench& w) {
  BusyPointer busy(s);
  RunOrReport(s, "", [&] {
    CheckCellBoxes(w);
    const double lambda = Val(w.txt.text);
    i16 cycles = CInt(w.txtDetails[1].text);
    if (lambda <= 0 || lambda > 5) Fail(FailureKind::Other, "Wrong wavelength...");
    if (cycles < 1 || cycles > 1000) Fail(FailureKind::Other, "Inconsistent value in the Steps field...");
    Reflections refl;
    ParamVector p{};
    ReadLsqStart(s, w, true, lambda, refl, p);
    const i16 n = refl.n;

    bool any = false;
    for (const CheckBox& c : w.chkRefine) any = any || c.value == 1;
    // This is only a note; the command goes on and still reports the cell and the residuals.
    if (!any) AddToReport(s, "Nothing to do...No refinement selected...");
    FlagVector f{};
    // The flags follow the order of p, not that of the check boxes: boxes 0 to 5 are the cell
    // (flags 3 to 8), box 6 the wavelength (flag 2) and box 7 the zero error (flag 1).
    for (size_t i = 0; i < 6; ++i) f[i + 3] = w.chkRefine[i].value == 1 ? 1 : 0;
    f[1] = w.chkRefine[7].value == 1 ? 1 : 0;
    f[2] = w.chkRefine[6].value == 1 ? 1 : 0;

    Grid& g = w.grid;
    // Reading the reflections left the current cell in the last data row, so it is moved back to
    // the heading that names the data type.
    g.SetRow(0);
    g.SetCol(4);
    const std::string type = g.CurrentText();
    Array1<double> theta;
    theta.Resize(n);
    std::string label;
    for (int j = 1; j <= n; ++j) theta(j) = LsqBraggAngle(type, refl.x(j), lambda);
    if (type == kType2Theta) label = "2 theta; degrees";
    else if (type == kTypeTheta) label = "theta; degrees";
    else if (type == kTypeD) label = "d /A";

    s.platform.DoEvents();
    ReportSummary(s, w, label, n);

    const LsqFit fit = FitLeastSquares(s, ProblemOf(w, cycles, p, f, refl, n, theta));
    const DirectResult& d = fit.direct;
    // With no refined parameter there is nothing to converge, so the warning is left out.
    if (fit.r > 0 && !fit.converged) ReportNotConverged(s, cycles, "cycles");
    ReportResults(s, d);
    AddToReport(s, "lambda = " + Format(fit.wavelength, "##0.00000", At(9)) + "(" +
                       Format(fit.wavelengthEsd, "0.00000", At(7)) + ")");
    AddToReport(s, "zero error (2theta real - 2theta measured) = " + FormatNumber(fit.zero, "##0.0000") + "(" +
                       Format(fit.zeroEsd, "0.0000", At(6)) + ")");
    AddToReport(s, kDashLine);
    AddToReport(s, kResidualHeader);
    RefinedCell rec;
    rec.method = "least squares";
    rec.cellType = w.CellType();
    for (size_t i = 0; i < 6; ++i) {
      rec.cell[i] = d.direct[i + 1];
      rec.esd[i] = d.esd[i + 1];
      // Records the boxes as the user ticked them, whereas fit.flags holds the flags after the
      // cell type's ties have adjusted them.
      rec.refineCell[i] = w.chkRefine[i].value == 1;
    }
    rec.volume = d.direct[7];
    rec.volumeEsd = d.volumeEsd;
    rec.wavelength = fit.wavelength;
    rec.wavelengthEsd = fit.wavelengthEsd;
    rec.zero = fit.zero;
    rec.zeroEsd = fit.zeroEsd;
    rec.refineWavelength = w.chkRefine[6].value == 1;
    rec.refineZero = w.chkRefine[7].value == 1;
    for (const LsqResidual& row : fit.rows) {
      if (row.failed) AddToReport(s, "Error - can not evaluate parameters.");
      // The fit works in theta and the table shows 2 theta, hence the doubling; twoThetaObs is
      // already in 2 theta.
      AddToReport(s, ResidualLine(row.h, row.k, row.l, row.twoThetaObs, 2 * row.thetaCorr, 2 * row.thetaCalc,
                                  2 * row.thetaDiff, row.dCalc, row.dObs, row.dDiff, row.weight));
      // The zero error is real minus measured, so subtracting it puts the calculated angle on the
      // measured scale, beside twoThetaObs: 30.00 with a zero of 0.02 is stored as 29.98.
      rec.reflections.push_back({row.h, row.k, row.l, row.twoThetaObs, 2 * row.thetaCalc - fit.zero, row.weight});
    }
    AddToReport(s, kDashLine);
    // Assigned only once the fit and its table are complete, so a failure before this point leaves
    // the previous refinement in place.
    w.lastRefinement = rec;
    ReportDiagnostics(s, rec);
    AddToReport(s, kDashLine);
  });
}

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/newton.h"

#include <cmath>

#include "cell/calibration.h"
#include "cell/command.h"
#include "cell/methods.h"
#include "workspace/text.h"

namespace xandor::cell {

namespace {

// Turns the workbench's boxes, check boxes and data grid into the start values of an iterative
// refinement, runs the Newton refinement on them and writes the account to the report pad.
// PrepareIterative checks and copies the input into an IterativeStart. mnuLeastSquares then ties
// the flags, iterates, prints the result and stores it. The report functions only format and
// append lines, so their call order is the order of the report.
std::string Field10(double v) { return Picture(v, "##0.0000  ", 10); }

}  // namespace

void ReportCellLines(Session& s, const CellArray& direct, const CellArray& recip) {
  for (size_t i = 1; i <= 7; ++i) AddToReport(s, Field10(direct[i]) + "       " + Field10(recip[i]));
}

bool ReportStartingCell(Session& s, const Workbench& w, CellArray& recip) {
  const StartingCellValues start = ComputeStartingCell(s, CellOfBoxes(w));
  const CellArray& direct = start.direct;
  // Assigned before the check, so the caller's array is overwritten even when false is returned.
  recip = start.recip;
  if (!start.ok) {
    AddToReport(s, kNoReciprocalCell);
    return false;
  }
  AddToReport(s, kDashLine);
  AddToReport(s, "Direct and reciprocal values of the parameters:");
  ReportCellLines(s, direct, recip);
  return true;
}

void ReportWavelengthAndZero(Session& s, const CellParams& p) {
  AddToReport(s, "lambda = " + Str(p[7]));
  AddToReport(s, "zero error (2theta real - 2theta measured) = " + FormatNumber(p[8], "##0.0000"));
}

// When every field fits, a line is 3 * 4 + 7 * 10 + 11 = 93 characters wide; a changed width moves
// the columns away from kTableHeader.
std::string TableLine(i16 h, i16 k, i16 l, const std::array<double, 7>& values, double weight) {
  std::string line = HklFields(h, k, l);
  for (double v : values) line += Field10(v);
  return line + Picture(weight, "####0.00000", 11);
}

void ReportNewtonResults(Session& s, const CellParams& p, const RefineData& d) {
  // Computed before any heading is written: a cell without volume throws here and leaves no
  // half-printed result block.
  const CellTable t = ComputeCellTable(s, p, d);
  AddToReport(s, kDashLine);
  AddToReport(s, "Results with minimum  sq. deviation:");
  if (!t.directOk) AddToReport(s, "Error, can not compute the unit cell...");
  ReportCellLines(s, t.direct, t.recip);
  ReportWavelengthAndZero(s, p);
  AddToReport(s, kDashLine);
  AddToReport(s, kTableHeader);
  for (const CellTableRow& row : t.rows) {
    if (row.failed) AddToReport(s, "Error - can not evaluate parameters.");
    AddToReport(s, TableLine(row.h, row.k, row.l, row.values, row.weight));
  }
  AddToReport(s, kDashLine);
}

// ---- The shared start of the Newton and Davidon-Fletcher commands ----------

bool PrepareIterative(Session& s, Workbench& w, CountRule rule, IterativeStart& out) {
  if (!CellBoxesInRange(w)) {
    AddToReport(s, kBadStartingCell);
    return false;
  }
  const double lambda = Val(w.txt.text);
  out.steps = CInt(w.txtDetails[1].text);
  // The upper bound is inclusive: 5 is accepted, 0 is not.
  if (lambda <= 0 || lambda > 5) {
    AddToReport(s, "Wrong wavelength...");
    return false;
  }
  if (out.steps < 1) {
    AddToReport(s, "Inconsistent value in the Steps field...");
    return false;
  }

  Grid& g = w.grid;
  GridRows rows;
  bool counted = true;
  if (rule == CountRule::AllRowsWhenFull) {
    rows = ReflectionRows(w, true);
  } else {
    counted = false;
    // Stops at the first empty H cell. With 50 grid rows it looks at rows 1 to 48; if all are
    // filled, counted stays false and the command ends below.
    for (int row = 1; row <= g.Rows() - 2 && !counted; ++row) counted = g.Text(row, 1).empty();
    rows = ReflectionRows(w, false, g.Rows() - 2);
  }
  const int n = rows.Count();
  const FlagVector lsqFlags = LsqFlags(w);
  if (!counted) {
    AddToReport(s, "This refinement needs at least " + Str(ReflectionsNeeded(w.CellType(), lsqFlags)) +
                       " reflections, counted down to the first empty H cell above the grid's last row; the data "
                       "grid has none.");
    AddToReport(s, "I don't have enough data... ...");
    return false;
  }
  if (n < ReflectionsNeeded(w.CellType(), lsqFlags)) {
    AddToReport(s, TooFewLine(w.CellType(), lsqFlags, n));
    return false;
  }
  const CellArray boxes = CellOfBoxes(w);
  const std::array<double, 6> startCell{boxes[1], boxes[2], boxes[3], boxes[4], boxes[5], boxes[6]};
  const std::string fault = DataGridFault(w, rows.rows, lambda, &startCell);
  if (!fault.empty()) {
    AddToReport(s, fault);
    return false;
  }
  ReportSkippedRows(s, rows);

  Reflections refl;
  ReadReflections(w, rows.rows, refl);
  ReportEmptyWeights(s, refl.emptyWeights);
  std::vector<std::array<i16, 3>> hkl;
  for (int j = 1; j <= n; ++j) hkl.push_back({refl.H(j), refl.K(j), refl.L(j)});
  ReportDuplicates(s, hkl, refl.rows);
  RefineData& d = out.data;
  // The vectors are filled by push_back, so reflections left from an earlier use of out must go
  // first.
  d = {};
  for (int row = 1; row <= n; ++row) {
    d.h.push_back(refl.H(row));
    d.k.push_back(refl.K(row));
    d.l.push_back(refl.L(row));
    d.w.push_back(refl.w(row));
  }
  d.row = refl.rows;
  // Has to come before the Bragg angles are computed at the end, because they are taken from
  // refl.x.
  if (w.ChkRef.value == 1) ApplyStandardCorrection(s, w, refl.x);
  AddToReport(s, kDashLine);

  CellArray recip{};
  if (!ReportStartingCell(s, w, recip)) return false;

  out.flags = {};
  out.m = 0;
  // Boxes count from 0 and parameters from 1: box 6, the wavelength, sets flags[7]. m counts ticks
  // as they stand, before any tie of the cell type.
  for (size_t i = 1; i <= 8; ++i)
    if (w.chkRefine[i - 1].value == 1) {
      out.flags[i] = 1;
      ++out.m;
    }
  if (out.m == 0) {
    AddToReport(s, "Nothing to do...No refinement selected...");
    return false;
  }

  out.p = {};
  // Stops at 6 because element 7 of recip is the volume, whereas p[7] is the wavelength.
  for (size_t i = 1; i <= 6; ++i) out.p[i] = recip[i];
  out.p[7] = lambda;
  out.p[8] = 0;

  g.SetRow(0);
  g.SetCol(4);
  const std::string type = g.CurrentText();
  // Appended in the order of h, k, l and w, so one index addresses the same reflection in all of
  // them.
  for (int k = 1; k <= n; ++k) d.theta.push_back(BraggAngle(type, refl.x(k), lambda));
  // Start values and reflections are already copied into out, so an event that edits the window
  // cannot alter them.
  s.platform.DoEvents();
  return true;
}

// ---- The Newton command ------------------------------------------------------

void mnuLeastSquares(Session& s, Workbench& w) {
  BusyPointer busy(s);
  RunOrReport(s, "Unexpected error in mnuLeastSquares routine.", [&] {
    IterativeStart start;
    if (!PrepareIterative(s, w, CountRule::AllRowsWhenFull, start)) return;
    const CellParams p = start.p;
    const int type = w.CellType();
    // A parameter that a tie or the cell type fixes is not refined by
    // itself; the leader of a tie is refined whenever any of it is ticked.
    const RefineFlags f = TiedFlags(type, start.flags);
    const RefineData& d = start.data;
    // Counted again after tying: for a cubic cell, ticking a, b and c gives start.m = 3 but m = 1,
    // and ticking only alpha gives start.m = 1 but m = 0.
    int m = 0;
    for (size_t i = 1; i <= 8; ++i) m += f[i] == 1 ? 1 : 0;
    if (m == 0) {  // only parameters that the cell type fixes were ticked
      AddToReport(s, "Nothing to do...No refinement selected...");
      return;
    }

    const Notes notes(s);
    // The callback writes each cycle's line as the cycle ends, so notes from the derivatives stand
    // above the cycle they belong to.
    const NewtonResult result = NewtonRefine(type, p, f, d, start.steps, notes, [&](const NewtonCycle& c) {
      AddToReport(s, "sq. dev. at cycle " + Str(c.cycle) + "  " + Str(c.sum));
      if (c.pseudoInverseFailed) AddToReport(s, "Unexpected error in PseudoInverse routine; still trying...");
    });
    AddToReport(s, kDashLine);
    // Not fatal: the best cycle is still printed and stored. With sums 4, 1.5 and 2, that is the
    // second cycle, not the last.
    if (!result.converged) ReportNotConverged(s, start.steps, "cycles");
    ReportNewtonResults(s, result.best, d);
    // Stores the tied flags f, not the ticks. It runs last, so a failure while reporting leaves
    // this result unstored.
    StoreRefinement(s, w, RefinedCellOf(*FindRefinementMethod("mnuLeastSquares"), type, result.best, d, f));
  });
}

void RegisterNewtonCommands(CommandTable& t) {
  AddWorkbenchCommand(t, "mnuLeastSquares", mnuLeastSquares);
  SetRefinementRun("mnuLeastSquares", mnuLeastSquares);
}

}  // namespace xandor::cell

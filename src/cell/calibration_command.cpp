// SPDX-License-Identifier: GPL-3.0-or-later
#include <cmath>

#include "cell/calibration.h"

namespace xandor::cell {

namespace {

// Reads the degree box, rewriting it to the general text form of its
// absolute value, and, with a degree of 0..8, the points of the standard
// grid down to the first row with a 0 (the scan keeps the grid growing
// ahead of it, so that it always ends on an empty row). A value that cannot
// be read is a run-time failure.
void ReadStandard(Workbench& w, i16& degree, StandardPoints& points) {
  w.txtPolynom.text = Str(std::fabs(Val(w.txtPolynom.text)));
  degree = CInt(w.txtPolynom.text);
  if (degree < 0 || degree > 8) return;
  Grid& g = w.grid1;
  i16 row = 1;
  for (;;) {
    if (g.Rows() == row + 3) g.AddRow();
    if (Val(g.Text(row, 0)) == 0 || Val(g.Text(row, 1)) == 0) break;
    row = Add16(row, 1);
  }
  for (int j = 1; j < row; ++j) {
    points.theoretical.push_back(Val(g.Text(j, 0)));
    points.observed.push_back(Val(g.Text(j, 1)));
  }
}

}  // namespace

void usestandard(Session& s, Workbench& w, PolyCoeffs& c, StandardPolynomial* fit) {
  if (fit) *fit = {};
  StandardFit result;
  i16 degree = 0;
  StandardPoints points;
  bool read = true;
  try {
    ReadStandard(w, degree, points);
  } catch (const Failure&) {
    // Not a command's end: the refinement goes on without a correction.
    read = false;
  }
  if (read) result = FitStandard(degree, points);
  if (result.Attempted()) {
    AddToReport(s, "I don't check for the consistency of your data. Beware...");
    AddToReport(s, "If the data type for standard is different from the experimental data you'll get a mess.");
  }
  c = result.c;
  if (result.status != StandardStatus::Ok) {
    AddToReport(s, "Routine: usesStandard");
    AddToReport(s, "An error has occured...check the polynomial degree or the standard data....");
    return;
  }
  if (fit) *fit = result.poly;
}

void ApplyStandardCorrection(Session& s, Workbench& w, Array1<double>& values) {
  PolyCoeffs c{};
  StandardPolynomial poly;
  usestandard(s, w, c, &poly);
  AddToReport(s, kDashLine);
  AddToReport(s, "Correction applied to data (correction, new value):");
  for (const StandardCorrection& x : CorrectByStandard(values, poly))
    AddToReport(s, Format(Val(Str(x.correction)), "##0.000000", "@@@@@@@@@@") +
                       Format(Val(Str(x.value)), "##0.000000", "@@@@@@@@@@"));
}

}  // namespace xandor::cell

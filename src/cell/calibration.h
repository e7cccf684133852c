// The internal standard of the workbench's refinements: the standard grid
// read and fitted (cell/calibration_compute.h holds the computations), and
// the correction of the observations when "Use standard" is ticked.
#pragma once

#include "cell/calibration_compute.h"
#include "cell/model.h"
#include "workspace/array1.h"

namespace xandor::cell {

// Reads the degree box (rewriting it to the general text form of its
// absolute value) and the standard grid, and fits (FitStandardPolynomial).
// c receives the coefficients of the powers of x, fit (when given) the
// centred polynomial, which is the one to evaluate. On any failure all nine
// coefficients are 0 and the two failure lines are reported.
void usestandard(Session& s, Workbench& w, PolyCoeffs& c, StandardPolynomial* fit = nullptr);

// usestandard, then x := x - P(x) for every value in list order, reported
// line by line under "Correction applied to data (correction, new value):".
void ApplyStandardCorrection(Session& s, Workbench& w, Array1<double>& values);

}  // namespace xandor::cell

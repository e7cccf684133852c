// SPDX-License-Identifier: GPL-3.0-or-later
// Regression diagnostics of a refined cell: for every reflection its
// residual, standardised and deleted (studentised) residual, leverage and
// Cook's distance, and the reflections that stand out.
#pragma once

#include <string>
#include <vector>

#include "cell/refinement.h"

namespace xandor::cell {

struct ReflectionDiagnostic {
  int h = 0, k = 0, l = 0;
  double residual = 0;      // observed - calculated 2 theta, degrees
  double standardised = 0;  // residual / (s sqrt(1 - leverage)), weighted
  double studentised = 0;   // the same with s of the fit without it
  double leverage = 0;      // diagonal of the hat matrix
  double cooks = 0;         // Cook's distance
  std::string flag;         // why it stands out, or empty
};

// The flagging rule. A reflection is flagged when its deleted (studentised)
// residual lies beyond the two-sided Bonferroni limit of kFamilyRisk for
// the whole list, t(1 - kFamilyRisk / 2n; n - m - 1), and its residual is
// at least kResidualFloor: on lists with Gaussian errors and no fault at
// most kFamilyRisk of the lists get any flag, and a list whose residuals sit
// at the rounding of the data is not flagged for them. Leverage and Cook's
// distance are shown, they flag nothing by themselves.
inline constexpr double kFamilyRisk = 0.05;
inline constexpr double kResidualFloor = 0.002;  // degrees 2 theta

struct Diagnostics {
  int n = 0, m = 0;            // reflections, refined parameters
  bool weighted = false;       // the weights are not all 1
  double s = 0;                // standard error of fit, degrees 2 theta
  double leverageLimit = 0;    // 2m/n
  double outlierLimit = 0;     // the Bonferroni limit of the deleted residual (kFamilyRisk)
  std::vector<ReflectionDiagnostic> rows;
  std::string failure;         // why there are none, or empty
};

// The parameters that the refinement varied: the refined cell parameters
// with the cell type's ties (cubic a = b = c, tetragonal and hexagonal
// a = b, rhombohedral a = b = c and alpha = beta = gamma), the wavelength
// and the zero when refined. The Jacobian of the calculated 2 theta is taken
// by central differences.
Diagnostics ComputeDiagnostics(const RefinedCell& r);

// The report block: a table with one line per reflection, then one summary
// line ("Check reflection 4 0 0: ..." or "No reflection stands out.").
std::vector<std::string> DiagnosticsReport(const Diagnostics& d);
std::string DiagnosticsSummary(const Diagnostics& d);

// The refinement without the flagged reflections: their indices in r's
// reflections list.
std::vector<size_t> FlaggedReflections(const Diagnostics& d);

// Two-sided p-value of Student's t with nu degrees of freedom, and the t
// whose two-sided p-value is p.
double StudentTwoSidedP(double t, double nu);
double StudentQuantile(double p, double nu);

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/diagnostics.h"

#include <cmath>
#include <functional>

#include "cell/geometry.h"
#include "workspace/text.h"

namespace xandor::cell {

namespace {

// A free parameter: the members of the cell it moves together (0..5), or
// 6 the wavelength, 7 the zero.
struct Param {
  std::vector<int> members;
  // Half the width of the central difference, in the unit of the members.
  double step;
};

// Groups the cell members by the ties of the cell type, then keeps the refined groups. The order
// of the result is the column order of the Jacobian and the normal matrix. A cubic cell with its
// edge and zero refined gives two parameters, {0, 1, 2} and {7}.
std::vector<Param> FreeParameters(const RefinedCell& r) {
  std::vector<std::vector<int>> groups;
  switch (r.cellType) {
    case 0: groups = {{0, 1, 2}}; break;
    case 1:
    case 4: groups = {{0, 1}, {2}}; break;
    case 2: groups = {{0}, {1}, {2}}; break;
    case 3: groups = {{0, 1, 2}, {3, 4, 5}}; break;
    case 5: groups = {{0}, {1}, {2}, {4}}; break;
    default: groups = {{0}, {1}, {2}, {3}, {4}, {5}}; break;
  }
  std::vector<Param> params;
  // The flag of the first member stands for its whole group. Edges get a relative step, 5e-6 for
  // an edge of 5, and angles a fixed one.
  for (auto& g : groups)
    if (r.refineCell[static_cast<size_t>(g[0])]) params.push_back({g, g[0] < 3 ? 1e-6 * r.cell[static_cast<size_t>(g[0])] : 1e-5});
  if (r.refineWavelength) params.push_back({{6}, 1e-7 * r.wavelength});
  if (r.refineZero) params.push_back({{7}, 1e-6});
  return params;
}

// Calculated 2 theta on the measured scale for a parameter set
// (cell 0..5, wavelength 6, zero 7).
double Model(const std::array<double, 8>& q, const FittedReflection& f) {
  std::array<double, 6> cell{q[0], q[1], q[2], q[3], q[4], q[5]};
  return TwoThetaFromDirectCell(cell, q[6], f.h, f.k, f.l) - q[7];
}

// Inverse of a small symmetric positive definite matrix (Gauss-Jordan with
// partial pivoting); false when singular.
bool Invert(std::vector<std::vector<double>>& a) {
  const size_t m = a.size();
  std::vector<std::vector<double>> inv(m, std::vector<double>(m, 0));
  for (size_t i = 0; i < m; ++i) inv[i][i] = 1;
  for (size_t c = 0; c < m; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < m; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    // Written as a negated comparison so that a NaN pivot counts as singular too.
    if (!(std::fabs(a[p][c]) > 0)) return false;
    std::swap(a[p], a[c]);
    std::swap(inv[p], inv[c]);
    // The divisor is copied first, because the loop overwrites a[c][c] with 1 while later elements
    // still need the old value; f below is copied for the same reason.
    const double d = a[c][c];
    for (size_t j = 0; j < m; ++j) {
      a[c][j] /= d;
      inv[c][j] /= d;
    }
    for (size_t r = 0; r < m; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (size_t j = 0; j < m; ++j) {
        a[r][j] -= f * a[c][j];
        inv[r][j] -= f * inv[c][j];
      }
    }
  }
  a = std::move(inv);
  return true;
}

// Continued fraction of the regularised incomplete beta function.
double BetaFraction(double a, double b, double x) {
  // Replaces denominators that come out near zero, so that the reciprocals of Lentz's method stay
  // finite.
  const double tiny = 1e-300;
  double qab = a + b, qap = a + 1, qam = a - 1, c = 1, d = 1 - qab * x / qap;
  if (std::fabs(d) < tiny) d = tiny;
  d = 1 / d;
  double h = d;
  for (int m = 1; m <= 300; ++m) {
    const double m2 = 2.0 * m;
    // Each round applies two terms of the fraction, the even one here and the odd one below; only
    // the odd one's factor is tested for convergence.
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1 + aa * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1 + aa / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double del = d * c;
    h *= del;
    if (std::fabs(del - 1) < 1e-15) break;
  }
  return h;
}

double IncompleteBeta(double a, double b, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const double front =
      std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log(1 - x));
  // The fraction converges quickly below this bound; above it the symmetry I_x(a, b) = 1 -
  // I_(1-x)(b, a) is used. With a = 5 and b = 0.5 the bound is 6 / 7.5 = 0.8, so x = 0.9 takes the
  // second form.
  if (x < (a + 1) / (a + b + 2)) return front * BetaFraction(a, b, x) / a;
  return 1 - front * BetaFraction(b, a, 1 - x) / b;
}

std::string Fixed(double v, const char* picture, int width) {
  return Format(v, picture, std::string(static_cast<size_t>(width), '@'));
}

}  // namespace

// At t = 0 the argument x is 1 and the result 1; it falls towards 0 as t grows in either
// direction.
double StudentTwoSidedP(double t, double nu) { return IncompleteBeta(nu / 2, 0.5, nu / (nu + t * t)); }

// Inverts StudentTwoSidedP by bisection, which relies on the p-value falling as t grows. For p =
// 0.05 and nu = 10, hi doubles from 1 to 4 and the halving closes in on about 2.228.
double StudentQuantile(double p, double nu) {
  double lo = 0, hi = 1;
  while (StudentTwoSidedP(hi, nu) > p && hi < 1e12) hi *= 2;
  // 200 halvings go beyond the precision of a double, so no tolerance test is needed.
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    if (StudentTwoSidedP(mid, nu) > p) lo = mid;
    else hi = mid;
  }
  return (lo + hi) / 2;
}

// Works in two passes: the first collects residuals and derivatives for the normal matrix, the
// second derives each row from its inverse. A failure returns early with its text set and rows
// empty, which the summary and report functions test for.
Diagnostics ComputeDiagnostics(const RefinedCell& r) {
  Diagnostics d;
  const std::vector<Param> params = FreeParameters(r);
  d.n = static_cast<int>(r.reflections.size());
  d.m = static_cast<int>(params.size());
  if (d.m == 0) {
    d.failure = "No parameter was refined.";
    return d;
  }
  // Leaves at least one degree of freedom, so the division by dof below cannot be by zero.
  if (d.n <= d.m) {
    d.failure = "Diagnostics need more reflections than refined parameters (" + Str(d.m) + ").";
    return d;
  }
  const std::array<double, 8> q0{r.cell[0], r.cell[1], r.cell[2], r.cell[3], r.cell[4], r.cell[5], r.wavelength, r.zero};
  const size_t n = static_cast<size_t>(d.n), m = static_cast<size_t>(d.m);
  std::vector<std::vector<double>> J(n, std::vector<double>(m));
  std::vector<double> res(n), w(n);
  for (size_t i = 0; i < n; ++i) {
    const FittedReflection& f = r.reflections[i];
    w[i] = f.weight;
    res[i] = f.observed2Theta - Model(q0, f);
    for (size_t j = 0; j < m; ++j) {
      std::array<double, 8> up = q0, down = q0;
      // Tied members move together, so column j is the derivative along the tie and not that of a
      // single edge or angle.
      for (int k : params[j].members) {
        up[static_cast<size_t>(k)] += params[j].step;
        down[static_cast<size_t>(k)] -= params[j].step;
      }
      J[i][j] = (Model(up, f) - Model(down, f)) / (2 * params[j].step);
    }
    if (!std::isfinite(res[i])) {
      d.failure = "Reflection " + Str(f.h) + " " + Str(f.k) + " " + Str(f.l) + " cannot be calculated.";
      return d;
    }
  }
  std::vector<std::vector<double>> N(m, std::vector<double>(m, 0));
  double S = 0, wsum = 0;
  for (size_t i = 0; i < n; ++i) {
    S += w[i] * res[i] * res[i];
    wsum += w[i];
    for (size_t a = 0; a < m; ++a)
      for (size_t b = 0; b < m; ++b) N[a][b] += w[i] * J[i][a] * J[i][b];
  }
  // Invert works in place: from here on N holds the inverse of the normal matrix.
  if (!(wsum > 0) || !Invert(N)) {
    d.failure = "The normal matrix of the refined parameters is singular.";
    return d;
  }
  const double dof = static_cast<double>(d.n - d.m);
  d.s = std::sqrt(S / dof);
  // Twice the mean leverage m/n: 20 reflections and 3 parameters give 0.3.
  d.leverageLimit = 2.0 * d.m / d.n;
  // Leaving a reflection out costs one more degree of freedom. With n = m + 1 this is 0, the limit
  // stays 0 and the flag test below is skipped.
  const double nu = dof - 1;
  // The risk is shared among the n tests: 20 reflections give a two-sided p of 0.0025 each.
  d.outlierLimit = nu >= 1 ? StudentQuantile(kFamilyRisk / d.n, nu) : 0;
  for (size_t i = 0; i < n; ++i) d.weighted = d.weighted || w[i] != 1;
  for (size_t i = 0; i < n; ++i) {
    const FittedReflection& f = r.reflections[i];
    ReflectionDiagnostic row;
    row.h = f.h;
    row.k = f.k;
    row.l = f.l;
    row.residual = res[i];
    double h = 0;
    for (size_t a = 0; a < m; ++a)
      for (size_t b = 0; b < m; ++b) h += J[i][a] * N[a][b] * J[i][b];
    h *= w[i];
    row.leverage = h;
    // With h = 1 the fit passes through the point and 1 - h would be a zero divisor; such a row
    // keeps zeros for its scaled residuals and Cook's distance, as does one of zero weight.
    if (d.s > 0 && h < 1 && w[i] > 0) {
      row.standardised = res[i] * std::sqrt(w[i]) / (d.s * std::sqrt(1 - h));
      const double rs2 = row.standardised * row.standardised;
      // The deleted residual: s of the fit without this reflection.
      const double deleted = nu >= 1 ? (S - w[i] * res[i] * res[i] / (1 - h)) / nu : 0;
      // When the other reflections leave no positive variance, the quotient is replaced by an
      // infinity, which the report prints as inf or -inf.
      row.studentised = deleted > 0 ? res[i] * std::sqrt(w[i]) / (std::sqrt(deleted) * std::sqrt(1 - h))
                        : res[i] > 0 ? HUGE_VAL
                                     : -HUGE_VAL;
      row.cooks = rs2 * h / (d.m * (1 - h));
    }
    // An infinite value exceeds the limit, so there the floor on the plain residual alone decides
    // whether the row is flagged.
    const double t = std::fabs(row.studentised);
    if (nu >= 1 && t > d.outlierLimit && std::fabs(row.residual) >= kResidualFloor)
      row.flag = "deleted residual " + Str(std::round(row.studentised * 10) / 10) + " beyond " +
                 Fixed(d.outlierLimit, "0.0", 1);
    // One row is added per reflection, in order, so that an index into rows is also an index into
    // r.reflections; FlaggedReflections depends on this.
    d.rows.push_back(row);
  }
  return d;
}

std::vector<size_t> FlaggedReflections(const Diagnostics& d) {
  std::vector<size_t> v;
  for (size_t i = 0; i < d.rows.size(); ++i)
    if (!d.rows[i].flag.empty()) v.push_back(i);
  return v;
}

// Gives the failure text if there is one; otherwise joins the flagged rows with semicolons into
// one sentence.
std::string DiagnosticsSummary(const Diagnostics& d) {
  if (!d.failure.empty()) return d.failure;
  std::string out;
  for (const auto& row : d.rows) {
    if (row.flag.empty()) continue;
    out += out.empty() ? "Check reflection " : "; check reflection ";
    out += Str(row.h) + " " + Str(row.k) + " " + Str(row.l) + ": " + row.flag;
  }
  return out.empty() ? "No reflection stands out." : out + ".";
}

// On failure the table and the limits are left out, and the last line carries the failure text.
std::vector<std::string> DiagnosticsReport(const Diagnostics& d) {
  std::vector<std::string> lines;
  lines.push_back("Regression diagnostics (" + Str(d.n) + " reflections, " + Str(d.m) +
                  " parameters, standard error of fit " + (d.weighted ? "(weighted) " : "") +
                  Fixed(d.s, "0.00000", 1) + " deg. 2theta)");
  if (d.failure.empty()) {
    lines.push_back("  H   K   L   obs-calc  std.res.  del.res.  leverage  Cook's D");
    for (const auto& row : d.rows) {
      // Non-finite values bypass the number picture; six blanks and four characters fill the same
      // ten columns.
      auto num = [](double v, const char* pic) {
        return std::isfinite(v) ? Fixed(v, pic, 10) : std::string(6, ' ') + (v > 0 ? " inf" : "-inf");
      };
      lines.push_back(Fixed(row.h, "##0", 3) + " " + Fixed(row.k, "##0", 3) + " " + Fixed(row.l, "##0", 3) +
                      num(row.residual, "##0.0000") + num(row.standardised, "##0.00") +
                      num(row.studentised, "##0.00") + num(row.leverage, "0.0000") + num(row.cooks, "##0.0000") +
                      (row.flag.empty() ? "" : "  *"));
    }
    lines.push_back("Limits: deleted residual " + Fixed(d.outlierLimit, "0.00", 1) + " with obs-calc of at least " +
                    Fixed(kResidualFloor, "0.000", 1) + "; leverage above " + Fixed(d.leverageLimit, "0.00", 1) +
                    " and Cook's D above 1 flag nothing by themselves");
  }
  lines.push_back(DiagnosticsSummary(d));
  return lines;
}

}  // namespace xandor::cell

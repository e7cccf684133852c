// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/calibration_compute.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace xandor::cell {

// Fits polynomials by least squares in two separate ways and uses one of them to correct measured
// values. FitPolynomial solves a linear system given by the caller through normal equations held
// in Matrix1, and turns a Failure into an error code. FitStandard fits observed minus theoretical
// against observed by way of FitStandardPolynomial, and returns both the centred polynomial and
// its expansion in powers of x. CorrectByStandard then evaluates the centred form and subtracts it
// from each value in place. No state is kept between calls; everything travels in the arguments.
Matrix1::Matrix1(int rows, int cols) : rows_(rows), cols_(cols) {
  if (rows < 1 || cols < 1) Fail(FailureKind::BadResize, "Subscript out of range");
  v_.assign(static_cast<size_t>(rows) * static_cast<size_t>(cols), 0.0);
}

double& Matrix1::operator()(int r, int c) {
  if (r < 1 || r > rows_ || c < 1 || c > cols_) Fail(FailureKind::Subscript, "Subscript out of range");
  // Elements lie row by row: with 3 columns, (2, 1) is at offset 3.
  return v_[static_cast<size_t>(r - 1) * static_cast<size_t>(cols_) + static_cast<size_t>(c - 1)];
}

// Shares the range check of the other overload; the cast is only used to read, and a copy is
// returned.
double Matrix1::operator()(int r, int c) const { return const_cast<Matrix1&>(*this)(r, c); }

bool FitPolynomial(i16 m, i16 p, const Matrix1& A, const Array1<double>& b, Array1<double>& x, double tol,
                   i16& err) {
  err = 0;
  try {
    x.Resize(p);
    // E starts as the identity and repeats each column operation done on N, so the original N
    // times E equals the current N throughout. Once N is diagonal, dividing each column of E by
    // its diagonal element gives the inverse.
    Matrix1 N(p, p), E(p, p);
    for (int r = 1; r <= p; ++r)
      for (int c = 1; c <= p; ++c) {
        double sum = 0;
        for (int j = 1; j <= m; ++j) sum += A(c, j) * A(r, j);
        N(r, c) = Finite(sum);
      }
    for (int i = 1; i <= p; ++i) E(i, i) = 1;

    // Forward elimination on columns, the pivot chosen along row i.
    for (int i = 1; i <= p - 1; ++i) {
      int pivot = i;
      double largest = std::fabs(N(i, i));
      for (int c = i + 1; c <= p; ++c)
        if (std::fabs(N(i, c)) > largest) {
          largest = std::fabs(N(i, c));
          pivot = c;
        }
      // The test is absolute, so whether a system passes depends on the magnitude of the elements
      // of A as well as on tol.
      if (largest < tol) Fail(FailureKind::Other, "Pivot too small");
      // Whole columns are swapped in both matrices; E thereby records the permutation, and nothing
      // has to be reordered at the end.
      if (pivot != i)
        for (int r = 1; r <= p; ++r) {
          std::swap(N(r, i), N(r, pivot));
          std::swap(E(r, i), E(r, pivot));
        }
      for (int f = i + 1; f <= p; ++f) {
        // Copied first, because the loop overwrites N(i, f) when r reaches i while later rows
        // still need the old value.
        double g = N(i, f);
        for (int r = 1; r <= p; ++r) {
          N(r, f) = Finite(N(r, f) - Div(N(r, i) * g, N(i, i)));
          E(r, f) = Finite(E(r, f) - Div(E(r, i) * g, N(i, i)));
        }
      }
    }
    // Backward elimination.
    for (int c = p; c >= 2; --c)
      for (int e = c - 1; e >= 1; --e) {
        // Held in a copy for the same reason: N(c, e) becomes 0 at r = c, before the rows above it
        // are done.
        double g = N(c, e);
        for (int r = p; r >= 1; --r) {
          N(r, e) = Finite(N(r, e) - Div(N(r, c) * g, N(c, c)));
          E(r, e) = Finite(E(r, e) - Div(E(r, c) * g, N(c, c)));
        }
      }
    // E becomes the inverse of the normal matrix.
    for (int k = 1; k <= p; ++k)
      for (int r = 1; r <= p; ++r) E(r, k) = Div(E(r, k), N(k, k));

    // G is the transpose of the inverse times A, one row per equation, so that x is G transposed
    // times b.
    Matrix1 G(m, p);
    for (int j = 1; j <= m; ++j)
      for (int f = 1; f <= p; ++f) {
        double sum = 0;
        for (int r = 1; r <= p; ++r) sum += E(r, f) * A(r, j);
        G(j, f) = Finite(sum);
      }
    for (int i = 1; i <= p; ++i) {
      double sum = 0;
      for (int j = 1; j <= m; ++j) sum += G(j, i) * b(j);
      x(i) = Finite(sum);
    }
    return false;
  } catch (const Failure&) {
    err = -1;
    return true;
  }
}

double EvalPolynomial(double x, const PolyCoeffs& c) {
  try {
    double sum = c[1];
    // All nine terms are evaluated, even those with a zero coefficient: for x = 1e40 the eighth
    // power overflows and the result is 0 whatever c[9] holds.
    for (int i = 2; i <= 9; ++i) sum = Finite(sum + Finite(std::pow(x, i - 1)) * c[i]);
    return sum;
  } catch (const Failure&) {
    return 0;
  }
}

bool FitStandardPolynomial(const std::vector<double>& x, const std::vector<double>& y, int degree,
                           StandardPolynomial& fit) {
  // Reset before any check, so each false return leaves degree at -1, which evaluates to 0.
  fit = {};
  const size_t m = x.size(), p = static_cast<size_t>(degree) + 1;
  // As p is at least 1 once the degree has passed, m >= p also guarantees that x[0] exists.
  if (degree < 0 || degree > 8 || m < p || y.size() != m) return false;
  double lo = x[0], hi = x[0];
  for (double v : x) {
    if (!std::isfinite(v)) return false;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Maps x onto -1..1, which keeps powers up to the eighth within 1 in size. For x from 20 to 100
  // the centre is 60 and the scale 40, so 30 becomes -0.75.
  const double centre = (lo + hi) / 2, scale = (hi - lo) / 2;
  // When all x are equal only a constant can be fitted, and a scale of 1 then avoids dividing 0 by
  // 0.
  if (p > 1 && !(scale > 0)) return false;
  const double sc = scale > 0 ? scale : 1;
  // Vandermonde matrix in u, column by column, and the right-hand side.
  std::vector<std::vector<double>> A(p, std::vector<double>(m));
  std::vector<double> b = y;
  for (size_t j = 0; j < m; ++j) {
    const double u = (x[j] - centre) / sc;
    double power = 1;
    for (size_t k = 0; k < p; ++k) {
      A[k][j] = power;
      power *= u;
    }
  }
  // Householder QR, applied to b as it goes.
  std::vector<double> diag(p);
  for (size_t k = 0; k < p; ++k) {
    double norm = 0;
    for (size_t j = k; j < m; ++j) norm = std::hypot(norm, A[k][j]);
    if (!(norm > 0)) return false;
    // Taking the sign opposite to A[k][k] makes the subtraction from v[k] add magnitudes instead
    // of cancelling digits. A column (3, 4) gives norm 5, alpha -5 and v = (8, 4); the reflection
    // turns it into (-5, 0).
    const double alpha = A[k][k] > 0 ? -norm : norm;
    std::vector<double> v(m, 0.0);
    for (size_t j = k; j < m; ++j) v[j] = A[k][j];
    v[k] -= alpha;
    double vv = 0;
    for (size_t j = k; j < m; ++j) vv += v[j] * v[j];
    if (vv > 0) {
      for (size_t c = k; c < p; ++c) {
        double dot = 0;
        for (size_t j = k; j < m; ++j) dot += v[j] * A[c][j];
        const double f = 2 * dot / vv;
        for (size_t j = k; j < m; ++j) A[c][j] -= f * v[j];
      }
      double dot = 0;
      for (size_t j = k; j < m; ++j) dot += v[j] * b[j];
      const double f = 2 * dot / vv;
      for (size_t j = k; j < m; ++j) b[j] -= f * v[j];
    }
    diag[k] = A[k][k];
  }
  // Rank: a diagonal element negligible against the first one.
  for (size_t k = 0; k < p; ++k)
    if (!(std::fabs(diag[k]) > 1e-12 * std::fabs(diag[0]))) return false;
  std::vector<double> t(p);
  // Back substitution on the upper triangle left in A, whose first index is the column. The
  // unsigned k is tested before it is decremented, so the loop ends after 0.
  for (size_t k = p; k-- > 0;) {
    double sum = b[k];
    for (size_t c = k + 1; c < p; ++c) sum -= A[c][k] * t[c];
    t[k] = sum / A[k][k];
    // The y values are not checked on entry; one that is not finite spreads through b and is
    // caught here.
    if (!std::isfinite(t[k])) return false;
  }
  for (size_t k = 0; k < p; ++k) fit.t[k + 1] = t[k];
  fit.centre = centre;
  fit.scale = sc;
  fit.degree = degree;
  return true;
}

double EvalPolynomial(double x, const StandardPolynomial& p) {
  if (p.degree < 0) return 0;
  const double u = (x - p.centre) / p.scale;
  double sum = 0;
  for (int k = p.degree + 1; k >= 1; --k) sum = sum * u + p.t[static_cast<size_t>(k)];
  return std::isfinite(sum) ? sum : 0;
}

PolyCoeffs PowerCoefficients(const StandardPolynomial& p) {
  PolyCoeffs c{};
  if (p.degree < 0) return c;
  // t_k u^k with u = (x - centre) / scale, expanded binomially.
  for (int k = 0; k <= p.degree; ++k) {
    // For k = 2, centre 3 and scale 2, tk is t/4 and the loop adds 9t/4, -6t/4 and t/4 to the
    // coefficients of 1, x and x^2.
    const double tk = p.t[static_cast<size_t>(k) + 1] / std::pow(p.scale, k);
    double binom = 1;
    for (int j = 0; j <= k; ++j) {
      if (j > 0) binom = binom * (k - j + 1) / j;
      c[static_cast<size_t>(j) + 1] += tk * binom * std::pow(-p.centre, k - j);
    }
  }
  return c;
}

StandardFit FitStandard(int degree, const StandardPoints& points) {
  StandardFit out;
  if (degree < 0 || degree > 8) {
    out.status = StandardStatus::DegreeOutOfRange;
    return out;
  }
  if (points.observed.size() < static_cast<size_t>(degree) + 1) {
    out.status = StandardStatus::TooFewPoints;
    return out;
  }
  // Centred and scaled x, solved by QR: every degree stays well
  // conditioned whatever the range of the observed values.
  std::vector<double> xs, ys;
  for (size_t j = 0; j < points.observed.size(); ++j) {
    // The loop runs over the observed values, so theoretical must hold at least as many entries.
    const double theor = points.theoretical[j], obs = points.observed[j];
    xs.push_back(obs);
    ys.push_back(obs - theor);
  }
  StandardPolynomial poly;
  if (!FitStandardPolynomial(xs, ys, degree, poly)) {
    out.status = StandardStatus::FitFailed;
    return out;
  }
  out.c = PowerCoefficients(poly);
  out.poly = poly;
  out.status = StandardStatus::Ok;
  return out;
}

std::vector<StandardCorrection> CorrectByStandard(Array1<double>& values, const StandardPolynomial& poly) {
  std::vector<StandardCorrection> out;
  for (double& x : values.Values()) {
    x -= EvalPolynomial(x, poly);
    // P is evaluated again at the new x: with P(x) = 0.01x, 100 becomes 99 and the recorded
    // correction is -0.99, not -1.
    out.push_back({-EvalPolynomial(x, poly), x});
  }
  return out;
}

}  // namespace xandor::cell

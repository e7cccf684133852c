// SPDX-License-Identifier: GPL-3.0-or-later
#include "pattern/smoothing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace xandor::pattern {

namespace {

void Check(const SavitzkyGolayOptions& o) {
  if (o.halfWidth < 0 || o.order < 0 || o.derivative < 0)
    throw std::invalid_argument("Savitzky-Golay: negative half-width, order or derivative");
  if (o.order >= 2 * o.halfWidth + 1)
    throw std::invalid_argument("Savitzky-Golay: the order must be below the window width");
  if (o.derivative > o.order)
    throw std::invalid_argument("Savitzky-Golay: the derivative must not exceed the order");
  if (!(o.delta > 0) || !std::isfinite(o.delta))
    throw std::invalid_argument("Savitzky-Golay: the spacing must be positive");
}

// Solves the small symmetric positive system a x = b in place (Gaussian
// elimination with partial pivoting).
void Solve(std::vector<double>& a, std::vector<double>& b, int n) {
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
    if (p != c) {
      for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
      std::swap(b[c], b[p]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  for (int c = n - 1; c >= 0; --c) {
    double s = b[c];
    for (int k = c + 1; k < n; ++k) s -= a[c * n + k] * b[k];
    b[c] = s / a[c * n + c];
  }
}

}  // namespace

std::vector<double> SavitzkyGolayWeights(const SavitzkyGolayOptions& o, int at) {
  Check(o);
  const int m = o.halfWidth, n = o.order + 1, d = o.derivative;
  if (at < -m || at > m) throw std::invalid_argument("Savitzky-Golay: position outside the window");
  // The polynomial in u = j / s (s = max(m, 1)) keeps the normal equations
  // well conditioned for wide windows.
  const double s = m > 0 ? m : 1;
  std::vector<double> ata(static_cast<size_t>(n * n), 0.0);
  for (int j = -m; j <= m; ++j) {
    const double u = j / s;
    std::vector<double> pw(static_cast<size_t>(2 * n), 1.0);
    for (int k = 1; k < 2 * n; ++k) pw[k] = pw[k - 1] * u;
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) ata[r * n + c] += pw[r + c];
  }
  // The d-th derivative at u0 of sum c_k u^k is sum_k c_k k!/(k-d)! u0^(k-d):
  // the weights are e^T (A^T A)^-1 A^T with e that vector of factors.
  const double u0 = at / s;
  std::vector<double> e(static_cast<size_t>(n), 0.0);
  for (int k = d; k < n; ++k) {
    double f = 1;
    for (int i = 0; i < d; ++i) f *= (k - i);
    e[k] = f * std::pow(u0, k - d);
  }
  Solve(ata, e, n);  // e becomes (A^T A)^-1 e (the matrix is symmetric)
  const double scale = 1.0 / std::pow(s * o.delta, d);
  std::vector<double> w(static_cast<size_t>(2 * m + 1));
  for (int j = -m; j <= m; ++j) {
    const double u = j / s;
    double v = 0, p = 1;
    for (int k = 0; k < n; ++k, p *= u) v += e[k] * p;
    w[static_cast<size_t>(j + m)] = v * scale;
  }
  return w;
}

std::vector<double> SavitzkyGolay(const std::vector<double>& y, const SavitzkyGolayOptions& options) {
  Check(options);
  const std::int64_t size = static_cast<std::int64_t>(y.size());
  if (size == 0) return {};
  SavitzkyGolayOptions o = options;
  if (2 * static_cast<std::int64_t>(o.halfWidth) + 1 > size) {
    o.halfWidth = static_cast<int>((size - 1) / 2);
    o.order = std::min(o.order, 2 * o.halfWidth);
    if (o.derivative > o.order) return std::vector<double>(y.size(), 0.0);
  }
  const int m = o.halfWidth;
  std::vector<double> out(y.size());
  const std::vector<double> centre = SavitzkyGolayWeights(o, 0);
  for (std::int64_t i = m; i < size - m; ++i) {
    double v = 0;
    const double* p = y.data() + (i - m);
    for (int j = 0; j <= 2 * m; ++j) v += centre[j] * p[j];
    out[static_cast<size_t>(i)] = v;
  }
  // The ends: the first and last full windows evaluated off centre.
  for (int k = 0; k < m; ++k) {
    const std::vector<double> head = SavitzkyGolayWeights(o, k - m);
    const std::vector<double> tail = SavitzkyGolayWeights(o, m - k);
    double a = 0, b = 0;
    for (int j = 0; j <= 2 * m; ++j) {
      a += head[j] * y[static_cast<size_t>(j)];
      b += tail[j] * y[static_cast<size_t>(size - 1 - 2 * m + j)];
    }
    out[static_cast<size_t>(k)] = a;
    out[static_cast<size_t>(size - 1 - k)] = b;
  }
  return out;
}

}  // namespace xandor::pattern

// SPDX-License-Identifier: GPL-3.0-or-later
#include "pattern/background.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace xandor::pattern {

namespace {

double Forward(double y) { return std::log(std::log(std::sqrt(std::max(y, 0.0) + 1) + 1) + 1); }
double Backward(double v) {
  const double t = std::exp(std::exp(v) - 1) - 1;
  return t * t - 1;
}

}  // namespace

std::vector<double> SnipBackground(const std::vector<double>& y, const BackgroundOptions& o) {
  if (o.halfWidth < 0 || o.smoothing < 0)
    throw std::invalid_argument("background: negative half-width or smoothing");
  const std::int64_t n = static_cast<std::int64_t>(y.size());
  // Non-finite values take the value of the nearest finite one before them
  // (or after, at the start).
  std::vector<double> v(y);
  std::int64_t firstFinite = -1;
  for (std::int64_t i = 0; i < n; ++i)
    if (std::isfinite(v[i])) {
      firstFinite = i;
      break;
    }
  if (firstFinite < 0) return v;
  for (std::int64_t i = 0; i < firstFinite; ++i) v[i] = v[firstFinite];
  for (std::int64_t i = firstFinite + 1; i < n; ++i)
    if (!std::isfinite(v[i])) v[i] = v[i - 1];
  if (o.smoothing > 0) {
    // Moving mean over a window cut at the ends (prefix sums).
    std::vector<double> sum(static_cast<size_t>(n + 1), 0.0);
    for (std::int64_t i = 0; i < n; ++i) sum[i + 1] = sum[i] + v[i];
    std::vector<double> m(v.size());
    for (std::int64_t i = 0; i < n; ++i) {
      const std::int64_t a = std::max<std::int64_t>(0, i - o.smoothing);
      const std::int64_t b = std::min<std::int64_t>(n, i + o.smoothing + 1);
      m[i] = (sum[b] - sum[a]) / static_cast<double>(b - a);
    }
    v.swap(m);
  }
  if (o.logScale)
    for (double& t : v) t = Forward(t);
  std::vector<double> next(v);
  for (std::int64_t p = std::min<std::int64_t>(o.halfWidth, (n - 1) / 2); p >= 1; --p) {
    for (std::int64_t i = p; i < n - p; ++i) next[i] = std::min(v[i], 0.5 * (v[i - p] + v[i + p]));
    for (std::int64_t i = p; i < n - p; ++i) v[i] = next[i];
  }
  if (o.logScale)
    for (double& t : v) t = Backward(t);
  return v;
}

}  // namespace xandor::pattern

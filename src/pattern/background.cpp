// SPDX-License-Identifier: GPL-3.0-or-later
#include "pattern/background.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <latch>
#include <stdexcept>
#include <thread>

#include "workspace/threads.h"

namespace xandor::pattern {

namespace {

double Forward(double y) { return std::log(std::log(std::sqrt(std::max(y, 0.0) + 1) + 1) + 1); }
double Backward(double v) {
  const double t = std::exp(std::exp(v) - 1) - 1;
  return t * t - 1;
}

// One pass over the points [lo, hi) of the range p..n-p-1, from src into dst.
void Pass(const double* __restrict src, double* __restrict dst, std::int64_t n, std::int64_t p, std::int64_t lo,
          std::int64_t hi) {
  const std::int64_t a = std::max(lo, p), b = std::min(hi, n - p);
  for (std::int64_t i = a; i < b; ++i) dst[i] = std::min(src[i], 0.5 * (src[i - p] + src[i + p]));
}

// The clipping passes p = top..1. Each pass reads one buffer and writes the
// other; a point outside a pass's range has never been written in either,
// so the two buffers swap. On a long pattern with a wide window the points
// of every pass are split among threads that meet after each pass.
void Clip(std::vector<double>& v, std::int64_t top, unsigned requested) {
  if (top < 1) return;
  const std::int64_t n = static_cast<std::int64_t>(v.size());
  std::vector<double> other(v);
  double* bufs[2] = {v.data(), other.data()};
  constexpr std::int64_t kChunk = 1 << 15;  // the fewest points a thread takes
  const double work = static_cast<double>(n) * static_cast<double>(top);
  unsigned t = work < 2e7 ? 1u : std::min<unsigned>(ThreadsFor(requested), static_cast<unsigned>(std::max<std::int64_t>(1, n / kChunk)));
  auto run = [&](unsigned k, unsigned of, auto&& meet) {
    const std::int64_t lo = n * k / of, hi = n * (k + 1) / of;
    int from = 0;
    for (std::int64_t p = top; p >= 1; --p, from ^= 1) {
      Pass(bufs[from], bufs[from ^ 1], n, p, lo, hi);
      meet();
    }
  };
  std::vector<std::thread> pool;
  if (t > 1) {
    std::barrier<> meeting(static_cast<std::ptrdiff_t>(t));
    std::latch start(1);
    std::atomic<bool> abandon{false};
    try {
      for (unsigned k = 1; k < t; ++k)
        pool.emplace_back([&, k] {
          start.wait();
          if (!abandon) run(k, t, [&] { meeting.arrive_and_wait(); });
        });
    } catch (...) {
      abandon = true;
    }
    start.count_down();
    if (!abandon) run(0, t, [&] { meeting.arrive_and_wait(); });
    for (std::thread& th : pool) th.join();
    if (abandon) t = 1;  // no thread ran a pass
  }
  if (t <= 1) run(0, 1, [] {});
  if (top % 2 == 1) v.swap(other);  // the last pass wrote the other buffer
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
  Clip(v, std::min<std::int64_t>(o.halfWidth, (n - 1) / 2), o.threads);
  if (o.logScale)
    for (double& t : v) t = Backward(t);
  return v;
}

}  // namespace xandor::pattern

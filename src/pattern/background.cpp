// SPDX-License-Identifier: GPL-3.0-or-later
#include "pattern/background.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <latch>
#include <stdexcept>
#include <string>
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
  // The passes stream the points through memory: more than 4 threads gain
  // nothing, and each waits for the slowest after every pass.
  constexpr unsigned kMostThreads = 4;
  const double work = static_cast<double>(n) * static_cast<double>(top);
  unsigned t = work < 2e7 ? 1u
                          : std::min({ThreadsFor(requested), kMostThreads,
                                      static_cast<unsigned>(std::max<std::int64_t>(1, n / kChunk))});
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

namespace {

// Least squares by Householder QR of the m x n matrix of powers of t: the
// reflections are kept, so that each new right-hand side costs O(m n).
class PowerFit {
 public:
  PowerFit(const std::vector<double>& t, int order) : m_(t.size()), n_(static_cast<size_t>(order) + 1) {
    a_.assign(m_ * n_, 0);
    for (size_t i = 0; i < m_; ++i) {
      double v = 1;
      for (size_t k = 0; k < n_; ++k, v *= t[i]) a_[k * m_ + i] = v;
    }
    beta_.assign(n_, 0);
    double largest = 0;
    for (size_t k = 0; k < n_; ++k) {
      double* col = &a_[k * m_];
      double norm = 0;
      for (size_t i = k; i < m_; ++i) norm += col[i] * col[i];
      norm = std::sqrt(norm);
      const double alpha = col[k] > 0 ? -norm : norm;
      // v = col[k..] with v_k = col[k] - alpha, kept in place; H = I - beta v v^T.
      const double vk = col[k] - alpha;
      double vv = vk * vk;
      for (size_t i = k + 1; i < m_; ++i) vv += col[i] * col[i];
      col[k] = vk;
      beta_[k] = vv > 0 ? 2 / vv : 0;
      for (size_t j = k + 1; j < n_; ++j) Reflect(k, &a_[j * m_]);
      diag_.push_back(alpha);
      largest = std::max(largest, std::abs(alpha));
    }
    for (double d : diag_)
      if (!(std::abs(d) > 1e-12 * largest)) throw std::invalid_argument("the points fitted do not fix a polynomial of order " + std::to_string(order));
  }

  // The coefficients for the values b (one a row of t).
  std::vector<double> Solve(std::vector<double> b) const {
    for (size_t k = 0; k < n_; ++k) Reflect(k, b.data());
    std::vector<double> c(n_);
    for (size_t k = n_; k-- > 0;) {
      double v = b[k];
      for (size_t j = k + 1; j < n_; ++j) v -= a_[j * m_ + k] * c[j];
      c[k] = v / diag_[k];
    }
    return c;
  }

 private:
  void Reflect(size_t k, double* col) const {
    if (beta_[k] == 0) return;
    const double* v = &a_[k * m_];
    double dot = 0;
    for (size_t i = k; i < m_; ++i) dot += v[i] * col[i];
    dot *= beta_[k];
    for (size_t i = k; i < m_; ++i) col[i] -= dot * v[i];
  }
  size_t m_, n_;
  std::vector<double> a_, beta_, diag_;
};

double Horner(const std::vector<double>& c, double t) {
  double v = 0;
  for (size_t k = c.size(); k-- > 0;) v = v * t + c[k];
  return v;
}

}  // namespace

PolynomialBackgroundFit PolynomialBackground(const std::vector<double>& x, const std::vector<double>& y,
                                             const PolynomialBackgroundOptions& o) {
  if (x.size() != y.size()) throw std::invalid_argument("x and y differ in length");
  if (o.order < 0 || o.order > kMaxPolynomialOrder)
    throw std::invalid_argument("the order must lie between 0 and " + std::to_string(kMaxPolynomialOrder));
  for (const auto& [lo, hi] : o.ranges)
    if (!(lo <= hi)) throw std::invalid_argument("a range's low end lies above its high end");
  PolynomialBackgroundFit f;
  double lo = INFINITY, hi = -INFINITY;
  for (double v : x)
    if (std::isfinite(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  if (!(hi > lo)) throw std::invalid_argument("the x values do not span a range");
  f.centre = (lo + hi) / 2;
  f.halfRange = (hi - lo) / 2;
  // The points fitted.
  std::vector<size_t> at;
  for (size_t i = 0; i < x.size(); ++i) {
    if (!std::isfinite(x[i]) || !std::isfinite(y[i])) continue;
    bool in = o.ranges.empty();
    for (const auto& [a, b] : o.ranges) in = in || (x[i] >= a && x[i] <= b);
    if (in) at.push_back(i);
  }
  f.points = at.size();
  if (at.size() < static_cast<size_t>(o.order) + 1)
    throw std::invalid_argument(std::string("a polynomial of order ") + std::to_string(o.order) + " needs " +
                                std::to_string(o.order + 1) + " points" + (o.ranges.empty() ? "" : " in the ranges") +
                                ", there are " + std::to_string(at.size()));
  std::vector<double> t(at.size()), v(at.size());
  double vlo = INFINITY, vhi = -INFINITY;
  for (size_t j = 0; j < at.size(); ++j) {
    t[j] = (x[at[j]] - f.centre) / f.halfRange;
    v[j] = y[at[j]];
    vlo = std::min(vlo, v[j]);
    vhi = std::max(vhi, v[j]);
  }
  const PowerFit fit(t, o.order);
  f.coefficients = fit.Solve(v);
  if (o.ranges.empty()) {
    // Lowered to the fit until nothing moves.
    const double still = 1e-7 * std::max(vhi - vlo, std::abs(vhi) * 1e-6);
    for (f.passes = 1; f.passes < 1000; ++f.passes) {
      double moved = 0;
      for (size_t j = 0; j < t.size(); ++j) {
        const double b = Horner(f.coefficients, t[j]);
        if (v[j] > b) {
          moved = std::max(moved, v[j] - b);
          v[j] = b;
        }
      }
      if (moved <= still) break;
      f.coefficients = fit.Solve(v);
    }
  }
  f.values.resize(x.size());
  for (size_t i = 0; i < x.size(); ++i) f.values[i] = Horner(f.coefficients, (x[i] - f.centre) / f.halfRange);
  return f;
}

bool ParsePolynomialBackground(const std::string& text, PolynomialBackgroundOptions& o, std::string& why) {
  std::string s;
  for (char c : text) s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t i = s.find_first_not_of(" \t");
  auto skip = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  if (i == std::string::npos || s.compare(i, 4, "poly") != 0) {
    why = "it does not start with poly";
    return false;
  }
  i += 4;
  skip();
  if (i < s.size() && s[i] == ':') ++i;
  skip();
  const char* begin = s.c_str() + i;
  char* end = nullptr;
  const long order = std::strtol(begin, &end, 10);
  if (end == begin || order < 0 || order > kMaxPolynomialOrder) {
    why = "the order must be a whole number from 0 to " + std::to_string(kMaxPolynomialOrder);
    return false;
  }
  i = static_cast<size_t>(end - s.c_str());
  PolynomialBackgroundOptions parsed;
  parsed.order = static_cast<int>(order);
  skip();
  if (i < s.size()) {
    if (s[i] != ':') {
      why = "the order is followed by neither : nor the end";
      return false;
    }
    ++i;
    for (;;) {
      skip();
      const char* p = s.c_str() + i;
      char* e = nullptr;
      const double a = std::strtod(p, &e);
      if (e == p) break;
      i = static_cast<size_t>(e - s.c_str());
      skip();
      if (i >= s.size() || s[i] != '-') {
        why = "a range is written LOW-HIGH";
        return false;
      }
      ++i;
      skip();
      p = s.c_str() + i;
      const double b = std::strtod(p, &e);
      if (e == p || !std::isfinite(a) || !std::isfinite(b)) {
        why = "a range is written LOW-HIGH";
        return false;
      }
      if (!(a < b)) {
        why = "a range's low end must lie below its high end";
        return false;
      }
      parsed.ranges.emplace_back(a, b);
      i = static_cast<size_t>(e - s.c_str());
      skip();
      if (i < s.size() && (s[i] == ',' || s[i] == ';')) {
        ++i;
        continue;
      }
      break;
    }
    skip();
    if (i < s.size() || parsed.ranges.empty()) {
      why = "the ranges are written LOW-HIGH, LOW-HIGH, ...";
      return false;
    }
  }
  o = parsed;
  return true;
}

}  // namespace xandor::pattern

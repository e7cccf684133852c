// SPDX-License-Identifier: GPL-3.0-or-later
#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

#include "workspace/threads.h"
#include "pattern/background.h"
#include "pattern/smoothing.h"
#include "peaks/peaks.h"

namespace xandor::peaks {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kDeg = kPi / 180;

// ---- The prepared pattern ------------------------------------------------------

struct Data {
  std::vector<double> x, y, sigma;  // y with non-finite values bridged
  std::vector<char> ok;             // 0 where the value was not finite
  double step = 0;
  size_t i0 = 0, i1 = 0;            // the range, inclusive
};

Data Prepare(const PatternData& p, const Options& o) {
  Data d;
  const size_t n = p.y.size();
  if (n < 7) throw std::invalid_argument("the pattern has fewer than 7 points");
  d.x = p.XValues();
  d.y = p.y;
  d.ok.assign(n, 1);
  const bool esd = p.esd.size() == n;
  d.sigma.resize(n);
  size_t finite = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(d.x[i])) throw std::invalid_argument("the pattern has an x value that is not a number");
    if (i > 0 && !(d.x[i] > d.x[i - 1])) throw std::invalid_argument("the x values of the pattern do not rise");
    const bool good = std::isfinite(d.y[i]) && (!esd || (std::isfinite(p.esd[i]) && p.esd[i] > 0));
    d.ok[i] = good;
    if (good) ++finite;
  }
  if (finite < 7) throw std::invalid_argument("the pattern has fewer than 7 finite counts");
  // Bridge the gaps with the last good value (the fit gives them no weight).
  size_t first = 0;
  while (!d.ok[first]) ++first;
  for (size_t i = 0; i < n; ++i)
    if (!d.ok[i]) d.y[i] = i < first ? d.y[first] : d.y[i - 1];
  for (size_t i = 0; i < n; ++i)
    d.sigma[i] = esd && d.ok[i] ? p.esd[i] : std::sqrt(std::max(d.y[i], 1.0));
  std::vector<double> steps(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) steps[i] = d.x[i + 1] - d.x[i];
  std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
  d.step = steps[steps.size() / 2];
  if (o.to > o.from) {
    d.i0 = static_cast<size_t>(std::lower_bound(d.x.begin(), d.x.end(), o.from) - d.x.begin());
    size_t e = static_cast<size_t>(std::upper_bound(d.x.begin(), d.x.end(), o.to) - d.x.begin());
    if (d.i0 >= e) throw std::invalid_argument("the range holds no point of the pattern");
    d.i1 = e - 1;
  } else {
    d.i0 = 0;
    d.i1 = n - 1;
  }
  return d;
}

// ---- Radiation --------------------------------------------------------------------

struct Anode {
  double a1, a2;
};
// K-alpha1 and K-alpha2 of the common anodes (Hoelzer et al. 1997).
constexpr Anode kAnodes[] = {{2.2897260, 2.2936510}, {1.9360410, 1.9399730}, {1.7889960, 1.7928350},
                             {kCuKa1, kCuKa2},       {0.7093171, 0.7136040}, {0.5594075, 0.5638131}};

// 2 theta of the second line for 2 theta of the first; NaN beyond 180.
double SecondLine(double tt1, double lambdaRatio) {
  const double s = lambdaRatio * std::sin(0.5 * tt1 * kDeg);
  if (!(s < 1)) return kNoValue;
  return 2 * std::asin(s) / kDeg;
}

// ---- Profiles ---------------------------------------------------------------------

// The group's shape: pseudo-Voigt (w, eta) or split Pearson VII (wl, wr, ml, mr).
struct Shape {
  Profile profile = Profile::PseudoVoigt;
  double wl = 0.1, wr = 0.1, eta = 0.5, ml = 1.5, mr = 1.5;
};

inline double ProfileAt(const Shape& s, double dx) {
  if (s.profile == Profile::PseudoVoigt) {
    const double t = dx / s.wl;
    const double t2 = 4 * t * t;
    // The Gaussian part is below 1e-17 of its top beyond 3.4 widths.
    return s.eta / (1 + t2) + (t2 < 56 ? (1 - s.eta) * std::exp(-kLn2 * t2) : 0.0);
  }
  const bool left = dx < 0;
  const double w = left ? s.wl : s.wr, m = left ? s.ml : s.mr;
  const double t = dx / w;
  return std::pow(1 + 4 * (std::pow(2.0, 1 / m) - 1) * t * t, -m);
}

// Area of a profile of height 1.
double UnitArea(const Shape& s) {
  if (s.profile == Profile::PseudoVoigt)
    return s.wl * (s.eta * kPi / 2 + (1 - s.eta) * std::sqrt(kPi / (4 * kLn2)));
  auto side = [](double w, double m) {
    const double k = std::pow(2.0, 1 / m) - 1;
    return w / (2 * std::sqrt(k)) * std::sqrt(kPi) * std::exp(std::lgamma(m - 0.5) - std::lgamma(m)) / 2;
  };
  return side(s.wl, s.ml) + side(s.wr, s.mr);
}

// A fitted height must stand this part of the threshold above its esd.
constexpr double kFitSignificance = 1.0;

// A candidate of a group whose fit failed is reported when its search
// significance stands this many times the threshold.
constexpr double kUnfittedSignificance = 2.0;

// How often the groups are fitted again with the others' peaks held at
// their last values: each round takes the neighbours' new tails.
constexpr int kHeldRounds = 3;

// How often what the fit leaves is searched for the lines it missed by the
// matched filter (AddMissedLines).
constexpr int kAddPasses = 2;

// The most iterations of one fit, and of one that tries a line more.
constexpr size_t kMaxIterations = 300;
constexpr size_t kTrialIterations = 100;
constexpr size_t kIterationWork = 400000;

// How often the fit's residual is searched for lines the search missed.
constexpr int kResidualPasses = 2;

// How far a profile's tail is worth evaluating, in widths.
constexpr double kReach = 40;

// ---- The search -------------------------------------------------------------------

struct Candidate {
  double position = 0, net = 0, fwhm = 0, z = 0;
  bool manual = false;
};

struct SearchOut {
  std::vector<Candidate> found;
  double fwhm = 0;  // the typical width
  int m = 2;        // the filter's half-width in points
};

std::vector<Candidate> SearchPass(const Data& d, const std::vector<double>& bg, int m, double threshold) {
  const size_t n = d.y.size();
  pattern::SavitzkyGolayOptions so{m, 2, 2, d.step};
  const std::vector<double> d2 = pattern::SavitzkyGolay(d.y, so);
  const std::vector<double> ys = pattern::SavitzkyGolay(d.y, {m, 2, 0, d.step});
  const std::vector<double> w = pattern::SavitzkyGolayWeights(so);
  const std::vector<double> w0 = pattern::SavitzkyGolayWeights({m, 2, 0, d.step});
  std::vector<Candidate> out;
  const size_t lo = std::max<size_t>(d.i0, static_cast<size_t>(m) + 1);
  const size_t hi = std::min<size_t>(d.i1, n - 2 - static_cast<size_t>(m));
  for (size_t i = lo; i <= hi && hi >= lo; ++i) {
    if (!(d2[i] < 0 && d2[i] < d2[i - 1] && d2[i] <= d2[i + 1])) continue;
    bool clean = true;
    double var = 0, var0 = 0;
    for (int j = -m; j <= m; ++j) {
      const size_t k = i + static_cast<size_t>(static_cast<std::int64_t>(j));
      clean = clean && d.ok[k];
      const double s2 = d.sigma[k] * d.sigma[k];
      var += w[static_cast<size_t>(j + m)] * w[static_cast<size_t>(j + m)] * s2;
      var0 += w0[static_cast<size_t>(j + m)] * w0[static_cast<size_t>(j + m)] * s2;
    }
    if (!clean) continue;
    const double z = -d2[i] / std::sqrt(var);
    // The smoothed height above the background, in the esds of the smoothed counts.
    const double net = ys[i] - bg[i];
    if (!(z > threshold && net > threshold * std::sqrt(var0))) continue;
    Candidate c;
    c.z = z;
    c.net = net;
    // The minimum between the three points, by a parabola.
    const double a = d2[i - 1], b = d2[i], cc = d2[i + 1];
    const double den = a - 2 * b + cc;
    const double off = den > 0 ? std::clamp(0.5 * (a - cc) / den, -0.5, 0.5) : 0.0;
    c.position = d.x[i] + off * d.step;
    // The width between the second derivative's zeros (or its maxima) on
    // either side: the inflection points, 0.85 FWHM apart for a pseudo-Voigt
    // of eta 0.5.
    auto edge = [&](int dir) {
      std::int64_t k = static_cast<std::int64_t>(i);
      const std::int64_t last = dir < 0 ? 0 : static_cast<std::int64_t>(n) - 1;
      while (k != last) {
        const std::int64_t nk = k + dir;
        if (d2[nk] >= 0) return std::fabs(d.x[nk] - d.x[k]) * (-d2[k] / (d2[nk] - d2[k])) + std::fabs(d.x[k] - d.x[i]);
        if (d2[nk] < d2[k]) break;
        k = nk;
      }
      return std::fabs(d.x[k] - d.x[i]);
    };
    c.fwhm = std::max((edge(-1) + edge(1)) / 0.85, 1.5 * d.step);
    out.push_back(c);
  }
  return out;
}

double Median(std::vector<double> v) {
  if (v.empty()) return kNoValue;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// The peaks' typical FWHM from the autocorrelation of the counts above the
// background: the counting noise adds to lag 0 only, and for peaks of FWHM
// w the correlation at lag k falls as exp(-2 ln2 (k step / w)^2), so where
// it has fallen to half its value at lag 1, w = step sqrt(2 (k^2 - 1)).
double WidthByCorrelation(const Data& d, const std::vector<double>& bg) {
  const size_t a = d.i0, b = d.i1 + 1;
  auto r = [&](size_t k) {
    double s = 0;
    for (size_t i = a; i + k < b; ++i) s += (d.y[i] - bg[i]) * (d.y[i + k] - bg[i + k]);
    return s;
  };
  const double r1 = r(1);
  if (!(r1 > 0)) return kNoValue;
  double prev = r1;
  for (size_t k = 2; k < 200 && a + k < b; ++k) {
    const double rk = r(k);
    if (rk <= 0.5 * r1) {
      const double kk = static_cast<double>(k) - (0.5 * r1 - rk) / (prev - rk);  // between k-1 and k
      return d.step * std::sqrt(2 * std::max(kk * kk - 1, 0.5));
    }
    prev = rk;
  }
  return kNoValue;
}

SearchOut Search(const Data& d, const std::vector<double>& bg, double threshold) {
  // The filter is about half as wide as the peaks.
  const double wc = WidthByCorrelation(d, bg);
  int m = std::isfinite(wc) ? std::clamp(static_cast<int>(std::lround(0.5 * wc / d.step)), 2, 25) : 2;
  while (m > 2 && static_cast<size_t>(4 * m + 4) > d.y.size()) --m;
  std::vector<Candidate> best = SearchPass(d, bg, m, threshold);
  std::vector<double> widths;
  for (const Candidate& c : best)
    if (c.z > std::max(10.0, 2 * threshold)) widths.push_back(c.fwhm);
  if (widths.empty())
    for (const Candidate& c : best) widths.push_back(c.fwhm);
  SearchOut out;
  out.m = m;
  out.fwhm = widths.empty() ? 4 * d.step : Median(widths);
  // A filter twice as wide finds the broad weak lines the first passes over;
  // a second look at the same noise, it asks for twice the threshold.
  if (static_cast<size_t>(8 * m + 4) <= d.y.size()) {
    std::vector<Candidate> wide = SearchPass(d, bg, 2 * m, 2 * threshold);
    best.insert(best.end(), wide.begin(), wide.end());
    std::stable_sort(best.begin(), best.end(),
                     [](const Candidate& a, const Candidate& b) { return a.position < b.position; });
  }
  // Minima closer than half the width are the noise's ripples on one peak:
  // the most significant of them stands for it.
  std::vector<Candidate> merged;
  for (const Candidate& c : best) {
    if (!merged.empty() && c.position - merged.back().position < 0.5 * std::max(out.fwhm, std::isfinite(wc) ? wc : 0.0)) {
      if (c.z > merged.back().z) merged.back() = c;
      continue;
    }
    merged.push_back(c);
  }
  out.found = std::move(merged);
  return out;
}

// Removes the candidates that stand at the K-alpha2 position of a stronger
// one and are not much stronger than its second line would be.
int RemoveSecondLines(std::vector<Candidate>& c, const FitRadiation& r, double step) {
  if (r.lambda2 <= 0) return 0;
  std::vector<size_t> order(c.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return c[a].net > c[b].net; });
  std::vector<char> gone(c.size(), 0);
  const double lr = r.lambda2 / r.lambda1;
  // The candidates by position, to look at those near a second line only
  // (a margin of twice the tolerance; the test itself is exact).
  std::vector<size_t> byPosition(c.size());
  std::iota(byPosition.begin(), byPosition.end(), 0);
  std::stable_sort(byPosition.begin(), byPosition.end(),
                   [&](size_t a, size_t b) { return c[a].position < c[b].position; });
  std::vector<double> positions(c.size());
  for (size_t i = 0; i < c.size(); ++i) positions[i] = c[byPosition[i]].position;
  for (size_t oi : order) {
    if (gone[oi]) continue;
    const Candidate& p = c[oi];
    const double x2 = SecondLine(p.position, lr);
    if (!std::isfinite(x2)) continue;
    const double tol = std::max(0.3 * p.fwhm, 1.5 * step);
    const size_t a = static_cast<size_t>(std::lower_bound(positions.begin(), positions.end(), x2 - 2 * tol) - positions.begin());
    const size_t b = static_cast<size_t>(std::upper_bound(positions.begin(), positions.end(), x2 + 2 * tol) - positions.begin());
    for (size_t j = a; j < b; ++j) {
      const size_t q = byPosition[j];
      if (q != oi && !gone[q] && !c[q].manual && std::fabs(c[q].position - x2) < tol &&
          c[q].net < (r.ratio + 0.15) * p.net)
        gone[q] = 1;
    }
  }
  std::vector<Candidate> kept;
  for (size_t i = 0; i < c.size(); ++i)
    if (!gone[i]) kept.push_back(c[i]);
  const int removed = static_cast<int>(c.size() - kept.size());
  c.swap(kept);
  return removed;
}

// ---- The fit ------------------------------------------------------------------------

struct FitPeak {
  double position = 0, height = 0;
  double esd = kNoValue;        // of the position, scaled by the fit's misfit
  double heightEsd = kNoValue;  // of the height, from the counting statistics
  double z = 0;                 // the search's significance (infinite once fitted)
  bool manual = false;
};

struct Group {
  std::vector<FitPeak> peaks;
  Shape shape;
  double b0 = 0, b1 = 0, xc = 0;  // local background b0 + b1 (x - xc)
  size_t lo = 0, hi = 0;          // window, inclusive
  double r = kNoValue;
  bool fitted = false;
  int stray = -1;                 // after a failed fit: the peak that left its place, if that was why
  double widthPrior = 0;          // the FWHM the width model expects here; 0: none
};

// Each peak's profile of height 1 over the window, kept between the
// evaluations of one fit: the differences of the Jacobian move one
// parameter at a time, so most evaluations change one peak, or only a
// height or the background, and recompute that peak alone.
struct ProfileCache {
  std::vector<std::uint64_t> shape;  // the shape parameters' bits the columns are for
  std::vector<std::uint64_t> position;  // per peak, its position's bits
  std::vector<double> unit;          // per peak, the window's values
  std::vector<double> model;         // the sum over the window
  bool valid = false;
};

struct Problem {
  const Data* d;
  const double* external;  // the other groups' peaks over the window, or null
  Group* g;
  double lambdaRatio;                    // lambda2/lambda1, 0 for one line
  double ratio;
  double w0;                             // starting width
  size_t n;                              // points in the window (the width's rows follow)
  ProfileCache* cache = nullptr;
  const std::atomic<bool>* cancel = nullptr;  // set: the evaluation fails, the fit stops
};

// Parameters: b0, b1, (position, height) per peak, then the shape:
// pseudo-Voigt the width (WidthOf), asin(2 eta - 1) angle; Pearson VII both widths,
// ln(ml - 0.6), ln(mr - 0.6).
size_t ShapeParams(Profile p) { return p == Profile::PseudoVoigt ? 2 : 4; }

// How far, in ln(FWHM), a group's width may stray from the width model
// before that costs as much as one esd of a count: the strong lines set
// their own widths, a weak one cannot take a noise spike's.
constexpr double kWidthPriorSigma = 0.2;

// A width stays between 0.21 and 4.7 times the pattern's typical one: the
// fit of a noise spike cannot run off to a line of no width, and a flat
// rise cannot pass for a peak.
constexpr double kWidthSpan = 1.55;
double WidthOf(double w0, double u) { return w0 * std::exp(kWidthSpan * std::tanh(u)); }
double WidthParameter(double w0, double w) {
  return std::atanh(std::clamp(std::log(w / w0) / kWidthSpan, -0.95, 0.95));
}

Shape ShapeOf(const Problem& pr, const gsl_vector* v, size_t at) {
  Shape s;
  s.profile = pr.g->shape.profile;
  if (s.profile == Profile::PseudoVoigt) {
    s.wl = s.wr = WidthOf(pr.w0, gsl_vector_get(v, at));
    s.eta = 0.5 + 0.5 * std::sin(gsl_vector_get(v, at + 1));
  } else {
    s.wl = WidthOf(pr.w0, gsl_vector_get(v, at));
    s.wr = WidthOf(pr.w0, gsl_vector_get(v, at + 1));
    s.ml = 0.6 + std::exp(std::clamp(gsl_vector_get(v, at + 2), -10.0, 6.0));
    s.mr = 0.6 + std::exp(std::clamp(gsl_vector_get(v, at + 3), -10.0, 6.0));
  }
  return s;
}

double PeakAt(const Shape& s, double x, double pos, double h, double lambdaRatio, double ratio) {
  double v = ProfileAt(s, x - pos);
  if (lambdaRatio > 0) {
    const double x2 = SecondLine(pos, lambdaRatio);
    if (std::isfinite(x2)) v += ratio * ProfileAt(s, x - x2);
  }
  return h * v;
}

std::uint64_t Bits(double v) {
  std::uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// PeakAt(s, x, pos, 1, ...) over the window into out; the second line's
// position found once.
void UnitPeak(const Problem& pr, const Shape& s, double pos, double* out) {
  const Group& g = *pr.g;
  const double x2 = pr.lambdaRatio > 0 ? SecondLine(pos, pr.lambdaRatio) : kNoValue;
  const bool two = pr.lambdaRatio > 0 && std::isfinite(x2);
  for (size_t i = g.lo; i <= g.hi; ++i) {
    const double x = pr.d->x[i];
    double v = ProfileAt(s, x - pos);
    if (two) v += pr.ratio * ProfileAt(s, x - x2);
    out[i - g.lo] = v;
  }
}

int Residuals(const gsl_vector* v, void* data, gsl_vector* f) {
  const Problem& pr = *static_cast<const Problem*>(data);
  if (pr.cancel && pr.cancel->load(std::memory_order_relaxed)) return GSL_EBADFUNC;
  const Group& g = *pr.g;
  const size_t np = g.peaks.size();
  const size_t at = 2 + 2 * np, ns = ShapeParams(g.shape.profile);
  const size_t n = g.hi - g.lo + 1;
  const Shape s = ShapeOf(pr, v, at);
  const double b0 = gsl_vector_get(v, 0), b1 = gsl_vector_get(v, 1);
  ProfileCache& c = *pr.cache;
  bool sameShape = c.valid;
  for (size_t j = 0; j < ns && sameShape; ++j) sameShape = c.shape[j] == Bits(gsl_vector_get(v, at + j));
  if (!c.valid) {
    c.shape.resize(ns);
    c.position.resize(np);
    c.unit.resize(np * n);
  }
  for (size_t j = 0; j < ns; ++j) c.shape[j] = Bits(gsl_vector_get(v, at + j));
  for (size_t k = 0; k < np; ++k) {
    const double pos = gsl_vector_get(v, 2 + 2 * k);
    if (sameShape && c.position[k] == Bits(pos)) continue;
    UnitPeak(pr, s, pos, c.unit.data() + k * n);
    c.position[k] = Bits(pos);
  }
  c.valid = true;
  // The model point by point as background + peak 1 + ... + the others'
  // tails, in that order; a peak at a time over all points.
  std::vector<double>& m = c.model;
  m.resize(n);
  const double* x = pr.d->x.data() + g.lo;
  for (size_t i = 0; i < n; ++i) m[i] = b0 + b1 * (x[i] - g.xc);
  for (size_t k = 0; k < np; ++k) {
    const double h = gsl_vector_get(v, 3 + 2 * k);
    const double* u = c.unit.data() + k * n;
    for (size_t i = 0; i < n; ++i) m[i] += h * u[i];
  }
  if (pr.external)
    for (size_t i = 0; i < n; ++i) m[i] += pr.external[i];
  const double* y = pr.d->y.data() + g.lo;
  for (size_t i = 0; i < n; ++i) gsl_vector_set(f, i, m[i] - y[i]);
  if (g.widthPrior > 0) {
    gsl_vector_set(f, pr.n, std::log(s.wl / g.widthPrior) / kWidthPriorSigma);
    if (s.profile != Profile::PseudoVoigt) gsl_vector_set(f, pr.n + 1, std::log(s.wr / g.widthPrior) / kWidthPriorSigma);
  }
  return GSL_SUCCESS;
}

void SetGslQuiet() {
  static std::once_flag once;
  std::call_once(once, [] { gsl_set_error_handler_off(); });
}

// Fits one group in place; false leaves it unfitted.
// external: the other groups' peaks over the window, or null.
bool FitGroup(const Data& d, Group& g, const double* external, const FitRadiation& rad, double w0,
              double significance, const std::atomic<bool>* cancel, size_t maxIterations) {
  g.stray = -1;
  const size_t np = g.peaks.size();
  const size_t ns = ShapeParams(g.shape.profile);
  const size_t p = 2 + 2 * np + ns;
  const size_t n = g.hi - g.lo + 1;
  if (n <= p + 2) return false;
  ProfileCache cache;
  Problem pr{&d, external, &g, rad.lambda2 > 0 ? rad.lambda2 / rad.lambda1 : 0, rad.ratio, w0, n, &cache, cancel};
  // The width model's rows: one a width.
  const size_t nw = g.widthPrior > 0 ? (g.shape.profile == Profile::PseudoVoigt ? 1 : 2) : 0;
  const size_t nt = n + nw;

  gsl_vector* x0 = gsl_vector_alloc(p);
  gsl_vector* wts = gsl_vector_alloc(nt);
  gsl_matrix* cov = gsl_matrix_alloc(p, p);
  gsl_multifit_nlinear_parameters fp = gsl_multifit_nlinear_default_parameters();
  fp.scale = gsl_multifit_nlinear_scale_more;
  gsl_multifit_nlinear_workspace* w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &fp, nt, p);
  struct Free {
    gsl_vector *a, *b;
    gsl_matrix* c;
    gsl_multifit_nlinear_workspace* w;
    ~Free() {
      gsl_vector_free(a);
      gsl_vector_free(b);
      gsl_matrix_free(c);
      if (w) gsl_multifit_nlinear_free(w);
    }
  } freeing{x0, wts, cov, w};
  if (!w) return false;

  gsl_vector_set(x0, 0, g.b0);
  gsl_vector_set(x0, 1, g.b1);
  for (size_t k = 0; k < np; ++k) {
    gsl_vector_set(x0, 2 + 2 * k, g.peaks[k].position);
    gsl_vector_set(x0, 3 + 2 * k, g.peaks[k].height);
  }
  const size_t at = 2 + 2 * np;
  if (g.shape.profile == Profile::PseudoVoigt) {
    gsl_vector_set(x0, at, WidthParameter(w0, g.shape.wl));
    gsl_vector_set(x0, at + 1, std::asin(std::clamp(2 * g.shape.eta - 1, -0.999, 0.999)));
  } else {
    gsl_vector_set(x0, at, WidthParameter(w0, g.shape.wl));
    gsl_vector_set(x0, at + 1, WidthParameter(w0, g.shape.wr));
    gsl_vector_set(x0, at + 2, std::log(std::max(g.shape.ml - 0.6, 1e-3)));
    gsl_vector_set(x0, at + 3, std::log(std::max(g.shape.mr - 0.6, 1e-3)));
  }
  for (size_t i = 0; i < n; ++i) {
    const size_t k = g.lo + i;
    gsl_vector_set(wts, i, d.ok[k] ? 1 / (d.sigma[k] * d.sigma[k]) : 0.0);
  }
  for (size_t i = n; i < nt; ++i) gsl_vector_set(wts, i, 1.0);
  gsl_multifit_nlinear_fdf fdf;
  fdf.f = Residuals;
  fdf.df = nullptr;
  fdf.fvv = nullptr;
  fdf.n = nt;
  fdf.p = p;
  fdf.params = &pr;
  if (gsl_multifit_nlinear_winit(x0, wts, &fdf, w) != GSL_SUCCESS) return false;
  int info = 0;
  // A fit of many points and peaks gets fewer iterations: the work of
  // kIterationWork point-parameter evaluations, not below 100.
  maxIterations = std::min(maxIterations, std::max<size_t>(100, kIterationWork / (nt * p + 1)));
  const int status = gsl_multifit_nlinear_driver(maxIterations, 1e-8, 1e-8, 0.0, nullptr, nullptr, &info, w);
  if (status == GSL_EMAXITER && gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(w), 0.0, cov) == GSL_SUCCESS) {
    // No convergence: most often a peak the data do not hold, which goes
    // (the one whose height stands least above its esd, when that is below
    // the significance; else the group fails).
    const gsl_vector* at = gsl_multifit_nlinear_position(w);
    double least = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < np; ++k) {
      const double vh = gsl_matrix_get(cov, 3 + 2 * k, 3 + 2 * k);
      const double z = vh > 0 ? gsl_vector_get(at, 3 + 2 * k) / std::sqrt(vh) : 0.0;
      if (!g.peaks[k].manual && !(z >= least)) {
        least = z;
        g.stray = static_cast<int>(k);
      }
    }
    if (!(least < significance)) g.stray = -1;
    return false;
  }
  if (status != GSL_SUCCESS && status != GSL_ENOPROG) return false;
  const gsl_vector* sol = gsl_multifit_nlinear_position(w);
  const gsl_vector* res = gsl_multifit_nlinear_residual(w);
  double chisq = 0;  // of the counts, without the width's rows
  for (size_t i = 0; i < n; ++i) chisq += gsl_vector_get(res, i) * gsl_vector_get(res, i);
  if (gsl_multifit_nlinear_covar(gsl_multifit_nlinear_jac(w), 0.0, cov) != GSL_SUCCESS) return false;
  size_t used = 0;
  double wy2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double wi = gsl_vector_get(wts, i);
    if (wi > 0) ++used;
    wy2 += wi * d.y[g.lo + i] * d.y[g.lo + i];
  }
  if (used <= p) return false;
  const double scale = std::max(1.0, chisq / static_cast<double>(used - p));

  const Shape s = ShapeOf(pr, sol, at);
  if (!(s.wl > 0.2 * w0 && s.wl < 5 * w0 && s.wr > 0.2 * w0 && s.wr < 5 * w0)) return false;
  std::vector<FitPeak> out = g.peaks;
  const double wmax = std::max(s.wl, s.wr);
  // A peak that left its place: of those that did, the one whose height
  // stands least above its esd.
  {
    double least = std::numeric_limits<double>::infinity();
    for (size_t k = 0; k < np; ++k) {
      const double pos = gsl_vector_get(sol, 2 + 2 * k);
      if (std::fabs(pos - g.peaks[k].position) <= std::max(wmax, 2 * d.step) && pos >= d.x[g.lo] && pos <= d.x[g.hi])
        continue;
      const double vh = gsl_matrix_get(cov, 3 + 2 * k, 3 + 2 * k);
      const double z = vh > 0 ? gsl_vector_get(sol, 3 + 2 * k) / std::sqrt(vh) : 0.0;
      if (!(z >= least)) {
        least = z;
        g.stray = static_cast<int>(k);
      }
    }
    if (g.stray >= 0) return false;
  }
  for (size_t k = 0; k < np; ++k) {
    const double pos = gsl_vector_get(sol, 2 + 2 * k);
    const double vp = gsl_matrix_get(cov, 2 + 2 * k, 2 + 2 * k) * scale;
    // The height's esd from the counting statistics alone: a misfit
    // elsewhere in the window must not make a clear line insignificant.
    const double vh = gsl_matrix_get(cov, 3 + 2 * k, 3 + 2 * k);
    if (!std::isfinite(pos) || !std::isfinite(vp) || !(vp >= 0) || !std::isfinite(vh)) return false;
    if (std::fabs(pos - g.peaks[k].position) > std::max(wmax, 2 * d.step) || pos < d.x[g.lo] || pos > d.x[g.hi]) {
      g.stray = static_cast<int>(k);
      return false;
    }
    out[k].position = pos;
    out[k].height = gsl_vector_get(sol, 3 + 2 * k);
    out[k].esd = std::sqrt(vp);
    out[k].heightEsd = std::sqrt(std::max(vh, 0.0));
  }
  g.peaks = out;
  g.shape = s;
  g.b0 = gsl_vector_get(sol, 0);
  g.b1 = gsl_vector_get(sol, 1);
  g.r = wy2 > 0 ? std::sqrt(chisq / wy2) : kNoValue;
  g.fitted = true;
  return true;
}

// Fits a group and takes out, one at a time, the peaks the fit cannot hold:
// one that leaves its place, else the least significant of those whose
// height does not stand `significance` esds above zero (a weaker line at
// the K-alpha2 place of another goes this way when the doublet explains
// it); the rest are fitted again from where the fit left them. A manual
// peak stays. False when no fit succeeds; a group whose every peak went is
// returned fitted and empty.
bool FitPruned(const Data& d, Group& g, const double* external, const FitRadiation& rad, double w0,
               double significance, const std::atomic<bool>* cancel, bool prune = true,
               size_t maxIterations = kMaxIterations) {
  Group work = g;
  for (;;) {
    Group trial = work;
    size_t drop = 0;
    if (FitGroup(d, trial, external, rad, w0, significance, cancel, maxIterations)) {
      if (!prune) {
        g = trial;
        return true;
      }
      int worst = -1;
      double least = significance;
      for (size_t k = 0; k < trial.peaks.size(); ++k) {
        const FitPeak& pk = trial.peaks[k];
        if (pk.manual) continue;
        const double z = pk.heightEsd > 0 ? pk.height / pk.heightEsd : (pk.height > 0 ? significance : -1.0);
        if (z < least) {
          least = z;
          worst = static_cast<int>(k);
        }
      }
      if (worst < 0) {
        g = trial;
        return true;
      }
      drop = static_cast<size_t>(worst);
      const size_t lo = work.lo, hi = work.hi;
      work = trial;
      work.lo = lo;
      work.hi = hi;
      work.fitted = false;
    } else if (trial.stray >= 0 && !work.peaks[static_cast<size_t>(trial.stray)].manual) {
      drop = static_cast<size_t>(trial.stray);
    } else {
      return false;
    }
    work.peaks.erase(work.peaks.begin() + static_cast<std::ptrdiff_t>(drop));
    if (work.peaks.empty()) {
      g = work;
      g.fitted = true;
      return true;
    }
  }
}

// The sum of every fitted group's peaks (the search values for the others).
std::vector<double> AllPeaks(const Data& d, const std::vector<Group>& groups, const FitRadiation& rad) {
  std::vector<double> sum(d.x.size(), 0.0);
  const double lr = rad.lambda2 > 0 ? rad.lambda2 / rad.lambda1 : 0;
  for (const Group& g : groups) {
    const double reach = kReach * std::max(g.shape.wl, g.shape.wr);
    for (const FitPeak& pk : g.peaks) {
      const double top = lr > 0 ? SecondLine(pk.position, lr) : pk.position;
      auto a = std::lower_bound(d.x.begin(), d.x.end(), pk.position - reach);
      auto b = std::upper_bound(d.x.begin(), d.x.end(), (std::isfinite(top) ? top : pk.position) + reach);
      for (auto it = a; it != b; ++it) {
        const size_t i = static_cast<size_t>(it - d.x.begin());
        sum[i] += PeakAt(g.shape, d.x[i], pk.position, pk.height, lr, rad.ratio);
      }
    }
  }
  return sum;
}

// Adds sign times g's peaks over g's window to out, which holds the points
// lo..hi (out[0] is point lo); points outside lo..hi are left out.
void OwnPeaks(const Data& d, const Group& g, const FitRadiation& rad, double* out, size_t lo, size_t hi, double sign) {
  const double lr = rad.lambda2 > 0 ? rad.lambda2 / rad.lambda1 : 0;
  for (size_t i = std::max(g.lo, lo); i <= std::min(g.hi, hi); ++i)
    for (const FitPeak& pk : g.peaks)
      out[i - lo] += sign * PeakAt(g.shape, d.x[i], pk.position, pk.height, lr, rad.ratio);
}

// The other groups' peaks over the points lo..hi: all (every group's peaks)
// less own's (none where own is null).
std::vector<double> Others(const Data& d, const std::vector<double>& all, size_t lo, size_t hi, const Group* own,
                           const FitRadiation& rad) {
  std::vector<double> ext(all.begin() + static_cast<std::ptrdiff_t>(lo), all.begin() + static_cast<std::ptrdiff_t>(hi) + 1);
  if (own) OwnPeaks(d, *own, rad, ext.data(), lo, hi, -1);
  return ext;
}

// Runs fn(k) for every group k on the threads, the largest fits (points
// times peaks squared) first so that no long one is left to run alone at
// the end; stops early when cancelled.
template <class F>
void Parallel(const std::vector<Group>& groups, unsigned threads, const std::atomic<bool>* cancel, F&& fn) {
  const size_t n = groups.size();
  std::vector<size_t> order(n);
  std::iota(order.begin(), order.end(), 0);
  auto cost = [&](size_t k) {
    const double np = static_cast<double>(groups[k].peaks.size());
    return static_cast<double>(groups[k].hi - groups[k].lo + 1) * np * np;
  };
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return cost(a) > cost(b); });
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < n;) {
      if (cancel && cancel->load()) return;
      fn(order[i]);
    }
  };
  const unsigned t = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(1, n / 4)));
  if (t <= 1) {
    work();
    return;
  }
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < t; ++k) pool.emplace_back(work);
  for (auto& th : pool) th.join();
}

// The FWHM of the lines as a function of x, from the strong lines of a fit:
// FWHM^2 = U t^2 + V t + W with t = tan(theta) on a 2-theta axis (Caglioti),
// else t = x; by least squares over the fitted groups whose strongest line
// stands kStrongLine esds above zero, from four of them at least. Its
// value is held within half the narrowest and twice the widest it was
// fitted on.
constexpr double kStrongLine = 20;

struct WidthModel {
  bool ok = false, tanTheta = true;
  double u = 0, v = 0, w = 0, lo = 0, hi = 0;
  double T(double x) const { return tanTheta ? std::tan(0.5 * x * kDeg) : x; }
  double At(double x) const {
    if (!ok) return 0;
    const double t = T(x), f2 = u * t * t + v * t + w;
    return f2 > 0 ? std::clamp(std::sqrt(f2), lo, hi) : 0.0;
  }
};

WidthModel FitWidths(const std::vector<Group>& groups, bool twoTheta) {
  WidthModel m;
  m.tanTheta = twoTheta;
  double a[3][4] = {};
  int used = 0;
  double narrow = std::numeric_limits<double>::infinity(), wide = 0;
  for (const Group& g : groups) {
    if (!g.fitted || g.peaks.empty()) continue;
    double best = 0, x = 0;
    for (const FitPeak& pk : g.peaks) {
      const double z = pk.heightEsd > 0 ? pk.height / pk.heightEsd : 0;
      if (z > best) {
        best = z;
        x = pk.position;
      }
    }
    if (best < kStrongLine || (twoTheta && !(x > 0 && x < 180))) continue;
    const double f = 0.5 * (g.shape.wl + g.shape.wr);
    const double t = m.T(x), row[3] = {t * t, t, 1};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) a[i][j] += row[i] * row[j];
      a[i][3] += row[i] * f * f;
    }
    narrow = std::min(narrow, f);
    wide = std::max(wide, f);
    ++used;
  }
  if (used < 4) return m;
  // Gaussian elimination with partial pivoting.
  for (int c = 0; c < 3; ++c) {
    int piv = c;
    for (int r = c + 1; r < 3; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    if (!(std::fabs(a[piv][c]) > 1e-300)) return m;
    for (int j = 0; j < 4; ++j) std::swap(a[c][j], a[piv][j]);
    for (int r = 0; r < 3; ++r) {
      if (r == c) continue;
      const double f = a[r][c] / a[c][c];
      for (int j = c; j < 4; ++j) a[r][j] -= f * a[c][j];
    }
  }
  m.u = a[0][3] / a[0][0];
  m.v = a[1][3] / a[1][1];
  m.w = a[2][3] / a[2][2];
  m.lo = 0.5 * narrow;
  m.hi = 2 * wide;
  m.ok = std::isfinite(m.u) && std::isfinite(m.v) && std::isfinite(m.w);
  return m;
}

// Drops the groups whose every peak the fit took out (and their starts, and
// their flags in moved, where a dropped group sets its last kept one's).
void DropEmpty(std::vector<Group>& groups, std::vector<Group>& start, std::vector<char>* moved = nullptr) {
  size_t k = 0;
  for (size_t i = 0; i < groups.size(); ++i) {
    if (groups[i].peaks.empty()) {
      if (moved && k > 0) (*moved)[k - 1] = 1;
      continue;
    }
    if (k != i) {
      groups[k] = std::move(groups[i]);
      start[k] = std::move(start[i]);
      if (moved) (*moved)[k] = (*moved)[i];
    }
    ++k;
  }
  groups.resize(k);
  start.resize(k);
  if (moved) moved->resize(k);
}

// Sets g's window to the points from lo to hi, with the straight background
// through the SNIP background at its ends.
void SetWindow(const Data& d, const std::vector<double>& bg, Group& g, double lo, double hi) {
  g.lo = static_cast<size_t>(std::lower_bound(d.x.begin(), d.x.end(), lo) - d.x.begin());
  size_t e = static_cast<size_t>(std::upper_bound(d.x.begin(), d.x.end(), hi) - d.x.begin());
  g.hi = e == 0 ? 0 : std::min(e - 1, d.x.size() - 1);
  if (g.hi < g.lo) g.hi = g.lo = std::min(g.lo, d.x.size() - 1);
  g.xc = 0.5 * (d.x[g.lo] + d.x[g.hi]);
  const double xa = d.x[g.lo], xb = d.x[g.hi];
  g.b1 = xb > xa ? (bg[g.hi] - bg[g.lo]) / (xb - xa) : 0;
  g.b0 = 0.5 * (bg[g.lo] + bg[g.hi]);
}

double LastLine(double pos, double lambdaRatio) {
  const double x2 = lambdaRatio > 0 ? SecondLine(pos, lambdaRatio) : pos;
  return std::isfinite(x2) ? x2 : pos;
}

// Whether a fit moved a group's peaks by a tenth of their esds or more (or
// took one out): its neighbours' windows then see other tails.
bool Moved(const Group& a, const Group& b, double step) {
  if (a.peaks.size() != b.peaks.size() || a.fitted != b.fitted) return true;
  for (size_t k = 0; k < a.peaks.size(); ++k) {
    const FitPeak &p = a.peaks[k], &q = b.peaks[k];
    const double ep = std::isfinite(q.esd) ? q.esd : step, eh = std::isfinite(q.heightEsd) ? q.heightEsd : 1.0;
    if (!(std::fabs(p.position - q.position) < 0.1 * ep) || !(std::fabs(p.height - q.height) < 0.1 * eh)) return true;
  }
  return false;
}

// Fits every group again on its whole window (three widths beyond its
// outer lines), the other groups' peaks held at their last values, rounds
// times. A group whose fit fails keeps its last fit, or start's values.
// False when cancelled.
bool RefitHeld(const Data& d, const std::vector<double>& bg, std::vector<Group>& groups, std::vector<Group>& start,
               const FitRadiation& rad, double w0, const Options& o, int rounds) {
  const double lr = rad.lambda2 > 0 ? rad.lambda2 / rad.lambda1 : 0;
  const unsigned threads = FitThreads(o.threads);
  const double significance = kFitSignificance * o.threshold;
  // After the first round, a group is fitted again only where a group up to
  // two away moved: with the same tails the fit would find what it found.
  std::vector<char> dirty(groups.size(), 1);
  for (int round = 0; round < rounds; ++round) {
    const std::vector<double> all = AllPeaks(d, groups, rad);
    std::vector<Group> next = groups;
    for (size_t k = 0; k < next.size(); ++k) {
      Group& g = next[k];
      const double ww = std::max(g.shape.wl, g.shape.wr);
      SetWindow(d, bg, g, g.peaks.front().position - 3 * ww, LastLine(g.peaks.back().position, lr) + 3 * ww);
      if (groups[k].fitted) {
        g.b0 = groups[k].b0 + groups[k].b1 * (g.xc - groups[k].xc);
        g.b1 = groups[k].b1;
      }
      g.fitted = false;
    }
    Parallel(next, threads, o.cancel, [&](size_t k) {
      if (!dirty[k]) {
        next[k] = groups[k];
        return;
      }
      try {
        Group g = next[k];
        const std::vector<double> ext = Others(d, all, g.lo, g.hi, &groups[k], rad);
        if (FitPruned(d, g, ext.data(), rad, w0, significance, o.cancel)) next[k] = g;
        else next[k] = groups[k].fitted ? groups[k] : start[k];
      } catch (...) {
        next[k] = start[k];
        next[k].fitted = false;
      }
    });
    if (o.cancel && o.cancel->load()) return false;
    std::vector<char> moved(next.size());
    for (size_t k = 0; k < next.size(); ++k) moved[k] = dirty[k] && Moved(groups[k], next[k], d.step);
    // The groups left, and which of them must be fitted again.
    DropEmpty(next, start, &moved);
    const size_t kept = next.size();
    dirty.assign(kept, 0);
    for (size_t k = 0; k < kept; ++k)
      if (moved[k])
        for (size_t j = k >= 2 ? k - 2 : 0; j <= std::min(kept - 1, k + 2); ++j) dirty[j] = 1;
    groups = std::move(next);
  }
  return true;
}

// Groups the candidates (ascending) into overlapping peaks and fits them:
// each group alone, then again on its whole window with the other groups'
// tails held. A group whose fit fails keeps its search values, unfitted.
// Empty when cancelled.
std::vector<Group> FitAll(const Data& d, const std::vector<double>& bg, const std::vector<Candidate>& cand,
                          const Options& o, const FitRadiation& rad0, double w0, const WidthModel& wm) {
  // Groups of peaks that overlap.
  const double lr = rad0.lambda2 > 0 ? rad0.lambda2 / rad0.lambda1 : 0;
  auto lastLine = [&](double pos) {
    const double x2 = lr > 0 ? SecondLine(pos, lr) : pos;
    return std::isfinite(x2) ? x2 : pos;
  };
  std::vector<Group> groups;
  for (size_t i = 0; i < cand.size();) {
    Group g;
    g.shape.profile = o.profile;
    g.shape.wl = g.shape.wr = std::clamp(cand[i].fwhm, 0.5 * w0, 2.0 * w0);
    double wsum = 0;
    size_t j = i;
    while (j < cand.size() && g.peaks.size() < static_cast<size_t>(kMaxGroup)) {
      if (j > i && cand[j].position - lastLine(cand[j - 1].position) > 2.5 * std::max(cand[j].fwhm, cand[j - 1].fwhm))
        break;
      FitPeak fpk;
      fpk.position = cand[j].position;
      fpk.height = cand[j].net;
      fpk.manual = cand[j].manual;
      fpk.z = cand[j].z;
      g.peaks.push_back(fpk);
      wsum += std::clamp(cand[j].fwhm, 0.5 * w0, 2.0 * w0);
      ++j;
    }
    g.shape.wl = g.shape.wr = wsum / static_cast<double>(g.peaks.size());
    g.widthPrior = wm.At(0.5 * (g.peaks.front().position + g.peaks.back().position));
    if (g.widthPrior > 0) g.shape.wl = g.shape.wr = g.widthPrior;
    groups.push_back(std::move(g));
    i = j;
  }
  // Windows: three widths beyond the outer lines, not past the next
  // group's first line (first pass).
  auto window = [&](Group& g, double lo, double hi) { SetWindow(d, bg, g, lo, hi); };
  for (size_t k = 0; k < groups.size(); ++k) {
    Group& g = groups[k];
    const double ww = std::max(g.shape.wl, g.shape.wr);
    double lo = g.peaks.front().position - 3 * ww, hi = lastLine(g.peaks.back().position) + 3 * ww;
    // Never so close that the group's own outer lines lose their flanks.
    if (k > 0)
      lo = std::max(lo, std::min(lastLine(groups[k - 1].peaks.back().position) + 1.0 * ww,
                                 g.peaks.front().position - 1.5 * ww));
    if (k + 1 < groups.size())
      hi = std::min(hi, std::max(groups[k + 1].peaks.front().position - 1.0 * ww, g.peaks.back().position + 1.5 * ww));
    window(g, lo, hi);
  }
  const unsigned threads = FitThreads(o.threads);
  const FitRadiation& rad = rad0;
  const double significance = kFitSignificance * o.threshold;
  std::vector<Group> start = groups;
  Parallel(groups, threads, o.cancel, [&](size_t k) {
    try {
      if (!FitPruned(d, groups[k], nullptr, rad, w0, significance, o.cancel, false)) groups[k] = start[k];
    } catch (...) {
      groups[k] = start[k];
    }
  });
  if (o.cancel && o.cancel->load()) return {};
  DropEmpty(groups, start);
  // Then on the whole windows, the other groups' peaks held.
  if (!RefitHeld(d, bg, groups, start, rad, w0, o, kHeldRounds)) return {};
  std::vector<Group>& second = groups;
  // The groups whose second fit failed keep their search values.
  for (size_t k = 0; k < second.size(); ++k)
    if (!second[k].fitted) {
      const Group keep = start[k];
      second[k].peaks = keep.peaks;
      second[k].shape = keep.shape;
      for (FitPeak& pk : second[k].peaks) pk.esd = pk.heightEsd = kNoValue;
    }
  return second;
}

// The misfit of a group over its window: chi-squared of the counts, with the
// others' peaks ext over it (or none), and the width model's row.
double GroupChi2(const Data& d, const Group& g, const double* ext, const FitRadiation& rad) {
  std::vector<double> m(g.hi - g.lo + 1, 0.0);
  OwnPeaks(d, g, rad, m.data(), g.lo, g.hi, 1);
  double chi2 = 0;
  for (size_t i = g.lo; i <= g.hi; ++i) {
    if (!d.ok[i]) continue;
    const double model = g.b0 + g.b1 * (d.x[i] - g.xc) + m[i - g.lo] + (ext ? ext[i - g.lo] : 0.0);
    const double r = (d.y[i] - model) / d.sigma[i];
    chi2 += r * r;
  }
  if (g.widthPrior > 0) {
    const double wl = std::log(g.shape.wl / g.widthPrior) / kWidthPriorSigma;
    chi2 += wl * wl;
    if (g.shape.profile != Profile::PseudoVoigt) {
      const double wr = std::log(g.shape.wr / g.widthPrior) / kWidthPriorSigma;
      chi2 += wr * wr;
    }
  }
  return chi2;
}

// chi (a group's chi-squared over its window) per degree of freedom, not
// below 1; 1 where the window holds too few points.
double ReducedChi2(const Data& d, const Group& g, double chi) {
  size_t points = 0;
  for (size_t i = g.lo; i <= g.hi; ++i) points += d.ok[i] ? 1 : 0;
  const double params =
      2.0 + 2.0 * static_cast<double>(g.peaks.size()) + static_cast<double>(ShapeParams(g.shape.profile));
  return static_cast<double>(points) > params + 1 ? std::max(1.0, chi / (static_cast<double>(points) - params)) : 1.0;
}

// A group whose profile came out this much wider than the width model's
// holds lines the search could not tell apart: its strongest peak is fitted
// again as two, and the two are kept where they explain the counts by
// kSplitGain of chi-squared better (about five esds of one count).
constexpr double kSplitWidth = 1.5;
constexpr double kSplitGain = 25;

void SplitWide(const Data& d, std::vector<Group>& groups, const FitRadiation& rad, double w0, const WidthModel& wm,
               const Options& o) {
  const std::vector<double> all = AllPeaks(d, groups, rad);
  const double significance = kFitSignificance * o.threshold;
  Parallel(groups, FitThreads(o.threads), o.cancel, [&](size_t k) {
    Group& g = groups[k];
    if (!g.fitted || g.peaks.empty()) return;
    const double model = wm.At(0.5 * (g.peaks.front().position + g.peaks.back().position));
    const double fwhm = 0.5 * (g.shape.wl + g.shape.wr);
    if (!(model > 0 && fwhm > kSplitWidth * model)) return;
    size_t top = g.peaks.size();
    for (size_t j = 0; j < g.peaks.size(); ++j)
      if (!g.peaks[j].manual && (top == g.peaks.size() || g.peaks[j].height > g.peaks[top].height)) top = j;
    if (top == g.peaks.size()) return;
    const std::vector<double> ext = Others(d, all, g.lo, g.hi, &g, rad);
    try {
      const double before = GroupChi2(d, g, ext.data(), rad);
      Group t = g;
      t.fitted = false;
      t.shape.wl = t.shape.wr = model;
      FitPeak left = g.peaks[top], right = g.peaks[top];
      left.position -= 0.35 * fwhm;
      right.position += 0.35 * fwhm;
      left.height = right.height = 0.6 * g.peaks[top].height;
      t.peaks[top] = left;
      t.peaks.insert(t.peaks.begin() + static_cast<std::ptrdiff_t>(top) + 1, right);
      if (FitPruned(d, t, ext.data(), rad, w0, significance, o.cancel) && t.peaks.size() > g.peaks.size() &&
          GroupChi2(d, t, ext.data(), rad) < before - kSplitGain)
        g = t;
    } catch (...) {
    }
  });
}

// Adds a peak at x of height h to g, in the order of position.
void InsertPeak(Group& g, double x, double h) {
  FitPeak pk;
  pk.position = x;
  pk.height = h;
  pk.z = std::numeric_limits<double>::infinity();
  g.peaks.insert(std::upper_bound(g.peaks.begin(), g.peaks.end(), pk,
                                  [](const FitPeak& a, const FitPeak& b) { return a.position < b.position; }),
                 pk);
}

// g fitted again with the shape sh and its positions held: the heights and
// the background by linear least squares, the others' peaks ext over the
// window held. False where that has no solution.
bool ModelShapeRefit(const Data& d, Group& g, const double* ext, const FitRadiation& rad, const Shape& sh) {
  const size_t np = g.peaks.size(), p = np + 2, q = p + 1;
  const double lr = rad.lambda2 > 0 ? rad.lambda2 / rad.lambda1 : 0;
  std::vector<double> a(p * q, 0.0), row(p);
  for (size_t i = g.lo; i <= g.hi; ++i) {
    if (!d.ok[i]) continue;
    const double w = 1 / (d.sigma[i] * d.sigma[i]), y = d.y[i] - ext[i - g.lo];
    row[0] = 1;
    row[1] = d.x[i] - g.xc;
    for (size_t k = 0; k < np; ++k) row[2 + k] = PeakAt(sh, d.x[i], g.peaks[k].position, 1, lr, rad.ratio);
    for (size_t r = 0; r < p; ++r) {
      for (size_t c = 0; c < p; ++c) a[r * q + c] += w * row[r] * row[c];
      a[r * q + p] += w * row[r] * y;
    }
  }
  for (size_t c = 0; c < p; ++c) {
    size_t piv = c;
    for (size_t r = c + 1; r < p; ++r)
      if (std::fabs(a[r * q + c]) > std::fabs(a[piv * q + c])) piv = r;
    if (!(std::fabs(a[piv * q + c]) > 1e-300)) return false;
    for (size_t j = 0; j < q; ++j) std::swap(a[c * q + j], a[piv * q + j]);
    for (size_t r = 0; r < p; ++r) {
      if (r == c) continue;
      const double f = a[r * q + c] / a[c * q + c];
      for (size_t j = c; j < q; ++j) a[r * q + j] -= f * a[c * q + j];
    }
  }
  std::vector<double> v(p);
  for (size_t r = 0; r < p; ++r) {
    v[r] = a[r * q + p] / a[r * q + r];
    if (!std::isfinite(v[r])) return false;
  }
  g.shape = sh;
  g.b0 = v[0];
  g.b1 = v[1];
  for (size_t k = 0; k < np; ++k) g.peaks[k].height = v[2 + k];
  return true;
}

// A group that keeps a reduced chi-squared of kRebuildMisfit or more holds
// lines the fit could not find from where it started (a strong line's
// free profile takes its weak neighbours into its tails, or two lines into
// one wide profile): its window is searched again with the pattern's usual
// profile (the width model's, the strong lines' median eta), a line at a
// time where a matched filter of the counts less the lines so far (their
// heights by least squares) stands highest above the threshold, up to
// kRebuildLines, and the group is fitted again with them. Then each of its
// lines, the weakest first, must explain the counts by kRebuildGain of
// chi-squared (times the reduced chi-squared) or goes. The group is kept
// where it holds more lines and explains the counts by that gain better
// for each line more.
constexpr double kRebuildMisfit = 4;
constexpr int kRebuildLines = 8;
constexpr double kRebuildGain = 25;

void RebuildMisfits(const Data& d, std::vector<Group>& groups, const FitRadiation& rad, double w0, const WidthModel& wm,
                    const Options& o) {
  if (o.profile != Profile::PseudoVoigt || !wm.ok) return;
  std::vector<double> etas;
  for (const Group& g : groups) {
    if (!g.fitted) continue;
    double best = 0;
    for (const FitPeak& pk : g.peaks) best = std::max(best, pk.heightEsd > 0 ? pk.height / pk.heightEsd : 0.0);
    if (best >= kStrongLine) etas.push_back(g.shape.eta);
  }
  if (etas.size() < 4) return;
  const double eta = Median(etas);
  const double lr = rad.lambda2 > 0 ? rad.lambda2 / rad.lambda1 : 0;
  const std::vector<double> all = AllPeaks(d, groups, rad);
  const double significance = kFitSignificance * o.threshold;
  Parallel(groups, FitThreads(o.threads), o.cancel, [&](size_t k) {
    Group& g = groups[k];
    if (!g.fitted || g.peaks.empty()) return;
    for (const FitPeak& pk : g.peaks)
      if (pk.manual) return;
    const std::vector<double> ext = Others(d, all, g.lo, g.hi, &g, rad);
    try {
      const double before = GroupChi2(d, g, ext.data(), rad);
      if (!(ReducedChi2(d, g, before) >= kRebuildMisfit)) return;
      Shape sh = g.shape;
      const double w = wm.At(0.5 * (g.peaks.front().position + g.peaks.back().position));
      sh.wl = sh.wr = w > 0 ? w : w0;
      sh.eta = eta;
      Group t = g;
      const size_t n0 = g.peaks.size();
      for (int added = 0; added < kRebuildLines; ++added) {
        if (!ModelShapeRefit(d, t, ext.data(), rad, sh)) return;
        std::vector<double> rest(t.hi - t.lo + 1);
        OwnPeaks(d, t, rad, rest.data(), t.lo, t.hi, 1);
        for (size_t i = t.lo; i <= t.hi; ++i)
          rest[i - t.lo] = d.y[i] - ext[i - t.lo] - rest[i - t.lo] - (t.b0 + t.b1 * (d.x[i] - t.xc));
        double bestZ = o.threshold, bestX = 0, bestH = 0;
        for (size_t i = t.lo; i <= t.hi; ++i) {
          bool near = false;
          for (const FitPeak& pk : t.peaks) near = near || std::fabs(pk.position - d.x[i]) < 0.5 * sh.wl;
          if (near) continue;
          double sty = 0, stt = 0;
          const double x2 = lr > 0 ? SecondLine(d.x[i], lr) : d.x[i];
          const size_t j0 = std::max(t.lo, static_cast<size_t>(std::lower_bound(d.x.begin(), d.x.end(), d.x[i] - 3 * sh.wl) - d.x.begin()));
          const size_t j1 = std::min(t.hi + 1, static_cast<size_t>(std::upper_bound(d.x.begin(), d.x.end(), (std::isfinite(x2) ? x2 : d.x[i]) + 3 * sh.wl) - d.x.begin()));
          for (size_t j = j0; j < j1; ++j) {
            if (!d.ok[j]) continue;
            const double u = PeakAt(sh, d.x[j], d.x[i], 1, lr, rad.ratio), wj = 1 / (d.sigma[j] * d.sigma[j]);
            sty += u * rest[j - t.lo] * wj;
            stt += u * u * wj;
          }
          if (stt > 0 && sty / std::sqrt(stt) > bestZ) {
            bestZ = sty / std::sqrt(stt);
            bestX = d.x[i];
            bestH = sty / stt;
          }
        }
        if (!(bestZ > o.threshold)) break;
        InsertPeak(t, bestX, bestH);
      }
      if (t.peaks.size() == n0) return;
      for (FitPeak& pk : t.peaks) pk.height = std::max(pk.height, 1.0);
      t.fitted = false;
      if (!FitPruned(d, t, ext.data(), rad, w0, significance, o.cancel)) return;
      if (t.peaks.size() <= n0) return;
      // Then every line must stand on its own: the weakest first, a line
      // whose going costs less than the gain asked for goes, until none does.
      for (bool dropped = true; dropped;) {
        dropped = false;
        const double chi = GroupChi2(d, t, ext.data(), rad);
        std::vector<size_t> order(t.peaks.size());
        std::iota(order.begin(), order.end(), 0);
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return t.peaks[a].height < t.peaks[b].height; });
        for (size_t j : order) {
          if (o.cancel && o.cancel->load()) return;
          Group u = t;
          u.peaks.erase(u.peaks.begin() + static_cast<std::ptrdiff_t>(j));
          if (u.peaks.empty()) continue;
          u.fitted = false;
          if (!FitPruned(d, u, ext.data(), rad, w0, significance, o.cancel, false)) continue;
          if (GroupChi2(d, u, ext.data(), rad) - chi < kRebuildGain * ReducedChi2(d, t, chi)) {
            t = std::move(u);
            dropped = true;
            break;
          }
        }
      }
      if (t.peaks.size() <= n0) return;
      const double after = GroupChi2(d, t, ext.data(), rad);
      const double more = static_cast<double>(t.peaks.size() - n0);
      if (before - after > kRebuildGain * more * ReducedChi2(d, t, after)) g = std::move(t);
    } catch (...) {
    }
  });
}

// Lines the fit still misses, found in what it leaves by a matched filter:
// at each point, the height of one more line of the local profile (its
// K-alpha2 with it) that fits the residual best, in esds. Each point where
// that stands above the threshold and highest around, and not on a line
// already fitted, is offered to the group whose window holds it (or to a
// group of its own): the group is fitted again with it, the other groups'
// peaks held, and the line is kept where it explains the counts by
// kAddGain of chi-squared better; a weaker line at the K-alpha2 place of a
// fitted one gains nothing where the doublet explains it, and goes.
constexpr double kAddGain = 25;

void AddMissedLines(const Data& d, const std::vector<double>& bg, std::vector<Group>& groups, const FitRadiation& rad,
                    double w0, const WidthModel& wm, const Options& o, std::vector<double>& refused) {
  const size_t n = d.y.size();
  const double lr = rad.lambda2 > 0 ? rad.lambda2 / rad.lambda1 : 0;
  std::vector<double> base(bg);
  std::vector<int> owner(n, -1);  // the group whose window holds the point
  for (size_t k = 0; k < groups.size(); ++k) {
    const Group& g = groups[k];
    for (size_t i = g.lo; i <= g.hi; ++i) {
      if (g.fitted) base[i] = g.b0 + g.b1 * (d.x[i] - g.xc);
      if (owner[i] < 0) owner[i] = static_cast<int>(k);
    }
  }
  const std::vector<double> all = AllPeaks(d, groups, rad);
  std::vector<double> rest(n);
  for (size_t i = 0; i < n; ++i) rest[i] = d.y[i] - all[i] - base[i];
  // The filter.
  std::vector<double> z(n, 0.0), amp(n, 0.0);
  auto shapeAt = [&](size_t i) {
    Shape sh;
    sh.profile = o.profile;
    if (owner[i] >= 0) sh = groups[static_cast<size_t>(owner[i])].shape;
    const double w = wm.At(d.x[i]);
    sh.wl = sh.wr = w > 0 ? w : w0;
    return sh;
  };
  auto filter = [&](size_t i) {
    const Shape sh = shapeAt(i);
    const double reach = 3 * sh.wl;
    const double x2 = lr > 0 ? SecondLine(d.x[i], lr) : d.x[i];
    const double end = (std::isfinite(x2) ? x2 : d.x[i]) + reach;
    double sty = 0, stt = 0;
    for (size_t j = i; j > 0 && d.x[j - 1] >= d.x[i] - reach;) {
      --j;
      if (!d.ok[j]) continue;
      const double t = PeakAt(sh, d.x[j], d.x[i], 1, lr, rad.ratio), w = 1 / (d.sigma[j] * d.sigma[j]);
      sty += t * rest[j] * w;
      stt += t * t * w;
    }
    for (size_t j = i; j < n && d.x[j] <= end; ++j) {
      if (!d.ok[j]) continue;
      const double t = PeakAt(sh, d.x[j], d.x[i], 1, lr, rad.ratio), w = 1 / (d.sigma[j] * d.sigma[j]);
      sty += t * rest[j] * w;
      stt += t * t * w;
    }
    if (stt > 0) {
      z[i] = sty / std::sqrt(stt);
      amp[i] = sty / stt;
    }
  };
  {
    const size_t count = d.i1 - d.i0 + 1;
    const unsigned threads = static_cast<unsigned>(std::min<size_t>(FitThreads(o.threads), count / 2048 + 1));
    auto part = [&](unsigned t) {
      for (size_t i = d.i0 + count * t / threads; i < d.i0 + count * (t + 1) / threads; ++i) filter(i);
    };
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(part, t);
    part(0);
    for (std::thread& th : pool) th.join();
  }
  // The candidates, by group (groups.size(): a group of its own).
  std::vector<std::pair<double, double>> fitted;  // position, half width
  for (const Group& g : groups)
    for (const FitPeak& pk : g.peaks) fitted.emplace_back(pk.position, 0.25 * (g.shape.wl + g.shape.wr));
  std::sort(fitted.begin(), fitted.end());
  std::map<size_t, std::vector<size_t>> offers;
  for (size_t i = std::max<size_t>(d.i0, 1); i + 1 <= d.i1 && i + 1 < n; ++i) {
    if (!(z[i] > o.threshold && z[i] >= z[i - 1] && z[i] > z[i + 1] && amp[i] > 0)) continue;
    auto it = std::lower_bound(fitted.begin(), fitted.end(), std::make_pair(d.x[i], 0.0));
    if (it != fitted.end() && it->first - d.x[i] < std::max(it->second, d.step)) continue;
    if (it != fitted.begin() && d.x[i] - std::prev(it)->first < std::max(std::prev(it)->second, d.step)) continue;
    if (owner[i] < 0) {
      // A line of its own must stand about as clearly as it must gain, and
      // is not offered again where an earlier pass found nothing.
      if (!(z[i] > std::sqrt(kAddGain) - 1)) continue;
      auto r = std::lower_bound(refused.begin(), refused.end(), d.x[i] - 0.5 * d.step);
      if (r != refused.end() && *r <= d.x[i] + 0.5 * d.step) continue;
    }
    offers[owner[i] >= 0 ? static_cast<size_t>(owner[i]) : groups.size()].push_back(i);
  }
  if (offers.empty()) return;
  const double significance = kFitSignificance * o.threshold;
  // The fitted lines as they stand now (position, height, group), by position.
  struct Line {
    double position, height;
    size_t group;
    Shape shape;
  };
  std::vector<Line> lines;
  for (size_t k = 0; k < groups.size(); ++k)
    if (groups[k].fitted)
      for (const FitPeak& pk : groups[k].peaks) lines.push_back({pk.position, pk.height, k, groups[k].shape});
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) { return a.position < b.position; });
  // Fits g again with a line at x (its height h to start from): what that
  // gains in chi-squared, less what the gain must be, into out; negative
  // when the line does not stand.
  // without: lines of other groups taken out of what is held (the new
  // line's K-alpha2 may be what they are); the window then reaches over
  // their own K-alpha2 places too.
  auto trial = [&](const Group& g, const Group* own, double x, double h, Group& out,
                   const std::vector<const Line*>& without) {
    constexpr double kNo = -std::numeric_limits<double>::infinity();
    const size_t at = std::min(static_cast<size_t>(std::lower_bound(d.x.begin(), d.x.end(), x) - d.x.begin()), n - 1);
    const Shape sh = shapeAt(at);
    Group t = g;
    InsertPeak(t, x, h);
    // The window widened to hold the new line's flanks (the same for both fits).
    const double reach = 3 * sh.wl;
    t.lo = std::min(t.lo, static_cast<size_t>(std::lower_bound(d.x.begin(), d.x.end(), x - reach) - d.x.begin()));
    const size_t e = static_cast<size_t>(
        std::upper_bound(d.x.begin(), d.x.end(), LastLine(x, lr) + reach) - d.x.begin());
    t.hi = std::max(t.hi, e == 0 ? 0 : std::min(e - 1, n - 1));
    for (const Line* l : without) {
      const size_t f = static_cast<size_t>(
          std::upper_bound(d.x.begin(), d.x.end(), LastLine(l->position, lr) + reach) - d.x.begin());
      t.hi = std::max(t.hi, f == 0 ? 0 : std::min(f - 1, n - 1));
    }
    if (t.lo > t.hi) return kNo;
    Group before = g;
    before.lo = t.lo;
    before.hi = t.hi;
    std::vector<double> ext = Others(d, all, t.lo, t.hi, own, rad);
    const std::vector<double> held = ext;  // what is held before
    for (const Line* l : without) {
      for (size_t j = t.lo; j <= t.hi; ++j)
        ext[j - t.lo] -= PeakAt(l->shape, d.x[j], l->position, l->height, lr, rad.ratio);
    }
    if (!own) {
      // Without a line: the straight background that fits the window best.
      double sw = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
      for (size_t j = t.lo; j <= t.hi; ++j) {
        if (!d.ok[j]) continue;
        const double w = 1 / (d.sigma[j] * d.sigma[j]), u = d.x[j] - t.xc, y = d.y[j] - ext[j - t.lo];
        sw += w;
        sx += w * u;
        sy += w * y;
        sxx += w * u * u;
        sxy += w * u * y;
      }
      const double det = sw * sxx - sx * sx;
      if (det > 0) {
        before.b1 = (sw * sxy - sx * sy) / det;
        before.b0 = (sy - before.b1 * sx) / sw;
        t.b0 = before.b0;
        t.b1 = before.b1;
      }
    }
    const double chi0 = GroupChi2(d, before, held.data(), rad);
    t.fitted = false;
    // A group that took the missed line into a wider profile starts again
    // from the width model's.
    if (own && 0.5 * (t.shape.wl + t.shape.wr) > 1.25 * sh.wl) {
      t.shape.wl = t.shape.wr = sh.wl;
      t.shape.eta = 0.5;
      t.shape.ml = t.shape.mr = 1.5;
    }
    // The new line starts from the counts its place holds above the rest of
    // the group's model, where that is more than the filter's height: a
    // strong line's fit that took a weak neighbour into its tails leaves
    // too little of it behind.
    if (own && at >= t.lo && at <= t.hi) {
      double net = d.y[at] - (t.b0 + t.b1 * (d.x[at] - t.xc)) - ext[at - t.lo];
      FitPeak* added = nullptr;
      for (FitPeak& q : t.peaks)
        if (!added && q.position == x)
          added = &q;
        else
          net -= PeakAt(t.shape, d.x[at], q.position, q.height, lr, rad.ratio);
      if (added && net > added->height) added->height = net;
    }
    if (!FitPruned(d, t, ext.data(), rad, w0, significance, o.cancel, true, kTrialIterations)) return kNo;
    bool holds = false;
    for (const FitPeak& q : t.peaks) holds = holds || std::fabs(q.position - x) < 0.5 * sh.wl;
    if (!holds) return kNo;
    // The gain asked for grows with the misfit the group keeps: where the
    // profile does not follow a strong line, its residue is no new line.
    const double chi1 = GroupChi2(d, t, ext.data(), rad);
    const double misfit = ReducedChi2(d, t, chi1);
    out = std::move(t);
    return chi0 - chi1 - kAddGain * misfit;
  };
  std::mutex m;
  std::vector<Line> explained;  // lines of other groups a new line's K-alpha2 took over
  // Tries a line at point i in g (groups[key], or a group of its own); true
  // when it is kept (g then holds it).
  auto offer = [&](Group& g, const Group* own, size_t i, size_t key) {
    Group t;
    if (trial(g, own, d.x[i], amp[i], t, {}) > 0) {
      g = std::move(t);
      return true;
    }
    // Else, where lines of other groups stand on its K-alpha2 place, it is
    // tried once more as what they are: they are taken out of what is held,
    // and go when the line is kept and they are not much stronger than its
    // K-alpha2 (as for the search's candidates).
    std::vector<const Line*> on;
    if (lr > 0) {
      const double x2 = SecondLine(d.x[i], lr);
      const double tol = std::max(0.3 * shapeAt(i).wl, 1.5 * d.step);
      if (std::isfinite(x2))
        for (auto it = std::lower_bound(lines.begin(), lines.end(), x2 - tol,
                                        [](const Line& l, double v) { return l.position < v; });
             it != lines.end() && it->position < x2 + tol; ++it)
          if (it->group != key) on.push_back(&*it);
    }
    if (on.empty() || !(trial(g, own, d.x[i], amp[i], t, on) > 0)) return false;
    auto added = std::min_element(t.peaks.begin(), t.peaks.end(), [&](const FitPeak& a, const FitPeak& b) {
      return std::fabs(a.position - d.x[i]) < std::fabs(b.position - d.x[i]);
    });
    for (const Line* l : on)
      if (added == t.peaks.end() || !(l->height < (rad.ratio + 0.15) * added->height)) return false;
    {
      std::lock_guard lock(m);
      for (const Line* l : on) explained.push_back(*l);
    }
    g = std::move(t);
    return true;
  };
  // The tasks: a group with the candidates in its window, tried one after
  // the other, the most significant first; or one candidate of a group of
  // its own.
  std::vector<std::pair<size_t, size_t>> tasks;  // group (groups.size(): its own), candidate
  for (auto& [k, v] : offers) {
    std::sort(v.begin(), v.end(), [&](size_t a, size_t b) { return z[a] > z[b]; });
    if (k < groups.size())
      tasks.emplace_back(k, 0);
    else
      for (size_t i : v) tasks.emplace_back(k, i);
  }
  // The longest first (candidates times the group's size squared), so that
  // none is left to run alone at the end.
  auto cost = [&](const std::pair<size_t, size_t>& t) {
    if (t.first >= groups.size()) return 1.0;
    const double np = static_cast<double>(groups[t.first].peaks.size()) + 1;
    return static_cast<double>(offers[t.first].size()) * np * np *
           static_cast<double>(groups[t.first].hi - groups[t.first].lo + 1) / 30;
  };
  std::stable_sort(tasks.begin(), tasks.end(), [&](const auto& a, const auto& b) { return cost(a) > cost(b); });
  std::vector<Group> lone;  // the groups of their own kept
  std::vector<double> refusedNow;
  auto refuse = [&](size_t i) {
    std::lock_guard lock(m);
    refusedNow.push_back(d.x[i]);
  };
  auto work = [&](size_t key, size_t i) {
    if (key < groups.size()) {
      Group g = groups[key];
      if (!g.fitted) return;
      const Group own = g;
      for (size_t c : offers[key]) {
        if (o.cancel && o.cancel->load()) return;
        try {
          offer(g, &own, c, key);
        } catch (...) {
        }
      }
      groups[key] = g;
      return;
    }
    Group g;
    g.shape = shapeAt(i);
    g.widthPrior = g.shape.wl;
    g.lo = g.hi = i;
    g.xc = d.x[i];
    g.b0 = bg[i];
    g.b1 = 0;
    g.fitted = true;
    try {
      if (offer(g, nullptr, i, key)) {
        std::lock_guard lock(m);
        lone.push_back(std::move(g));
      } else {
        refuse(i);
      }
    } catch (...) {
    }
  };
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t k; (k = next.fetch_add(1)) < tasks.size();) {
      if (o.cancel && o.cancel->load()) return;
      work(tasks[k].first, tasks[k].second);
    }
  };
  std::vector<std::thread> pool;
  const unsigned threads = static_cast<unsigned>(std::min<size_t>(FitThreads(o.threads), tasks.size()));
  for (unsigned t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  for (std::thread& t : pool) t.join();
  refused.insert(refused.end(), refusedNow.begin(), refusedNow.end());
  std::sort(refused.begin(), refused.end());
  // The lines a new line's K-alpha2 explains go from their groups.
  std::sort(explained.begin(), explained.end(), [](const Line& a, const Line& b) { return a.position < b.position; });
  for (size_t k = 0; k < explained.size(); ++k) {
    const Line& l = explained[k];
    if (k > 0 && explained[k - 1].group == l.group && explained[k - 1].position == l.position) continue;
    std::vector<FitPeak>& peaks = groups[l.group].peaks;
    auto near = std::min_element(peaks.begin(), peaks.end(), [&](const FitPeak& a, const FitPeak& b) {
      return std::fabs(a.position - l.position) < std::fabs(b.position - l.position);
    });
    if (near != peaks.end() && !near->manual && std::fabs(near->position - l.position) < 0.5 * l.shape.wl) peaks.erase(near);
  }
  groups.erase(std::remove_if(groups.begin(), groups.end(), [](const Group& g) { return g.peaks.empty(); }),
               groups.end());
  for (Group& g : lone) groups.push_back(std::move(g));
  std::sort(groups.begin(), groups.end(),
            [](const Group& a, const Group& b) { return a.peaks.front().position < b.peaks.front().position; });
}

// The candidates in what the fit leaves: the counts less the fitted peaks
// and local backgrounds, searched as the pattern was; not within half a
// width of a fitted peak, and not at the K-alpha2 place of a stronger one of
// their own.
std::vector<Candidate> ResidualSearch(const Data& d, const std::vector<double>& bg, const std::vector<Group>& groups,
                                      const FitRadiation& rad, int m, double threshold) {
  Data rest = d;
  std::vector<double> base(bg);
  for (const Group& g : groups)
    if (g.fitted)
      for (size_t i = g.lo; i <= g.hi; ++i) base[i] = g.b0 + g.b1 * (d.x[i] - g.xc);
  const std::vector<double> model = AllPeaks(d, groups, rad);
  for (size_t i = 0; i < d.y.size(); ++i) rest.y[i] = d.y[i] - model[i] - base[i];
  const std::vector<double> zero(d.y.size(), 0.0);
  std::vector<Candidate> found = SearchPass(rest, zero, m, threshold);
  std::vector<std::pair<double, double>> peaks;  // position, half width
  for (const Group& g : groups)
    for (const FitPeak& pk : g.peaks) peaks.emplace_back(pk.position, 0.25 * (g.shape.wl + g.shape.wr));
  std::sort(peaks.begin(), peaks.end());
  std::vector<Candidate> out;
  for (const Candidate& c : found) {
    auto it = std::lower_bound(peaks.begin(), peaks.end(), std::make_pair(c.position, 0.0));
    bool near = false;
    if (it != peaks.end() && it->first - c.position < std::max(it->second, 0.25 * c.fwhm)) near = true;
    if (it != peaks.begin() && c.position - std::prev(it)->first < std::max(std::prev(it)->second, 0.25 * c.fwhm))
      near = true;
    if (!near && c.z >= kUnfittedSignificance * threshold) out.push_back(c);
  }
  RemoveSecondLines(out, rad, d.step);
  return out;
}

constexpr double kFlankRatio = 20;

Result Run(const PatternData& p, const Options& o, const std::vector<Seed>* seeds) {
  SetGslQuiet();
  if (!(o.threshold > 0) || !std::isfinite(o.threshold)) throw std::invalid_argument("the threshold must be above 0");
  const Data d = Prepare(p, o);
  Result r;
  r.radiation = RadiationFor(p, o);
  r.x = d.x;
  r.from = d.x[d.i0];
  r.to = d.x[d.i1];
  if (o.background == BackgroundMethod::Snip) {
    pattern::BackgroundOptions bo;
    bo.halfWidth = std::max(1, static_cast<int>(std::lround(0.5 * o.backgroundWidth / d.step)));
    bo.smoothing = 2;
    bo.logScale = true;
    bo.threads = FitThreads(o.threads);
    r.background = pattern::SnipBackground(d.y, bo);
  } else {
    r.background.assign(d.x.size(), 0.0);
  }
  auto cancelled = [&] { return o.cancel && o.cancel->load(); };
  if (cancelled()) {
    r.cancelled = true;
    return r;
  }
  SearchOut s = Search(d, r.background, o.threshold);
  if (cancelled()) {
    r.cancelled = true;
    return r;
  }
  std::vector<Candidate> cand;
  if (seeds) {
    for (const Seed& sd : *seeds) {
      if (!std::isfinite(sd.position) || sd.position < d.x.front() || sd.position > d.x.back()) continue;
      Candidate c;
      c.position = sd.position;
      c.manual = sd.manual;
      c.z = std::numeric_limits<double>::infinity();  // the list given stands
      c.fwhm = s.fwhm;
      const size_t i = static_cast<size_t>(std::lower_bound(d.x.begin(), d.x.end(), sd.position) - d.x.begin());
      c.net = std::max(d.y[std::min(i, d.x.size() - 1)] - r.background[std::min(i, d.x.size() - 1)], 1.0);
      cand.push_back(c);
    }
    std::sort(cand.begin(), cand.end(), [](const Candidate& a, const Candidate& b) { return a.position < b.position; });
  } else {
    cand = std::move(s.found);
    r.candidates = static_cast<int>(cand.size());
    r.ka2Removed = RemoveSecondLines(cand, r.radiation, d.step);
  }
  if (cand.empty()) return r;

  const double w0 = s.fwhm;
  std::vector<Group> second = FitAll(d, r.background, cand, o, r.radiation, w0, WidthModel{});
  // The width model from the strong lines holds the weak ones' widths in
  // the fits that follow.
  const WidthModel wm = seeds ? WidthModel{} : FitWidths(second, p.axis == XAxis::TwoTheta);
  // The lines the first search could not tell apart, or took for another's
  // K-alpha2, stand out in what the fit leaves: they are searched there and
  // everything is fitted again.
  for (int pass = 0; !seeds && pass < kResidualPasses && !(o.cancel && o.cancel->load()); ++pass) {
    std::vector<Candidate> extra = ResidualSearch(d, r.background, second, r.radiation, s.m, o.threshold);
    if (extra.empty() && (pass > 0 || !wm.ok)) break;
    for (const Group& g : second)
      for (const FitPeak& pk : g.peaks) {
        Candidate c;
        c.position = pk.position;
        c.net = pk.height;
        c.fwhm = 0.5 * (g.shape.wl + g.shape.wr);
        c.z = g.fitted ? std::numeric_limits<double>::infinity() : pk.z;
        extra.push_back(c);
      }
    std::sort(extra.begin(), extra.end(), [](const Candidate& a, const Candidate& b) { return a.position < b.position; });
    second = FitAll(d, r.background, extra, o, r.radiation, w0, wm);
  }
  if (o.cancel && o.cancel->load()) {
    r.cancelled = true;
    return r;
  }
  const FitRadiation rad = r.radiation;
  // What the fit still leaves: lines it took as one, lines it missed, and
  // groups that still do not follow the counts; then every group once more
  // with its new neighbours held.
  if (!seeds && wm.ok) {
    SplitWide(d, second, rad, w0, wm, o);
    std::vector<double> refused;  // positions offered in vain
    for (int pass = 0; pass < kAddPasses && !(o.cancel && o.cancel->load()); ++pass)
      AddMissedLines(d, r.background, second, rad, w0, wm, o, refused);
    RebuildMisfits(d, second, rad, w0, wm, o);
    std::vector<Group> last = second;
    if (!RefitHeld(d, r.background, second, last, rad, w0, o, 1) || (o.cancel && o.cancel->load())) {
      r.cancelled = true;
      return r;
    }
  }

  // The peaks, and the profile over the windows.
  const double minWidth = o.minWidth > 0 ? o.minWidth : d.step;
  r.profile.assign(d.x.size(), kNoValue);
  const std::vector<double> model = AllPeaks(d, second, rad);
  // The places of the fitted peaks' lines (position, FWHM, height, K-alpha2).
  std::vector<std::array<double, 4>> lines;
  for (const Group& g : second)
    if (g.fitted)
      for (const FitPeak& pk : g.peaks) {
        const double w = 0.5 * (g.shape.wl + g.shape.wr);
        lines.push_back({pk.position, w, pk.height, 0});
        const double x2 = rad.lambda2 > 0 ? SecondLine(pk.position, rad.lambda2 / rad.lambda1) : kNoValue;
        if (std::isfinite(x2)) lines.push_back({x2, w, pk.height, 1});
      }
  std::sort(lines.begin(), lines.end());
  // On the K-alpha2 place of a stronger line, or within 1.5 widths of a line
  // (either of a doublet) kFlankRatio times as high: where what the profile
  // leaves of a strong line stands.
  auto atSecondLine = [&](double x, double h) {
    auto it = std::lower_bound(lines.begin(), lines.end(), std::array<double, 4>{x - 0.5, 0, 0, 0});
    for (; it != lines.end() && (*it)[0] < x + 0.5; ++it) {
      const double dx = std::fabs((*it)[0] - x);
      if ((*it)[3] > 0 && dx < std::max(0.3 * (*it)[1], 1.5 * d.step) && (*it)[2] > h) return true;
      if (dx > 0 && dx < 1.5 * (*it)[1] && (*it)[2] * ((*it)[3] > 0 ? rad.ratio : 1.0) > kFlankRatio * h) return true;
    }
    return false;
  };
  for (const Group& g : second) {
    ++r.groups;
    if (!g.fitted) ++r.failedGroups;
    for (size_t i = g.lo; i <= g.hi; ++i)
      r.profile[i] = (g.fitted ? g.b0 + g.b1 * (d.x[i] - g.xc) : r.background[i]) + model[i];
    const double fwhm = 0.5 * (g.shape.wl + g.shape.wr);
    const double area1 = UnitArea(g.shape);
    for (const FitPeak& pk : g.peaks) {
      if (g.fitted && !pk.manual) {
        if (!(pk.height > kFitSignificance * o.threshold * pk.heightEsd)) continue;  // not significant
        // At the K-alpha2 place of a stronger line or on a far stronger
        // one's flank, what the profile leaves must stand out twice as clearly.
        if (!(pk.height > kUnfittedSignificance * o.threshold * pk.heightEsd) && atSecondLine(pk.position, pk.height))
          continue;
        if (fwhm < minWidth) continue;
      }
      // Where the fit failed, only what the search found clearly stands:
      // the weak candidates of a group that does not converge are noise.
      if (!g.fitted && !pk.manual && !(pk.z >= kUnfittedSignificance * o.threshold)) continue;
      if (pk.position < r.from || pk.position > r.to) continue;
      Peak out;
      out.position = pk.position;
      out.esd = g.fitted ? pk.esd : kNoValue;
      out.d = DSpacing(pk.position, rad.dLambda);
      out.height = pk.height;
      out.fwhm = fwhm;
      out.area = pk.height * area1;
      out.shape = g.shape.profile == Profile::PseudoVoigt ? g.shape.eta : 0.5 * (g.shape.ml + g.shape.mr);
      out.r = g.fitted ? g.r : kNoValue;
      out.fitted = g.fitted;
      out.manual = pk.manual;
      r.peaks.push_back(out);
    }
  }
  std::sort(r.peaks.begin(), r.peaks.end(), [](const Peak& a, const Peak& b) { return a.position < b.position; });
  return r;
}

}  // namespace

double DSpacing(double twoTheta, double lambda) {
  if (!(lambda > 0) || !(twoTheta > 0) || !(twoTheta < 180)) return kNoValue;
  return lambda / (2 * std::sin(0.5 * twoTheta * kDeg));
}

unsigned FitThreads(unsigned requested) {
  return ThreadsFor(requested);
}

FitRadiation RadiationFor(const PatternData& p, const Options& o) {
  FitRadiation r;
  const bool twoTheta = p.axis == XAxis::TwoTheta;
  r.dLambda = twoTheta && p.radiation.lambda1 > 0 ? p.radiation.lambda1 : 0;
  if (!o.ka2 || !twoTheta) return r;
  double l1 = kCuKa1, l2 = kCuKa2, ratio = kDefaultKa2Ratio;
  if (p.radiation.lambda1 > 0) {
    l1 = p.radiation.lambda1;
    l2 = 0;
    if (p.radiation.lambda2 > 0) {
      l2 = p.radiation.lambda2;
    } else {
      for (const Anode& a : kAnodes)
        if (std::fabs(l1 - a.a1) < 0.002 * a.a1) l2 = l1 * a.a2 / a.a1;
    }
    if (p.radiation.ratio > 0) ratio = p.radiation.ratio;
  }
  if (o.ka2Ratio > 0) ratio = o.ka2Ratio;
  if (l2 > l1) {
    r.lambda1 = l1;
    r.lambda2 = l2;
    r.ratio = ratio;
  }
  return r;
}

Result FindPeaks(const PatternData& p, const Options& o) { return Run(p, o, nullptr); }

Result FitPeaksAt(const PatternData& p, const std::vector<Seed>& seeds, const Options& o) {
  return Run(p, o, &seeds);
}

}  // namespace xandor::peaks

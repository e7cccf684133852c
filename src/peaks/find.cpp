// SPDX-License-Identifier: GPL-3.0-or-later
#include <gsl/gsl_blas.h>
#include <gsl/gsl_errno.h>
#include <gsl/gsl_matrix.h>
#include <gsl/gsl_multifit_nlinear.h>
#include <gsl/gsl_vector.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
    // exp is 0 below -746; its slow underflow path is not taken.
    const double e = -kLn2 * t2;
    return s.eta / (1 + t2) + (1 - s.eta) * (e < -760 ? 0.0 : std::exp(e));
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
};

std::vector<Candidate> SearchPass(const Data& d, const std::vector<double>& bg, int m, double threshold) {
  const size_t n = d.y.size();
  pattern::SavitzkyGolayOptions so{m, 2, 2, d.step};
  const std::vector<double> d2 = pattern::SavitzkyGolay(d.y, so);
  const std::vector<double> ys = pattern::SavitzkyGolay(d.y, {m, 2, 0, d.step});
  const std::vector<double> w = pattern::SavitzkyGolayWeights(so);
  std::vector<Candidate> out;
  const size_t lo = std::max<size_t>(d.i0, static_cast<size_t>(m) + 1);
  const size_t hi = std::min<size_t>(d.i1, n - 2 - static_cast<size_t>(m));
  for (size_t i = lo; i <= hi && hi >= lo; ++i) {
    if (!(d2[i] < 0 && d2[i] < d2[i - 1] && d2[i] <= d2[i + 1])) continue;
    bool clean = true;
    double var = 0;
    for (int j = -m; j <= m; ++j) {
      const size_t k = i + static_cast<size_t>(static_cast<std::int64_t>(j));
      clean = clean && d.ok[k];
      var += w[static_cast<size_t>(j + m)] * w[static_cast<size_t>(j + m)] * d.sigma[k] * d.sigma[k];
    }
    if (!clean) continue;
    const double z = -d2[i] / std::sqrt(var);
    const double net = ys[i] - bg[i];
    if (!(z > threshold && net > threshold * d.sigma[i])) continue;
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
  out.fwhm = widths.empty() ? 4 * d.step : Median(widths);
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
  double esd = kNoValue, heightEsd = kNoValue;
  bool manual = false;
};

struct Group {
  std::vector<FitPeak> peaks;
  Shape shape;
  double b0 = 0, b1 = 0, xc = 0;  // local background b0 + b1 (x - xc)
  size_t lo = 0, hi = 0;          // window, inclusive
  double r = kNoValue;
  bool fitted = false;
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
  ProfileCache* cache = nullptr;
  const std::atomic<bool>* cancel = nullptr;  // set: the evaluation fails, the fit stops
};

// Parameters: b0, b1, (position, height) per peak, then the shape:
// pseudo-Voigt ln(w/w0), asin(2 eta - 1) angle; Pearson VII ln(wl/w0),
// ln(wr/w0), ln(ml - 0.6), ln(mr - 0.6).
size_t ShapeParams(Profile p) { return p == Profile::PseudoVoigt ? 2 : 4; }

Shape ShapeOf(const Problem& pr, const gsl_vector* v, size_t at) {
  Shape s;
  s.profile = pr.g->shape.profile;
  if (s.profile == Profile::PseudoVoigt) {
    s.wl = s.wr = pr.w0 * std::exp(std::clamp(gsl_vector_get(v, at), -5.0, 5.0));
    s.eta = 0.5 + 0.5 * std::sin(gsl_vector_get(v, at + 1));
  } else {
    s.wl = pr.w0 * std::exp(std::clamp(gsl_vector_get(v, at), -5.0, 5.0));
    s.wr = pr.w0 * std::exp(std::clamp(gsl_vector_get(v, at + 1), -5.0, 5.0));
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
  return GSL_SUCCESS;
}

void SetGslQuiet() {
  static std::once_flag once;
  std::call_once(once, [] { gsl_set_error_handler_off(); });
}

// Fits one group in place; false leaves it unfitted.
// external: the other groups' peaks over the window, or null.
bool FitGroup(const Data& d, Group& g, const double* external, const FitRadiation& rad, double w0,
              const std::atomic<bool>* cancel) {
  const size_t np = g.peaks.size();
  const size_t ns = ShapeParams(g.shape.profile);
  const size_t p = 2 + 2 * np + ns;
  const size_t n = g.hi - g.lo + 1;
  if (n <= p + 2) return false;
  ProfileCache cache;
  Problem pr{&d, external, &g, rad.lambda2 > 0 ? rad.lambda2 / rad.lambda1 : 0, rad.ratio, w0, &cache, cancel};

  gsl_vector* x0 = gsl_vector_alloc(p);
  gsl_vector* wts = gsl_vector_alloc(n);
  gsl_matrix* cov = gsl_matrix_alloc(p, p);
  gsl_multifit_nlinear_parameters fp = gsl_multifit_nlinear_default_parameters();
  fp.scale = gsl_multifit_nlinear_scale_more;
  gsl_multifit_nlinear_workspace* w = gsl_multifit_nlinear_alloc(gsl_multifit_nlinear_trust, &fp, n, p);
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
    gsl_vector_set(x0, at, std::log(g.shape.wl / w0));
    gsl_vector_set(x0, at + 1, std::asin(std::clamp(2 * g.shape.eta - 1, -0.999, 0.999)));
  } else {
    gsl_vector_set(x0, at, std::log(g.shape.wl / w0));
    gsl_vector_set(x0, at + 1, std::log(g.shape.wr / w0));
    gsl_vector_set(x0, at + 2, std::log(std::max(g.shape.ml - 0.6, 1e-3)));
    gsl_vector_set(x0, at + 3, std::log(std::max(g.shape.mr - 0.6, 1e-3)));
  }
  for (size_t i = 0; i < n; ++i) {
    const size_t k = g.lo + i;
    gsl_vector_set(wts, i, d.ok[k] ? 1 / (d.sigma[k] * d.sigma[k]) : 0.0);
  }
  gsl_multifit_nlinear_fdf fdf;
  fdf.f = Residuals;
  fdf.df = nullptr;
  fdf.fvv = nullptr;
  fdf.n = n;
  fdf.p = p;
  fdf.params = &pr;
  if (gsl_multifit_nlinear_winit(x0, wts, &fdf, w) != GSL_SUCCESS) return false;
  int info = 0;
  const int status = gsl_multifit_nlinear_driver(100, 1e-8, 1e-8, 0.0, nullptr, nullptr, &info, w);
  if (status != GSL_SUCCESS && status != GSL_ENOPROG) return false;
  const gsl_vector* sol = gsl_multifit_nlinear_position(w);
  const gsl_vector* res = gsl_multifit_nlinear_residual(w);
  double chisq = 0;
  gsl_blas_ddot(res, res, &chisq);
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
  for (size_t k = 0; k < np; ++k) {
    const double pos = gsl_vector_get(sol, 2 + 2 * k);
    const double vp = gsl_matrix_get(cov, 2 + 2 * k, 2 + 2 * k) * scale;
    const double vh = gsl_matrix_get(cov, 3 + 2 * k, 3 + 2 * k) * scale;
    if (!std::isfinite(pos) || !std::isfinite(vp) || !(vp >= 0) || !std::isfinite(vh)) return false;
    if (std::fabs(pos - g.peaks[k].position) > std::max(wmax, 2 * d.step)) return false;
    if (pos < d.x[g.lo] || pos > d.x[g.hi]) return false;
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

  // Groups of peaks that overlap.
  const double lr = r.radiation.lambda2 > 0 ? r.radiation.lambda2 / r.radiation.lambda1 : 0;
  auto lastLine = [&](double pos) {
    const double x2 = lr > 0 ? SecondLine(pos, lr) : pos;
    return std::isfinite(x2) ? x2 : pos;
  };
  const double w0 = s.fwhm;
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
      g.peaks.push_back(fpk);
      wsum += std::clamp(cand[j].fwhm, 0.5 * w0, 2.0 * w0);
      ++j;
    }
    g.shape.wl = g.shape.wr = wsum / static_cast<double>(g.peaks.size());
    groups.push_back(std::move(g));
    i = j;
  }
  // Windows: three widths beyond the outer lines, not past the next
  // group's first line (first pass).
  auto window = [&](Group& g, double lo, double hi) {
    g.lo = static_cast<size_t>(std::lower_bound(d.x.begin(), d.x.end(), lo) - d.x.begin());
    size_t e = static_cast<size_t>(std::upper_bound(d.x.begin(), d.x.end(), hi) - d.x.begin());
    g.hi = e == 0 ? 0 : e - 1;
    if (g.hi < g.lo) g.hi = g.lo;
    g.xc = 0.5 * (d.x[g.lo] + d.x[g.hi]);
    // The straight background through the SNIP background at the ends.
    const double xa = d.x[g.lo], xb = d.x[g.hi];
    g.b1 = xb > xa ? (r.background[g.hi] - r.background[g.lo]) / (xb - xa) : 0;
    g.b0 = 0.5 * (r.background[g.lo] + r.background[g.hi]);
  };
  for (size_t k = 0; k < groups.size(); ++k) {
    Group& g = groups[k];
    const double ww = std::max(g.shape.wl, g.shape.wr);
    double lo = g.peaks.front().position - 3 * ww, hi = lastLine(g.peaks.back().position) + 3 * ww;
    if (k > 0) lo = std::max(lo, lastLine(groups[k - 1].peaks.back().position) + 1.0 * ww);
    if (k + 1 < groups.size()) hi = std::min(hi, groups[k + 1].peaks.front().position - 1.0 * ww);
    window(g, lo, hi);
  }
  const unsigned threads = FitThreads(o.threads);
  const FitRadiation rad = r.radiation;
  std::vector<Group> start = groups;
  Parallel(groups, threads, o.cancel, [&](size_t k) {
    try {
      if (!FitGroup(d, groups[k], nullptr, rad, w0, o.cancel)) groups[k] = start[k];
    } catch (...) {
      groups[k] = start[k];
    }
  });
  if (o.cancel && o.cancel->load()) {
    r.cancelled = true;
    return r;
  }
  // Second pass: the whole windows, the other groups' peaks held at the
  // first pass's values.
  const std::vector<double> all = AllPeaks(d, groups, rad);
  std::vector<Group> second = groups;
  for (size_t k = 0; k < second.size(); ++k) {
    Group& g = second[k];
    const double ww = std::max(g.shape.wl, g.shape.wr);
    window(g, g.peaks.front().position - 3 * ww, lastLine(g.peaks.back().position) + 3 * ww);
    if (groups[k].fitted) {
      g.b0 = groups[k].b0 + groups[k].b1 * (g.xc - groups[k].xc);
      g.b1 = groups[k].b1;
    }
    g.fitted = false;
  }
  Parallel(second, threads, o.cancel, [&](size_t k) {
    try {
      Group g = second[k];
      std::vector<double> ext(all.begin() + static_cast<std::ptrdiff_t>(g.lo),
                              all.begin() + static_cast<std::ptrdiff_t>(g.hi) + 1);
      OwnPeaks(d, groups[k], rad, ext.data(), g.lo, g.hi, -1);
      if (FitGroup(d, g, ext.data(), rad, w0, o.cancel)) second[k] = g;
      else second[k] = groups[k].fitted ? groups[k] : start[k];
    } catch (...) {
      second[k] = start[k];
      second[k].fitted = false;
    }
  });
  if (o.cancel && o.cancel->load()) {
    r.cancelled = true;
    return r;
  }
  // The groups whose second fit failed keep their search values.
  for (size_t k = 0; k < second.size(); ++k)
    if (!second[k].fitted) {
      const Group keep = start[k];
      second[k].peaks = keep.peaks;
      second[k].shape = keep.shape;
      for (FitPeak& pk : second[k].peaks) pk.esd = pk.heightEsd = kNoValue;
    }

  // The peaks, and the profile over the windows.
  const double minWidth = o.minWidth > 0 ? o.minWidth : d.step;
  r.profile.assign(d.x.size(), kNoValue);
  const std::vector<double> model = AllPeaks(d, second, rad);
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
        if (fwhm < minWidth) continue;
      }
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

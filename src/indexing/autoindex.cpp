// SPDX-License-Identifier: GPL-3.0-or-later
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "workspace/threads.h"
#include "indexing/indexing.h"

namespace xandor::indexing {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRad = kPi / 180.0;

// ---- The crystal systems as linear forms of the metric ----------------------

// Q = sum p_j f_j(h k l); the metric of the parameters; the number of them.
int ParameterCount(CrystalSystem s) {
  switch (s) {
    case CrystalSystem::Cubic: return 1;
    case CrystalSystem::Tetragonal:
    case CrystalSystem::Hexagonal: return 2;
    case CrystalSystem::Orthorhombic: return 3;
    case CrystalSystem::Monoclinic: return 4;
    case CrystalSystem::Triclinic: return 6;
  }
  return 6;
}

using Params = std::array<double, 6>;

void Forms(CrystalSystem s, int h, int k, int l, double* f) {
  switch (s) {
    case CrystalSystem::Cubic: f[0] = h * h + k * k + l * l; break;
    case CrystalSystem::Tetragonal: f[0] = h * h + k * k; f[1] = l * l; break;
    case CrystalSystem::Hexagonal: f[0] = h * h + h * k + k * k; f[1] = l * l; break;
    case CrystalSystem::Orthorhombic: f[0] = h * h; f[1] = k * k; f[2] = l * l; break;
    case CrystalSystem::Monoclinic: f[0] = h * h; f[1] = k * k; f[2] = l * l; f[3] = h * l; break;
    case CrystalSystem::Triclinic:
      f[0] = h * h; f[1] = k * k; f[2] = l * l; f[3] = k * l; f[4] = h * l; f[5] = h * k;
      break;
  }
}

Metric MetricOf(CrystalSystem s, const Params& p) {
  switch (s) {
    case CrystalSystem::Cubic: return {p[0], p[0], p[0], 0, 0, 0};
    case CrystalSystem::Tetragonal: return {p[0], p[0], p[1], 0, 0, 0};
    case CrystalSystem::Hexagonal: return {p[0], p[0], p[1], 0, 0, p[0]};
    case CrystalSystem::Orthorhombic: return {p[0], p[1], p[2], 0, 0, 0};
    case CrystalSystem::Monoclinic: return {p[0], p[1], p[2], 0, p[3], 0};
    case CrystalSystem::Triclinic: return {p[0], p[1], p[2], p[3], p[4], p[5]};
  }
  return {};
}

Params ParamsOf(CrystalSystem s, const Metric& g) {
  switch (s) {
    case CrystalSystem::Cubic: return {g[0]};
    case CrystalSystem::Tetragonal:
    case CrystalSystem::Hexagonal: return {g[0], g[2]};
    case CrystalSystem::Orthorhombic: return {g[0], g[1], g[2]};
    case CrystalSystem::Monoclinic: return {g[0], g[1], g[2], g[4]};
    case CrystalSystem::Triclinic: return g;
  }
  return g;
}

// Order of the Laue group: the number of equivalent reflections of a general one.
double LaueOrder(CrystalSystem s) {
  switch (s) {
    case CrystalSystem::Cubic: return 48;
    case CrystalSystem::Tetragonal: return 16;
    case CrystalSystem::Hexagonal: return 24;
    case CrystalSystem::Orthorhombic: return 8;
    case CrystalSystem::Monoclinic: return 4;
    case CrystalSystem::Triclinic: return 2;
  }
  return 2;
}

std::vector<Centring> Centrings(CrystalSystem s) {
  switch (s) {
    case CrystalSystem::Cubic: return {Centring::P, Centring::I, Centring::F};
    case CrystalSystem::Tetragonal: return {Centring::P, Centring::I};
    case CrystalSystem::Hexagonal: return {Centring::P, Centring::R};
    case CrystalSystem::Orthorhombic:
      return {Centring::P, Centring::C, Centring::A, Centring::B, Centring::I, Centring::F};
    case CrystalSystem::Monoclinic: return {Centring::P, Centring::C, Centring::A, Centring::I};
    case CrystalSystem::Triclinic: return {Centring::P};
  }
  return {Centring::P};
}

// The fewest lines a system is searched with: enough beyond its parameters
// and the zero for the figures of merit to mean something.
int MinimumLines(CrystalSystem s) {
  switch (s) {
    case CrystalSystem::Cubic: return 4;
    case CrystalSystem::Tetragonal:
    case CrystalSystem::Hexagonal: return 6;
    case CrystalSystem::Orthorhombic: return 8;
    case CrystalSystem::Monoclinic: return 10;
    case CrystalSystem::Triclinic: return 14;
  }
  return 14;
}

// Direct lengths of a reciprocal metric (for the index bounds); false when
// it is not positive definite.
bool DirectLengths(const Metric& g, double& a, double& b, double& c, double& volume) {
  const double A = g[0], B = g[1], C = g[2], D = g[3] / 2, E = g[4] / 2, F = g[5] / 2;
  const double det = A * (B * C - D * D) - F * (F * C - D * E) + E * (F * D - B * E);
  if (!(A > 0 && B > 0 && C > 0) || !(det > 0)) return false;
  const double g11 = (B * C - D * D) / det, g22 = (A * C - E * E) / det, g33 = (A * B - F * F) / det;
  if (!(g11 > 0 && g22 > 0 && g33 > 0)) return false;
  a = std::sqrt(g11);
  b = std::sqrt(g22);
  c = std::sqrt(g33);
  volume = 1 / std::sqrt(det);
  return true;
}

// ---- The observed lines at a zero shift -------------------------------------

struct Observed {
  std::vector<double> twoTheta;  // as measured
  double lambda = 1;
};

double QOf(double twoTheta, double lambda) {
  const double s = std::sin(twoTheta * kRad / 2);
  return 4 * s * s / (lambda * lambda);
}
// dQ / d(2 theta), per degree.
double QSlope(double twoTheta, double lambda) {
  return 4 / (lambda * lambda) * std::sin(twoTheta * kRad) / 2 * kRad;
}
double TwoThetaOfQ(double q, double lambda) {
  const double s = std::sqrt(q) * lambda / 2;
  if (!(s < 1)) return 180;
  return 2 * std::asin(s) / kRad;
}

// Whether some (h k l) of the primitive lattice lies within tol of Q.
bool IndexableP(const Metric& g, double a, double b, double c, double q, double tol) {
  const double sq = std::sqrt(q + tol);
  const int kmax = static_cast<int>(sq * b), lmax = static_cast<int>(sq * c);
  const double A = g[0];
  const bool kSigned = g[3] != 0 || g[5] != 0;
  (void)a;
  for (int l = 0; l <= lmax; ++l)
    for (int k = (l == 0 || !kSigned) ? 0 : -kmax; k <= kmax; ++k) {
      const double bq = g[4] * l + g[5] * k;
      const double c0 = g[1] * k * k + g[2] * l * l + g[3] * k * l;
      if (c0 > q + tol && bq == 0) continue;
      const double h0 = -bq / (2 * A);
      const double disc = h0 * h0 + (q - c0) / A;
      const double r = disc > 0 ? std::sqrt(disc) : 0;
      for (double root : {h0 - r, h0 + r}) {
        const double h = std::round(root);
        if (h == 0 && k == 0 && l == 0) continue;
        const double v = A * h * h + bq * h + c0;
        if (std::abs(v - q) <= tol) return true;
      }
    }
  return false;
}

struct Reflection {
  double q;
  int h, k, l;
};

// Every reflection of the lattice up to qmax that the centring allows, one of
// each Friedel pair, in order of Q.
std::vector<Reflection> Enumerate(const Metric& g, double qmax, Centring cen) {
  std::vector<Reflection> out;
  double a, b, c, v;
  if (!DirectLengths(g, a, b, c, v)) return out;
  const double sq = std::sqrt(qmax);
  const int hmax = static_cast<int>(sq * a) + 1, kmax = static_cast<int>(sq * b) + 1,
            lmax = static_cast<int>(sq * c) + 1;
  if (static_cast<double>(hmax) * kmax * lmax > 2e6) return out;
  for (int h = 0; h <= hmax; ++h)
    for (int k = (h == 0 ? 0 : -kmax); k <= kmax; ++k)
      for (int l = ((h == 0 && k == 0) ? 1 : -lmax); l <= lmax; ++l) {
        if (!Allowed(cen, h, k, l)) continue;
        const double q = MetricQ(g, h, k, l);
        if (q <= qmax && q > 0) out.push_back({q, h, k, l});
      }
  std::sort(out.begin(), out.end(), [](const Reflection& x, const Reflection& y) { return x.q < y.q; });
  return out;
}

// Distinct positions among sorted reflections up to q.
int DistinctUpTo(const std::vector<Reflection>& refl, double q) {
  int n = 0;
  double last = -1;
  for (const Reflection& r : refl) {
    if (r.q > q) break;
    if (last < 0 || r.q - last > 1e-7 * r.q) ++n;
    last = r.q;
  }
  return n;
}

// Solves the n x n system (row-major, augmented by column n) in place by
// Gaussian elimination with partial pivoting; false when singular.
bool SolveInPlace(std::vector<double>& m, int n, std::vector<double>& x) {
  const int w = n + 1;
  for (int col = 0; col < n; ++col) {
    int piv = col;
    for (int r = col + 1; r < n; ++r)
      if (std::abs(m[r * w + col]) > std::abs(m[piv * w + col])) piv = r;
    if (!(std::abs(m[piv * w + col]) > 1e-300)) return false;
    if (piv != col)
      for (int j = 0; j < w; ++j) std::swap(m[col * w + j], m[piv * w + j]);
    for (int r = col + 1; r < n; ++r) {
      const double f = m[r * w + col] / m[col * w + col];
      for (int j = col; j < w; ++j) m[r * w + j] -= f * m[col * w + j];
    }
  }
  x.assign(n, 0);
  for (int r = n - 1; r >= 0; --r) {
    double s = m[r * w + n];
    for (int j = r + 1; j < n; ++j) s -= m[r * w + j] * x[j];
    x[r] = s / m[r * w + r];
  }
  for (double v : x)
    if (!std::isfinite(v)) return false;
  return true;
}

// ---- Refinement and figures of merit ----------------------------------------

// The preference of a higher symmetry in the ranking: a cell of lower
// symmetry must explain the lines that much better to come first.
double SymmetryWeight(CrystalSystem s) {
  switch (s) {
    case CrystalSystem::Cubic: return 2.0;
    case CrystalSystem::Tetragonal:
    case CrystalSystem::Hexagonal: return 1.6;
    case CrystalSystem::Orthorhombic: return 1.25;
    case CrystalSystem::Monoclinic: return 1.0;
    case CrystalSystem::Triclinic: return 0.8;
  }
  return 1;
}

struct Fit {
  CrystalSystem system;
  Centring centring = Centring::P;
  Metric g{};
  double zero = 0;
  std::vector<int> assigned;  // per line: index into refl, or -1
  std::vector<Reflection> refl;
  int unindexed20 = 0, indexed = 0;
  double m20 = 0, fn = 0;
  double rankM20 = 0;  // M20 with every unindexed line counted at twice the window
  int mLines = 0, fnLines = 0, fnPossible = 0;
  bool ok = false;
  double Key() const {
    if (!ok || mLines == 0) return 0;
    const double f = static_cast<double>(mLines - unindexed20) / mLines;
    return rankM20 * std::pow(f, 4) * SymmetryWeight(system);
  }
};

class Lines {
 public:
  Lines(const std::vector<double>& tt, double lambda) : tt_(tt), lambda_(lambda) {}
  int size() const { return static_cast<int>(tt_.size()); }
  double Q(int i, double zero) const { return QOf(tt_[i] + zero, lambda_); }
  double Slope(int i, double zero) const { return QSlope(tt_[i] + zero, lambda_); }
  double TwoTheta(int i) const { return tt_[i]; }
  double lambda() const { return lambda_; }

 private:
  const std::vector<double>& tt_;
  double lambda_;
};

// Assigns every line to the nearest reflection within tol (2 theta degrees).
void Assign(const Lines& lines, Fit& fit, double tol) {
  const int n = lines.size();
  fit.assigned.assign(n, -1);
  for (int i = 0; i < n; ++i) {
    const double q = lines.Q(i, fit.zero), tq = lines.Slope(i, fit.zero) * tol;
    auto it = std::lower_bound(fit.refl.begin(), fit.refl.end(), q,
                               [](const Reflection& r, double v) { return r.q < v; });
    int best = -1;
    double bestD = tq;
    for (auto j = it; j != fit.refl.end() && j->q - q <= tq; ++j)
      if (std::abs(j->q - q) <= bestD) {
        bestD = std::abs(j->q - q);
        best = static_cast<int>(j - fit.refl.begin());
      }
    for (auto j = it; j != fit.refl.begin();) {
      --j;
      if (q - j->q > tq) break;
      if (std::abs(j->q - q) < bestD) {
        bestD = std::abs(j->q - q);
        best = static_cast<int>(j - fit.refl.begin());
      }
    }
    fit.assigned[i] = best;
  }
}

// One least-squares step on the assigned lines: the parameters of the system
// and, when refineZero, the zero. False when the system is singular.
bool LeastSquares(const Lines& lines, Fit& fit, bool refineZero, double zeroRange) {
  const int np = ParameterCount(fit.system);
  const int nu = np + (refineZero ? 1 : 0);
  std::vector<double> m(nu * (nu + 1), 0.0);
  int used = 0;
  double f[6];
  std::vector<double> row(nu);
  for (int i = 0; i < lines.size(); ++i) {
    if (fit.assigned[i] < 0) continue;
    const Reflection& r = fit.refl[fit.assigned[i]];
    Forms(fit.system, r.h, r.k, r.l, f);
    const double slope = lines.Slope(i, fit.zero);
    const double w = 1 / (slope * slope);
    for (int j = 0; j < np; ++j) row[j] = f[j];
    if (refineZero) row[np] = -slope;
    const double rhs = lines.Q(i, fit.zero);
    for (int a = 0; a < nu; ++a) {
      for (int b = 0; b < nu; ++b) m[a * (nu + 1) + b] += w * row[a] * row[b];
      m[a * (nu + 1) + nu] += w * row[a] * rhs;
    }
    ++used;
  }
  if (used < nu + 1) return false;
  std::vector<double> x;
  if (!SolveInPlace(m, nu, x)) return false;
  Params p{};
  for (int j = 0; j < np; ++j) p[j] = x[j];
  const Metric g = MetricOf(fit.system, p);
  double a, b, c, v;
  if (!DirectLengths(g, a, b, c, v)) return false;
  fit.g = g;
  if (refineZero) fit.zero = std::clamp(fit.zero + x[np], -zeroRange, zeroRange);
  return true;
}

// The figures of merit of the fit as assigned.
void Figures(const Lines& lines, Fit& fit, double tol) {
  const int n = lines.size();
  const int n20 = std::min(n, 20);
  fit.unindexed20 = 0;
  fit.indexed = 0;
  double sumQ = 0, sum2t = 0, penalty = 0;
  int nQ = 0, n2t = 0;
  for (int i = 0; i < n; ++i) {
    if (fit.assigned[i] < 0) {
      if (i < n20) {
        ++fit.unindexed20;
        penalty += 2 * tol * lines.Slope(i, fit.zero);
      }
      continue;
    }
    ++fit.indexed;
    const Reflection& r = fit.refl[fit.assigned[i]];
    const double q = lines.Q(i, fit.zero);
    if (i < n20) {
      sumQ += std::abs(q - r.q);
      ++nQ;
    }
    sum2t += std::abs(lines.TwoTheta(i) + fit.zero - TwoThetaOfQ(r.q, lines.lambda()));
    ++n2t;
  }
  fit.mLines = n20;
  fit.fnLines = n;
  const double q20 = lines.Q(n20 - 1, fit.zero);
  const int n20calc = DistinctUpTo(fit.refl, q20 * (1 + 1e-9));
  const double epsQ = std::max(nQ ? sumQ / nQ : 0.0, 1e-7 * q20);
  fit.m20 = n20calc > 0 ? q20 / (2 * epsQ * n20calc) : 0;
  const double epsRank = std::max((sumQ + penalty) / n20, 1e-7 * q20);
  fit.rankM20 = n20calc > 0 ? q20 / (2 * epsRank * n20calc) : 0;
  const double qn = lines.Q(n - 1, fit.zero);
  fit.fnPossible = DistinctUpTo(fit.refl, qn * (1 + 1e-9));
  const double eps2t = std::max(n2t ? sum2t / n2t : 0.0, 1e-5);
  fit.fn = fit.fnPossible > 0 ? static_cast<double>(fit.indexed) / (eps2t * fit.fnPossible) : 0;
  fit.ok = nQ > 0;
}

// Refines a trial metric: assignment and least squares, a few rounds, then
// the figures with the primitive lattice.
void RefineFit(const Lines& lines, Fit& fit, double trialTol, double tol, double zeroRange, bool refineZero) {
  const double qmax = lines.Q(lines.size() - 1, zeroRange) * 1.02 + 1e-6;
  const double tols[4] = {trialTol, (trialTol + tol) / 2, tol, tol};
  for (int round = 0; round < 4; ++round) {
    fit.refl = Enumerate(fit.g, qmax, fit.centring);
    if (fit.refl.empty()) {
      fit.ok = false;
      return;
    }
    Assign(lines, fit, tols[round]);
    Fit next = fit;
    if (!LeastSquares(lines, next, refineZero, zeroRange)) break;
    if (refineZero && !LeastSquares(lines, next, true, zeroRange)) break;
    fit.g = next.g;
    fit.zero = next.zero;
  }
  fit.refl = Enumerate(fit.g, qmax, fit.centring);
  if (fit.refl.empty()) {
    fit.ok = false;
    return;
  }
  Assign(lines, fit, tol);
  Figures(lines, fit, tol);
}

// ---- The base indices of a system ------------------------------------------

struct BaseSet {
  std::vector<std::array<int, 3>> hkl;
  std::vector<std::array<double, 6>> forms;
  // Transformations of indices that map a cell of the system onto an
  // equivalent one (axis permutations, sign changes).
  std::vector<std::array<int, 9>> symmetry;
};

BaseSet MakeBase(CrystalSystem s) {
  BaseSet base;
  std::vector<std::array<double, 6>> seen;
  auto add = [&](int h, int k, int l) {
    std::array<double, 6> f{};
    Forms(s, h, k, l, f.data());
    for (const auto& x : seen)
      if (x == f) return;
    seen.push_back(f);
    base.hkl.push_back({h, k, l});
    base.forms.push_back(f);
  };
  switch (s) {
    case CrystalSystem::Cubic:
      for (int h = 0; h <= 7; ++h)
        for (int k = 0; k <= h; ++k)
          for (int l = 0; l <= k; ++l)
            if (h * h + k * k + l * l > 0 && h * h + k * k + l * l <= 50) add(h, k, l);
      break;
    case CrystalSystem::Tetragonal:
    case CrystalSystem::Hexagonal:
      for (int l = 0; l <= 6; ++l)
        for (int h = 0; h <= 4; ++h)
          for (int k = 0; k <= h; ++k)
            if (h + k + l > 0) add(h, k, l);
      break;
    case CrystalSystem::Orthorhombic:
      for (int h = 0; h <= 3; ++h)
        for (int k = 0; k <= 3; ++k)
          for (int l = 0; l <= 3; ++l)
            if (h + k + l > 0) add(h, k, l);
      // Permutations of the axes.
      base.symmetry = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 1, 0, 1, 0, 0, 0, 0, 1}, {0, 0, 1, 0, 1, 0, 1, 0, 0},
                       {1, 0, 0, 0, 0, 1, 0, 1, 0}, {0, 1, 0, 0, 0, 1, 1, 0, 0}, {0, 0, 1, 1, 0, 0, 0, 1, 0}};
      break;
    case CrystalSystem::Monoclinic:
      for (int l = 0; l <= 2; ++l)
        for (int k = 0; k <= 2; ++k)
          for (int h = (l == 0 ? 0 : -2); h <= 2; ++h)
            if (h != 0 || k != 0 || l != 0) add(h, k, l);
      // a <-> c, and the sign of the h l term.
      base.symmetry = {{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 1, 0, 1, 0, 1, 0, 0}, {-1, 0, 0, 0, 1, 0, 0, 0, 1},
                       {0, 0, -1, 0, 1, 0, 1, 0, 0}};
      break;
    case CrystalSystem::Triclinic:
      for (int l = 0; l <= 1; ++l)
        for (int k = (l == 0 ? 0 : -1); k <= 1; ++k)
          for (int h = ((l == 0 && k == 0) ? 1 : -1); h <= 1; ++h) add(h, k, l);
      // Permutations of the axes with the sign changes of an axis.
      {
        const int perms[6][3] = {{0, 1, 2}, {1, 0, 2}, {2, 1, 0}, {0, 2, 1}, {1, 2, 0}, {2, 0, 1}};
        for (const auto& pm : perms)
          for (int signs = 0; signs < 4; ++signs) {
            std::array<int, 9> m{};
            for (int r = 0; r < 3; ++r) m[r * 3 + pm[r]] = 1;
            if (signs & 1) for (int j = 0; j < 3; ++j) m[j] = -m[j];
            if (signs & 2) for (int j = 0; j < 3; ++j) m[3 + j] = -m[3 + j];
            base.symmetry.push_back(m);
          }
      }
      break;
  }
  return base;
}

// ---- The trial search of one system -----------------------------------------

struct Trial {
  Metric g;
  double zero;
  int misses;
  double score;
};

struct SearchContext {
  const Lines* lines;
  CrystalSystem system;
  const BaseSet* base;
  std::vector<std::vector<int>> combos;  // base lines
  std::vector<double> zeros;
  std::vector<std::vector<double>> q, tq;  // [zero][line]
  int nCheck = 0, maxMiss = 0;
  double maxVolume = 0;
};

// The index of hkl (or of its Friedel mate) in the base set, or -1.
int BaseIndex(const BaseSet& b, CrystalSystem s, int h, int k, int l) {
  std::array<double, 6> f{};
  Forms(s, h, k, l, f.data());
  for (size_t i = 0; i < b.forms.size(); ++i)
    if (b.forms[i] == f) return static_cast<int>(i);
  return -1;
}

// Whether the tuple of base indices is the least of its images under the
// system's equivalences (each equivalent trial is then tried once).
bool Canonical(const SearchContext& ctx, const std::vector<int>& tuple,
               const std::vector<std::vector<int>>& images) {
  for (const auto& img : images) {
    std::vector<int> t(tuple.size());
    bool ok = true;
    for (size_t j = 0; j < tuple.size() && ok; ++j) {
      t[j] = img[tuple[j]];
      ok = t[j] >= 0;
    }
    if (!ok) continue;
    if (t < tuple) return false;
  }
  return true;
}

void SearchChunk(const SearchContext& ctx, const std::vector<std::vector<int>>& images, long long begin,
                 long long end, std::vector<Trial>& out) {
  const int np = ParameterCount(ctx.system);
  const int nb = static_cast<int>(ctx.base->hkl.size());
  std::vector<int> tuple(np);
  std::vector<double> inv(np * np), m;
  std::vector<double> x;
  for (long long t = begin; t < end; ++t) {
    long long rest = t;
    bool distinct = true;
    for (int j = 0; j < np; ++j) {
      tuple[j] = static_cast<int>(rest % nb);
      rest /= nb;
      for (int i = 0; i < j; ++i)
        if (tuple[i] == tuple[j]) distinct = false;
    }
    if (!distinct) continue;
    if (!images.empty() && !Canonical(ctx, tuple, images)) continue;
    // The inverse of the forms matrix, column by column.
    bool singular = false;
    for (int col = 0; col < np && !singular; ++col) {
      m.assign(np * (np + 1), 0.0);
      for (int r = 0; r < np; ++r) {
        for (int j = 0; j < np; ++j) m[r * (np + 1) + j] = ctx.base->forms[tuple[r]][j];
        m[r * (np + 1) + np] = r == col ? 1 : 0;
      }
      if (!SolveInPlace(m, np, x)) singular = true;
      else
        for (int r = 0; r < np; ++r) inv[r * np + col] = x[r];
    }
    if (singular) continue;
    double maxAbs = 0;
    for (double v : inv) maxAbs = std::max(maxAbs, std::abs(v));
    if (maxAbs > 1e6) continue;
    for (size_t zi = 0; zi < ctx.zeros.size(); ++zi) {
      const std::vector<double>& q = ctx.q[zi];
      const std::vector<double>& tq = ctx.tq[zi];
      for (const std::vector<int>& combo : ctx.combos) {
        Params p{};
        for (int r = 0; r < np; ++r) {
          double s = 0;
          for (int j = 0; j < np; ++j) s += inv[r * np + j] * q[combo[j]];
          p[r] = s;
        }
        const Metric g = MetricOf(ctx.system, p);
        double a, b, c, v;
        if (!DirectLengths(g, a, b, c, v) || v > ctx.maxVolume) continue;
        int misses = 0;
        double score = 0;
        for (int i = 0; i < ctx.nCheck && misses <= ctx.maxMiss; ++i) {
          bool isBase = false;
          for (int j : combo) isBase = isBase || j == i;
          if (isBase) continue;
          if (!IndexableP(g, a, b, c, q[i], tq[i])) ++misses;
        }
        if (misses > ctx.maxMiss) continue;
        (void)score;
        out.push_back({g, ctx.zeros[zi], misses, v});
      }
    }
  }
}

void Combinations(int n, int k, int start, std::vector<int>& cur, std::vector<std::vector<int>>& out) {
  if (static_cast<int>(cur.size()) == k) {
    out.push_back(cur);
    return;
  }
  for (int i = start; i < n; ++i) {
    cur.push_back(i);
    Combinations(n, k, i + 1, cur, out);
    cur.pop_back();
  }
}

// Two metrics describe the same trial (relative closeness of the coefficients).
bool CloseMetric(const Metric& x, const Metric& y, double rel) {
  const double scale = std::max({x[0], x[1], x[2]});
  for (int i = 0; i < 6; ++i)
    if (std::abs(x[i] - y[i]) > rel * scale) return false;
  return true;
}

Candidate ToCandidate(const Lines& lines, const Fit& fit);

// The first distinct 1/d^2 of a primitive lattice (lines within 0.2 % merged):
// the same for every cell of one lattice, whichever reduced form the noise
// of a refined cell gives it.
std::vector<double> LatticeShells(const Cell& primitive) {
  Metric g;
  std::vector<double> out;
  if (!MetricFromCell(primitive, g)) return out;
  const double shortest = std::min({primitive[0], primitive[1], primitive[2]});
  const std::vector<Reflection> refl = Enumerate(g, 12 / (shortest * shortest), Centring::P);
  for (const Reflection& r : refl) {
    if (!out.empty() && r.q - out.back() <= 2e-3 * r.q) continue;
    out.push_back(r.q);
    if (out.size() >= 12) break;
  }
  return out;
}

bool SameLatticeShells(const Cell& x, const Cell& y) {
  const std::vector<double> a = LatticeShells(x), b = LatticeShells(y);
  const size_t n = std::min(a.size(), b.size());
  if (n < 6) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::abs(a[i] - b[i]) > 3e-3 * b[i]) return false;
  return true;
}

// Everything the search of the systems shares.
class Search {
 public:
  Search(const std::vector<double>& tt, const IndexingOptions& o) : tt_(tt), lines_(tt_, o.wavelength), o_(o) {}

  IndexingResult Run();

 private:
  bool SearchSystem(CrystalSystem s, double from, double to);
  void AddFit(Fit fit);
  bool Report(double fraction, const std::string& what) {
    if (cancelled_) return false;
    if (o_.progress && !o_.progress(fraction, what)) cancelled_ = true;
    return !cancelled_;
  }

  std::vector<double> tt_;
  Lines lines_;
  IndexingOptions o_;
  std::vector<Fit> fits_;
  bool cancelled_ = false;
  double bestM20_ = 0, bestFn_ = 0;
};

// The best centring of a refined primitive fit: the one that keeps the lines
// indexed with the fewest calculated lines; a centred cell of the monoclinic
// or orthorhombic system is turned to its C setting.
Fit ChooseCentring(const Lines& lines, const Fit& primitive, double tol, double zeroRange) {
  Fit best = primitive;
  for (Centring c : Centrings(primitive.system)) {
    if (c == Centring::P) continue;
    Fit f = primitive;
    f.centring = c;
    RefineFit(lines, f, tol, tol, zeroRange, true);
    if (!f.ok) continue;
    if (f.unindexed20 <= primitive.unindexed20 && f.indexed >= primitive.indexed && f.m20 > best.m20 * 1.05)
      best = f;
  }
  // Settings: A and B faces to C; monoclinic I to C.
  if (best.centring == Centring::A || best.centring == Centring::B || best.centring == Centring::I) {
    Cell cell;
    if (!CellFromMetric(best.g, cell)) return best;
    Metric g = best.g;
    if (best.system == CrystalSystem::Orthorhombic && best.centring == Centring::A) {
      g = {best.g[1], best.g[2], best.g[0], 0, 0, 0};  // a' = b, b' = c, c' = a
    } else if (best.system == CrystalSystem::Orthorhombic && best.centring == Centring::B) {
      g = {best.g[2], best.g[0], best.g[1], 0, 0, 0};  // a' = c, b' = a, c' = b
    } else if (best.system == CrystalSystem::Monoclinic && best.centring == Centring::A) {
      g = {best.g[2], best.g[1], best.g[0], 0, best.g[4], 0};  // a <-> c
    } else if (best.system == CrystalSystem::Monoclinic && best.centring == Centring::I) {
      // a' = a + c: h' = h + l, l' = l.
      const double A = best.g[0], C = best.g[2], E = best.g[4];
      g = {A, best.g[1], A + C - E, 0, E - 2 * A, 0};
    } else {
      return best;
    }
    Fit f = best;
    f.g = g;
    f.centring = Centring::C;
    RefineFit(lines, f, tol, tol, zeroRange, true);
    if (f.ok && f.unindexed20 <= best.unindexed20) return f;
  }
  return best;
}

// A monoclinic cell in its usual setting: the shortest a and c of its
// lattice (keeping the C centring), beta obtuse.
Fit MonoclinicSetting(const Lines& lines, const Fit& fit, double tol, double zeroRange) {
  Cell cell;
  if (fit.system != CrystalSystem::Monoclinic || !CellFromMetric(fit.g, cell)) return fit;
  const double beta = cell[4] * kRad;
  double ax = cell[0], ay = 0, cx = cell[2] * std::cos(beta), cy = cell[2] * std::sin(beta);
  const bool centred = fit.centring == Centring::C;
  for (int round = 0; round < 50; ++round) {
    bool changed = false;
    const double aa = ax * ax + ay * ay, cc = cx * cx + cy * cy, ac = ax * cx + ay * cy;
    const double m = std::round(ac / aa);
    if (m != 0) {
      cx -= m * ax;
      cy -= m * ay;
      changed = true;
      continue;
    }
    const double n = centred ? 2 * std::round(ac / (2 * cc)) : std::round(ac / cc);
    if (n != 0) {
      ax -= n * cx;
      ay -= n * cy;
      changed = true;
    }
    if (!changed) break;
  }
  if (ax * cx + ay * cy > 0) {
    ax = -ax;
    ay = -ay;
  }
  const double la = std::hypot(ax, ay), lc = std::hypot(cx, cy);
  const double b = std::acos(std::clamp((ax * cx + ay * cy) / (la * lc), -1.0, 1.0)) / kRad;
  const Cell standard{la, cell[1], lc, 90, b, 90};
  Metric g;
  if (!MetricFromCell(standard, g)) return fit;
  g[3] = 0;
  g[5] = 0;
  Fit f = fit;
  f.g = g;
  RefineFit(lines, f, tol, tol, zeroRange, true);
  return f.ok && f.unindexed20 <= fit.unindexed20 ? f : fit;
}

void Search::AddFit(Fit fit) {
  bestM20_ = std::max(bestM20_, fit.m20);
  bestFn_ = std::max(bestFn_, fit.fn);
  fits_.push_back(std::move(fit));
}

bool Search::SearchSystem(CrystalSystem s, double from, double to) {
  const auto tStart = std::chrono::steady_clock::now();
  const BaseSet base = MakeBase(s);
  SearchContext ctx;
  ctx.lines = &lines_;
  ctx.system = s;
  ctx.base = &base;
  const int n = lines_.size();
  const int np = ParameterCount(s);
  int nBase = 0;
  switch (s) {
    case CrystalSystem::Cubic: nBase = 5; break;
    case CrystalSystem::Tetragonal:
    case CrystalSystem::Hexagonal: nBase = 6; break;
    case CrystalSystem::Orthorhombic: nBase = 6; break;
    case CrystalSystem::Monoclinic: nBase = 7; break;
    case CrystalSystem::Triclinic: nBase = 8; break;
  }
  nBase = std::min(nBase, n);
  if (n < MinimumLines(s)) return true;
  std::vector<int> cur;
  Combinations(nBase, np, 0, cur, ctx.combos);
  const double step = 0.05;
  ctx.zeros.push_back(0);
  for (double z = step; z <= o_.zeroRange + 1e-9; z += step) {
    ctx.zeros.push_back(z);
    ctx.zeros.push_back(-z);
  }
  const double trialTol = 2 * o_.tolerance;
  ctx.nCheck = std::min(n, 12);
  ctx.maxMiss = ctx.nCheck >= 8 ? 1 : 0;
  for (double z : ctx.zeros) {
    std::vector<double> q(n), tq(n);
    for (int i = 0; i < n; ++i) {
      q[i] = lines_.Q(i, z);
      tq[i] = lines_.Slope(i, z) * trialTol;
    }
    ctx.q.push_back(q);
    ctx.tq.push_back(tq);
  }
  // The volume a list of this many lines can come from.
  const double qn = lines_.Q(n - 1, 0);
  const double volumeFromLines = 5.0 * n * LaueOrder(s) / (4.0 * kPi / 3 * std::pow(qn, 1.5));
  ctx.maxVolume = std::min(o_.maxVolume, volumeFromLines);
  // Images of the base indices under the system's equivalences.
  std::vector<std::vector<int>> images;
  for (const auto& m : base.symmetry) {
    std::vector<int> img(base.hkl.size());
    for (size_t i = 0; i < base.hkl.size(); ++i) {
      const auto& x = base.hkl[i];
      const int h = m[0] * x[0] + m[1] * x[1] + m[2] * x[2];
      const int k = m[3] * x[0] + m[4] * x[1] + m[5] * x[2];
      const int l = m[6] * x[0] + m[7] * x[1] + m[8] * x[2];
      img[i] = BaseIndex(base, s, h, k, l);
    }
    images.push_back(img);
  }
  long long total = 1;
  for (int j = 0; j < np; ++j) total *= static_cast<long long>(base.hkl.size());
  const long long chunk = std::max<long long>(1, std::min<long long>(2048, total / 64 + 1));
  const unsigned nThreads = IndexingThreads(o_.threads);
  std::atomic<long long> next{0};
  std::atomic<long long> done{0};
  std::atomic<bool> stop{false};
  std::mutex mu;
  std::vector<Trial> trials;
  auto worker = [&]() {
    std::vector<Trial> local;
    for (;;) {
      if (stop.load()) break;
      const long long b = next.fetch_add(chunk);
      if (b >= total) break;
      const long long e = std::min(total, b + chunk);
      SearchChunk(ctx, images, b, e, local);
      done.fetch_add(e - b);
      if (local.size() > 20000) {
        std::lock_guard<std::mutex> lock(mu);
        trials.insert(trials.end(), local.begin(), local.end());
        local.clear();
      }
    }
    std::lock_guard<std::mutex> lock(mu);
    trials.insert(trials.end(), local.begin(), local.end());
  };
  std::vector<std::thread> pool;
  if (nThreads > 1)
    for (unsigned i = 0; i < nThreads; ++i) pool.emplace_back(worker);
  if (nThreads <= 1) {
    // One thread: work in the caller, reporting between chunks.
    for (;;) {
      const long long b = next.fetch_add(chunk);
      if (b >= total) break;
      const long long e = std::min(total, b + chunk);
      SearchChunk(ctx, images, b, e, trials);
      if (!Report(from + (to - from) * 0.8 * e / total, SystemName(s))) break;
    }
  } else {
    while (done.load() < total && !stop.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!Report(from + (to - from) * 0.8 * done.load() / total, SystemName(s))) stop = true;
      bool finished = next.load() >= total;
      if (finished) {
        // The last chunks are running; wait for them below.
        break;
      }
    }
    for (std::thread& t : pool) t.join();
  }
  const auto tTrials = std::chrono::steady_clock::now();
  // The trials, best first, one of each metric.
  // (the smaller cells first: a larger one explains any list sooner).
  std::sort(trials.begin(), trials.end(), [](const Trial& x, const Trial& y) {
    return x.score * (1 + 0.5 * x.misses) < y.score * (1 + 0.5 * y.misses);
  });
  std::vector<Fit> refined;
  std::vector<Trial> kept;
  for (const Trial& t : trials) {
    bool dup = false;
    for (const Trial& k : kept)
      if (CloseMetric(k.g, t.g, 2e-3)) {
        dup = true;
        break;
      }
    if (dup) continue;
    kept.push_back(t);
    if (kept.size() >= 500) break;
  }
  // Refined in parallel.
  std::vector<Fit> fits(kept.size());
  std::atomic<size_t> nextFit{0};
  auto refineWorker = [&]() {
    for (;;) {
      const size_t i = nextFit.fetch_add(1);
      if (i >= kept.size()) break;
      Fit f;
      f.system = s;
      f.g = kept[i].g;
      f.zero = kept[i].zero;
      RefineFit(lines_, f, trialTol, o_.tolerance, o_.zeroRange, true);
      if (f.ok) f = ChooseCentring(lines_, f, o_.tolerance, o_.zeroRange);
      if (f.ok) f = MonoclinicSetting(lines_, f, o_.tolerance, o_.zeroRange);
      fits[i] = std::move(f);
    }
  };
  std::vector<std::thread> pool2;
  for (unsigned i = 0; i < std::max(1u, nThreads); ++i) pool2.emplace_back(refineWorker);
  for (std::thread& t : pool2) t.join();
  if (std::getenv("XANDOR_INDEXING_TRACE"))
    std::fprintf(stderr, "%s: %zu trials in %.3f s, %zu kept, refined in %.3f s\n", SystemName(s), trials.size(),
                 std::chrono::duration<double>(tTrials - tStart).count(), kept.size(),
                 std::chrono::duration<double>(std::chrono::steady_clock::now() - tTrials).count());
  for (Fit& f : fits)
    if (f.ok) AddFit(std::move(f));
  return !cancelled_;
}

bool Convincing(const Fit& f) { return f.ok && f.m20 >= 20 && f.unindexed20 <= 1; }

}  // namespace

bool SameLattice(const Cell& x, const Cell& y) { return SameLatticeShells(x, y); }

unsigned IndexingThreads(unsigned requested) {
  return ThreadsFor(requested);
}

std::string CheckLines(const std::vector<double>& twoTheta) {
  if (twoTheta.size() < static_cast<size_t>(kMinimumLines))
    return "Automatic indexing needs at least " + std::to_string(kMinimumLines) + " lines; there are " +
           std::to_string(twoTheta.size()) + ".";
  for (size_t i = 0; i < twoTheta.size(); ++i) {
    if (!(twoTheta[i] > 0 && twoTheta[i] < 180)) return "A line outside 0 to 180 degrees 2 theta.";
    if (i > 0 && !(twoTheta[i] > twoTheta[i - 1])) return "The lines must be distinct and in ascending order.";
  }
  return "";
}

namespace {

Candidate ToCandidate(const Lines& lines, const Fit& fit) {
  Candidate c;
  c.system = fit.system;
  c.centring = fit.centring;
  c.lattice = BravaisSymbol(fit.system, fit.centring);
  CellFromMetric(fit.g, c.cell);
  c.volume = CellVolume(c.cell);
  c.reduced = NiggliReduced(PrimitiveCell(c.cell, fit.centring));
  c.m20 = fit.m20;
  c.fn = fit.fn;
  c.mLines = fit.mLines;
  c.fnLines = fit.fnLines;
  c.fnPossible = fit.fnPossible;
  c.unindexed = fit.unindexed20;
  c.zero = fit.zero;
  for (int i = 0; i < lines.size(); ++i) {
    IndexedLine line;
    line.twoTheta = lines.TwoTheta(i);
    if (fit.assigned[i] >= 0) {
      const Reflection& r = fit.refl[fit.assigned[i]];
      line.indexed = true;
      line.h = r.h;
      line.k = r.k;
      line.l = r.l;
      line.calc2Theta = TwoThetaOfQ(r.q, lines.lambda()) - fit.zero;
    }
    c.lines.push_back(line);
  }
  return c;
}

IndexingResult Search::Run() {
  IndexingResult result;
  if (tt_.size() > static_cast<size_t>(kMaximumLines)) tt_.resize(kMaximumLines);
  result.linesUsed = static_cast<int>(tt_.size());
  std::vector<CrystalSystem> systems = {CrystalSystem::Cubic, CrystalSystem::Tetragonal, CrystalSystem::Hexagonal,
                                        CrystalSystem::Orthorhombic, CrystalSystem::Monoclinic};
  if (o_.triclinic) systems.push_back(CrystalSystem::Triclinic);
  // Rough shares of the work of each system.
  std::vector<double> weight = {0.01, 0.02, 0.02, 0.1, 1.0, 4.0};
  double totalWeight = 0;
  for (size_t i = 0; i < systems.size(); ++i) totalWeight += weight[i];
  double at = 0;
  for (size_t i = 0; i < systems.size(); ++i) {
    const double to = at + weight[i] / totalWeight;
    result.systemsSearched.push_back(SystemName(systems[i]));
    if (!SearchSystem(systems[i], at, to)) break;
    at = to;
    // The lower systems are searched only when the higher ones (all of them
    // down to orthorhombic, which cost little) left no convincing cell.
    bool enough = false;
    for (const Fit& f : fits_) enough = enough || Convincing(f);
    // With triclinic asked for, every system is searched.
    if (enough && systems[i] >= CrystalSystem::Orthorhombic && !o_.triclinic) break;
  }
  // Candidates best first by their figures, then: of two cells whose
  // calculated lines coincide, or when those of one are a part of those of a
  // cell of higher symmetry that indexes as many lines (a derivative
  // lattice, whose fewer lines give it the higher M20), the higher symmetry
  // (then the centred lattice) comes first, and a cell whose lines and
  // lattice repeat one before it is dropped.
  std::sort(fits_.begin(), fits_.end(), [](const Fit& x, const Fit& y) { return x.Key() > y.Key(); });
  std::vector<Fit> ranked;
  std::vector<std::vector<double>> positions;
  const double qLast = lines_.Q(lines_.size() - 1, 0);
  for (const Fit& f : fits_) {
    if (f.Key() <= 0) continue;
    std::vector<double> pos;
    for (const Reflection& r : f.refl) {
      const double q = r.q;
      if (q > qLast * (1 + 1e-3)) break;
      if (pos.empty() || q - pos.back() > 1e-7 * q) pos.push_back(q);
    }
    ranked.push_back(f);
    positions.push_back(std::move(pos));
    if (ranked.size() >= 200) break;
  }
  auto qTol = [&](double q) {
    const double tt = TwoThetaOfQ(q, lines_.lambda());
    return QSlope(tt, lines_.lambda()) * 0.02;
  };
  // Whether every position of x has one of y beside it.
  auto within = [&](const std::vector<double>& x, const std::vector<double>& y) {
    size_t j = 0;
    for (double q : x) {
      while (j < y.size() && y[j] < q - qTol(q)) ++j;
      if (j == y.size() || y[j] > q + qTol(q)) return false;
    }
    return true;
  };
  // Take the best remaining cell; the one emitted is, among it and the cells
  // of at least 0.4 of its merit that contain its lines and index as many,
  // the one of the highest symmetry (then a centred one, then the best).
  std::vector<size_t> order;
  std::vector<bool> used(ranked.size(), false), represented(ranked.size(), false);
  for (size_t round = 0; round < ranked.size(); ++round) {
    size_t x = ranked.size();
    for (size_t i = 0; i < ranked.size() && x == ranked.size(); ++i)
      if (!used[i]) x = i;
    if (x == ranked.size()) break;
    size_t pick = x;
    if (!represented[x]) {
      for (size_t j = 0; j < ranked.size(); ++j) {
        if (used[j] || j == x) continue;
        const Fit& y = ranked[j];
        const Fit& p = ranked[pick];
        if (y.unindexed20 > ranked[x].unindexed20 || y.Key() < 0.4 * ranked[x].Key()) continue;
        const bool higher = y.system < p.system;
        const bool centred = y.system == p.system && y.centring != Centring::P && p.centring == Centring::P;
        if (!higher && !centred) continue;
        if (!within(positions[x], positions[j])) continue;
        if (centred && !within(positions[j], positions[x])) continue;
        pick = j;
      }
      represented[x] = true;
    }
    used[pick] = true;
    order.push_back(pick);
  }
  std::vector<Candidate> out;
  std::vector<size_t> kept;
  for (size_t idx : order) {
    const Fit& f = ranked[idx];
    Candidate c = ToCandidate(lines_, f);
    bool dup = false;
    for (size_t j = 0; j < out.size() && !dup; ++j) {
      if (SameCell(c.reduced, out[j].reduced, 5e-3, 0.5) || SameLatticeShells(c.reduced, out[j].reduced)) {
        // One lattice: told in the higher symmetry.
        dup = true;
        if (c.system < out[j].system && c.unindexed <= out[j].unindexed + 1) out[j] = c;
      } else {
        dup = out[j].lattice == c.lattice && within(positions[idx], positions[kept[j]]) &&
              within(positions[kept[j]], positions[idx]);
      }
    }
    if (dup) continue;
    out.push_back(c);
    kept.push_back(idx);
    if (static_cast<int>(out.size()) >= 3 * o_.maxCandidates) break;
  }
  // Accepted: a cell that indexes most of the first lines with some merit.
  for (const Candidate& c : out) {
    if (c.m20 < 5 || c.unindexed > std::max(2, c.mLines / 5)) continue;
    result.candidates.push_back(c);
    if (static_cast<int>(result.candidates.size()) >= o_.maxCandidates) break;
  }
  // Two cells of one system next to each other go by their own figures.
  auto merit = [](const Candidate& c) {
    const double f = c.mLines > 0 ? static_cast<double>(c.mLines - c.unindexed) / c.mLines : 0;
    return c.m20 * std::pow(f, 6);
  };
  for (size_t i = 1; i < result.candidates.size(); ++i)
    for (size_t j = i; j > 0 && result.candidates[j].system == result.candidates[j - 1].system &&
                       merit(result.candidates[j]) > 1.02 * merit(result.candidates[j - 1]);
         --j)
      std::swap(result.candidates[j], result.candidates[j - 1]);
  result.bestM20 = bestM20_;
  result.bestFn = bestFn_;
  if (cancelled_) result.status = IndexingStatus::Cancelled;
  else result.status = result.candidates.empty() ? IndexingStatus::NoCell : IndexingStatus::Found;
  return result;
}

}  // namespace

IndexingResult AutoIndex(const std::vector<double>& twoTheta, const IndexingOptions& options) {
  if (!CheckLines(twoTheta).empty()) return {};
  Search search(twoTheta, options);
  return search.Run();
}

Candidate EvaluateCell(const std::vector<double>& twoTheta, CrystalSystem system, Centring centring,
                       const Cell& cell, double zero, const IndexingOptions& options, bool refine) {
  Lines lines(twoTheta, options.wavelength);
  Fit fit;
  fit.system = system;
  fit.centring = centring;
  fit.zero = zero;
  Metric g;
  if (!MetricFromCell(cell, g) || twoTheta.empty()) return {};
  fit.g = g;
  if (refine) {
    RefineFit(lines, fit, options.tolerance, options.tolerance, options.zeroRange, true);
  } else {
    const double qmax = lines.Q(lines.size() - 1, zero) * 1.02 + 1e-6;
    fit.refl = Enumerate(fit.g, qmax, centring);
    Assign(lines, fit, options.tolerance);
    Figures(lines, fit, options.tolerance);
  }
  if (!fit.ok) {
    Candidate c;
    c.system = system;
    c.centring = centring;
    c.lattice = BravaisSymbol(system, centring);
    c.cell = cell;
    return c;
  }
  return ToCandidate(lines, fit);
}

}  // namespace xandor::indexing

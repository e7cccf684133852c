#include "cell/search.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

#include "cell/calibration.h"
#include "cell/command.h"
#include "workspace/text.h"

namespace xandor::cell {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The searched cell parameters of a type, outermost first.
std::vector<int> CellLoopParams(int cellType) {
  switch (cellType) {
    case 0: return {1};
    case 1: return {1, 3};
    case 2: return {1, 2, 3};
    case 3: return {1, 4};
    case 4: return {1, 3};
    case 5: return {1, 2, 3, 5};
    default: return {1, 2, 3, 4, 5, 6};
  }
}

// Whether the loop goes on to the value after x (see SearchLoop).
bool Continues(double x, double next, double step, double end) {
  if (next == x) return false;
  return step > 0 ? next <= end : next >= end;
}
bool Admits(double start, double step, double end) { return step >= 0 ? start <= end : start >= end; }

// ---- The trial quadratic forms ----------------------------------------------
//
// Each type's form is written so that its terms come in loop order (a term
// enters as soon as the values it depends on are known) and every sum and
// product associates from the left. The reference evaluates the expression
// as written at every term; the fast search builds the same operations loop
// level by loop level, so both give the same bits.

struct Coefficients {
  // Per reflection: h², k², l², h²+k²+l², h²+k², h²+k²+hk, 2(kl+hl+hk), 2hl,
  // 2kl, 2hk; all whole numbers, exact in double.
  std::vector<double> hh, kk, ll, m1, m12, mh, mr2, m2hl, m2kl, m2hk;
  explicit Coefficients(const RefineData& d) {
    for (int k = 0; k < d.Count(); ++k) {
      const double H = d.h[k], K = d.k[k], L = d.l[k];
      hh.push_back(H * H);
      kk.push_back(K * K);
      ll.push_back(L * L);
      m1.push_back(H * H + K * K + L * L);
      m12.push_back(H * H + K * K);
      mh.push_back(H * H + K * K + H * K);
      mr2.push_back(2 * (K * L + H * L + H * K));
      m2hl.push_back(2 * H * L);
      m2kl.push_back(2 * K * L);
      m2hk.push_back(2 * H * K);
    }
  }
};

// The form of reflection k at the trial values t (indices of CellParams).
double TrialQ(int cellType, const Coefficients& c, size_t k, const CellParams& t) {
  const double a = t[1], b = t[2], cs = t[3];
  switch (cellType) {
    case 0: return c.m1[k] * (a * a);
    case 1: return c.m12[k] * (a * a) + c.ll[k] * (cs * cs);
    case 2: return c.hh[k] * (a * a) + c.kk[k] * (b * b) + c.ll[k] * (cs * cs);
    case 3: return (c.m1[k] + c.mr2[k] * std::cos(t[4] / deg)) * (a * a);
    case 4: return c.mh[k] * (a * a) + c.ll[k] * (cs * cs);
    case 5:
      return c.hh[k] * (a * a) + c.kk[k] * (b * b) + c.ll[k] * (cs * cs) + c.m2hl[k] * a * cs * std::cos(t[5] / deg);
    default:
      // The full metric: the beta* term before the alpha* one.
      return c.hh[k] * (a * a) + c.kk[k] * (b * b) + c.ll[k] * (cs * cs) + c.m2hl[k] * a * cs * std::cos(t[5] / deg) +
             c.m2kl[k] * b * cs * std::cos(t[4] / deg) + c.m2hk[k] * a * b * std::cos(t[6] / deg);
  }
}

// The observed term's numerator 4 sin²((theta + z/2)/deg), and the whole
// term; a wavelength whose square is 0 or overflows gives NaN, which fails
// the point.
double ObservedNumerator(double theta, double z) {
  const double sn = std::sin((theta + z / 2) / deg);
  return 4 * sn * sn;
}
double Observed(double numerator, double lambdaSquared) {
  if (lambdaSquared == 0 || !std::isfinite(lambdaSquared)) return std::numeric_limits<double>::quiet_NaN();
  return numerator / lambdaSquared;
}

// ---- The fast search -----------------------------------------------------------

// Position of a grid point in loop order: the unit, then the point in it.
struct Position {
  std::uint64_t unit = std::numeric_limits<std::uint64_t>::max();
  std::uint32_t offset = std::numeric_limits<std::uint32_t>::max();
  bool operator<(const Position& o) const { return unit != o.unit ? unit < o.unit : offset < o.offset; }
};

struct Candidate {
  double sum = kInf;
  Position at;
  bool found = false;
  // Smallest sum, the earlier point on ties.
  void Offer(double s, Position p) {
    if (!found || s < sum || (s == sum && p < at)) {
      sum = s;
      at = p;
      found = true;
    }
  }
};

// A level of the cell loops: the partial form and the products carried to
// inner levels, per reflection.
struct LevelState {
  std::vector<double> P, E1, E2;
  double scalar = 0;
};

struct WorkerState {
  std::vector<LevelState> levels;
  std::vector<int> cached;  // loop value index each level was computed for
  int validDepth = 0;       // levels 0..validDepth-1 are valid
  std::vector<double> qt, observed, sums;
  Candidate best;
  Position failure;
  double points = 0;
};

class FastSearch {
 public:
  FastSearch(int cellType, const CellParams& p, const std::vector<SearchLoop>& loops, const RefineData& d,
             const SearchOptions& options)
      : type_(cellType), p_(p), loops_(loops), d_(d), c_(d), options_(options), n_(d.Count()) {}

  SearchOutcome Run();

 private:
  void Prepare();
  void ComputeLevel(WorkerState& ws, int level, int index, double* out, size_t stride) const;
  void ProcessUnit(WorkerState& ws, std::uint64_t unit, std::uint32_t offsetLimit);
  // Runs every unit below the limit (the limit unit itself up to the limit
  // offset) on the given number of threads.
  void Pass(unsigned threads, Position limit, std::vector<WorkerState>& states);
  CellParams PointAt(Position at) const;

  int type_;
  CellParams p_;
  const std::vector<SearchLoop>& loops_;
  const RefineData& d_;
  Coefficients c_;
  const SearchOptions& options_;
  int n_;

  // Loop values; cell loops first, then wavelength and zero error.
  int cellLevels_ = 0;
  std::vector<std::vector<double>> values_;
  std::vector<std::vector<double>> derived_;  // per cell level: the value squared, or its cosine
  std::vector<double> lambdaSquared_;
  int nLambda_ = 0, nZero_ = 0;
  std::uint64_t columns_ = 0;  // wavelength-zero pairs, j = lambda index * nZero + zero index

  // Units: the outer cell points, by chunks of the innermost cell loop and
  // chunks of the pairs.
  int innerCount_ = 0, ivPerUnit_ = 1, ivChunks_ = 1;
  std::uint64_t jPerUnit_ = 1, jChunks_ = 1;
  std::uint64_t units_ = 0;

  // Observed terms: the whole table [k][j], or the numerators [k][zero].
  bool fullTable_ = false, numeratorTable_ = false;
  std::vector<double> table_;

  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> failUnit_{std::numeric_limits<std::uint64_t>::max()};
  std::atomic<bool> abort_{false};
  std::uint64_t batch_ = 1;
};

std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kMax = std::uint64_t{1} << 62;
  if (a == 0 || b == 0) return 0;
  if (a > kMax / b) return kMax;
  return a * b;
}

void FastSearch::Prepare() {
  cellLevels_ = static_cast<int>(loops_.size()) - 2;
  for (const SearchLoop& loop : loops_) values_.push_back(loop.Values());
  for (int level = 0; level < cellLevels_; ++level) {
    const int param = loops_[static_cast<size_t>(level)].param;
    std::vector<double> dv;
    for (double v : values_[static_cast<size_t>(level)]) dv.push_back(param >= 4 ? std::cos(v / deg) : v * v);
    derived_.push_back(std::move(dv));
  }
  const std::vector<double>& lambdas = values_[static_cast<size_t>(cellLevels_)];
  const std::vector<double>& zeros = values_[static_cast<size_t>(cellLevels_ + 1)];
  for (double l : lambdas) lambdaSquared_.push_back(l * l);
  nLambda_ = static_cast<int>(lambdas.size());
  nZero_ = static_cast<int>(zeros.size());
  columns_ = static_cast<std::uint64_t>(nLambda_) * static_cast<std::uint64_t>(nZero_);

  const size_t n = static_cast<size_t>(std::max(n_, 1));
  const size_t limit = options_.observedTableLimit;
  if (columns_ * n <= limit) {
    fullTable_ = true;
    table_.resize(columns_ * n);
    for (size_t k = 0; k < static_cast<size_t>(n_); ++k)
      for (int iz = 0; iz < nZero_; ++iz) {
        const double num = ObservedNumerator(d_.theta[k], zeros[static_cast<size_t>(iz)]);
        for (int il = 0; il < nLambda_; ++il)
          table_[k * columns_ + static_cast<size_t>(il) * static_cast<size_t>(nZero_) + static_cast<size_t>(iz)] =
              Observed(num, lambdaSquared_[static_cast<size_t>(il)]);
      }
  } else if (static_cast<size_t>(nZero_) * n <= limit) {
    numeratorTable_ = true;
    table_.resize(static_cast<size_t>(nZero_) * n);
    for (size_t k = 0; k < static_cast<size_t>(n_); ++k)
      for (int iz = 0; iz < nZero_; ++iz)
        table_[k * static_cast<size_t>(nZero_) + static_cast<size_t>(iz)] =
            ObservedNumerator(d_.theta[k], zeros[static_cast<size_t>(iz)]);
  }

  // A unit holds at most 4096 points and about a million terms.
  const std::uint64_t cap =
      std::clamp<std::uint64_t>((std::uint64_t{1} << 20) / n, 1, std::max(1u, options_.maxUnitPoints));
  innerCount_ = static_cast<int>(values_[static_cast<size_t>(cellLevels_ - 1)].size());
  if (columns_ <= cap) {
    jPerUnit_ = columns_;
    jChunks_ = 1;
    ivPerUnit_ = static_cast<int>(std::clamp<std::uint64_t>(cap / columns_, 1, static_cast<std::uint64_t>(innerCount_)));
  } else {
    ivPerUnit_ = 1;
    jPerUnit_ = cap;
    jChunks_ = (columns_ + cap - 1) / cap;
  }
  ivChunks_ = (innerCount_ + ivPerUnit_ - 1) / ivPerUnit_;
  std::uint64_t units = SaturatingMul(static_cast<std::uint64_t>(ivChunks_), jChunks_);
  for (int level = 0; level < cellLevels_ - 1; ++level)
    units = SaturatingMul(units, values_[static_cast<size_t>(level)].size());
  units_ = units;
}

void FastSearch::ComputeLevel(WorkerState& ws, int level, int index, double* out, size_t stride) const {
  const size_t n = static_cast<size_t>(n_);
  const double v = values_[static_cast<size_t>(level)][static_cast<size_t>(index)];
  const double dv = derived_[static_cast<size_t>(level)][static_cast<size_t>(index)];
  LevelState& cur = ws.levels[static_cast<size_t>(level)];
  const LevelState* up = level > 0 ? &ws.levels[static_cast<size_t>(level - 1)] : nullptr;
  auto L = [&](int l) -> const LevelState& { return ws.levels[static_cast<size_t>(l)]; };
  switch (type_) {
    case 0:  // a
      for (size_t k = 0; k < n; ++k) out[k * stride] = c_.m1[k] * dv;
      break;
    case 1:  // a, c
    case 4:
      if (level == 0) {
        const std::vector<double>& m = type_ == 1 ? c_.m12 : c_.mh;
        for (size_t k = 0; k < n; ++k) out[k * stride] = m[k] * dv;
      } else {
        for (size_t k = 0; k < n; ++k) out[k * stride] = up->P[k] + c_.ll[k] * dv;
      }
      break;
    case 2:  // a, b, c
      if (level == 0)
        for (size_t k = 0; k < n; ++k) out[k * stride] = c_.hh[k] * dv;
      else if (level == 1)
        for (size_t k = 0; k < n; ++k) out[k * stride] = up->P[k] + c_.kk[k] * dv;
      else
        for (size_t k = 0; k < n; ++k) out[k * stride] = up->P[k] + c_.ll[k] * dv;
      break;
    case 3:  // a, alpha
      if (level == 0)
        cur.scalar = dv;
      else
        for (size_t k = 0; k < n; ++k) out[k * stride] = (c_.m1[k] + c_.mr2[k] * dv) * up->scalar;
      break;
    case 5:  // a, b, c, beta
      switch (level) {
        case 0:
          for (size_t k = 0; k < n; ++k) {
            out[k * stride] = c_.hh[k] * dv;
            cur.E1[k] = c_.m2hl[k] * v;
          }
          break;
        case 1:
          for (size_t k = 0; k < n; ++k) out[k * stride] = up->P[k] + c_.kk[k] * dv;
          break;
        case 2:
          for (size_t k = 0; k < n; ++k) {
            out[k * stride] = up->P[k] + c_.ll[k] * dv;
            cur.E1[k] = L(0).E1[k] * v;
          }
          break;
        default:
          for (size_t k = 0; k < n; ++k) out[k * stride] = up->P[k] + L(2).E1[k] * dv;
          break;
      }
      break;
    default:  // a, b, c, alpha, beta, gamma
      switch (level) {
        case 0:
          for (size_t k = 0; k < n; ++k) {
            out[k * stride] = c_.hh[k] * dv;
            cur.E1[k] = c_.m2hl[k] * v;  // 2hl a
            cur.E2[k] = c_.m2hk[k] * v;  // 2hk a
          }
          break;
        case 1:
          for (size_t k = 0; k < n; ++k) {
            out[k * stride] = up->P[k] + c_.kk[k] * dv;
            cur.E1[k] = c_.m2kl[k] * v;  // 2kl b
            cur.E2[k] = L(0).E2[k] * v;  // 2hk a b
          }
          break;
        case 2:
          for (size_t k = 0; k < n; ++k) {
            out[k * stride] = up->P[k] + c_.ll[k] * dv;
            cur.E1[k] = L(1).E1[k] * v;  // 2kl b c
            cur.E2[k] = L(0).E1[k] * v;  // 2hl a c
          }
          break;
        case 3:
          // The alpha* term waits for the beta* one.
          for (size_t k = 0; k < n; ++k) {
            out[k * stride] = up->P[k];
            cur.E1[k] = L(2).E1[k] * dv;  // 2kl b c cos alpha
          }
          break;
        case 4:
          for (size_t k = 0; k < n; ++k) out[k * stride] = (up->P[k] + L(2).E2[k] * dv) + L(3).E1[k];
          break;
        default:
          for (size_t k = 0; k < n; ++k) out[k * stride] = up->P[k] + L(1).E2[k] * dv;
          break;
      }
      break;
  }
}

// Sums of the points of a unit over the reflections, each from 0 in
// reflection order: S[iv * J + j] (the pairs innermost) or S[j * m + iv]
// (the inner cell values innermost). Blocks of eight sums stay in
// registers while the reflections go by.
template <int B>
void PairBlock(int n, const double* __restrict w, const double* __restrict qt, int m, int iv,
               const double* __restrict obs, size_t obsStride, int j, double* __restrict out) {
  double acc[B] = {};
  for (int k = 0; k < n; ++k) {
    const double wk = w[k];
    const double q = qt[static_cast<size_t>(k) * static_cast<size_t>(m) + static_cast<size_t>(iv)];
    const double* __restrict ok = obs + static_cast<size_t>(k) * obsStride + static_cast<size_t>(j);
    for (int b = 0; b < B; ++b) {
      const double t = wk * (q - ok[b]);
      acc[b] = acc[b] + t * t;
    }
  }
  for (int b = 0; b < B; ++b) out[b] = acc[b];
}

template <int B>
void ValueBlock(int n, const double* __restrict w, const double* __restrict qt, int m, int iv,
                const double* __restrict obs, size_t obsStride, int j, double* __restrict out) {
  double acc[B] = {};
  for (int k = 0; k < n; ++k) {
    const double wk = w[k];
    const double o = obs[static_cast<size_t>(k) * obsStride + static_cast<size_t>(j)];
    const double* __restrict qk = qt + static_cast<size_t>(k) * static_cast<size_t>(m) + static_cast<size_t>(iv);
    for (int b = 0; b < B; ++b) {
      const double t = wk * (qk[b] - o);
      acc[b] = acc[b] + t * t;
    }
  }
  for (int b = 0; b < B; ++b) out[b] = acc[b];
}

void SumsByPair(int n, const double* w, const double* qt, int m, const double* obs, size_t obsStride, int J,
                double* S) {
  for (int iv = 0; iv < m; ++iv) {
    double* si = S + static_cast<size_t>(iv) * static_cast<size_t>(J);
    int j = 0;
    for (; j + 8 <= J; j += 8) PairBlock<8>(n, w, qt, m, iv, obs, obsStride, j, si + j);
    for (; j < J; ++j) PairBlock<1>(n, w, qt, m, iv, obs, obsStride, j, si + j);
  }
}

void SumsByValue(int n, const double* w, const double* qt, int m, const double* obs, size_t obsStride, int J,
                 double* S) {
  for (int j = 0; j < J; ++j) {
    double* sj = S + static_cast<size_t>(j) * static_cast<size_t>(m);
    int iv = 0;
    for (; iv + 8 <= m; iv += 8) ValueBlock<8>(n, w, qt, m, iv, obs, obsStride, j, sj + iv);
    for (; iv < m; ++iv) ValueBlock<1>(n, w, qt, m, iv, obs, obsStride, j, sj + iv);
  }
}

void FastSearch::ProcessUnit(WorkerState& ws, std::uint64_t unit, std::uint32_t offsetLimit) {
  // Decode the unit: pair chunk, inner chunk, then the outer cell levels.
  std::uint64_t u = unit;
  const std::uint64_t jChunk = u % jChunks_;
  u /= jChunks_;
  const int ivChunk = static_cast<int>(u % static_cast<std::uint64_t>(ivChunks_));
  u /= static_cast<std::uint64_t>(ivChunks_);
  const int outer = cellLevels_ - 1;
  int index[6] = {0, 0, 0, 0, 0, 0};
  for (int level = outer - 1; level >= 0; --level) {
    const std::uint64_t count = values_[static_cast<size_t>(level)].size();
    index[level] = static_cast<int>(u % count);
    u /= count;
  }
  // Outer levels, reusing what the previous unit computed.
  int from = 0;
  while (from < ws.validDepth && from < outer && ws.cached[static_cast<size_t>(from)] == index[from]) ++from;
  for (int level = from; level < outer; ++level) {
    ComputeLevel(ws, level, index[level], ws.levels[static_cast<size_t>(level)].P.data(), 1);
    ws.cached[static_cast<size_t>(level)] = index[level];
  }
  ws.validDepth = outer;

  // Innermost cell level: the trial forms [k][iv].
  const int iv0 = ivChunk * ivPerUnit_;
  const int m = std::min(ivPerUnit_, innerCount_ - iv0);
  for (int iv = 0; iv < m; ++iv) ComputeLevel(ws, outer, iv0 + iv, ws.qt.data() + iv, static_cast<size_t>(m));

  // Observed terms of the pairs of this unit.
  const std::uint64_t j0 = jChunk * jPerUnit_;
  const int J = static_cast<int>(std::min(jPerUnit_, columns_ - j0));
  const double* obs;
  size_t obsStride;
  if (fullTable_) {
    obs = table_.data() + j0;
    obsStride = columns_;
  } else {
    const std::vector<double>& zeros = values_[static_cast<size_t>(cellLevels_ + 1)];
    for (int k = 0; k < n_; ++k)
      for (int j = 0; j < J; ++j) {
        const std::uint64_t col = j0 + static_cast<std::uint64_t>(j);
        const size_t il = static_cast<size_t>(col / static_cast<std::uint64_t>(nZero_));
        const size_t iz = static_cast<size_t>(col % static_cast<std::uint64_t>(nZero_));
        const double num = numeratorTable_ ? table_[static_cast<size_t>(k) * static_cast<size_t>(nZero_) + iz]
                                           : ObservedNumerator(d_.theta[static_cast<size_t>(k)], zeros[iz]);
        ws.observed[static_cast<size_t>(k) * static_cast<size_t>(J) + static_cast<size_t>(j)] =
            Observed(num, lambdaSquared_[il]);
      }
    obs = ws.observed.data();
    obsStride = static_cast<size_t>(J);
  }

  const bool byPair = J >= 8 || J >= m;
  if (byPair)
    SumsByPair(n_, d_.w.data(), ws.qt.data(), m, obs, obsStride, J, ws.sums.data());
  else
    SumsByValue(n_, d_.w.data(), ws.qt.data(), m, obs, obsStride, J, ws.sums.data());

  // The points in loop order: inner cell value, then wavelength, then zero.
  std::uint32_t offset = 0;
  for (int iv = 0; iv < m; ++iv)
    for (int j = 0; j < J; ++j, ++offset) {
      if (offset >= offsetLimit) return;
      const double sum = byPair ? ws.sums[static_cast<size_t>(iv) * static_cast<size_t>(J) + static_cast<size_t>(j)]
                                : ws.sums[static_cast<size_t>(j) * static_cast<size_t>(m) + static_cast<size_t>(iv)];
      if (!std::isfinite(sum)) {
        Position at{unit, offset};
        if (at < ws.failure) ws.failure = at;
        std::uint64_t seen = failUnit_.load();
        while (unit < seen && !failUnit_.compare_exchange_weak(seen, unit)) {
        }
        return;
      }
      ws.points += 1;
      if (sum < ws.best.sum || !ws.best.found) ws.best.Offer(sum, Position{unit, offset});
    }
}

void FastSearch::Pass(unsigned threads, Position limit, std::vector<WorkerState>& states) {
  next_ = 0;
  failUnit_ = std::numeric_limits<std::uint64_t>::max();
  const bool limited = limit.unit < units_;
  const std::uint64_t endUnit = limited ? limit.unit + 1 : units_;

  std::mutex mutex;
  std::condition_variable done;
  int running = 0;

  auto work = [&](WorkerState& ws, bool caller) {
    ws.validDepth = 0;
    ws.best = {};
    ws.failure = {};
    ws.points = 0;
    auto lastPump = std::chrono::steady_clock::now();
    for (;;) {
      const std::uint64_t first = next_.fetch_add(batch_);
      if (first >= endUnit || abort_.load()) break;
      bool stop = false;
      for (std::uint64_t unit = first; unit < first + batch_ && unit < endUnit; ++unit) {
        // Units after a failure cannot matter.
        if (unit > failUnit_.load()) {
          stop = true;
          break;
        }
        const std::uint32_t offsetLimit =
            (limited && unit == limit.unit) ? limit.offset : std::numeric_limits<std::uint32_t>::max();
        if (offsetLimit > 0) ProcessUnit(ws, unit, offsetLimit);
        if (caller && options_.pump) {
          const auto now = std::chrono::steady_clock::now();
          if (now - lastPump >= std::chrono::milliseconds(20)) {
            options_.pump();
            lastPump = now;
          }
        }
      }
      if (stop) break;
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(threads);
  // Should the pump throw, the workers stop and are joined before the
  // exception leaves.
  struct Joiner {
    std::vector<std::thread>& pool;
    std::atomic<bool>& abort;
    ~Joiner() {
      abort = true;
      for (std::thread& th : pool)
        if (th.joinable()) th.join();
    }
  } joiner{pool, abort_};
  abort_ = false;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      {
        std::lock_guard<std::mutex> lock(mutex);
        ++running;
      }
      pool.emplace_back([&, t] {
        work(states[t], false);
        std::lock_guard<std::mutex> lock(mutex);
        --running;
        done.notify_all();
      });
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> lock(mutex);
      --running;
      break;
    }
  }
  work(states[0], true);
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (running > 0) {
      if (!options_.pump) {
        done.wait(lock);
        continue;
      }
      done.wait_for(lock, std::chrono::milliseconds(20));
      if (running > 0) {
        lock.unlock();
        options_.pump();
        lock.lock();
      }
    }
  }
}

CellParams FastSearch::PointAt(Position at) const {
  std::uint64_t u = at.unit;
  const std::uint64_t jChunk = u % jChunks_;
  u /= jChunks_;
  const int ivChunk = static_cast<int>(u % static_cast<std::uint64_t>(ivChunks_));
  u /= static_cast<std::uint64_t>(ivChunks_);
  const int outer = cellLevels_ - 1;
  std::vector<size_t> index(loops_.size(), 0);
  for (int level = outer - 1; level >= 0; --level) {
    const std::uint64_t count = values_[static_cast<size_t>(level)].size();
    index[static_cast<size_t>(level)] = static_cast<size_t>(u % count);
    u /= count;
  }
  const std::uint64_t j0 = jChunk * jPerUnit_;
  const std::uint64_t J = std::min(jPerUnit_, columns_ - j0);
  const std::uint64_t j = j0 + at.offset % J;
  index[static_cast<size_t>(outer)] = static_cast<size_t>(ivChunk * ivPerUnit_) + static_cast<size_t>(at.offset / J);
  index[static_cast<size_t>(cellLevels_)] = static_cast<size_t>(j / static_cast<std::uint64_t>(nZero_));
  index[static_cast<size_t>(cellLevels_ + 1)] = static_cast<size_t>(j % static_cast<std::uint64_t>(nZero_));
  CellParams t = p_;
  for (size_t i = 0; i < loops_.size(); ++i)
    t[static_cast<size_t>(loops_[i].param)] = values_[i][index[i]];
  return t;
}

SearchOutcome FastSearch::Run() {
  SearchOutcome out;
  out.best = kInf;
  Prepare();
  for (const std::vector<double>& v : values_)
    if (v.empty()) return out;

  double terms = static_cast<double>(std::max(n_, 1));
  for (const std::vector<double>& v : values_) terms *= static_cast<double>(v.size());
  unsigned threads = SearchThreads(options_.threads);
  if (terms < options_.minParallelTerms) threads = 1;
  const std::uint64_t perThread = units_ / (std::uint64_t{threads} * 64);
  batch_ = std::clamp<std::uint64_t>(perThread, 1, 64);

  const size_t n = static_cast<size_t>(n_);
  const size_t unitPoints = static_cast<size_t>(ivPerUnit_) * static_cast<size_t>(jPerUnit_);
  std::vector<WorkerState> states(threads);
  for (WorkerState& ws : states) {
    ws.levels.resize(static_cast<size_t>(cellLevels_));
    for (LevelState& l : ws.levels) {
      l.P.resize(n);
      l.E1.resize(n);
      l.E2.resize(n);
    }
    ws.cached.assign(static_cast<size_t>(cellLevels_), -1);
    ws.qt.resize(std::max<size_t>(1, n * static_cast<size_t>(ivPerUnit_)));
    if (!fullTable_) ws.observed.resize(std::max<size_t>(1, n * static_cast<size_t>(jPerUnit_)));
    ws.sums.resize(unitPoints);
  }

  Pass(threads, Position{}, states);
  Position failure;
  for (const WorkerState& ws : states)
    if (ws.failure < failure) failure = ws.failure;
  if (failure.unit != std::numeric_limits<std::uint64_t>::max()) {
    // Only the points before the first failure count: search them again.
    out.failed = true;
    Pass(threads, failure, states);
  }
  Candidate best;
  for (const WorkerState& ws : states) {
    out.points += ws.points;
    if (ws.best.found) best.Offer(ws.best.sum, ws.best.at);
  }
  if (best.found) {
    out.found = true;
    out.best = best.sum;
    out.point = PointAt(best.at);
  }
  return out;
}

// Copies the best point into p as the cell type ties its parameters.
void CopyBestPoint(int cellType, const CellParams& t, CellParams& p) {
  switch (cellType) {
    case 0:
      p[1] = p[2] = p[3] = t[1];
      break;
    case 1:
    case 4:
      p[1] = p[2] = t[1];
      p[3] = t[3];
      break;
    case 2:
      p[1] = t[1];
      p[2] = t[2];
      p[3] = t[3];
      break;
    case 3:
      p[1] = p[2] = p[3] = t[1];
      p[4] = p[5] = p[6] = t[4];
      break;
    case 5:
      p[1] = t[1];
      p[2] = t[2];
      p[3] = t[3];
      p[5] = t[5];
      break;
    default:
      for (size_t i = 1; i <= 6; ++i) p[i] = t[i];
      break;
  }
  p[7] = t[7];
  p[8] = t[8];
}

}  // namespace

std::vector<double> SearchLoop::Values() const {
  std::vector<double> v;
  if (!Admits(start, step, end)) return v;
  double x = start;
  for (;;) {
    v.push_back(x);
    const double next = x + step;
    if (!Continues(x, next, step, end)) break;
    x = next;
  }
  return v;
}

std::vector<SearchLoop> SearchLoops(int cellType, const CellParams& p, const RefineFlags& f, int q, double r) {
  std::vector<SearchLoop> loops;
  auto relative = [&](int i, bool absolute) {
    const double P = p[static_cast<size_t>(i)];
    const double F = f[static_cast<size_t>(i)];
    SearchLoop loop;
    loop.param = i;
    loop.end = P + F * r * P;
    loop.step = r * P / q;
    loop.start = absolute ? std::fabs(P - F * r * P) : P - F * r * P;
    return loop;
  };
  for (int i : CellLoopParams(cellType)) loops.push_back(relative(i, true));
  loops.push_back(relative(7, cellType == 0 || cellType == 1));
  SearchLoop zero;
  zero.param = 8;
  zero.start = p[8] - f[8] * r;
  zero.end = p[8] + f[8] * r;
  // The zero's step narrows with the search as the others do (never wider
  // than 0.1 / q), so that the finer cycles still try values on both sides.
  zero.step = std::min(0.1, r) / q;
  loops.push_back(zero);
  return loops;
}

unsigned SearchThreads(unsigned requested) {
  if (requested != 0) return requested;
  if (const char* env = std::getenv("XANDOR_THREADS")) {
    char* end = nullptr;
    const long n = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && n >= 1 && n <= 1024) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

SearchOutcome SearchGrid(int cellType, const CellParams& p, const std::vector<SearchLoop>& loops,
                         const RefineData& d, const SearchOptions& options) {
  FastSearch search(cellType, p, loops, d, options);
  return search.Run();
}

SearchOutcome SearchGridReference(int cellType, const CellParams& p, const std::vector<SearchLoop>& loops,
                                  const RefineData& d) {
  const Coefficients c(d);
  SearchOutcome out;
  out.best = kInf;
  CellParams t = p;
  bool stopped = false;
  // One nested loop per entry of loops, outermost first.
  auto visit = [&](auto&& self, size_t level) -> void {
    if (stopped) return;
    if (level == loops.size()) {
      double sum = 0;
      for (size_t k = 0; k < d.h.size(); ++k) {
        const double qt = TrialQ(cellType, c, k, t);
        const double o = Observed(ObservedNumerator(d.theta[k], t[8]), t[7] * t[7]);
        const double r = d.w[k] * (qt - o);
        sum = sum + r * r;
        if (!std::isfinite(sum)) {
          out.failed = true;
          stopped = true;
          return;
        }
      }
      out.points += 1;
      if (sum < out.best) {
        out.best = sum;
        out.point = t;
        out.found = true;
      }
      return;
    }
    const SearchLoop& loop = loops[level];
    double& x = t[static_cast<size_t>(loop.param)];
    if (!Admits(loop.start, loop.step, loop.end)) return;
    x = loop.start;
    for (;;) {
      self(self, level + 1);
      if (stopped) return;
      const double next = x + loop.step;
      if (!Continues(x, next, loop.step, loop.end)) break;
      x = next;
    }
  };
  visit(visit, 0);
  return out;
}

SearchCycleResult SearchCellGrid(int cellType, CellParams& p, const RefineFlags& f, int q, double r,
                                 const RefineData& d, const std::function<void()>& pump) {
  if (pump) pump();
  SearchOptions options;
  options.pump = pump;
  const SearchOutcome out = SearchGrid(cellType, p, SearchLoops(cellType, p, f, q, r), d, options);
  SearchCycleResult result;
  result.S = out.best;
  result.failed = out.failed;
  if (!out.failed && out.found) CopyBestPoint(cellType, out.point, p);
  return result;
}

SearchResult SearchCell(int cellType, CellParams p, const RefineFlags& f, int q, double width, int refines,
                        const RefineData& d, const std::function<void()>& pump,
                        const std::function<void(const SearchCycle&)>& onCycle) {
  SearchResult out;
  out.best = p;
  double r = width;
  std::vector<double> sums;
  std::vector<CellParams> history;
  for (int i = 1; i <= refines + 1; ++i) {
    if (pump) pump();
    r = r / i;
    SearchCycleResult cycle;
    // A best point on the edge of the grid has not bracketed the minimum:
    // the cycle searches again around it, at the same width.
    for (int repeat = 0;; ++repeat) {
      const std::vector<SearchLoop> loops = SearchLoops(cellType, p, f, q, r);
      cycle = SearchCellGrid(cellType, p, f, q, r, d, pump);
      out.edge = !cycle.failed && OnGridEdge(loops, p);
      if (!out.edge || repeat + 1 >= kRecentreLimit) break;
    }
    if (pump) pump();
    sums.push_back(cycle.S);
    history.push_back(p);
    const SearchCycle record{i, p, cycle.S};
    out.cycles.push_back(record);
    if (onCycle) onCycle(record);
  }
  out.step = r;
  if (!history.empty()) out.best = history[static_cast<size_t>(ChooseCycle(sums))];
  return out;
}

double ThetaCalc(double lambda, i16 h, i16 k, i16 l, double as, double bs, double cs, double alphas, double betas,
                 double gammas) {
  const CellParams t{0, as, bs, cs, alphas, betas, gammas, lambda, 0};
  const double sn = Sqrt(Finite(CellQ(t, h, k, l) * (lambda * lambda) / 4));
  return Finite(deg * std::atan(Div(sn, Sqrt(1 - sn * sn))));
}

bool OnGridEdge(const std::vector<SearchLoop>& loops, const CellParams& p) {
  for (const SearchLoop& loop : loops) {
    const std::vector<double> v = loop.Values();
    if (v.size() < 3) continue;
    const double x = p[static_cast<size_t>(loop.param)];
    if (x == v.front() || x == v.back()) return true;
  }
  return false;
}

// ---- The command --------------------------------------------------------------

void mnuSearchparam(Session& s, Workbench& w) {
  if (w.searchAnswer != 6) {
    const MsgResult answer = s.MsgBox(
        "This routine is intended for educational purposes (manual indexations, simple search for h,k,l "
        "correspondence, etc...). It may take a lot of time especially for low symmetry. Are you sure you want to "
        "do this ?",
        MsgButtons::YesNo, MsgResult::No, "Linear search");
    w.searchAnswer = answer == MsgResult::Yes ? 6 : 7;
    if (answer != MsgResult::Yes) return;
  }
  BusyPointer busy(s);
  RunOrReport(s, "Unexpected error in mnuSearchparam routine.", [&] {
    if (!CellBoxesInRange(w)) {
      AddToReport(s, "Incorrect cell parameters. Try again.");
      return;
    }
    const double lambda = Val(w.txt.text);
    const double W = Val(w.txtDetails[0].text);
    const i16 R = CInt(w.txtDetails[2].text);
    const i16 q = CInt(w.txtDetails[1].text);
    if (lambda <= 0 || lambda > 5) {
      AddToReport(s, "Wrong wavelength...");
      return;
    }
    if (R < 0 || R > 100) {
      AddToReport(s, "Refine value is invalid, a positive integer less than 100 is suitable.");
      return;
    }
    if (W < 0 || W > 500) {
      AddToReport(s, "Width search domain is invalid. ");
      return;
    }
    if (q < 1) {
      AddToReport(s, "Inconsistent value in the Steps field...");
      return;
    }
    RefineFlags f{};
    bool any = false;
    for (size_t i = 1; i <= 8; ++i) {
      f[i] = w.chkRefine[i - 1].value == 1 ? 1 : 0;
      any = any || f[i] == 1;
    }

    Grid& g = w.grid;
    const int n = CountReflections(w, true);
    if (n < 2) AddToReport(s, "I don't have any data... I will compute only the reciprocal values ...");
    if (n >= 2) {
      const std::string fault = DataGridFault(w, n, lambda, true);
      if (!fault.empty()) {
        AddToReport(s, fault);
        return;
      }
    }

    RefineData d;
    Array1<double> values;
    if (n > 0) values.Resize(n);
    for (int row = 1; row <= n; ++row) {
      g.SetRow(row);
      g.SetCol(1);
      d.h.push_back(CInt(g.CurrentText()));
      g.SetCol(2);
      d.k.push_back(CInt(g.CurrentText()));
      g.SetCol(3);
      d.l.push_back(CInt(g.CurrentText()));
      g.SetCol(4);
      values(row) = Val(g.CurrentText());
      g.SetCol(5);
      if (g.CurrentText().empty()) g.SetCurrentText("1");
      if (Val(g.CurrentText()) <= 0) g.SetCurrentText("0");
      d.w.push_back(Val(g.CurrentText()));
    }
    if (n >= 2) {
      std::vector<std::array<i16, 3>> hkl;
      for (int k = 0; k < n; ++k) hkl.push_back({d.h[static_cast<size_t>(k)], d.k[static_cast<size_t>(k)],
                                                 d.l[static_cast<size_t>(k)]});
      ReportDuplicates(s, hkl);
    }
    if (w.ChkRef.value == 1) ApplyStandardCorrection(s, w, values);

    CellArray recip{};
    if (!ReportStartingCell(s, w, recip)) return;
    if (n < 2) {
      AddToReport(s, "I can't compute more than I already done...");
      return;
    }
    if (!any) {
      AddToReport(s, "Nothing to do...No refinement selected...");
      return;
    }

    CellParams p{};
    for (size_t i = 1; i <= 6; ++i) p[i] = recip[i];
    p[7] = lambda;
    p[8] = 0;
    g.SetRow(0);
    g.SetCol(4);
    const std::string type = g.CurrentText();
    for (int k = 1; k <= n; ++k) d.theta.push_back(BraggAngle(type, values(k), lambda));

    const int cellType = w.CellType();
    const SearchResult result =
        SearchCell(cellType, p, f, q, W / 100, R, d, [&s] { s.platform.DoEvents(); }, [&](const SearchCycle& c) {
          const CellArray cycleRecip = ReciprocalWithVolume(c.p);
          AddToReport(s, "-------------");
          AddToReport(s, "Results obtained after " + Str(c.cycle) + " cycle(s) :");
          CellArray cycleDirect{};
          if (!DirectOfReciprocal(s, cycleRecip, cycleDirect))
            AddToReport(s, "Error, can not compute the unit cell...");
          ReportCellLines(s, cycleDirect, cycleRecip);
          ReportWavelengthAndZero(s, c.p);
          AddToReport(s, "Overall squared deviation :" + Str(c.S));
          AddToReport(s, kDashLine);
        });
    p = result.best;
    const double r = result.step;
    // The best point of the last cycle still on the grid's edge.
    if (result.edge) ReportNotConverged(s, R + 1, "cycles");

    AddToReport(s, kTableHeader);
    const double z = p[8], lam = p[7];
    for (int k = 0; k < n; ++k) {
      const double tc = ThetaCalc(lam, d.h[k], d.k[k], d.l[k], p[1], p[2], p[3], p[4], p[5], p[6]);
      const double th = d.theta[k];
      const double calc = 2 * tc - z, corr = 2 * th + z;
      const double dCalc = Finite(Div(lam, 2 * std::sin((tc - z / 2) / deg)));
      const double dExp = Finite(Div(lam, 2 * std::sin((th + z / 2) / deg)));
      AddToReport(s, TableLine(d.h[k], d.k[k], d.l[k], {2 * th, corr, calc, calc - corr, dCalc, dExp, dExp - dCalc},
                               d.w[k]));
    }
    AddToReport(s, kDashLine);
    AddToReport(s, "The step at the end of refinement was " + FormatNumber(100 * r, "##0.00000") + " percent");
    AddToReport(s, kDashLine);
  });
}

void RegisterSearchCommands(CommandTable& t) { AddWorkbenchCommand(t, "mnuSearchparam", mnuSearchparam); }

}  // namespace xandor::cell

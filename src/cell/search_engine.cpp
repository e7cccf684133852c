// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/search_engine.h"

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

#include "cell/search_terms.h"
#include "workspace/threads.h"

namespace xandor::cell {

using namespace search_terms;

namespace {

// Position of a grid point in loop order: the unit, then the point in it.
struct Position {
  // The default is the largest possible value, so a default Position sorts after any real point.
  // It serves both as "no failure yet" and as "no limit".
  std::uint64_t unit = std::numeric_limits<std::uint64_t>::max();
  std::uint32_t offset = std::numeric_limits<std::uint32_t>::max();
  bool operator<(const Position& o) const { return unit != o.unit ? unit < o.unit : offset < o.offset; }
};

// The best point seen so far by one worker, or by all of them once Run merges the workers. Ties go
// by position and not by arrival, so the merged result does not depend on which thread searched
// which unit.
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
  // P is the quadratic form summed up to this level. E1 and E2 hold cross-term factors that a
  // deeper level finishes by multiplying in its own value.
  std::vector<double> P, E1, E2;
  // Used by the a, alpha cell type alone: its outer level has no partial form per reflection, just
  // the squared length that multiplies the whole bracket.
  double scalar = 0;
};

// Everything one thread writes while it searches. Each thread has its own, so sums and candidates
// need no locks; Run reads them after Pass has returned.
struct WorkerState {
  std::vector<LevelState> levels;
  std::vector<int> cached;  // loop value index each level was computed for
  int validDepth = 0;       // levels 0..validDepth-1 are valid
  // Scratch for one unit, laid out by reflection first: qt is [k][iv] and observed is [k][j]. The
  // layout of sums depends on the summing routine ProcessUnit picks.
  std::vector<double> qt, observed, sums;
  Candidate best;
  Position failure;
  double points = 0;
};

// One search over one set of loops. Prepare builds the tables and cuts the grid into numbered
// units, Pass hands the units to threads, ProcessUnit evaluates one, and PointAt turns the winning
// position back into parameter values.
class FastSearch {
 public:
  FastSearch(int cellType, const CellParams& p, const std::vector<SearchLoop>& loops, const RefineData& d,
             const SearchOptions& options)
      : type_(cellType), p_(p), loops_(loops), d_(d), c_(d), options_(options), n_(d.Count()) {}

  // Good for a single call, because Prepare appends to values_, derived_ and lambdaSquared_.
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
  // The loops, the data and the options are held by reference and must outlive the object; the
  // parameters are copied.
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

  // Shared by the threads of a pass: next_ is the first unit not yet handed out, failUnit_ the
  // lowest unit known to hold a failure, and abort_ tells the workers to take no more batches.
  std::atomic<std::uint64_t> next_{0};
  std::atomic<std::uint64_t> failUnit_{std::numeric_limits<std::uint64_t>::max()};
  std::atomic<bool> abort_{false};
  std::uint64_t batch_ = 1;
};

// Product capped at 2^62. Dividing first keeps the multiplication from wrapping, and the cap
// leaves room above the unit count for the fetch_add calls that overshoot the end.
std::uint64_t SaturatingMul(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kMax = std::uint64_t{1} << 62;
  if (a == 0 || b == 0) return 0;
  if (a > kMax / b) return kMax;
  return a * b;
}

void FastSearch::Prepare() {
  // The last two loops are the wavelength and the zero error, and all before them are cell loops.
  // At least one cell loop is needed, since the innermost one is addressed as cellLevels_ - 1.
  cellLevels_ = static_cast<int>(loops_.size()) - 2;
  for (const SearchLoop& loop : loops_) values_.push_back(loop.Values());
  for (int level = 0; level < cellLevels_; ++level) {
    const int param = loops_[static_cast<size_t>(level)].param;
    std::vector<double> dv;
    // Parameters from index 4 on are angles in degrees and enter the form as cosines; the lower
    // ones enter squared. Both are worked out once per loop value here.
    for (double v : values_[static_cast<size_t>(level)]) dv.push_back(param >= 4 ? std::cos(v / deg) : v * v);
    derived_.push_back(std::move(dv));
  }
  const std::vector<double>& lambdas = values_[static_cast<size_t>(cellLevels_)];
  const std::vector<double>& zeros = values_[static_cast<size_t>(cellLevels_ + 1)];
  for (double l : lambdas) lambdaSquared_.push_back(l * l);
  nLambda_ = static_cast<int>(lambdas.size());
  nZero_ = static_cast<int>(zeros.size());
  columns_ = static_cast<std::uint64_t>(nLambda_) * static_cast<std::uint64_t>(nZero_);

  // At least 1, so that the divisions and table sizes below also hold with no reflections.
  const size_t n = static_cast<size_t>(std::max(n_, 1));
  const size_t limit = options_.observedTableLimit;
  // The full table has one entry per reflection and pair. With 100 reflections, 21 wavelengths and
  // 21 zero errors that is 100 * 441 = 44100 entries, well within the default limit of 4194304.
  if (columns_ * n <= limit) {
    fullTable_ = true;
    table_.resize(columns_ * n);
    for (size_t k = 0; k < static_cast<size_t>(n_); ++k)
      for (int iz = 0; iz < nZero_; ++iz) {
        // The numerator does not depend on the wavelength, so one value serves the whole inner
        // loop.
        const double num = ObservedNumerator(d_.theta[k], zeros[static_cast<size_t>(iz)]);
        for (int il = 0; il < nLambda_; ++il)
          table_[k * columns_ + static_cast<size_t>(il) * static_cast<size_t>(nZero_) + static_cast<size_t>(iz)] =
              Observed(num, lambdaSquared_[static_cast<size_t>(il)]);
      }
  } else if (static_cast<size_t>(nZero_) * n <= limit) {
    // Too many pairs for the full table, but the numerators still fit; ProcessUnit then has just
    // the wavelength step left to do. If even these are too many, it computes both.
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
  // All pairs fit in one unit, so it also takes several inner cell values. With 441 pairs and a
  // cap of 4096 that is 9 values; 21 inner values then make (21 + 9 - 1) / 9 = 3 chunks, the last
  // one shorter.
  if (columns_ <= cap) {
    jPerUnit_ = columns_;
    jChunks_ = 1;
    ivPerUnit_ = static_cast<int>(std::clamp<std::uint64_t>(cap / columns_, 1, static_cast<std::uint64_t>(innerCount_)));
  } else {
    // More pairs than a unit may hold: each unit takes one inner cell value and a slice of the
    // pairs. 5000 pairs with a cap of 4096 give two slices, of 4096 and 904.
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

// Adds the term of one loop value to the form of the level above, for every reflection. The level
// number decides which parameter the value is, so the loops must come in the order noted at each
// case. Outer levels write to their own P with stride 1; the innermost writes a column of qt with
// stride m. Keep the order of the operations: regrouping them changes the rounding, and with it
// the bit-for-bit result.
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
            // The cross term is built over three levels: 2hl a here, times c at level 2, times cos
            // beta at level 3.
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
          // Adds beta before alpha, although alpha is the outer loop. Floating-point addition
          // depends on the order, so adding the alpha term one level earlier could change the last
          // bits of the sum.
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
  // B is a compile-time constant, so the compiler can unroll the inner loops and keep the sums in
  // registers.
  double acc[B] = {};
  for (int k = 0; k < n; ++k) {
    const double wk = w[k];
    const double q = qt[static_cast<size_t>(k) * static_cast<size_t>(m) + static_cast<size_t>(iv)];
    const double* __restrict ok = obs + static_cast<size_t>(k) * obsStride + static_cast<size_t>(j);
    for (int b = 0; b < B; ++b) {
      // The weight is applied before squaring, so it enters the sum as w².
      const double t = wk * (q - ok[b]);
      acc[b] = acc[b] + t * t;
    }
  }
  for (int b = 0; b < B; ++b) out[b] = acc[b];
}

template <int B>
void ValueBlock(int n, const double* __restrict w, const double* __restrict qt, int m, int iv,
                const double* __restrict obs, size_t obsStride, int j, double* __restrict out) {
  // The mirror of PairBlock: one pair is fixed and B neighbouring inner cell values are summed.
  // Each point gets the same operations in the same reflection order, so both routines give the
  // same sum.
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
    // Full blocks of eight first, then the rest one by one: 21 pairs take two blocks and five
    // single sums.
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

// Evaluates the points of one unit in loop order, stopping at offsetLimit or at the first sum that
// is not finite. The best point, the point count and the failure go to the worker's state.
void FastSearch::ProcessUnit(WorkerState& ws, std::uint64_t unit, std::uint32_t offsetLimit) {
  // Decode the unit: pair chunk, inner chunk, then the outer cell levels.
  std::uint64_t u = unit;
  // The unit number is a mixed-radix number with the pair chunk as its fastest digit. With 1 pair
  // chunk, 3 inner chunks and two outer loops of 21 values, unit 100 gives inner chunk 100 % 3 =
  // 1, leaving 33; then index 33 % 21 = 12, and 1 for the outermost loop. PointAt must decode in
  // the same way.
  const std::uint64_t jChunk = u % jChunks_;
  u /= jChunks_;
  const int ivChunk = static_cast<int>(u % static_cast<std::uint64_t>(ivChunks_));
  u /= static_cast<std::uint64_t>(ivChunks_);
  const int outer = cellLevels_ - 1;
  // Six is the largest number of cell levels, that of the cell type with three lengths and three
  // angles.
  int index[6] = {0, 0, 0, 0, 0, 0};
  for (int level = outer - 1; level >= 0; --level) {
    const std::uint64_t count = values_[static_cast<size_t>(level)].size();
    index[level] = static_cast<int>(u % count);
    u /= count;
  }
  // Outer levels, reusing what the previous unit computed.
  int from = 0;
  while (from < ws.validDepth && from < outer && ws.cached[static_cast<size_t>(from)] == index[from]) ++from;
  // Starts at the first level whose index changed. Every level below it must be redone even if its
  // own index is the same, because it builds on the values above.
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
  // The last slice of pairs can be shorter than the others.
  const int J = static_cast<int>(std::min(jPerUnit_, columns_ - j0));
  const double* obs;
  size_t obsStride;
  if (fullTable_) {
    // Points straight into the shared table at the first pair of this unit; a row there spans all
    // pairs, hence the stride.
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

  // Sums along the pairs when they fill a block of eight or are at least as many as the inner
  // values, otherwise along the inner values. With 3 pairs and 20 inner values the second way can
  // use blocks of eight; the first could not.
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
      // An overflow or a NaN counts as a failure at this point. The worker keeps its earliest one,
      // and the loop below lowers failUnit_ to this unit unless another thread has already set a
      // lower one; a failed exchange reloads seen.
      if (!std::isfinite(sum)) {
        Position at{unit, offset};
        if (at < ws.failure) ws.failure = at;
        std::uint64_t seen = failUnit_.load();
        while (unit < seen && !failUnit_.compare_exchange_weak(seen, unit)) {
        }
        return;
      }
      ws.points += 1;
      // A plain "less than" is enough here: a worker meets its points in rising order, so an equal
      // sum is never at an earlier position. Ties matter when Run merges the workers.
      if (sum < ws.best.sum || !ws.best.found) ws.best.Offer(sum, Position{unit, offset});
    }
}

void FastSearch::Pass(unsigned threads, Position limit, std::vector<WorkerState>& states) {
  next_ = 0;
  failUnit_ = std::numeric_limits<std::uint64_t>::max();
  // A default limit has a unit number above any real one, so it means the whole grid.
  const bool limited = limit.unit < units_;
  const std::uint64_t endUnit = limited ? limit.unit + 1 : units_;

  std::mutex mutex;
  std::condition_variable done;
  int running = 0;

  auto work = [&](WorkerState& ws, bool caller) {
    // Clears what an earlier pass left, so that its best point and count do not leak into this
    // one. The buffers are kept.
    ws.validDepth = 0;
    ws.best = {};
    ws.failure = {};
    ws.points = 0;
    auto lastPump = std::chrono::steady_clock::now();
    for (;;) {
      // Units are handed out in rising order, which the failure logic relies on: when a unit has
      // failed, all lower ones have already been given to some worker.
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
        // The limit point itself is excluded, so with a limit offset of 0 nothing in this unit
        // counts.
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
      // Workers look at abort_ between batches, so each one finishes the batch it has before it
      // can be joined. joiner is declared after pool, mutex and done, and is therefore destroyed
      // before them.
      abort = true;
      for (std::thread& th : pool)
        if (th.joinable()) th.join();
    }
  } joiner{pool, abort_};
  // Needed for a second pass, because the Joiner of the first one left the flag set.
  abort_ = false;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      {
        std::lock_guard<std::mutex> lock(mutex);
        // Counted before the thread exists, so its own decrement cannot come first; the catch
        // block takes the count back if the thread cannot be started.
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
      // Goes on with the threads that did start. The units come from the shared counter, so none
      // is tied to a missing thread.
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
        // Released while the pump runs, so that workers can finish meanwhile.
        lock.unlock();
        options_.pump();
        lock.lock();
      }
    }
  }
}

// The inverse of the unit numbering. Within a unit the offset is iv * J + j: with 441 pairs and 21
// zero errors, offset 1000 is inner value 2 and pair 118, which is wavelength 5 and zero error 13.
// J must be the true length of this slice, which may be the short last one.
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
  // Parameters without a loop keep the values the search was given.
  CellParams t = p_;
  for (size_t i = 0; i < loops_.size(); ++i)
    t[static_cast<size_t>(loops_[i].param)] = values_[i][index[i]];
  return t;
}

// Searches the grid in one pass, or in two when a point fails, and merges the workers' results.
SearchOutcome FastSearch::Run() {
  SearchOutcome out;
  out.best = kInf;
  Prepare();
  for (const std::vector<double>& v : values_)
    if (v.empty()) return out;

  // Counted in floating point, as the product of the loop lengths could overflow an integer.
  double terms = static_cast<double>(std::max(n_, 1));
  for (const std::vector<double>& v : values_) terms *= static_cast<double>(v.size());
  unsigned threads = SearchThreads(options_.threads);
  if (terms < options_.minParallelTerms) threads = 1;
  // Aims at 64 or more batches per thread, to even out the load without touching the counter for
  // every unit. 1323 units on 8 threads give 1323 / 512 = 2 units per batch.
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
    // In the first pass threads may have gone beyond the failure by an amount that depends on
    // timing. Repeating the search up to that point makes the best point and the count the same
    // for any number of threads.
    Pass(threads, failure, states);
  }
  Candidate best;
  for (const WorkerState& ws : states) {
    out.points += ws.points;
    if (ws.best.found) best.Offer(ws.best.sum, ws.best.at);
  }
  // If the very first point fails there is no candidate, and the outcome keeps found = false and
  // an infinite sum.
  if (best.found) {
    out.found = true;
    out.best = best.sum;
    out.point = PointAt(best.at);
  }
  return out;
}

}  // namespace

unsigned SearchThreads(unsigned requested) {
  return ThreadsFor(requested);
}

SearchOutcome SearchGrid(int cellType, const CellParams& p, const std::vector<SearchLoop>& loops,
                         const RefineData& d, const SearchOptions& options) {
  FastSearch search(cellType, p, loops, d, options);
  return search.Run();
}

}  // namespace xandor::cell

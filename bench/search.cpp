// One cycle of the multidimensional search on a monoclinic cell (a, b, c,
// beta, wavelength and zero error searched, 10 steps, 20 reflections): the
// search the command uses against the plain nested loops it must agree with.
// items_per_second counts grid points times reflections.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>
#include <thread>

#include "cell/search.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace {

using namespace xandor;
using namespace xandor::cell;

struct Case {
  CellParams start{};
  RefineData data;
  std::vector<SearchLoop> loops;
};

const Case& MonoclinicCycle() {
  static const Case c = [] {
    Case c;
    ScriptedPlatform platform;
    Session s(platform);
    const double lambda = 1.540562;
    CellArray direct{0, 5.2, 6.3, 7.1, 90, 101, 90, 0}, recip{};
    direct[7] = CellVolume(5.2, 6.3, 7.1, 90, 101, 90);
    i16 err = 0;
    ReciprocalCell(s, direct, recip, err);
    const CellParams truth{0, recip[1], recip[2], recip[3], recip[4], recip[5], recip[6], lambda, 0.02};
    const i16 hkl[20][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {-1, 0, 1},
                            {1, 1, 1}, {-1, 1, 1}, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {2, 1, 0}, {1, 2, 0},
                            {0, 2, 1}, {2, 0, 1}, {-2, 0, 1}, {1, 1, 2}, {-1, 1, 2}, {2, 2, 1}};
    for (const auto& r : hkl) {
      c.data.h.push_back(r[0]);
      c.data.k.push_back(r[1]);
      c.data.l.push_back(r[2]);
      const double sn = std::sqrt(CellQ(truth, r[0], r[1], r[2]) * lambda * lambda / 4);
      c.data.theta.push_back(deg * std::asin(sn) - truth[8] / 2);
      c.data.w.push_back(1);
    }
    c.start = truth;
    c.start[1] *= 1.01;
    c.start[2] *= 0.99;
    c.start[3] *= 1.005;
    c.start[5] += 0.4;
    c.start[8] = 0;
    // First cycle of the defaults: width 3 %, so r = 0.03; 10 steps.
    c.loops = SearchLoops(5, c.start, RefineFlags{0, 1, 1, 1, 0, 1, 0, 1, 1}, 10, 0.03);
    return c;
  }();
  return c;
}

std::optional<SearchOutcome>& FastOutcome() {
  static std::optional<SearchOutcome> o;
  return o;
}

void Report(benchmark::State& state, const SearchOutcome& out) {
  const double terms = out.points * static_cast<double>(MonoclinicCycle().data.Count());
  state.SetItemsProcessed(static_cast<int64_t>(terms) * state.iterations());
  state.counters["grid_points"] = out.points;
  state.counters["cores"] = std::thread::hardware_concurrency();
}

// The argument is the thread count (0: every core, as XANDOR_THREADS or the
// machine gives); speedup is the time on one thread over this one, the
// one-thread run coming first.
void BM_SearchCycleMonoclinic(benchmark::State& state) {
  const Case& c = MonoclinicCycle();
  SearchOptions options;
  options.threads = static_cast<unsigned>(state.range(0));
  static double oneThreadSeconds = 0;
  SearchOutcome out;
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    out = SearchGrid(5, c.start, c.loops, c.data, options);
    benchmark::DoNotOptimize(out);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() / static_cast<double>(state.iterations());
  if (options.threads == 1) oneThreadSeconds = seconds;
  FastOutcome() = out;
  Report(state, out);
  state.counters["threads"] = SearchThreads(options.threads);
  if (oneThreadSeconds > 0) state.counters["speedup"] = oneThreadSeconds / seconds;
}
BENCHMARK(BM_SearchCycleMonoclinic)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SearchCycleMonoclinicReference(benchmark::State& state) {
  const Case& c = MonoclinicCycle();
  SearchOutcome out;
  for (auto _ : state) {
    out = SearchGridReference(5, c.start, c.loops, c.data);
    benchmark::DoNotOptimize(out);
  }
  Report(state, out);
  if (const auto& fast = FastOutcome()) {
    const bool same = fast->points == out.points && std::memcmp(&fast->best, &out.best, sizeof out.best) == 0 &&
                      std::memcmp(fast->point.data(), out.point.data(), sizeof out.point) == 0;
    if (!same) state.SkipWithError("the fast search and the reference disagree");
  }
}
BENCHMARK(BM_SearchCycleMonoclinicReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Speed of the peak search and fit: a 5,500-point pattern of 100 peaks on
// one core, a pattern of 978 lines of a triclinic cell on one and on every
// core (XANDOR_THREADS sets "every"), and 10,000 peaks on a million points
// with the SNIP background of that pattern by itself.
// The accuracy on the synthetic set is measured by bench/peaks_accuracy.py.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "pattern/background.h"
#include "peaks/peaks.h"
#include "workspace/threads.h"

namespace {

using xandor::PatternData;
namespace peaks = xandor::peaks;

// Lines of pseudo-Voigt Cu doublets of Caglioti widths on a background
// with a hump, with Poisson counts (a fixed seed).
PatternData Pattern(int points, int lines, double from, double to, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> pos(from + 1, to - 1), lh(std::log(50.0), std::log(20000.0));
  std::vector<std::pair<double, double>> l(static_cast<size_t>(lines));
  for (auto& v : l) v = {pos(rng), std::exp(lh(rng))};
  PatternData p;
  p.hasRange = true;
  p.start = from;
  p.step = (to - from) / (points - 1);
  p.end = to;
  p.y.assign(static_cast<size_t>(points), 0.0);
  const double deg = 3.14159265358979 / 180;
  for (int i = 0; i < points; ++i) {
    const double x = from + i * p.step;
    p.y[static_cast<size_t>(i)] = 120 + 40 * std::exp(-std::pow((x - 25) / 8, 2)) + 0.3 * (120 - x);
  }
  for (auto [c, h] : l) {
    const double t = std::tan(c / 2 * deg);
    const double w = std::sqrt(0.004 * t * t - 0.002 * t + 0.003);
    const double c2 = 2 * std::asin(peaks::kCuKa2 / peaks::kCuKa1 * std::sin(c / 2 * deg)) / deg;
    const long a = std::max(0L, static_cast<long>((c - 30 * w - from) / p.step));
    const long b = std::min(static_cast<long>(points) - 1, static_cast<long>((c2 + 30 * w - from) / p.step));
    for (long i = a; i <= b; ++i) {
      const double x = from + static_cast<double>(i) * p.step;
      auto pv = [&](double dx) {
        const double t2 = 4 * dx * dx / (w * w);
        return 0.5 / (1 + t2) + 0.5 * std::exp(-std::log(2.0) * t2);
      };
      p.y[static_cast<size_t>(i)] += h * (pv(x - c) + 0.5 * pv(x - c2));
    }
  }
  for (double& v : p.y) v = static_cast<double>(std::poisson_distribution<long>(v)(rng));
  return p;
}

void Run(benchmark::State& state, const PatternData& p, unsigned threads) {
  peaks::Options o;
  o.threads = threads;
  size_t found = 0;
  for (auto _ : state) {
    const peaks::Result r = peaks::FindPeaks(p, o);
    found = r.peaks.size();
    benchmark::DoNotOptimize(found);
  }
  state.counters["peaks"] = static_cast<double>(found);
  state.counters["threads"] = peaks::FitThreads(threads);
}

void BM_5500Points100Peaks_OneCore(benchmark::State& state) {
  static const PatternData p = Pattern(5501, 100, 10, 120, 1);
  Run(state, p, 1);
}
BENCHMARK(BM_5500Points100Peaks_OneCore)->Unit(benchmark::kMillisecond);

void BM_Triclinic978Lines_OneCore(benchmark::State& state) {
  static const PatternData p = Pattern(5501, 978, 10, 120, 2);
  Run(state, p, 1);
}
BENCHMARK(BM_Triclinic978Lines_OneCore)->Unit(benchmark::kMillisecond);

void BM_Triclinic978Lines_AllCores(benchmark::State& state) {
  static const PatternData p = Pattern(5501, 978, 10, 120, 2);
  Run(state, p, 0);
}
BENCHMARK(BM_Triclinic978Lines_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime();

// The background of the million-point pattern alone: SNIP's 1 degree window
// is 3,448 passes over the points, on one thread and on every one.
void BM_MillionPointsSnip(benchmark::State& state) {
  static const PatternData p = Pattern(1000000, 10000, 5, 150, 3);
  xandor::pattern::BackgroundOptions o;
  o.halfWidth = static_cast<int>(std::lround(0.5 / p.step));
  o.threads = static_cast<unsigned>(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(xandor::pattern::SnipBackground(p.y, o).data());
  state.counters["threads"] = xandor::ThreadsFor(o.threads);
}
BENCHMARK(BM_MillionPointsSnip)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MillionPoints10000Peaks_AllCores(benchmark::State& state) {
  static const PatternData p = Pattern(1000000, 10000, 5, 150, 3);
  Run(state, p, 0);
}
BENCHMARK(BM_MillionPoints10000Peaks_AllCores)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

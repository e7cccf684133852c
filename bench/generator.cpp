// The reflection generator on the largest triclinic sweep it accepts
// (15, 15, 15: 29,791 triples): the sweep with its sort alone, and the whole
// command listing every reflection up to 160 degrees to the report pad.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "app/all_commands.h"
#include "cell/generator.h"
#include "cell/model.h"
#include "workspace/commands.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace {

using namespace xandor;

// The sweep is repeated inside the timed loop, so each iteration pays for generating the triples,
// filtering them and sorting.
void BM_TriclinicSweepAndSort(benchmark::State& state) {
  ScriptedPlatform platform;
  Session s(platform);
  for (auto _ : state) {
    auto rec = cell::SweepReflections(s, 6, 15, 15, 15, 1.540562, 0.0826, 0.0758, 0.0699, 99, 94, 83);
    // Holds 1-based reflection numbers, hence i + 1 here and the - 1 on lookup in the swap passes;
    // the highest, 29,791, still fits a signed 16-bit integer.
    std::vector<i16> list;
    for (size_t i = 0; i < rec.size(); ++i)
      if (rec[i].d > 0.001f) list.push_back(static_cast<i16>(i + 1));
    cell::SortByDecreasingD(rec, list);
    benchmark::DoNotOptimize(list.data());
  }
  // Each index runs from -15 to 15, which gives 31 * 31 * 31 = 29,791 triples per iteration.
  state.SetItemsProcessed(state.iterations() * 29791);
}
BENCHMARK(BM_TriclinicSweepAndSort)->Unit(benchmark::kMillisecond);

// For comparison: the same list ordered by repeated neighbour swaps (the
// cell of the listing below, about 1/12, 1/13, 1/14 per A).
void BM_TriclinicNeighbourSwapPasses(benchmark::State& state) {
  ScriptedPlatform platform;
  Session s(platform);
  // Swept once, outside the timing; the passes reorder only the list, so every iteration starts
  // from the same unsorted order.
  auto rec = cell::SweepReflections(s, 6, 15, 15, 15, 1.540562, 0.0826, 0.0758, 0.0699, 99, 94, 83);
  for (auto _ : state) {
    std::vector<i16> list;
    for (size_t i = 0; i < rec.size(); ++i)
      if (rec[i].d > 0.001f) list.push_back(static_cast<i16>(i + 1));
    // Stops after a pass with no swap. The strict comparison leaves equal spacings alone; swapping
    // them would keep the loop running forever.
    for (bool swapped = true; swapped;) {
      swapped = false;
      for (size_t i = 0; i + 1 < list.size(); ++i)
        if (rec[static_cast<size_t>(list[i] - 1)].d < rec[static_cast<size_t>(list[i + 1] - 1)].d) {
          std::swap(list[i], list[i + 1]);
          swapped = true;
        }
    }
    benchmark::DoNotOptimize(list.data());
  }
}
BENCHMARK(BM_TriclinicNeighbourSwapPasses)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TriclinicListingToReportPad(benchmark::State& state) {
  size_t lines = 0;
  for (auto _ : state) {
    // Building the session and filling in the cell stay out of the measured time.
    state.PauseTiming();
    ScriptedPlatform platform;
    Session s(platform);
    CommandRunner runner(AllCommands(), s);
    runner.Run("mnuRefine");
    auto* w = dynamic_cast<cell::Workbench*>(s.workbench.get());
    const char* cell[6] = {"12.1", "13.2", "14.3", "81", "86", "97"};
    for (int i = 0; i < 6; ++i) w->SetText(s, "txtRefine(" + std::to_string(i) + ")", cell[i]);
    // Queued before the command runs, in the order its prompts take them: the angle limit, then
    // the three index limits.
    for (const char* a : {"160", "15", "15", "15"}) platform.Answer(a);
    // Text already in the pad is skipped, so only line ends added by the listing are counted.
    const size_t before = s.pad.Text().size();
    state.ResumeTiming();
    runner.Run("frmRefine.mnuGenerate");
    state.PauseTiming();
    lines = static_cast<size_t>(std::count(s.pad.Text().begin() + static_cast<long>(before), s.pad.Text().end(), '\n'));
    state.ResumeTiming();
  }
  state.counters["pad_lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_TriclinicListingToReportPad)->Unit(benchmark::kMillisecond);

}  // namespace

// Appending to the report pad: the cost of one AddToReport on a growing pad.
#include <benchmark/benchmark.h>

#include "workspace/scripted.h"
#include "workspace/session.h"

namespace {

void BM_ReportPadFill(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  for (auto _ : state) {
    xandor::ScriptedPlatform platform;
    xandor::Session s(platform);
    for (int i = 0; i < lines; ++i) xandor::AddToReport(s, "   1   0   0     5.00000    17.72413");
    benchmark::DoNotOptimize(s.pad.Text().size());
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ReportPadFill)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

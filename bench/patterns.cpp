// Writing and reading a full-size pattern (32767 points) through the very
// commands of the File menu.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/all_commands.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace {

using namespace xandor;

std::string Scratch(const std::string& name) {
  static const auto folder = [] {
    auto p = std::filesystem::temp_directory_path() / ("xandor-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return (folder / name).string();
}

void FullPattern(Session& s) {
  Pattern& p = s.pattern;
  p.NPoints = 32767;
  for (auto* a : {&p.XData, &p.YData, &p.ZData}) a->Resize(32767);
  for (int i = 1; i <= 32767; ++i) {
    p.XData(i) = 5 + 0.001 * (i - 1);
    p.YData(i) = (i * 31) % 5000;
    p.ZData(i) = 1;
  }
  p.XStart = 5;
  p.XStep = 0.001;
  p.XEnd = p.XData(32767);
  p.HaveX = p.HaveY = p.HaveZ = p.HaveRange = -1;
  p.Title = "full";
}

// Writes with `writer`, then (timed separately) reads back with `reader`.
void RoundTrip(benchmark::State& state, const char* writer, const char* reader, int skip, bool read) {
  const std::string file = Scratch(std::string(writer) + ".dat");
  ScriptedPlatform platform;
  Session s(platform);
  CommandRunner runner(AllCommands(), s);
  FullPattern(s);
  platform.Answer("full");
  platform.Save(file);
  runner.Run(writer);
  for (auto _ : state) {
    if (read) {
      s.pattern.SkipLines = static_cast<i16>(skip);
      platform.Open(file);
      runner.Run(reader);
      if (s.pattern.NPoints != 32767) state.SkipWithError("short read");
    } else {
      FullPattern(s);
      platform.Answer("full");
      platform.Save(file);
      runner.Run(writer);
    }
    s.pad.Replace("");
  }
  state.SetItemsProcessed(state.iterations() * 32767);
}

#define PATTERN_BENCH(name, writer, reader, skip)                                                           \
  void BM_Write_##name(benchmark::State& st) { RoundTrip(st, writer, reader, skip, false); }                \
  void BM_Read_##name(benchmark::State& st) { RoundTrip(st, writer, reader, skip, true); }                  \
  BENCHMARK(BM_Write_##name)->Unit(benchmark::kMillisecond);                                                \
  BENCHMARK(BM_Read_##name)->Unit(benchmark::kMillisecond);

PATTERN_BENCH(Dbws, "mnuSaveDbws", "mnuDbws", 0)
PATTERN_BENCH(FreeXY, "mnuSaveXY", "mnuXY", 1)
PATTERN_BENCH(FreeXYZ, "mnuSaveXYZ", "mnuXYZ", 1)
PATTERN_BENCH(FreeY, "mnuSaveY", "mnuY", 1)
PATTERN_BENCH(Philips, "mnuSavePhilips", "mnuPhilips", 0)
PATTERN_BENCH(Scintag, "mnuSaveScintag", "mnuScintag", 0)
PATTERN_BENCH(Siemens, "mnuSaveSiemens", "mnuSiemens", 0)

}  // namespace

// Writing and reading a full-size pattern (32767 points) through the very
// commands of the File menu. Every run checks that the command did its work
// (no error line in the pad, the intensities there, every point read, the
// last intensity the one written) and fails loudly otherwise. DBWS runs at
// 32,000 points: its reader does not take 32,767 today.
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

void FullPattern(Session& s, int n) {
  Pattern& p = s.pattern;
  p.NPoints = n;
  for (auto* a : {&p.XData, &p.YData, &p.ZData}) a->Resize(n);
  for (int i = 1; i <= n; ++i) {
    p.XData(i) = 5 + 0.001 * (i - 1);
    p.YData(i) = (i * 31) % 5000;
    p.ZData(i) = 1;
  }
  p.XStart = 5;
  p.XStep = 0.001;
  p.XEnd = p.XData(n);
  p.HaveX = p.HaveY = p.HaveZ = p.HaveRange = -1;
  p.Title = "full";
}

// The failure lines of the readers and writers ("An error has occured...",
// "I don't have any data...", ...).
bool ReportsAnError(const std::string& pad) {
  return pad.find("rror") != std::string::npos || pad.find("I don't have") != std::string::npos;
}

// Writes with `writer`, then (timed separately) reads back with `reader`.
void RoundTrip(benchmark::State& state, const char* writer, const char* reader, int skip, bool read, int n) {
  const std::string file = Scratch(std::string(writer) + ".dat");
  ScriptedPlatform platform;
  Session s(platform);
  CommandRunner runner(AllCommands(), s);
  FullPattern(s, n);
  platform.Answer("full");
  platform.Save(file);
  runner.Run(writer);
  if (ReportsAnError(s.pad.Text())) {
    state.SkipWithError(("writing the file failed: " + s.pad.Text()).c_str());
    return;
  }
  for (auto _ : state) {
    s.pad.Replace("");
    if (read) {
      // A fresh workspace: a reader that fails quietly leaves no pattern of
      // the write behind to pass the checks.
      s.pattern = Pattern{};
      s.pattern.SkipLines = static_cast<i16>(skip);
      platform.Open(file);
      runner.Run(reader);
    } else {
      FullPattern(s, n);
      platform.Answer("full");
      platform.Save(file);
      runner.Run(writer);
    }
    const Pattern& p = s.pattern;
    // The last intensity read back is the one written (every format here
    // writes whole intensities exactly).
    const bool lastRight = p.NPoints == n && p.YData.Size() >= n && p.YData(n) == (n * 31) % 5000;
    if (ReportsAnError(s.pad.Text()) || (read && (p.HaveY != kTrue || !lastRight))) {
      state.SkipWithError((std::string(read ? "the read" : "the write") + " failed: " + std::to_string(p.NPoints) +
                           " points, pad: " + s.pad.Text())
                              .c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
}

#define PATTERN_BENCH(name, writer, reader, skip, points)                                                   \
  void BM_Write_##name(benchmark::State& st) { RoundTrip(st, writer, reader, skip, false, points); }        \
  void BM_Read_##name(benchmark::State& st) { RoundTrip(st, writer, reader, skip, true, points); }          \
  BENCHMARK(BM_Write_##name)->Unit(benchmark::kMillisecond);                                                \
  BENCHMARK(BM_Read_##name)->Unit(benchmark::kMillisecond);

PATTERN_BENCH(Dbws, "mnuSaveDbws", "mnuDbws", 0, 32000)
PATTERN_BENCH(FreeXY, "mnuSaveXY", "mnuXY", 1, 32767)
PATTERN_BENCH(FreeXYZ, "mnuSaveXYZ", "mnuXYZ", 1, 32767)
PATTERN_BENCH(FreeY, "mnuSaveY", "mnuY", 1, 32767)
PATTERN_BENCH(Philips, "mnuSavePhilips", "mnuPhilips", 0, 32767)
PATTERN_BENCH(Scintag, "mnuSaveScintag", "mnuScintag", 0, 32767)
PATTERN_BENCH(Siemens, "mnuSaveSiemens", "mnuSiemens", 0, 32767)
PATTERN_BENCH(GsasEsd, "mnuSaveGsasESD", "mnuGsasESD", 0, 32767)
PATTERN_BENCH(GsasStd, "mnuSaveGsasSTD", "mnuGsasSTD", 0, 32767)
PATTERN_BENCH(Wppf1, "mnuSaveWppf1", "mnuWppf", 0, 32767)
PATTERN_BENCH(Wppf2, "mnuSaveWppf2", "mnuWppf", 0, 32767)

}  // namespace

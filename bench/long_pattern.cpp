// SPDX-License-Identifier: GPL-3.0-or-later
// A synchrotron-length pattern of 1,000,000 points through the File menu's
// commands: written as xye, read back by the xye reader and by "Any format"
// (xylib in its child process). Every run checks that the command did its
// work. The counters give the memory: the peak resident memory of the run
// above what the process held before it, what the workspace keeps after it
// and, for "Any format", the peak resident memory of xylib's child, all in
// bytes per point.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/all_commands.h"
#include "formats/xylib_file.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace {

using namespace xandor;

constexpr long long kPoints = 1000000;

// The process that forks xylib's children starts while this one is small,
// as the desktop program starts it.
const bool kServerStarted = (XyStartChildServer(), true);

std::string Scratch(const std::string& name) {
  static const auto folder = [] {
    auto p = std::filesystem::temp_directory_path() / ("xandor-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p;
  }();
  return (folder / name).string();
}

// VmRSS or VmHWM of this process in bytes.
double Status(const char* key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) * 1024;
  return 0;
}
// Sets the peak (VmHWM) back to the resident memory of now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double Y(long long i) { return 100 + static_cast<double>((i * 7919) % 10007) + 0.25 * static_cast<double>(i % 4); }

void LongPattern(Pattern& p) {
  p = Pattern{};
  p.NPoints = kPoints;
  p.YData.Resize(kPoints);
  for (long long i = 1; i <= kPoints; ++i) p.YData(i) = Y(i - 1);
  p.XStart = 5;
  p.XStep = 0.001;
  p.XEnd = 5 + 0.001 * (kPoints - 1);
  p.HaveY = p.HaveRange = kTrue;
  p.Title = "long";
  p.Wavelength = 0.45789;
}

bool ReportsAnError(const std::string& pad) {
  return pad.find("rror") != std::string::npos || pad.find("I don't have any data") != std::string::npos ||
         pad.find("could not") != std::string::npos || pad.find("nothing") != std::string::npos;
}

struct Bench {
  ScriptedPlatform platform;
  Session s{platform};
  CommandRunner runner{AllCommands(), s};
  const std::string file = Scratch("long.xye");
  bool Write() {
    platform.Answer("long");
    platform.Save(file);
    runner.Run("mnuSaveXye");
    return !ReportsAnError(s.pad.Text());
  }
  bool Read(const char* reader) {
    s.pattern = Pattern{};
    platform.Open(file);
    if (std::string(reader) == "mnuOpenAny") platform.Answer("1 2 3");
    runner.Run(reader);
    const Pattern& p = s.pattern;
    return !ReportsAnError(s.pad.Text()) && p.NPoints == kPoints && p.YData(kPoints) == Y(kPoints - 1);
  }
};

// The largest figures of any run: the first, before the heap holds room
// that later runs take again, shows what a program reading once needs.
struct Peaks {
  double peak = 0, kept = 0, child = 0;
  void Take(double before, double peakNow, double after) {
    peak = std::max(peak, peakNow - before);
    kept = std::max(kept, after - before);
    child = std::max(child, static_cast<double>(XyLastChildPeakBytes()));
  }
};

void Memory(benchmark::State& state, const Peaks& m) {
  state.counters["peak_bytes_per_point"] = m.peak / kPoints;
  state.counters["kept_bytes_per_point"] = m.kept / kPoints;
}

void BM_WriteXye1M(benchmark::State& state) {
  Bench b;
  Peaks m;
  for (auto _ : state) {
    state.PauseTiming();
    b.s.pad.Replace("");
    b.s.pattern = Pattern{};
    const double before = Status("VmRSS:");
    LongPattern(b.s.pattern);
    ResetPeak();
    state.ResumeTiming();
    if (!b.Write()) {
      state.SkipWithError(("the write failed: " + b.s.pad.Text()).c_str());
      break;
    }
    m.Take(before, Status("VmHWM:"), Status("VmRSS:"));
  }
  Memory(state, m);
}
BENCHMARK(BM_WriteXye1M)->Unit(benchmark::kMillisecond);

void Read(benchmark::State& state, const char* reader) {
  Bench b;
  LongPattern(b.s.pattern);
  if (!b.Write()) {
    state.SkipWithError("writing the file failed");
    return;
  }
  Peaks m;
  for (auto _ : state) {
    state.PauseTiming();
    b.s.pad.Replace("");
    b.s.pattern = Pattern{};
    const double before = Status("VmRSS:");
    ResetPeak();
    state.ResumeTiming();
    if (!b.Read(reader)) {
      state.SkipWithError(("the read failed: " + b.s.pad.Text()).c_str());
      break;
    }
    m.Take(before, Status("VmHWM:"), Status("VmRSS:"));
  }
  Memory(state, m);
  // The peak of xylib's child, for "Any format": the process that forks the
  // children learns it (the children are not this process's own).
  if (std::string(reader) == "mnuOpenAny")
    state.counters["child_peak_bytes_per_point"] = m.child / kPoints;
}
void BM_ReadXye1M(benchmark::State& state) { Read(state, "mnuXye"); }
void BM_ReadAnyFormatXye1M(benchmark::State& state) { Read(state, "mnuOpenAny"); }
BENCHMARK(BM_ReadXye1M)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadAnyFormatXye1M)->Unit(benchmark::kMillisecond);

}  // namespace

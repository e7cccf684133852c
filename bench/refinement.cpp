// SPDX-License-Identifier: GPL-3.0-or-later
// The workbench's refinements through their commands on an orthorhombic
// cell (a, b, c and the zero error refined) with 20, 200 and 2,000 indexed
// reflections in 2 theta: least squares, the Newton refinement of the
// overdetermined system and the Davidon-Fletcher minimiser, so that their
// growth with the data is visible. Each run starts from the same cell.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "app/all_commands.h"
#include "cell/model.h"
#include "workspace/commands.h"
#include "workspace/scripted.h"
#include "workspace/session.h"
#include "workspace/text.h"

namespace {

using namespace xandor;

struct Bench {
  ScriptedPlatform platform;
  Session s{platform};
  CommandRunner runner{AllCommands(), s};
  cell::Workbench* w = nullptr;

  explicit Bench(int n) {
    runner.Run("mnuRefine");
    w = dynamic_cast<cell::Workbench*>(s.workbench.get());
    w->Select(s, "CmbCellType", 2);  // orthorhombic
    runner.Run("frmRefine.mnuSetDataType(0)");
    for (int i : {0, 1, 2, 7}) w->Check(s, "chkRefine(" + std::to_string(i) + ")", 1);
    // Reflections of a = 15.1, b = 17.2, c = 19.3 A (1.540562 A), the
    // measured angles off by a few thousandths of a degree.
    const double a = 15.1, b = 17.2, c = 19.3, lambda = 1.540562;
    struct Hkl {
      int h, k, l;
      double twoTheta;
    };
    std::vector<Hkl> all;
    for (int h = 0; h <= 12; ++h)
      for (int k = 0; k <= 12; ++k)
        for (int l = 0; l <= 12; ++l) {
          if (h + k + l == 0) continue;
          const double q = h * h / (a * a) + k * k / (b * b) + l * l / (c * c);
          const double sn = lambda * std::sqrt(q) / 2;
          if (sn < 0.85) all.push_back({h, k, l, 2 * std::asin(sn) * 180 / 3.14159265358979324});
        }
    // Every 211th of them in turn, so that any 20 already spread over h, k
    // and l (and 2,000 repeat some).
    // An empty row behind the data: a full grid counts differently.
    if (w->grid.Rows() < n + 3) w->grid.SetRows(n + 3);
    for (int row = 1; row <= n; ++row) {
      const Hkl& r = all[(static_cast<size_t>(row) * 211) % all.size()];
      w->grid.SetText(row, 1, std::to_string(r.h));
      w->grid.SetText(row, 2, std::to_string(r.k));
      w->grid.SetText(row, 3, std::to_string(r.l));
      w->grid.SetText(row, 4, Format(r.twoTheta + 0.0015 * ((row * 7) % 5 - 2), "0.0000", ""));
      w->grid.SetText(row, 5, "1");
    }
  }
  void StartingCell() {
    const char* cell[6] = {"15.12", "17.18", "19.31", "90", "90", "90"};
    for (int i = 0; i < 6; ++i) w->SetText(s, "txtRefine(" + std::to_string(i) + ")", cell[i]);
    s.pad.Replace("");
  }
};

// The failure lines of the refinements ("Error flag in matrix inversion...",
// "Error - can not evaluate parameters.", "Fatal error; ...", "An error has
// occured..."); "zero error" in the results is none.
bool ReportsAnError(const std::string& pad) {
  size_t begin = 0;
  while (begin < pad.size()) {
    size_t end = pad.find("\r\n", begin);
    if (end == std::string::npos) end = pad.size();
    const std::string_view line(pad.data() + begin, end - begin);
    if (line.rfind("Error", 0) == 0 || line.rfind("Fatal", 0) == 0 || line.find("An error") != std::string_view::npos)
      return true;
    begin = end + 2;
  }
  return false;
}

void Refine(benchmark::State& state, const char* command) {
  const int n = static_cast<int>(state.range(0));
  Bench b(n);
  for (auto _ : state) {
    state.PauseTiming();
    b.StartingCell();
    state.ResumeTiming();
    b.runner.Run(std::string("frmRefine.") + command);
    state.PauseTiming();
    const std::string& pad = b.s.pad.Text();
    // A refinement that ran lists every reflection with its residual.
    const auto lines = std::count(pad.begin(), pad.end(), '\n');
    if (lines < n || ReportsAnError(pad)) {
      state.SkipWithError(("the refinement failed: " + pad.substr(0, 3000)).c_str());
      break;
    }
    state.ResumeTiming();
  }
  state.SetComplexityN(n);
}

void BM_LeastSquares(benchmark::State& st) { Refine(st, "mnuCELLLSTSQ"); }
void BM_Newton(benchmark::State& st) { Refine(st, "mnuLeastSquares"); }
void BM_DavidonFletcher(benchmark::State& st) { Refine(st, "mnuDavidonFletcher"); }
BENCHMARK(BM_LeastSquares)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Newton)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DavidonFletcher)->Arg(20)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// The report pad in the main window (offscreen): a command's long listing
// appended line by line through AddToReport with the real platform, until
// the window shows the last line at the end of its view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollBar>
#include <string>

#include "ui/main_window.h"
#include "ui/qt_platform.h"
#include "ui/report_view.h"
#include "workspace/session.h"

namespace {

using namespace xandor;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_report_window";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  return app;
}

void BM_ReportPadWindow(benchmark::State& state) {
  App();
  const int lines = static_cast<int>(state.range(0));
  ui::QtPlatform platform;
  Session session(platform);
  ui::Convert3Main window(session);
  window.show();
  QCoreApplication::processEvents();
  ui::ReportView* pad = window.Pad();
  int before = pad->LineCount();
  for (auto _ : state) {
    for (int i = 0; i < lines; ++i) AddToReport(session, "   1   0   0     5.00000    17.72413");
    // The window's next rounds of events: the text goes in, the view
    // follows the end and is painted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    pad->viewport()->repaint();
    state.PauseTiming();
    QScrollBar* bar = pad->verticalScrollBar();
    const ui::ReportView* doc = window.Pad();
    const bool shown = doc->LineCount() == before + lines && bar->value() == bar->maximum() &&
                       doc->Line(before + lines - 2) == "   1   0   0     5.00000    17.72413";
    if (!shown) {
      state.SkipWithError(("the window does not show the whole listing at its end: " +
                           std::to_string(doc->LineCount()) + " lines, scrolled to " + std::to_string(bar->value()) +
                           " of " + std::to_string(bar->maximum()))
                              .c_str());
      break;
    }
    session.pad.Replace("");
    QCoreApplication::processEvents();
    before = pad->LineCount();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ReportPadWindow)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReportPadWindow)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

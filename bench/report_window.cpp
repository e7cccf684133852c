// SPDX-License-Identifier: GPL-3.0-or-later
// The report pad in the main window (offscreen): a command's long listing
// appended line by line through AddToReport with the real platform, until
// the window shows the last line at the end of its view.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <string>

#include "ui/main_window.h"
#include "ui/qt_platform.h"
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
  QPlainTextEdit* pad = window.Pad();
  int before = pad->document()->blockCount();
  for (auto _ : state) {
    for (int i = 0; i < lines; ++i) AddToReport(session, "   1   0   0     5.00000    17.72413");
    // The window's next rounds of events: the text goes in, the view
    // follows the end and is painted.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    pad->viewport()->repaint();
    state.PauseTiming();
    QScrollBar* bar = pad->verticalScrollBar();
    const QTextDocument* doc = window.Pad()->document();
    const bool shown = doc->blockCount() == before + lines && bar->value() == bar->maximum() &&
                       doc->findBlockByNumber(before + lines - 2).text() == "   1   0   0     5.00000    17.72413";
    if (!shown) {
      state.SkipWithError(("the window does not show the whole listing at its end: " +
                           std::to_string(doc->blockCount()) + " blocks, scrolled to " + std::to_string(bar->value()) +
                           " of " + std::to_string(bar->maximum()))
                              .c_str());
      break;
    }
    session.pad.Replace("");
    QCoreApplication::processEvents();
    before = pad->document()->blockCount();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_ReportPadWindow)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReportPadWindow)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

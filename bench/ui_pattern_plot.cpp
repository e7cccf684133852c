// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern plot on Qt's offscreen platform: drawing a 32,767-point
// pattern into an image, and redrawing it after a zoom and a pan (the view
// 1200 x 700 pixels). For comparison, Qt Charts drawing every point of the
// same pattern with no reduction to the pixel columns.
// XANDOR_BENCH_IMAGE=FILE.png saves the plot as the benchmark draws it.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QChartView>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QValueAxis>
#include <cmath>

#include "ui/pattern_plot.h"
#include "workspace/session.h"

namespace {

using xandor::ui::PatternPlot;
using xandor::ui::PlotCurve;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_ui_pattern_plot";
  static char* argv[] = {name, nullptr};
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Left to the end of the process: destroyed among the static objects it
  // would outlive Qt's own.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// A step scan of 32,767 points with peaks on a noisy background.
PlotCurve Pattern(double scale) {
  PlotCurve c;
  c.title = "bench";
  c.total = 32767;
  c.xIsAngle = true;
  unsigned noise = 12345;
  for (int i = 0; i < 32767; ++i) {
    const double x = 5 + i * 0.0025;
    double y = 200 + 30 * std::sin(x);
    for (double peak : {18.3, 26.6, 33.9, 44.1, 52.7, 61.0, 70.4})
      y += 5000 / (1 + std::pow((x - peak) / 0.05, 2));
    noise = noise * 1103515245u + 12345u;
    y += (noise >> 16) % 40;
    c.points.emplace_back(x, y * scale);
  }
  return c;
}

struct Plot {
  Plot() : image(1200, 700, QImage::Format_ARGB32_Premultiplied) {
    // Laid out once as shown, then hidden: painted only into the image.
    plot.setAttribute(Qt::WA_DontShowOnScreen);
    plot.resize(1200, 700 + 30);
    plot.show();
    QCoreApplication::processEvents();
    plot.hide();
    plot.ShowCurve(Pattern(1));
    Paint();
    if (!qEnvironmentVariableIsEmpty("XANDOR_BENCH_IMAGE")) image.save(qEnvironmentVariable("XANDOR_BENCH_IMAGE"));
  }
  void Paint() {
    QCoreApplication::processEvents();
    image.fill(Qt::white);
    QPainter p(&image);
    plot.View()->render(&p);
  }
  QApplication& app = App();
  PatternPlot plot;
  QImage image;
};

// A new pattern: the series, the axes and the whole picture.
void BM_PlotDraw(benchmark::State& state) {
  Plot b;
  const PlotCurve curves[2] = {Pattern(1), Pattern(1.5)};
  int k = 0;
  for (auto _ : state) {
    b.plot.ShowCurve(curves[k ^= 1]);
    b.Paint();
  }
  state.counters["drawn"] = static_cast<double>(b.plot.Chart()->CurrentSeries()->count());
}
BENCHMARK(BM_PlotDraw)->Unit(benchmark::kMillisecond);

// Zoom in and out by the wheel's step about a point, and redraw.
void BM_PlotZoomRedraw(benchmark::State& state) {
  Plot b;
  const QPointF at(600, 350);
  int k = 0;
  for (auto _ : state) {
    b.plot.ZoomAt(at, (k ^= 1) ? 4 : 0.25);
    b.Paint();
  }
}
BENCHMARK(BM_PlotZoomRedraw)->Unit(benchmark::kMillisecond);

// Pan the whole pattern by 40 pixels to and fro, and redraw.
void BM_PlotPanRedraw(benchmark::State& state) {
  Plot b;
  int k = 0;
  for (auto _ : state) {
    b.plot.PanBy(QPointF((k ^= 1) ? 40 : -40, 0));
    b.Paint();
  }
}
BENCHMARK(BM_PlotPanRedraw)->Unit(benchmark::kMillisecond);

// A pattern of 1,000,000 points from the workspace, as the main window
// shows it after a read: its curve made from the pattern, the series (the
// display decimation keeps each pixel column's extremes) and the picture.
void BM_PlotMillionPoints(benchmark::State& state) {
  Plot b;
  xandor::Pattern p;
  const long long n = 1000000;
  p.NPoints = n;
  p.YData.Resize(n);
  unsigned noise = 12345;
  for (long long i = 1; i <= n; ++i) {
    noise = noise * 1103515245u + 12345u;
    p.YData(i) = 200 + 30 * std::sin(i * 1e-4) + (noise >> 16) % 40 + (i % 50000 == 0 ? 5000 : 0);
  }
  p.XStart = 2;
  p.XStep = 0.0001;
  p.XEnd = 2 + 0.0001 * (n - 1);
  p.HaveY = p.HaveRange = -1;
  p.Title = "million";
  for (auto _ : state) {
    b.plot.ShowCurve(xandor::ui::CurveOfPattern(p));
    b.Paint();
  }
  state.counters["drawn"] = static_cast<double>(b.plot.Chart()->CurrentSeries()->count());
}
BENCHMARK(BM_PlotMillionPoints)->Unit(benchmark::kMillisecond);

// Qt Charts with all 32,767 points in its series, redrawn after a pan.
void BM_ChartsAllPointsPanRedraw(benchmark::State& state) {
  App();
  auto* chart = new QChart;
  chart->setAnimationOptions(QChart::NoAnimation);
  auto* series = new QLineSeries;
  const PlotCurve c = Pattern(1);
  series->replace(QList<QPointF>(c.points.begin(), c.points.end()));
  chart->addSeries(series);
  chart->createDefaultAxes();
  QChartView view(chart);
  view.setRenderHint(QPainter::Antialiasing);
  view.setAttribute(Qt::WA_DontShowOnScreen);
  view.resize(1200, 700);
  view.show();
  QCoreApplication::processEvents();
  view.hide();
  QImage image(1200, 700, QImage::Format_ARGB32_Premultiplied);
  int k = 0;
  for (auto _ : state) {
    chart->scroll((k ^= 1) ? 40 : -40, 0);
    QCoreApplication::processEvents();
    image.fill(Qt::white);
    QPainter p(&image);
    view.render(&p);
  }
}
BENCHMARK(BM_ChartsAllPointsPanRedraw)->Unit(benchmark::kMillisecond);

}  // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QMenu>
#include <QMenuBar>
#include <QScatterSeries>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QTest>
#include <QValueAxis>
#include <QWheelEvent>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>

#include "app/all_commands.h"
#include "app/batch.h"
#include "cell/model.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/pattern_plot.h"
#include "ui/report_view.h"
#include "ui/ui_support.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace xandor {
namespace {

using ui::Convert3Main;
using ui::PatternChart;
using ui::PlotCurve;

std::string Sample(const char* name) { return std::string(XANDOR_SOURCE_DIR) + "/tests/data/samples/" + name; }

// The workspace's (x, y) pairs, from the x values or the range.
std::vector<QPointF> WorkspacePoints(const Pattern& p) {
  std::vector<QPointF> v;
  for (long long i = 1; i <= p.NPoints; ++i)
    v.emplace_back(p.HaveX ? p.XData(i) : p.XStart + (i - 1) * p.XStep, p.YData(i));
  return v;
}

std::vector<QPointF> SeriesPoints(const QXYSeries* s) {
  const QList<QPointF> l = s->points();
  return {l.begin(), l.end()};
}

// A window on a scripted session whose mnuSwap command puts a prepared
// pattern into the workspace, as a reader would.
struct PlotFixture {
  PlotFixture() {
    platform.SetClock(*ParseClock(test::kTestClock));
    table = AllCommands();
    table.Replace("mnuSwap", [this](Session& s) { s.pattern = next; });
    window = std::make_unique<Convert3Main>(session, table);
    window->resize(900, 700);
    window->show();
    QApplication::processEvents();
  }
  ~PlotFixture() {
    window.reset();
    std::filesystem::current_path(startFolder);
  }
  std::filesystem::path startFolder = std::filesystem::current_path();
  ScriptedPlatform platform;
  Session session{platform};
  CommandTable table;
  Pattern next;
  std::unique_ptr<Convert3Main> window;

  PatternChart* Chart() const { return window->Plot()->Chart(); }
  void Show(std::vector<double> y, std::vector<double> x = {}, const std::string& title = "test") {
    Pattern p;
    p.NPoints = static_cast<i16>(y.size());
    p.Title = title;
    if (!y.empty()) {
      p.YData.Resize(static_cast<long long>(y.size()));
      p.YData.Values() = y;
      p.HaveY = kTrue;
    }
    if (!x.empty()) {
      p.XData.Resize(static_cast<long long>(x.size()));
      p.XData.Values() = x;
      p.HaveX = kTrue;
    } else {
      p.XStart = 10;
      p.XStep = 0.5;
      p.HaveRange = kTrue;
    }
    next = p;
    ASSERT_TRUE(window->RunCommand("mnuSwap"));
    QApplication::processEvents();
  }
  void Read(const char* command, const std::string& path) {
    platform.Open(path);
    window->RunCommand(command);
    QApplication::processEvents();
  }
};

// What the plot takes from the workspace follows the flags: x values, the
// range or the point number; nothing without intensities; non-finite
// points left out and counted.
TEST(PatternPlot, CurveFollowsTheWorkspaceFlags) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    i16 haveX, haveRange, haveY;
    std::vector<QPointF> points;
    int nonFinite;
    bool angle;
  } cases[] = {
      {"x values", kTrue, kTrue, kTrue, {{1, 5}, {2, 0}, {5, -3}}, 0, true},
      {"range", kFalse, kTrue, kTrue, {{20, 5}, {20.25, 0}, {20.5, -3}}, 0, true},
      {"point numbers", kFalse, kFalse, kTrue, {{1, 5}, {2, 0}, {3, -3}}, 0, false},
      {"no intensities", kTrue, kTrue, kFalse, {}, 0, false},
  };
  for (const Case& c : cases) {
    Pattern p;
    p.NPoints = 3;
    p.XData.Resize(3);
    p.XData.Values() = {1, 2, 5};
    p.YData.Resize(3);
    p.YData.Values() = {5, 0, -3};
    p.XStart = 20;
    p.XStep = 0.25;
    p.HaveX = c.haveX;
    p.HaveRange = c.haveRange;
    p.HaveY = c.haveY;
    const PlotCurve curve = ui::CurveOfPattern(p);
    EXPECT_EQ(curve.points, c.points) << c.what;
    EXPECT_EQ(curve.total, c.haveY ? 3 : 0) << c.what;
    EXPECT_EQ(curve.xIsAngle, c.angle) << c.what;
  }

  // Left out: NaN and infinite x or y. A stale array shorter than NPoints
  // (a reader that failed part-way) is not read past its end.
  Pattern p;
  p.NPoints = 6;
  p.XData.Resize(5);
  p.XData.Values() = {1, nan, 3, 4, 5};
  p.YData.Resize(6);
  p.YData.Values() = {1, 2, inf, -inf, 5, 6};
  p.HaveX = p.HaveY = kTrue;
  const PlotCurve curve = ui::CurveOfPattern(p);
  EXPECT_EQ(curve.points, (std::vector<QPointF>{{1, 1}, {5, 5}}));
  EXPECT_EQ(curve.total, 5);
  EXPECT_EQ(curve.nonFinite, 3);
}

// Display points: for every pixel column the lowest and highest point are
// kept, in order, and the last point before the view; with few points a
// column (zoomed in) every point in view is kept.
TEST(PatternPlot, DisplayPointsKeepEachColumnsExtremes) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> noise(0, 1000);
  std::vector<QPointF> pts;
  for (int i = 0; i < 32767; ++i) pts.emplace_back(10 + i * 0.0025, noise(rng) * (i % 97 == 0 ? 10 : 1));
  const double x0 = 20, x1 = 60;
  const int columns = 700;
  const std::vector<QPointF> shown = ui::PointsForDisplay(pts, x0, x1, columns);
  EXPECT_LE(shown.size(), 2u * columns + 4);
  // An ordered subset of the points.
  size_t j = 0;
  for (const QPointF& p : shown) {
    while (j < pts.size() && pts[j] != p) ++j;
    ASSERT_LT(j, pts.size()) << "not a point of the pattern, or out of order";
  }
  // Each column's extremes are drawn, and so are the points next to the view.
  std::map<int, std::pair<double, double>> want, got;
  auto col = [&](double x) { return std::min(columns - 1, static_cast<int>((x - x0) * columns / (x1 - x0))); };
  auto add = [&](std::map<int, std::pair<double, double>>& m, const QPointF& p) {
    if (p.x() < x0 || p.x() > x1) return;
    auto [it, fresh] = m.try_emplace(col(p.x()), p.y(), p.y());
    it->second.first = std::min(it->second.first, p.y());
    it->second.second = std::max(it->second.second, p.y());
  };
  for (const QPointF& p : pts) add(want, p);
  for (const QPointF& p : shown) add(got, p);
  EXPECT_EQ(got, want);
  EXPECT_NE(std::find(shown.begin(), shown.end(), QPointF(10 + 3999 * 0.0025, pts[3999].y())), shown.end());

  // Zoomed in to 1.75 degrees (701 points across 700 columns): all of them.
  const std::vector<QPointF> near = ui::PointsForDisplay(pts, 30, 31.75, columns);
  const std::vector<QPointF> inView(pts.begin() + 8000, pts.begin() + 8701);
  EXPECT_TRUE(std::includes(near.begin(), near.end(), inView.begin(), inView.end(),
                            [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));
  // Small and degenerate inputs are drawn as they are.
  const std::vector<QPointF> few = {{1, 1}, {1, 2}, {1, 3}, {1, 0}};
  EXPECT_EQ(ui::PointsForDisplay(few, 0, 2, 1), few);
  EXPECT_EQ(ui::PointsForDisplay(pts, 5, 5, columns), pts);
}

// Real files through the program's readers: the plot holds exactly the
// workspace's points, and its title says how many.
TEST(PatternPlot, ShowsWhatTheReaderRead) {
  PlotFixture f;
  EXPECT_TRUE(f.Chart()->HintShown());
  EXPECT_EQ(f.Chart()->HintText(), "Open a pattern to see it here");

  f.Read("mnuXY", Sample("xy_text.txt"));
  ASSERT_EQ(f.session.pattern.NPoints, 4001);
  EXPECT_EQ(f.window->Plot()->Current().points, WorkspacePoints(f.session.pattern));
  EXPECT_FALSE(f.Chart()->HintShown());
  EXPECT_TRUE(f.Chart()->title().endsWith("4001 points")) << f.Chart()->title().toStdString();
  const ui::PlotRange r = f.Chart()->Range();
  EXPECT_EQ(r.x0, 20.0);
  EXPECT_EQ(r.x1, 100.0);

  // Three points with an esd column: the drawn series is the workspace.
  f.Read("mnuXYZ", Sample("with_sigma.txt"));
  ASSERT_EQ(f.session.pattern.NPoints, 3);
  EXPECT_EQ(SeriesPoints(f.Chart()->CurrentSeries()), WorkspacePoints(f.session.pattern));
  EXPECT_TRUE(f.Chart()->CurrentSeries()->pointsVisible());
  EXPECT_EQ(f.Chart()->title(), "3 points");  // the file has no title
}

// A read that fails leaves the plot showing what the workspace still holds:
// a DBWS file of a header and no data line gives the earlier pattern back,
// a cancelled dialog leaves no pattern (the reader had cleared the flags).
TEST(PatternPlot, FailedReadShowsWhatTheWorkspaceHolds) {
  PlotFixture f;
  test::TempDir dir;
  f.Read("mnuXY", Sample("xy_text.txt"));
  ASSERT_EQ(f.window->Plot()->Current().total, 4001);
  const auto drawn = SeriesPoints(f.Chart()->CurrentSeries());

  const std::string headerOnly = dir.Write("header.dat", "   10.00    0.50   15.00 no data\r\n");
  f.Read("mnuDbws", headerOnly);
  const std::string pad = f.session.pad.Text();
  EXPECT_NE(pad.find("An error has occured..."), std::string::npos);
  EXPECT_EQ(f.session.pattern.NPoints, 4001);
  EXPECT_EQ(f.window->Plot()->Current().points, WorkspacePoints(f.session.pattern));
  EXPECT_EQ(SeriesPoints(f.Chart()->CurrentSeries()), drawn);

  f.platform.Dismiss();
  f.window->RunCommand("mnuXY");
  EXPECT_EQ(f.window->Plot()->Current().total, 0);
  EXPECT_TRUE(f.Chart()->HintShown());
}

// Edge cases of the data: one point, all zero, 32,767 points, non-finite
// values (left out and counted in the pad).
TEST(PatternPlot, EdgeCasesOfTheData) {
  PlotFixture f;
  f.Show({42});
  EXPECT_EQ(SeriesPoints(f.Chart()->CurrentSeries()), (std::vector<QPointF>{{10, 42}}));
  EXPECT_TRUE(f.Chart()->CurrentSeries()->pointsVisible());
  ui::PlotRange r = f.Chart()->Range();
  EXPECT_TRUE(r.x0 < 10 && 10 < r.x1 && r.y0 < 42 && 42 < r.y1);

  f.Show({0, 0, 0, 0});
  r = f.Chart()->Range();
  EXPECT_EQ(r.y0, 0);
  EXPECT_GT(r.y1, 0);
  EXPECT_EQ(SeriesPoints(f.Chart()->CurrentSeries()).size(), 4u);

  std::vector<double> big(32767);
  for (size_t i = 0; i < big.size(); ++i) big[i] = 100 + 50 * std::sin(i * 0.01);
  f.Show(big);
  EXPECT_EQ(f.window->Plot()->Current().points.size(), 32767u);
  const int columns = static_cast<int>(std::ceil(f.Chart()->plotArea().width()));
  ASSERT_GT(columns, 100);
  const size_t drawn = SeriesPoints(f.Chart()->CurrentSeries()).size();
  EXPECT_LE(drawn, 2u * columns + 4);
  EXPECT_GE(drawn, static_cast<size_t>(columns));
  EXPECT_FALSE(f.Chart()->CurrentSeries()->pointsVisible());
  // Zoomed in on 100 points, each is drawn.
  f.Chart()->SetRange({1000, 1049.5, 0, 200});
  EXPECT_GE(SeriesPoints(f.Chart()->CurrentSeries()).size(), 100u);
  EXPECT_TRUE(f.Chart()->CurrentSeries()->pointsVisible());

  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const size_t padLines = test::SplitCrLf(f.session.pad.Text()).size();
  f.Show({1, nan, 3, inf, 5});
  EXPECT_EQ(SeriesPoints(f.Chart()->CurrentSeries()), (std::vector<QPointF>{{10, 1}, {11, 3}, {12, 5}}));
  EXPECT_TRUE(f.Chart()->title().contains("2 not finite")) << f.Chart()->title().toStdString();
  auto lines = test::SplitCrLf(f.session.pad.Text());
  ASSERT_EQ(lines.size(), padLines + 1);
  EXPECT_EQ(lines.back(), "The plot leaves out 2 points whose x or y is not a finite number.");
  // A command that leaves the workspace as it is does not count them again.
  f.window->RunCommand("mnuSwap");
  EXPECT_EQ(test::SplitCrLf(f.session.pad.Text()).size(), padLines + 1);
}

// The log axis leaves out points at or below 0 and says how many; off
// again, every point is back.
TEST(PatternPlot, LogAxisLeavesOutPointsAtOrBelowZero) {
  PlotFixture f;
  f.Show({100, 0, -5, 1000, 10});
  QAction* log = f.window->findChild<QAction*>("mnuLogAxis");
  ASSERT_NE(log, nullptr);
  log->trigger();
  EXPECT_TRUE(f.Chart()->LogAxis());
  EXPECT_NE(qobject_cast<QLogValueAxis*>(f.Chart()->YAxis()), nullptr);
  EXPECT_EQ(SeriesPoints(f.Chart()->CurrentSeries()), (std::vector<QPointF>{{10, 100}, {11.5, 1000}, {12, 10}}));
  EXPECT_TRUE(f.Chart()->YAxis()->titleText().contains("2 points ≤ 0 left out"))
      << f.Chart()->YAxis()->titleText().toStdString();
  const ui::PlotRange r = f.Chart()->Range();
  EXPECT_TRUE(r.y0 > 0 && r.y0 < 10 && r.y1 > 1000);

  // Nothing positive: an empty log plot over a valid range.
  f.Show({0, -1});
  EXPECT_TRUE(SeriesPoints(f.Chart()->CurrentSeries()).empty());
  EXPECT_GT(f.Chart()->Range().y0, 0);
  EXPECT_TRUE(f.Chart()->YAxis()->titleText().contains("2 points ≤ 0"));

  log->trigger();
  EXPECT_NE(qobject_cast<QValueAxis*>(f.Chart()->YAxis()), nullptr);
  EXPECT_EQ(SeriesPoints(f.Chart()->CurrentSeries()).size(), 2u);
  EXPECT_FALSE(f.Chart()->YAxis()->titleText().contains("left out"));
}

// "Keep for comparison" draws the next pattern over the kept one, in
// another colour and with a legend; clearing drops the pins.
TEST(PatternPlot, KeptPatternsAreDrawnBeneathTheNextOne) {
  PlotFixture f;
  QAction* keep = f.window->findChild<QAction*>("mnuKeepPattern");
  QAction* clear = f.window->findChild<QAction*>("mnuClearPins");
  keep->trigger();  // nothing to keep yet
  EXPECT_TRUE(f.Chart()->Pins().empty());

  f.Show({1, 2, 3}, {}, "first");
  keep->trigger();
  f.Show({7, 8}, {40, 41}, "second");
  ASSERT_EQ(f.Chart()->PinSeries().size(), 1u);
  EXPECT_EQ(SeriesPoints(f.Chart()->PinSeries()[0]), (std::vector<QPointF>{{10, 1}, {10.5, 2}, {11, 3}}));
  EXPECT_EQ(SeriesPoints(f.Chart()->CurrentSeries()), (std::vector<QPointF>{{40, 7}, {41, 8}}));
  EXPECT_NE(f.Chart()->PinSeries()[0]->color(), f.Chart()->CurrentSeries()->color());
  EXPECT_TRUE(f.Chart()->legend()->isVisible());
  EXPECT_EQ(f.Chart()->PinSeries()[0]->name(), "kept: first");
  // The view spans both patterns.
  EXPECT_EQ(f.Chart()->Range().x0, 10);
  EXPECT_EQ(f.Chart()->Range().x1, 41);

  clear->trigger();
  EXPECT_TRUE(f.Chart()->PinSeries().empty());
  EXPECT_FALSE(f.Chart()->legend()->isVisible());
  EXPECT_EQ(f.Chart()->series().size(), 1);
}

// Tick marks (for instance generated reflections) in one call, under the
// pattern; an empty list removes them.
TEST(PatternPlot, TickMarksUnderThePattern) {
  PlotFixture f;
  f.Show({1, 2, 3});
  f.window->Plot()->SetTicks({10.2, 10.7, std::nan("")}, "hkl");
  QScatterSeries* ticks = f.Chart()->TickSeries();
  ASSERT_NE(ticks, nullptr);
  ASSERT_EQ(ticks->count(), 2);
  EXPECT_EQ(ticks->at(1).x(), 10.7);
  EXPECT_EQ(ticks->name(), "hkl");
  // Ticks beyond the pattern leave the view on the pattern.
  const ui::PlotRange before = f.Chart()->Range();
  f.window->Plot()->SetTicks({5, 10.2, 80}, "hkl");
  f.Chart()->ResetRange();
  EXPECT_EQ(f.Chart()->Range(), before);
  EXPECT_EQ(f.Chart()->TickSeries()->count(), 3);
  f.window->Plot()->SetTicks({}, {});
  EXPECT_EQ(f.Chart()->TickSeries(), nullptr);
}

// Wheel, rubber band, drag and Home change the view; the cursor's text
// gives d when the workbench holds a wavelength.
TEST(PatternPlot, ZoomPanResetAndCursor) {
  PlotFixture f;
  std::vector<double> y(201), x(201);
  for (int i = 0; i <= 200; ++i) {
    x[i] = 20 + i * 0.1;
    y[i] = 10 + i;
  }
  f.Show(y, x);
  ui::PatternPlot* plot = f.window->Plot();
  QWidget* viewport = plot->View()->viewport();
  const ui::PlotRange full = f.Chart()->Range();
  const QRectF area = f.Chart()->plotArea();
  const QPoint centre = plot->View()->mapFromScene(f.Chart()->mapToScene(area.center()));

  QWheelEvent wheel(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &wheel);
  ui::PlotRange r = f.Chart()->Range();
  EXPECT_NEAR(r.x1 - r.x0, (full.x1 - full.x0) / 1.25, 1e-9);
  EXPECT_NEAR(r.y1 - r.y0, (full.y1 - full.y0) / 1.25, 1e-9);
  EXPECT_NEAR((r.x0 + r.x1) / 2, 30, 0.2);
  // With Shift only x zooms (out, here); with Ctrl only the intensity.
  QWheelEvent xOnly(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ShiftModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &xOnly);
  EXPECT_NEAR(f.Chart()->Range().x1 - f.Chart()->Range().x0, full.x1 - full.x0, 1e-9);
  EXPECT_EQ(f.Chart()->Range().y1, r.y1);
  QWheelEvent yOnly(centre, viewport->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(viewport, &yOnly);
  EXPECT_NEAR(f.Chart()->Range().x1 - f.Chart()->Range().x0, full.x1 - full.x0, 1e-9);
  EXPECT_NEAR(f.Chart()->Range().y1 - f.Chart()->Range().y0, (full.y1 - full.y0) / 1.25 / 1.25, 1e-9);
  r = f.Chart()->Range();

  // Drag 100 pixels to the right: the view moves left by as many pixels.
  const double perPixel = (r.x1 - r.x0) / area.width();
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, centre);
  QMouseEvent move(QEvent::MouseMove, QPointF(centre + QPoint(100, 0)), viewport->mapToGlobal(QPointF(centre + QPoint(100, 0))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, centre + QPoint(100, 0));
  EXPECT_NEAR(f.Chart()->Range().x0, r.x0 - 100 * perPixel, 1e-6);

  // A box drawn with the right button becomes the view.
  const QPoint a = plot->View()->mapFromScene(f.Chart()->mapToScene(f.Chart()->mapToPosition(QPointF(25, 100))));
  const QPoint b = plot->View()->mapFromScene(f.Chart()->mapToScene(f.Chart()->mapToPosition(QPointF(27, 50))));
  QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, a);
  QMouseEvent boxMove(QEvent::MouseMove, QPointF(b), viewport->mapToGlobal(QPointF(b)), Qt::NoButton, Qt::RightButton,
                      Qt::NoModifier);
  QApplication::sendEvent(viewport, &boxMove);
  QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, b);
  r = f.Chart()->Range();
  EXPECT_NEAR(r.x0, 25, 0.1);
  EXPECT_NEAR(r.x1, 27, 0.1);
  EXPECT_NEAR(r.y0, 50, 1);
  EXPECT_NEAR(r.y1, 100, 1);

  plot->View()->setFocus();
  QTest::keyClick(plot->View(), Qt::Key_Home);
  EXPECT_EQ(f.Chart()->Range(), full);

  // Cursor text: 2 theta and y; d once the workbench is loaded, from the
  // wavelength in its box as it is then, d = lambda / (2 sin theta).
  const QPoint at = plot->View()->mapFromScene(f.Chart()->mapToScene(f.Chart()->mapToPosition(QPointF(30, 60))));
  const QPointF v = f.Chart()->mapToValue(f.Chart()->mapFromScene(plot->View()->mapToScene(at)), f.Chart()->CurrentSeries());
  EXPECT_EQ(plot->CursorText(at), QString("2θ = %1°   y = %2").arg(v.x(), 0, 'f', 4).arg(v.y(), 0, 'g', 6));
  // Without the workbench, the wavelength of the pattern's file.
  f.session.pattern.Wavelength = 1.5406;
  const double fileD = 1.5406 / (2 * std::sin(v.x() / 2 * M_PI / 180));
  EXPECT_TRUE(plot->CursorText(at).endsWith(QString("   d = %1 Å").arg(fileD, 0, 'f', 4))) << plot->CursorText(at).toStdString();
  f.window->RunCommand("mnuRefine");
  ASSERT_NE(cell::GetWorkbench(f.session), nullptr);
  cell::GetWorkbench(f.session)->SetText(f.session, "txt", "2.5");
  const double d = 2.5 / (2 * std::sin(v.x() / 2 * M_PI / 180));
  EXPECT_TRUE(plot->CursorText(at).endsWith(QString("   d = %1 Å").arg(d, 0, 'f', 4))) << plot->CursorText(at).toStdString();
  EXPECT_TRUE(plot->CursorText(QPoint(1, 1)).isEmpty());  // outside the plot area
}

// Export: PNG, SVG and PDF files that start with their signatures; bad
// names and sizes are refused with a reason.
TEST(PatternPlot, ExportWritesPngSvgAndPdf) {
  PlotFixture f;
  test::TempDir dir;
  f.Show({1, 5, 2, 8, 3});
  struct Case {
    const char* name;
    QByteArray signature;
  } cases[] = {{"plot.png", "\x89PNG\r\n\x1a\n"}, {"plot.SVG", "<?xml"}, {"plot.pdf", "%PDF-"}};
  for (const Case& c : cases) {
    const QString path = QString::fromStdString(dir.File(c.name));
    QString error;
    ASSERT_TRUE(f.window->Plot()->Export(path, QSize(640, 400), &error)) << c.name << ": " << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith(c.signature)) << c.name;
    EXPECT_GT(bytes.size(), 500) << c.name;
  }
  EXPECT_EQ(QImage(QString::fromStdString(dir.File("plot.png"))).size(), QSize(640, 400));
  const QByteArray svg = [&] {
    QFile file(QString::fromStdString(dir.File("plot.SVG")));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }();
  EXPECT_TRUE(svg.contains("<svg")) << "an SVG drawing";
  EXPECT_TRUE(svg.contains("counts")) << "with its axis titles";

  for (auto [name, size] : {std::pair{"plot.bmp", QSize(640, 400)}, std::pair{"plot.png", QSize(2, 400)},
                            std::pair{"no/such/folder/plot.png", QSize(640, 400)}}) {
    QString error;
    EXPECT_FALSE(f.window->Plot()->Export(QString::fromStdString(dir.File(name)), size, &error)) << name;
    EXPECT_FALSE(error.isEmpty()) << name;
  }
}

// File > "Export plot...": the dialog's file and size, and a pad line.
TEST(PatternPlot, ExportMenuAsksForFileAndSize) {
  PlotFixture f;
  test::TempDir dir;
  f.Show({1, 5, 2});
  const std::string path = dir.File("menu.png");
  test::WhenModal([&](QWidget* w) {
    w->findChild<QLineEdit*>("exportFile")->setText(QString::fromStdString(path));
    w->findChild<QSpinBox*>("exportWidth")->setValue(300);
    w->findChild<QSpinBox*>("exportHeight")->setValue(200);
    qobject_cast<QDialog*>(w)->accept();
  });
  f.window->findChild<QAction*>("mnuExportPlot")->trigger();
  EXPECT_EQ(QImage(QString::fromStdString(path)).size(), QSize(300, 200));
  EXPECT_EQ(test::SplitCrLf(f.session.pad.Text()).back(), "Plot written to " + path + " (300 x 200 pixels).");
}

// Show/hide and the splitter's position are kept for the next window.
TEST(PatternPlot, VisibilityAndSplitterAreKept) {
  {
    PlotFixture f;
    QAction* show = f.window->findChild<QAction*>("mnuShowPlot");
    ASSERT_TRUE(show->isChecked());
    EXPECT_TRUE(f.window->Plot()->isVisible());
    EXPECT_EQ(f.window->Splitter()->widget(1), static_cast<QWidget*>(f.window->Pad()));
    f.window->Splitter()->setSizes({150, 450});
    emit f.window->Splitter()->splitterMoved(150, 1);
    show->trigger();
    EXPECT_FALSE(f.window->Plot()->isVisible());
  }
  {
    PlotFixture f;
    EXPECT_FALSE(f.window->findChild<QAction*>("mnuShowPlot")->isChecked());
    EXPECT_FALSE(f.window->Plot()->isVisible());
    f.window->findChild<QAction*>("mnuShowPlot")->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(f.window->Plot()->isVisible());
    const QList<int> sizes = f.window->Splitter()->sizes();
    EXPECT_LT(sizes[0], sizes[1]);
  }
  QSettings("Xandor", "Xandor").remove("plot");
}

}  // namespace
}  // namespace xandor

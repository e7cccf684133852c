// SPDX-License-Identifier: GPL-3.0-or-later
// The workbench's cell on the main window's pattern: its reflections as
// ticks on the pattern's own axis, following every change of the cell.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cmath>

#include "cell/model.h"
#include "ui/main_window.h"
#include "ui/pattern_plot.h"
#include "ui/qt_platform.h"
#include "ui/workbench_window.h"
#include "workspace/session.h"

namespace xandor {
namespace {

struct Desktop {
  Desktop() {
    ui::RegisterWorkbenchWindow(platform, session, main);
    main.show();
  }
  ui::QtPlatform platform;
  Session session{platform};
  ui::Convert3Main main{session};
  ui::FrmRefine* window() const { return qobject_cast<ui::FrmRefine*>(platform.Window("frmRefine")); }
  cell::Workbench& model() { return *cell::GetWorkbench(session); }
  const std::vector<double>& Ticks() const { return main.Plot()->Chart()->Ticks(); }
};

// 2 theta of the cubic reflections h^2+k^2+l^2 = n of a cell a.
double TwoTheta(double a, int n, double lambda = 1.540562) {
  return 2 * std::asin(lambda * std::sqrt(static_cast<double>(n)) / (2 * a)) * 180 / M_PI;
}

// Silicon-like scan: 20 to 80 degrees, Cu K-alpha1.
void Scan(Pattern& p) {
  PatternData d;
  d.hasRange = true;
  d.start = 20;
  d.step = 0.05;
  d.end = 80;
  // Silicon's lines (a = 5.431 A): h^2 + k^2 + l^2 = 3, 8, 11, 16, 19, 24.
  for (int i = 0; i <= 1200; ++i) {
    const double x = 20 + 0.05 * i;
    double y = 100 + 20 * std::exp(-(x - 20) / 30);
    for (int n : {3, 8, 11, 16, 19, 24}) y += 3000.0 / n * std::exp(-0.5 * std::pow((x - TwoTheta(5.431, n)) / 0.08, 2));
    d.y.push_back(y);
  }
  d.radiation.lambda1 = 1.540562;
  d.title = "scan";
  PutPatternData(p, d);
}

// The workbench's cell type set to cubic and a typed into its first
// parameter, as a user does; the parameter's field, or null.
QLineEdit* TypeCubicCell(Desktop& d, const char* a) {
  d.model().Select(d.session, "CmbCellType", 0);
  auto* edit = d.window()->findChild<QLineEdit*>("txtRefine(0)");
  if (edit == nullptr) return nullptr;
  edit->setFocus();
  edit->selectAll();
  QTest::keyClicks(edit, a);
  QApplication::processEvents();
  return edit;
}

TEST(CellTicks, FollowTheCellAndThePatternsAxis) {
  Desktop d;
  Scan(d.session.pattern);
  d.main.RunCommand("mnuClearPins");  // any command: the plot shows the pattern
  d.main.RunCommand("mnuRefine");
  ASSERT_NE(d.window(), nullptr);
  // Typed: a cubic cell of 5.431 A.
  cell::Workbench& m = d.model();
  QLineEdit* a = TypeCubicCell(d, "5.431");
  ASSERT_NE(a, nullptr);
  ASSERT_FALSE(d.Ticks().empty());
  // Every n that is
  // a sum of three squares below the 80 degree limit is a tick.
  std::vector<double> want;
  for (int n = 1; n < 80; ++n) {
    bool sum = false;
    for (int h = 0; h * h <= n && !sum; ++h)
      for (int k = 0; h * h + k * k <= n && !sum; ++k) {
        const int l2 = n - h * h - k * k;
        const int l = static_cast<int>(std::lround(std::sqrt(l2)));
        sum = l * l == l2;
      }
    const double t = TwoTheta(5.431, n);
    if (sum && t >= 20 && t <= 80) want.push_back(t);
  }
  ASSERT_EQ(d.Ticks().size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(d.Ticks()[i], want[i], 1e-9) << i;
  EXPECT_EQ(d.main.Plot()->Chart()->TicksName(), "cell (typed)");
  EXPECT_TRUE(d.main.Plot()->Chart()->TickLabelNear(28.4).startsWith("1 1 1   d = 3.1356"))
      << d.main.Plot()->Chart()->TickLabelNear(28.4).toStdString();

  // Another cell: the ticks move with it.
  a->selectAll();
  QTest::keyClicks(a, "5.6");
  QApplication::processEvents();
  ASSERT_FALSE(d.Ticks().empty());
  EXPECT_NEAR(d.Ticks().front(), TwoTheta(5.6, 2), 1e-9);  // 1 1 0

  // Refined: the refined cell goes under the pattern, until the boxes change.
  m.SetText(d.session, "txt", "1.540562");
  m.SetDataType(d.session, 0);
  m.Paste(d.session, "grid", 1, 1,
          "1 1 1 28.441 1\n2 2 0 47.300 1\n3 1 1 56.120 1\n4 0 0 69.126 1\n3 3 1 76.372 1\n");
  m.Check(d.session, "chkRefine(0)", 1);
  d.window()->Refresh();
  ASSERT_TRUE(d.window()->RunCommand("mnuCELLLSTSQ"));
  ASSERT_TRUE(m.results.Last()) << d.session.pad.Text();
  const double refined = m.results.Last()->cell[0];
  EXPECT_NEAR(refined, 5.431, 0.002);
  EXPECT_EQ(d.main.Plot()->Chart()->TicksName(), "cell (refined)");
  EXPECT_NEAR(d.Ticks().front(), TwoTheta(refined, 2), 1e-9);

  // On Q the same reflections at 2 pi / d.
  d.main.RunCommand("mnuToQ");
  ASSERT_EQ(d.session.pattern.Axis, XAxis::Q);
  EXPECT_NEAR(d.Ticks().front(), 2 * M_PI * std::sqrt(2.0) / refined, 1e-9);
  EXPECT_EQ(d.main.Plot()->Chart()->XAxis()->titleText(), "Q (Å⁻¹)");

  // A cell the boxes do not hold (a length of 0) takes the ticks away.
  a->selectAll();
  QTest::keyClicks(a, "0");
  QApplication::processEvents();
  EXPECT_TRUE(d.Ticks().empty());

  // A picture of the pattern in Q with its cell's ticks, when asked for.
  a->selectAll();
  QTest::keyClicks(a, "5.431");
  QApplication::processEvents();
  if (const QByteArray shots = qgetenv("XANDOR_SHOTS"); !shots.isEmpty()) {
    d.main.resize(900, 640);
    QApplication::processEvents();
    d.main.Plot()->Export(QString(shots) + "/pattern-q-cell-ticks.png", QSize(1000, 520));
  }
}

TEST(CellTicks, TipsGiveTheDistanceToTheNearestPeakOnDemand) {
  Desktop d;
  Scan(d.session.pattern);
  d.main.RunCommand("mnuFindPeaks");
  d.main.RunCommand("mnuRefine");
  ASSERT_NE(d.window(), nullptr);
  QLineEdit* a = TypeCubicCell(d, "5.431");
  ASSERT_NE(a, nullptr);
  const ui::PatternChart* chart = d.main.Plot()->Chart();
  ASSERT_FALSE(d.Ticks().empty());
  QAction* distances = d.main.findChild<QAction*>("mnuTickPeaks");
  ASSERT_NE(distances, nullptr);
  EXPECT_FALSE(distances->isChecked());
  EXPECT_FALSE(chart->TickLabelNear(28.44).contains("\u0394"));
  distances->trigger();
  // 1 1 1 has its peak; 2 0 0 (33.0 degrees), which silicon lacks, none.
  const QString one = chart->TickLabelNear(28.44);
  EXPECT_TRUE(one.startsWith("1 1 1   d = 3.1356 Å\n\u03942\u03b8 = ")) << one.toStdString();
  const qsizetype at = one.indexOf(" to the peak at ");
  ASSERT_GT(at, 0) << one.toStdString();
  const qsizetype eq = one.lastIndexOf(" = ") + 3;
  const double delta = one.mid(eq, one.indexOf("°") - eq).toDouble();
  const double peak = one.mid(at + 16).toDouble();
  EXPECT_NEAR(delta, peak - TwoTheta(5.431, 3), 1e-4) << one.toStdString();
  // The scan's lines are single, the fit's doublets: near the tick, not on it.
  EXPECT_NEAR(delta, 0, 0.05) << one.toStdString();
  EXPECT_EQ(chart->TickLabelNear(33.0), "2 0 0   d = 2.7155 Å\nno peak within 0.3°");
  // The ticks follow the cell: a cell 1 % larger puts 1 1 1 off its peak.
  a->selectAll();
  QTest::keyClicks(a, "5.485");
  QApplication::processEvents();
  const QString moved = chart->TickLabelNear(28.16);
  EXPECT_TRUE(moved.contains("to the peak at ")) << moved.toStdString();
  EXPECT_NEAR(moved.mid(moved.indexOf("peak at ") + 8).toDouble(), peak, 1e-9);
  // On Q the list found on 2 theta is not this pattern's.
  d.main.RunCommand("mnuToQ");
  EXPECT_TRUE(chart->TickLabelNear(2 * M_PI * std::sqrt(3.0) / 5.485).endsWith("the peaks were found on another pattern or axis"))
      << chart->TickLabelNear(2 * M_PI * std::sqrt(3.0) / 5.485).toStdString();
  distances->trigger();
  EXPECT_FALSE(chart->TickLabelNear(2 * M_PI * std::sqrt(3.0) / 5.485).contains("\n"));
}

}  // namespace
}  // namespace xandor

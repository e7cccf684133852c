// SPDX-License-Identifier: GPL-3.0-or-later
// The peak panel: its options, the markers on the plot, the table's sort,
// delete and Ctrl+click add, and "Send peaks to workbench".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QChartView>
#include <QComboBox>
#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QHeaderView>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSettings>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/all_commands.h"
#include "app/batch.h"
#include "cell/model.h"
#include "peaks/commands.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/pattern_plot.h"
#include "ui/peaks_panel.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace xandor {
namespace {

using ui::Convert3Main;

const std::string kNaCl = std::string(XANDOR_SOURCE_DIR) + "/tests/data/peaks/NaCl.xy";

// Lets the window's events run while a command works, as the desktop's
// platform does (once pumping is switched on).
struct PumpingPlatform : ScriptedPlatform {
  bool pump = false;
  void DoEvents() override {
    if (pump) QApplication::processEvents();
  }
};

struct PanelFixture {
  PanelFixture() {
    platform.SetClock(*ParseClock(test::kTestClock));
    window = std::make_unique<Convert3Main>(session, AllCommands());
    window->resize(1200, 800);
    window->show();
    QApplication::processEvents();
    platform.Open(kNaCl);
    window->RunCommand("mnuXY");
    QApplication::processEvents();
  }
  ~PanelFixture() {
    window.reset();
    std::filesystem::current_path(startFolder);
  }
  template <class T>
  T* Child(const char* name) const {
    T* w = window->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QTableWidget* Table() const { return window->Peaks()->Table(); }
  ui::PatternChart* Chart() const { return window->Plot()->Chart(); }
  // Tools > "Find peaks", as the user chooses it.
  void Find() {
    window->Action("mnuFindPeaks")->trigger();
    QApplication::processEvents();
  }
  std::filesystem::path startFolder = std::filesystem::current_path();
  PumpingPlatform platform;
  Session session{platform};
  std::unique_ptr<Convert3Main> window;
};

TEST(PeaksPanel, OptionsReachTheSearchAndAreKeptForTheNextWindow) {
  {
    PanelFixture f;
    f.Child<QDoubleSpinBox>("peakThreshold")->setValue(4.5);
    f.Child<QComboBox>("peakProfile")->setCurrentIndex(1);
    f.Child<QCheckBox>("peakKa2")->setChecked(false);
    f.Child<QDoubleSpinBox>("peakFrom")->setValue(20);
    f.Child<QDoubleSpinBox>("peakTo")->setValue(60);
    const peaks::Options& o = peaks::PeaksOf(f.session).options;
    EXPECT_EQ(o.threshold, 4.5);
    EXPECT_EQ(o.profile, peaks::Profile::SplitPearsonVII);
    EXPECT_FALSE(o.ka2);
    EXPECT_EQ(o.from, 20);
    EXPECT_EQ(o.to, 60);
  }
  // A new window (the next run) starts from them.
  PanelFixture g;
  EXPECT_EQ(g.Child<QDoubleSpinBox>("peakThreshold")->value(), 4.5);
  EXPECT_EQ(peaks::PeaksOf(g.session).options.threshold, 4.5);
  EXPECT_EQ(peaks::PeaksOf(g.session).options.profile, peaks::Profile::SplitPearsonVII);
  EXPECT_FALSE(peaks::PeaksOf(g.session).options.ka2);
  QSettings("Xandor", "Xandor").remove("peaks");
}

TEST(PeaksPanel, FindShowsTheTableTheMarkersAndOnDemandTheFit) {
  PanelFixture f;
  EXPECT_FALSE(f.Child<QDockWidget>("peaksDock")->isVisible());
  f.Find();
  EXPECT_TRUE(f.Child<QDockWidget>("peaksDock")->isVisible());
  ASSERT_EQ(f.Table()->rowCount(), 13);
  // The panel's own button runs it again: the same list.
  QTest::mouseClick(f.Child<QPushButton>("peakFind"), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(f.Table()->rowCount(), 13);
  EXPECT_EQ(peaks::PeaksOf(f.session).version, 2u);
  ASSERT_NE(f.Chart()->PeakSeries(), nullptr);
  EXPECT_EQ(f.Chart()->PeakSeries()->count(), 13);
  // Each marker at a peak's top: its x is the table's 2 theta.
  EXPECT_NEAR(f.Chart()->PeakSeries()->at(0).x(), f.Table()->item(0, 0)->text().toDouble(), 1e-5);
  EXPECT_EQ(f.Chart()->ProfileSeries(), nullptr);
  f.Child<QCheckBox>("peakShowFit")->setChecked(true);
  ASSERT_NE(f.Chart()->ProfileSeries(), nullptr);
  ASSERT_NE(f.Chart()->BackgroundSeries(), nullptr);
  EXPECT_GT(f.Chart()->ProfileSeries()->count(), 1000);
  f.Child<QCheckBox>("peakShowFit")->setChecked(false);
  // Sorted by height (column 3), highest first after two clicks.
  f.Table()->sortByColumn(3, Qt::DescendingOrder);
  for (int r = 1; r < f.Table()->rowCount(); ++r)
    EXPECT_GE(f.Table()->item(r - 1, 3)->text().toDouble(), f.Table()->item(r, 3)->text().toDouble());
}

TEST(PeaksPanel, DeleteARowAndCtrlClickToAddRefit) {
  PanelFixture f;
  f.Find();
  ASSERT_EQ(f.Table()->rowCount(), 13);
  // The table sorted by 2 theta; the first row deleted.
  f.Table()->sortByColumn(0, Qt::AscendingOrder);
  const double first = f.Table()->item(0, 0)->text().toDouble();
  f.Table()->selectRow(0);
  QTest::mouseClick(f.Child<QPushButton>("peakDelete"), Qt::LeftButton);
  QApplication::processEvents();
  ASSERT_EQ(f.Table()->rowCount(), 12);
  const auto& list = peaks::PeaksOf(f.session).result->peaks;
  for (const peaks::Peak& p : list) EXPECT_GT(std::fabs(p.position - first), 0.01);
  // Ctrl+click on the plot where the deleted peak stood: it comes back,
  // fitted, marked as placed by hand.
  ui::PatternPlot* plot = f.window->Plot();
  plot->Chart()->SetRange({first - 1, first + 1, 0, 30000});
  QApplication::processEvents();
  const QPointF inChart = plot->Chart()->mapToPosition(QPointF(first + 0.004, 1000), plot->Chart()->CurrentSeries());
  const QPoint at = plot->View()->mapFromScene(plot->Chart()->mapToScene(inChart));
  QTest::mouseClick(plot->View()->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
  QApplication::processEvents();
  ASSERT_EQ(f.Table()->rowCount(), 13);
  const auto& again = peaks::PeaksOf(f.session).result->peaks;
  EXPECT_TRUE(again.front().manual);
  EXPECT_TRUE(again.front().fitted);
  EXPECT_NEAR(again.front().position, first, 2e-3);
  EXPECT_EQ(f.Chart()->PeakSeries()->count(), 13);
}

TEST(PeaksPanel, SendPeaksToWorkbenchAsksForTheWavelength) {
  PanelFixture f;
  f.Find();
  ASSERT_EQ(f.Table()->rowCount(), 13);
  // The .xy file has no wavelength: the prompt's answer is taken.
  f.platform.Answer("1.5405929");
  QTest::mouseClick(f.Child<QPushButton>("peakSend"), Qt::LeftButton);
  QApplication::processEvents();
  cell::Workbench* w = cell::GetWorkbench(f.session);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->DataType(), "2 theta");
  EXPECT_EQ(Val(w->txt.text), 1.5405929);
  const auto& list = peaks::PeaksOf(f.session).result->peaks;
  double sum = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    EXPECT_NEAR(Val(w->grid.Text(row, 4)), list[i].position, 1e-5);
    EXPECT_TRUE(w->grid.Text(row, 1).empty() && w->grid.Text(row, 2).empty() && w->grid.Text(row, 3).empty());
    sum += Val(w->grid.Text(row, 5));
  }
  EXPECT_NEAR(sum / static_cast<double>(list.size()), 1.0, 1e-3);
  EXPECT_EQ(w->grid.Rows(), static_cast<int>(list.size()) + 1);
  // Cancelled prompt: nothing is sent, the grid stays.
  const std::string before = w->grid.Text(1, 4);
  f.platform.Cancel();
  f.window->RunCommand("mnuPeaksToWorkbench");
  EXPECT_NE(f.session.pad.Text().find("no wavelength, nothing sent"), std::string::npos);
  EXPECT_EQ(w->grid.Text(1, 4), before);
}

// A long pattern (300,001 points, 1,500 lines) whose search and fit take far
// longer than the first look at the window's events: the panel's Cancel
// stops them, and the list, the table and the workspace stay as they were.
TEST(PeaksPanel, CancelStopsALongSearchAndKeepsTheListAndTheWorkspace) {
  PanelFixture f;
  f.Find();
  ASSERT_EQ(f.Table()->rowCount(), 13);
  const peaks::PeakState& st = peaks::PeaksOf(f.session);
  const std::string firstRow = f.Table()->item(0, 0)->text().toStdString();

  test::TempDir dir;
  std::string text;
  std::vector<double> y(300001, 150.0);
  unsigned long long seed = 7;
  auto next = [&] { return static_cast<double>((seed = seed * 6364136223846793005ULL + 1442695040888963407ULL) >> 11) / 9007199254740992.0; };
  const double from = 20, step = 0.0003;
  for (int l = 0; l < 1500; ++l) {
    const double c = 21 + 88 * next(), h = 200 + 20000 * next(), w = 0.003;
    const long a = std::max(0L, std::lround((c - 0.2 - from) / step));
    const long b = std::min(300000L, std::lround((c + 0.2 - from) / step));
    for (long i = a; i <= b; ++i) {
      const double t = (from + static_cast<double>(i) * step - c) / w;
      y[static_cast<size_t>(i)] += h / (1 + 4 * t * t);
    }
  }
  char line[64];
  for (size_t i = 0; i < y.size(); ++i) {
    std::snprintf(line, sizeof line, "%.4f %.1f\n", from + static_cast<double>(i) * step, y[i]);
    text += line;
  }
  f.platform.Open(dir.Write("long.xy", text));
  f.window->RunCommand("mnuXY");
  QApplication::processEvents();
  ASSERT_EQ(f.session.pattern.NPoints, 300001);
  const PatternData before = peaks::PlainPattern(f.session.pattern);

  // Cancel clicked whenever the events run (a click before the search
  // starts is forgotten when it starts).
  QTimer clicks;
  QObject::connect(&clicks, &QTimer::timeout, f.window.get(),
                   [&] { QTest::mouseClick(f.Child<QPushButton>("peakCancel"), Qt::LeftButton); });
  clicks.start(1);
  f.platform.pump = true;
  f.Find();
  f.platform.pump = false;
  clicks.stop();
  EXPECT_NE(f.session.pad.Text().find("Find peaks: cancelled; the peak list is as it was."), std::string::npos);
  EXPECT_EQ(st.version, 1u);
  ASSERT_TRUE(st.result.has_value());
  EXPECT_EQ(st.result->peaks.size(), 13u);
  ASSERT_EQ(f.Table()->rowCount(), 13);
  EXPECT_EQ(f.Table()->item(0, 0)->text().toStdString(), firstRow);
  const PatternData after = peaks::PlainPattern(f.session.pattern);
  EXPECT_EQ(after.y, before.y);
  EXPECT_EQ(after.XValues(), before.XValues());
}

}  // namespace
}  // namespace xandor

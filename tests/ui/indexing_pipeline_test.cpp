// SPDX-License-Identifier: GPL-3.0-or-later
// A real pattern through the windows to its cell: open, Find peaks, Send
// peaks to workbench, Automatic indexing, Use candidate.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QSettings>
#include <filesystem>

#include "app/all_commands.h"
#include "app/batch.h"
#include "cell/model.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace xandor {
namespace {

const std::string kCu3Au = std::string(XANDOR_SOURCE_DIR) + "/tests/data/samples/Cu3Au-2.raw";

TEST(IndexingPipeline, Cu3AuFromItsPeaksToACubicCell) {
  const std::filesystem::path start = std::filesystem::current_path();
  ScriptedPlatform platform;
  platform.SetClock(*ParseClock(test::kTestClock));
  Session session{platform};
  auto window = std::make_unique<ui::Convert3Main>(session, AllCommands());
  window->resize(1200, 800);
  window->show();
  QApplication::processEvents();
  platform.Open(kCu3Au);
  window->Action("mnuOpenAny")->trigger();
  QApplication::processEvents();
  // The default options but for the range; the superstructure lines stand
  // only 3 to 5 times above the background.
  auto spin = [&](const char* name, double v) {
    auto* s = window->findChild<QDoubleSpinBox*>(name);
    ASSERT_NE(s, nullptr) << name;
    s->setValue(v);
  };

  spin("peakFrom", 20);
  spin("peakTo", 100);
  window->Action("mnuFindPeaks")->trigger();
  QApplication::processEvents();
  window->Action("mnuPeaksToWorkbench")->trigger();
  QApplication::processEvents();
  cell::Workbench* w = cell::GetWorkbench(session);
  ASSERT_NE(w, nullptr) << session.pad.Text();
  window->RunCommand("frmRefine.mnuAutoIndex");
  QApplication::processEvents();
  ASSERT_FALSE(w->candidates.empty()) << session.pad.Text();
  const indexing::Candidate& best = w->candidates.front();
  EXPECT_EQ(best.system, indexing::CrystalSystem::Cubic) << session.pad.Text();
  EXPECT_GE(best.cell[0], 3.745);
  EXPECT_LE(best.cell[0], 3.760);
  // Taken into the window: a cubic cell, indices in the grid, ticks drawn.
  platform.Answer("1");
  window->RunCommand("frmRefine.mnuUseCandidate");
  QApplication::processEvents();
  EXPECT_EQ(w->CellType(), 0) << session.pad.Text().substr(session.pad.Text().size() > 3000 ? session.pad.Text().size() - 3000 : 0);
  EXPECT_FALSE(w->grid.Text(1, 1).empty());
  EXPECT_FALSE(w->generated2Theta.empty());
  window.reset();
  std::filesystem::current_path(start);
  // The file read and the peak options are kept as settings: the next test
  // starts without them.
  QSettings().clear();
}

}  // namespace
}  // namespace xandor

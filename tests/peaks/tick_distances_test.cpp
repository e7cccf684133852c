// SPDX-License-Identifier: GPL-3.0-or-later
// The cell's ticks against the peaks found: the nearest peak within reach,
// and "Cell ticks to the nearest peaks" on a silicon pattern, whose cell's
// lines have their peaks and whose forbidden ones have none.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "cell/model.h"
#include "peaks/commands.h"
#include "peaks/tick_distances.h"
#include "support/test_support.h"

namespace xandor::peaks {
namespace {

TEST(NearestPeaks, TheNearestWithinReachEndsIncluded) {
  const std::vector<double> ticks = {10, 20, 30, 40.5, 50};
  const std::vector<double> peaks = {40.2, 19.9, 20.25, 31, NAN, 50.5};
  const std::vector<TickPeak> near = NearestPeaks(ticks, peaks, 0.5);
  ASSERT_EQ(near.size(), ticks.size());
  EXPECT_FALSE(near[0].found);
  EXPECT_TRUE(near[1].found);
  EXPECT_EQ(near[1].peak, 19.9);  // nearer than 20.25
  EXPECT_NEAR(near[1].delta, -0.1, 1e-12);
  EXPECT_FALSE(near[2].found);  // 31 is a whole degree away
  EXPECT_EQ(near[3].peak, 40.2);
  EXPECT_NEAR(near[3].delta, -0.3, 1e-12);
  EXPECT_TRUE(near[4].found);  // exactly at the reach
  EXPECT_EQ(near[4].delta, 0.5);
  EXPECT_FALSE(NearestPeaks({20}, {}, 1)[0].found);
}

double TwoTheta(double a, int n, double lambda) {
  return 2 * std::asin(lambda * std::sqrt(static_cast<double>(n)) / (2 * a)) * 180 / M_PI;
}

// 20 to 80 degrees at a step of 0.01: silicon's lines (a = 5.431 A, h^2 +
// k^2 + l^2 = 3, 8, 11, 16, 19; 24 beyond 80 degrees) as Cu K-alpha doublets.
void Silicon(Pattern& p) {
  PatternData d;
  d.hasRange = true;
  d.start = 20;
  d.step = 0.01;
  d.end = 80;
  for (int i = 0; i <= 6000; ++i) {
    const double x = 20 + 0.01 * i;
    double y = 100;
    for (int n : {3, 8, 11, 16, 19, 24})
      for (const auto& [lambda, share] : {std::pair{kCuKa1, 1.0}, std::pair{kCuKa2, 0.5}})
        y += share * 4000.0 / n * std::exp(-0.5 * std::pow((x - TwoTheta(5.431, n, lambda)) / 0.04, 2));
    d.y.push_back(y);
  }
  d.radiation = {kCuKa1, kCuKa2, 0.5};
  PutPatternData(p, d);
}

TEST(TickDistances, SiliconsLinesHaveTheirPeaksAndTheOthersNone) {
  test::TestSession t;
  Silicon(t.session.pattern);
  // Refusals first: no peak list, then no cell.
  t.Run("mnuTickDistances");
  EXPECT_EQ(t.PadLines().back(), "Cell ticks to the nearest peaks: there is no peak list; run Find peaks first") << t.Pad();
  t.Run("mnuFindPeaks");
  ASSERT_TRUE(PeaksOf(t.session).result) << t.Pad();
  t.Run("mnuTickDistances");
  EXPECT_EQ(t.PadLines().back(),
            "Cell ticks to the nearest peaks: the workbench holds no cell: type one in Tools, Unit cell")
      << t.Pad();
  t.Run("mnuRefine");
  cell::Workbench& w = *cell::GetWorkbench(t.session);
  for (int i = 0; i < 6; ++i) w.SetText(t.session, "txtRefine(" + std::to_string(i) + ")", i < 3 ? "5.431" : "90");
  t.session.pad.Replace("");
  t.platform.Answer("0.3");
  t.Run("mnuTickDistances");
  const std::vector<std::string> lines = t.PadLines();
  ASSERT_GE(lines.size(), 4u) << t.Pad();
  EXPECT_EQ(lines[0], "Cell ticks to the nearest peaks...");
  EXPECT_EQ(lines[2], "# h k l\ttick 2 theta (degrees)\tpeak\tpeak - tick");
  // Every h^2 + k^2 + l^2 of a sum of three squares from 20 to 80 degrees a
  // tick; silicon's own with their peak, the others with none within reach.
  size_t row = 3, ticks = 0;
  for (int n = 1; n < 40; ++n) {
    const double want = TwoTheta(5.431, n, kCuKa1);
    if (want < 20 || want > 80) continue;
    bool sum = false;
    for (int h = 0; h * h <= n && !sum; ++h)
      for (int k = 0; h * h + k * k <= n && !sum; ++k) {
        const int l = static_cast<int>(std::lround(std::sqrt(n - h * h - k * k)));
        sum = l * l == n - h * h - k * k;
      }
    if (!sum) continue;
    ++ticks;
    ASSERT_LT(row, lines.size()) << t.Pad();
    std::istringstream in(lines[row++]);
    int h = 0, k = 0, l = 0;
    double tick = 0;
    in >> h >> k >> l >> tick;
    EXPECT_EQ(h * h + k * k + l * l, n) << lines[row - 1];
    EXPECT_NEAR(tick, want, 5e-5) << lines[row - 1];
    double peak = 0, delta = 0;
    const bool listed = static_cast<bool>(in >> peak >> delta);
    const bool silicon = n == 3 || n == 8 || n == 11 || n == 16 || n == 19 || n == 24;
    EXPECT_EQ(listed, silicon) << lines[row - 1];
    if (listed) {
      EXPECT_NEAR(delta, 0, 0.003) << lines[row - 1];
      EXPECT_NEAR(peak - tick, delta, 1.5e-4) << lines[row - 1];
    }
  }
  ASSERT_LT(row, lines.size());
  EXPECT_EQ(lines[row].rfind("5 of " + std::to_string(ticks) + " ticks have a peak within 0.3 degrees: ", 0), 0u)
      << lines[row];

  // On Q the list found on 2 theta is another pattern's.
  t.Run("mnuToQ");
  t.Run("mnuTickDistances");
  EXPECT_EQ(t.PadLines().back(),
            "Cell ticks to the nearest peaks: the peak list was found on another pattern, or on another axis; run "
            "Find peaks again");
}

}  // namespace
}  // namespace xandor::peaks

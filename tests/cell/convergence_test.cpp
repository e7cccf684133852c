// SPDX-License-Identifier: GPL-3.0-or-later
// A refinement that stops on its limit rather than on its convergence test
// says so in place of presenting a minimum; the default limits converge on
// ordinary cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "refine_fixture.h"

namespace xandor::cell {
namespace {

using test::BenchSession;

// A monoclinic cell and reflections that it fits exactly.
const std::array<double, 6> kMono{5.21, 6.34, 7.12, 90, 101.3, 90};
const std::vector<std::array<i16, 3>> kMonoHkl{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {-1, 0, 1},
                                               {0, 1, 1}, {1, 1, 1}, {-1, 1, 1}, {2, 0, 0}, {0, 2, 1}, {-2, 1, 1},
                                               {1, 2, 0}, {2, 1, -1}};

struct Case {
  const char* what;
  const char* command;
  bool mono;           // the monoclinic case, else silicon 0.05 degree low with the zero ticked
  const char* steps;
  const char* notConverged;  // the line expected, "" for none
};

TEST(Convergence, LimitsAreReportedAndTheDefaultsConverge) {
  const Case cases[] = {
      {"least squares, 1 cycle", "mnuCELLLSTSQ", false, "1",
       "not converged after 1 cycles; the result below is not a minimum"},
      {"least squares, default", "mnuCELLLSTSQ", false, "10", ""},
      {"Newton, 1 cycle", "mnuLeastSquares", false, "1",
       "not converged after 1 cycles; the result below is not a minimum"},
      {"Newton, default", "mnuLeastSquares", false, "10", ""},
      {"Davidon-Fletcher, default", "mnuDavidonFletcher", false, "10", ""},
      {"Davidon-Fletcher monoclinic, default", "mnuDavidonFletcher", true, "10", ""},
      {"Davidon-Fletcher monoclinic, 1", "mnuDavidonFletcher", true, "1",
       "not converged after 100 evaluations; the result below is not a minimum"},
      {"search, 1 cycle", "mnuSearchparam", false, "10",
       "not converged after 1 cycles; the result below is not a minimum"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BenchSession t;
    if (c.mono) {
      test::FillGrid(t, test::TwoThetaData(t.s(), kMono, test::kCuKa1, kMonoHkl));
      test::SetCell(t, 5, {"5.17", "6.38", "7.09", "90", "100.2", "90"}, {0, 1, 2, 4});
    } else {
      test::SiliconRun(t, 0.05, {0, 7}, c.steps);
    }
    t.w().txtDetails[1].text = c.steps;
    t.w().searchAnswer = 6;
    if (std::string(c.command) == "mnuSearchparam") {
      t.w().txtDetails[2].text = "0";  // one cycle only: its best point lies on the grid's edge
      t.w().txtDetails[0].text = "0.01";
      t.w().SetRefineText(t.s(), 0, "5.0");  // 8 % away: beyond 50 searches of 0.01 %
    }
    t.RunW(c.command);
    const auto lines = t.PadLines();
    const auto warning = std::find_if(lines.begin(), lines.end(),
                                      [](const std::string& l) { return l.rfind("not converged", 0) == 0; });
    if (*c.notConverged) {
      ASSERT_NE(warning, lines.end());
      EXPECT_EQ(*warning, c.notConverged);
      continue;
    }
    EXPECT_EQ(warning, lines.end()) << *warning;
    if (c.mono) {
      const auto res = test::LinesFrom(lines, "Results with minimum  sq. deviation:");
      ASSERT_GE(res.size(), 6u);
      for (size_t i = 1; i <= 5; ++i) EXPECT_NEAR(Val(res[i].substr(0, 10)), kMono[i - 1], 5e-5 + 1e-4 * (i == 5));
    } else {
      EXPECT_NEAR(test::ValueAfter(lines, "zero error (2theta real - 2theta measured) = "), 0.05, 5e-5);
    }
  }
}

}  // namespace
}  // namespace xandor::cell

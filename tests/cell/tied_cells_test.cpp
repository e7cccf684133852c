// SPDX-License-Identifier: GPL-3.0-or-later
// Cells whose lengths or angles are tied refine to the same cell whichever of
// the equivalent index orders the reflections are written in, in every
// method; the data come from gemmi's d spacings.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "oracle.h"
#include "refine_fixture.h"

namespace xandor::cell {
namespace {

using test::BenchSession;

struct TiedCase {
  const char* name;
  int type;
  std::array<double, 6> cell;     // the true cell
  std::vector<std::string> start;  // the cell boxes
  std::vector<int> flags;
  std::vector<std::array<i16, 3>> hkl;
};

const double kWave = 1.5405929;

const std::vector<TiedCase>& Cases() {
  static const std::vector<TiedCase> v{
      {"silicon 111 220 311", 0, {5.431179, 5.431179, 5.431179, 90, 90, 90}, {"5.40"}, {0},
       {{1, 1, 1}, {2, 2, 0}, {3, 1, 1}, {4, 0, 0}, {3, 3, 1}, {4, 2, 2}, {5, 1, 1}, {4, 4, 0}, {5, 3, 1}, {6, 2, 0}}},
      {"silicon 111 022 113", 0, {5.431179, 5.431179, 5.431179, 90, 90, 90}, {"5.40"}, {0},
       {{1, 1, 1}, {0, 2, 2}, {1, 1, 3}, {0, 0, 4}, {1, 3, 3}, {2, 2, 4}, {1, 1, 5}, {0, 4, 4}, {1, 3, 5}, {0, 2, 6}}},
      {"silicon 111 202 131", 0, {5.431179, 5.431179, 5.431179, 90, 90, 90}, {"5.40"}, {0},
       {{1, 1, 1}, {2, 0, 2}, {1, 3, 1}, {0, 4, 0}, {3, 1, 3}, {2, 4, 2}, {1, 5, 1}, {4, 0, 4}, {3, 1, 5}, {2, 6, 0}}},
      {"hexagonal 102 104", 4, {4.759355, 4.759355, 12.99231, 90, 90, 120}, {"4.74", "", "12.95"}, {0, 2},
       {{1, 0, 2}, {1, 0, 4}, {1, 1, 0}, {1, 1, 3}, {2, 0, 4}, {1, 1, 6}, {2, 1, 4}, {3, 0, 0}, {1, 0, 10}}},
      {"hexagonal 012 014", 4, {4.759355, 4.759355, 12.99231, 90, 90, 120}, {"4.74", "", "12.95"}, {0, 2},
       {{0, 1, 2}, {0, 1, 4}, {1, 1, 0}, {1, 1, 3}, {0, 2, 4}, {1, 1, 6}, {1, 2, 4}, {0, 3, 0}, {0, 1, 10}}},
      {"tetragonal 101 200 210", 1, {4.5937, 4.5937, 2.9587, 90, 90, 90}, {"4.57", "", "2.95"}, {0, 2},
       {{1, 1, 0}, {1, 0, 1}, {2, 0, 0}, {1, 1, 1}, {2, 1, 0}, {2, 1, 1}, {2, 2, 0}, {0, 0, 2}, {3, 1, 0}, {3, 0, 1}}},
      {"tetragonal 011 020 120", 1, {4.5937, 4.5937, 2.9587, 90, 90, 90}, {"4.57", "", "2.95"}, {0, 2},
       {{1, 1, 0}, {0, 1, 1}, {0, 2, 0}, {1, 1, 1}, {1, 2, 0}, {1, 2, 1}, {2, 2, 0}, {0, 0, 2}, {1, 3, 0}, {0, 3, 1}}},
      {"rhombohedral 100 110 1-10", 3, {5.1, 5.1, 5.1, 75, 75, 75}, {"5.08", "", "", "75.3"}, {0, 3},
       {{1, 0, 0}, {1, 1, 0}, {1, -1, 0}, {2, 0, 0}, {1, -1, 1}, {2, -1, 0}, {2, 1, 0}, {1, 1, 1}, {2, 1, 1}}},
      {"rhombohedral 001 011 0-11", 3, {5.1, 5.1, 5.1, 75, 75, 75}, {"5.08", "", "", "75.3"}, {0, 3},
       {{0, 0, 1}, {0, 1, 1}, {0, -1, 1}, {0, 0, 2}, {1, -1, 1}, {0, -1, 2}, {0, 1, 2}, {1, 1, 1}, {1, 1, 2}}},
  };
  return v;
}

// 2 theta of every case's reflections from gemmi's d spacings.
std::vector<std::vector<double>> OracleTwoTheta() {
  std::vector<test::OracleCell> cells;
  for (const TiedCase& c : Cases()) cells.push_back({c.cell, c.hkl});
  return test::GemmiTwoTheta(cells, kWave, 0, "tied");
}

struct Method {
  const char* command;
  const char* steps;
  const char* resultsAnchor;  // the line before the direct cell; "" for the search
  int width;                  // of the printed direct value
  double half;                // half a unit of its last digit
};

// The direct cell printed by the method: element i (1 a .. 6 gamma).
double PrintedDirect(const std::vector<std::string>& lines, const Method& m, size_t i) {
  size_t at = lines.size();
  for (size_t j = 0; j < lines.size(); ++j) {
    const bool anchor = *m.resultsAnchor ? lines[j] == m.resultsAnchor
                                         : lines[j].rfind("Results obtained after ", 0) == 0;
    if (anchor) at = j;  // the search: its last cycle
    if (anchor && *m.resultsAnchor) break;
  }
  if (at + i >= lines.size()) return std::nan("");
  return Val(lines[at + i].substr(0, static_cast<size_t>(m.width)));
}

TEST(TiedCells, EveryIndexOrderRefinesToTheCellInEveryMethod) {
  if (!test::HaveOracle()) GTEST_SKIP() << "python3 with gemmi and numpy missing";
  const auto twoTheta = OracleTwoTheta();
  ASSERT_EQ(twoTheta.size(), Cases().size());
  const Method methods[] = {
      {"mnuCELLLSTSQ", "10", "Results :", 9, 5e-6},
      {"mnuLeastSquares", "10", "Results with minimum  sq. deviation:", 10, 5e-5},
      {"mnuDavidonFletcher", "1000", "Results with minimum  sq. deviation:", 10, 5e-5},
      {"mnuSearchparam", "10", "", 10, 5e-5},
  };
  for (size_t ci = 0; ci < Cases().size(); ++ci) {
    const TiedCase& c = Cases()[ci];
    ASSERT_EQ(twoTheta[ci].size(), c.hkl.size()) << c.name;
    for (const Method& m : methods) {
      SCOPED_TRACE(std::string(c.name) + " / " + m.command);
      BenchSession t;
      std::vector<test::Refl> rows;
      for (size_t j = 0; j < c.hkl.size(); ++j) rows.push_back({c.hkl[j][0], c.hkl[j][1], c.hkl[j][2], twoTheta[ci][j]});
      test::FillGrid(t, rows);
      test::SetCell(t, c.type, c.start, c.flags);
      t.w().txt.text = Str(kWave);
      t.w().txtDetails[1].text = m.steps;
      t.w().txtDetails[2].text = "8";  // search: nine cycles, the last one fine enough
      t.w().searchAnswer = 6;
      t.RunW(m.command);
      const auto lines = t.PadLines();
      for (size_t i : {size_t{1}, size_t{2}, size_t{3}, size_t{4}})
        EXPECT_NEAR(PrintedDirect(lines, m, i), c.cell[i - 1], m.half + 5e-6) << "element " << i;
    }
  }
}

}  // namespace
}  // namespace xandor::cell

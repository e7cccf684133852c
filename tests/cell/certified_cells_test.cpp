// SPDX-License-Identifier: GPL-3.0-or-later
// Certified standard cells, measured with a zero error of +0.03 degree
// (2 theta real - 2 theta measured), refine to their certified values and
// give the zero back in every method. The 2 theta come from gemmi's d
// spacings.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "oracle.h"
#include "refine_fixture.h"

namespace xandor::cell {
namespace {

using test::BenchSession;

struct Standard {
  const char* name;
  int type;
  double a, c;                     // certified; c only for the hexagonal cell
  std::vector<std::string> start;  // the cell boxes
  std::vector<int> flags;
  std::vector<std::array<i16, 3>> hkl;
};

constexpr double kZero = 0.03;

const std::vector<Standard>& Standards() {
  static const std::vector<Standard> v{
      {"Si", 0, 5.431179, 0, {"5.42"}, {0, 7},
       {{1, 1, 1}, {2, 2, 0}, {3, 1, 1}, {4, 0, 0}, {3, 3, 1}, {4, 2, 2}, {5, 1, 1}, {4, 4, 0}, {5, 3, 1}, {6, 2, 0}}},
      {"LaB6", 0, 4.156826, 0, {"4.15"}, {0, 7},
       {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 2, 0}, {3, 0, 0}, {3, 1, 0}, {3, 1, 1}}},
      {"corundum", 4, 4.759355, 12.99231, {"4.755", "", "12.98"}, {0, 2, 7},
       {{0, 1, 2}, {1, 0, 4}, {1, 1, 0}, {1, 1, 3}, {0, 2, 4}, {1, 1, 6}, {0, 1, 8}, {2, 1, 4}, {3, 0, 0}, {1, 0, 10},
        {1, 1, 9}, {2, 2, 0}}},
  };
  return v;
}

const double kWave = 1.540562;

// Measured 2 theta of every standard's reflections.
std::vector<std::vector<double>> Measured() {
  std::vector<test::OracleCell> cells;
  for (const Standard& c : Standards()) {
    const double cc = c.type == 4 ? c.c : c.a;
    cells.push_back({{c.a, c.a, cc, 90, 90, c.type == 4 ? 120.0 : 90.0}, c.hkl});
  }
  return test::GemmiTwoTheta(cells, kWave, kZero, "certified");
}

struct Method {
  const char* command;
  const char* steps;
  const char* anchor;  // the line before the direct cell; "" for the search's last cycle
  int width;           // of a printed direct value
  double half;         // half a unit of its last digit
  double zeroTol;
};

TEST(CertifiedCells, RefineToTheirValuesWithTheZeroInEveryMethod) {
  if (!test::HaveOracle()) GTEST_SKIP() << "python3 with gemmi and numpy missing";
  const auto measured = Measured();
  ASSERT_EQ(measured.size(), Standards().size());
  const Method methods[] = {
      {"mnuCELLLSTSQ", "10", "Results :", 9, 5e-6, 0.00005},
      {"mnuLeastSquares", "10", "Results with minimum  sq. deviation:", 10, 5e-5, 0.00005},
      // Many cycles leave no bias on the zero.
      {"mnuLeastSquares", "60", "Results with minimum  sq. deviation:", 10, 5e-5, 0.00005},
      {"mnuDavidonFletcher", "1000", "Results with minimum  sq. deviation:", 10, 5e-5, 0.0005},
      {"mnuSearchparam", "40", "", 10, 5e-5, 0.0005},  // q = 40: a grid fine enough for the valley of a and zero
  };
  for (size_t ci = 0; ci < Standards().size(); ++ci) {
    const Standard& c = Standards()[ci];
    ASSERT_EQ(measured[ci].size(), c.hkl.size()) << c.name;
    for (const Method& m : methods) {
      SCOPED_TRACE(std::string(c.name) + " / " + m.command + " " + m.steps);
      BenchSession t;
      std::vector<test::Refl> rows;
      for (size_t j = 0; j < c.hkl.size(); ++j) rows.push_back({c.hkl[j][0], c.hkl[j][1], c.hkl[j][2], measured[ci][j]});
      test::FillGrid(t, rows);
      test::SetCell(t, c.type, c.start, c.flags);
      t.w().txt.text = Str(kWave);
      t.w().txtDetails[0].text = "6";  // search: a zero within 0.06 degree
      t.w().txtDetails[1].text = m.steps;
      t.w().txtDetails[2].text = "8";
      t.w().searchAnswer = 6;
      t.RunW(m.command);
      const auto lines = t.PadLines();
      size_t at = lines.size();
      for (size_t j = 0; j < lines.size(); ++j)
        if (*m.anchor ? lines[j] == m.anchor : lines[j].rfind("Results obtained after ", 0) == 0) {
          at = j;
          if (*m.anchor) break;
        }
      ASSERT_LT(at + 3, lines.size());
      auto value = [&](size_t i) { return Val(lines[at + i].substr(0, static_cast<size_t>(m.width))); };
      EXPECT_NEAR(value(1), c.a, m.half + 5e-7);
      EXPECT_NEAR(value(3), c.type == 4 ? c.c : c.a, (c.type == 4 ? 10 : 1) * m.half + 5e-7);
      double zero = std::nan("");
      for (size_t j = at; j < lines.size(); ++j)
        if (lines[j].rfind("zero error (2theta real - 2theta measured) = ", 0) == 0) {
          zero = Val(lines[j].substr(45));
          break;
        }
      EXPECT_NEAR(zero, kZero, m.zeroTol);
    }
  }
}

}  // namespace
}  // namespace xandor::cell

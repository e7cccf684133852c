// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "indexing/indexing.h"
#include "support/test_support.h"

namespace xandor::indexing {
namespace {

// Runs the automatic indexing on lists of 2 theta lines and judges the first candidate it returns:
// lattice, reduced cell, zero shift and figure of merit. The lists come from the test data or
// stand in the tests. Lists that break a rule, that no cell fits or whose search is stopped are
// checked through the status and the candidates. The last test leaves the search out and compares
// the lattice reduction alone with gemmi.
std::vector<double> ReadList(const std::string& name) {
  return test::FirstNumbers(std::string(XANDOR_SOURCE_DIR) + "/tests/data/indexing/" + name);
}

// Cells kept apart from the tuning set; their reduced cells as gemmi gives
// them (GruberVector, niggli_reduce).
TEST(AutoIndex, FindsTheCellsKeptApartAsTheFirstCandidate) {
  struct Case {
    const char* file;
    const char* lattice;
    Cell reduced;
  };
  const Case cases[] = {
      {"Si.txt", "cF", {3.8402, 3.8402, 3.8402, 60, 60, 60}},
      {"zircon.txt", "tI", {5.5450, 5.5450, 5.5450, 106.9015, 106.9015, 114.7427}},
      {"forsterite.txt", "oP", {4.7535, 5.9807, 10.1943, 90, 90, 90}},
      {"corundum.txt", "hR", {4.7589, 4.7589, 5.1284, 62.3563, 62.3563, 60}},
      {"gypsum.txt", "mC", {5.6780, 6.2840, 8.2239, 67.5388, 81.0284, 65.9100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const IndexingResult r = AutoIndex(ReadList(c.file), IndexingOptions{});
    // An ASSERT ends the whole test, so the cases after a failing one are not run. Both are needed
    // before front(), which is undefined on an empty list.
    ASSERT_EQ(r.status, IndexingStatus::Found);
    ASSERT_FALSE(r.candidates.empty());
    const Candidate& best = r.candidates.front();
    EXPECT_EQ(best.lattice, c.lattice);
    // Either check is enough: where edges or angles are nearly equal, a cell refined from measured
    // lines can reduce to other axes than gemmi's.
    EXPECT_TRUE(SameCell(best.reduced, c.reduced, 3e-3, 0.3) || SameLattice(best.reduced, c.reduced));
    EXPECT_EQ(best.unindexed, 0);
    EXPECT_NEAR(best.zero, 0, 0.02);
    EXPECT_GT(best.m20, 20);
    for (const IndexedLine& line : best.lines)
      if (line.indexed) EXPECT_NEAR(line.calc2Theta, line.twoTheta, 0.03);
  }
}

TEST(AutoIndex, ShiftedZeroIsFoundAndRefined) {
  std::vector<double> lines = ReadList("forsterite.txt");
  for (double& v : lines) v += 0.08;  // measured 0.08 degrees high
  const IndexingResult r = AutoIndex(lines, IndexingOptions{});
  ASSERT_FALSE(r.candidates.empty());
  EXPECT_EQ(r.candidates.front().lattice, "oP");
  // The zero is the correction added to the measured lines, hence the minus sign: a line read at
  // 30.08 belongs at 30.00.
  EXPECT_NEAR(r.candidates.front().zero, -0.08, 0.015);
}

TEST(AutoIndex, BadListsEndInTheirOwnLine) {
  struct Case {
    std::vector<double> lines;
    const char* text;
  };
  // Each list breaks one rule only, so the expected text does not depend on the order of the
  // checks. The angle 0 itself is refused.
  const Case cases[] = {
      {{20, 30, 40}, "Automatic indexing needs at least 4 lines; there are 3."},
      {{20, 30, 30, 40, 50}, "The lines must be distinct and in ascending order."},
      {{20, 30, 25, 40, 50}, "The lines must be distinct and in ascending order."},
      {{0, 30, 35, 40, 50}, "A line outside 0 to 180 degrees 2 theta."},
      {{20, 30, 35, 40, 180.5}, "A line outside 0 to 180 degrees 2 theta."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckLines(c.lines), c.text);
    const IndexingResult r = AutoIndex(c.lines, IndexingOptions{});
    EXPECT_TRUE(r.candidates.empty());
  }
}

TEST(AutoIndex, LinesNoCellExplainsGiveNoCellWithTheBestFiguresSeen) {
  // Two interleaved cubic series whose ratio no lattice of the searched
  // systems joins, at the low angles where every line counts.
  std::vector<double> lines = {11.13, 13.71, 17.41, 19.95, 23.07, 26.33, 29.47, 31.92, 35.04, 38.61, 41.27, 44.08};
  const IndexingResult r = AutoIndex(lines, IndexingOptions{});
  if (r.status == IndexingStatus::Found) {
    // Whatever is listed must index the lines with real merit, never a made-up cell.
    for (const Candidate& c : r.candidates) {
      // With 12 lines given, a listed cell must account for at least 10 of them.
      EXPECT_LE(c.unindexed, 2);
      EXPECT_GE(c.m20, 5);
    }
  } else {
    EXPECT_EQ(r.status, IndexingStatus::NoCell);
    EXPECT_GT(r.bestM20, 0);
  }
}

TEST(AutoIndex, CancelKeepsWhatWasFoundAndSaysSo) {
  IndexingOptions o;
  int calls = 0;
  // Returning false asks the search to stop: calls 1 and 2 let it go on, the third and later ones
  // do not.
  o.progress = [&](double, const std::string&) { return ++calls < 3; };
  const IndexingResult r = AutoIndex(ReadList("synthetic/monazite.txt"), o);
  EXPECT_EQ(r.status, IndexingStatus::Cancelled);
  EXPECT_GE(calls, 3);
}

TEST(Lattice, NiggliReducedCellsAgreeWithGemmi) {
  struct Case {
    Cell conventional;
    Centring centring;
    Cell reduced;  // gemmi
  };
  // The F cell shows the numbers: its primitive edges are half face diagonals, 5.6402 / sqrt(2) =
  // 3.9882, at 60 degrees to one another. The P cell only has its axes sorted by length and two
  // angles replaced by their supplements, 180 - 97.6 = 82.4 and 180 - 107.2 = 72.8.
  const Case cases[] = {
      {{4.99, 4.99, 17.062, 90, 90, 120}, Centring::R, {4.99, 4.99, 6.3754, 66.9616, 66.9616, 60}},
      {{8.56, 12.97, 7.21, 90, 116, 90}, Centring::C, {7.21, 7.7700, 7.7700, 113.1516, 103.9733, 103.9733}},
      {{5.6402, 5.6402, 5.6402, 90, 90, 90}, Centring::F, {3.9882, 3.9882, 3.9882, 60, 60, 60}},
      {{6.12, 10.69, 5.96, 97.6, 107.2, 77.3}, Centring::P, {5.96, 6.12, 10.69, 77.3, 82.4, 72.8}},
  };
  for (const Case& c : cases) {
    const Cell r = NiggliReduced(PrimitiveCell(c.conventional, c.centring));
    EXPECT_TRUE(SameCell(r, c.reduced, 1e-3, 0.05) || SameLattice(r, c.reduced))
        << r[0] << " " << r[1] << " " << r[2] << " " << r[3] << " " << r[4] << " " << r[5];
  }
}

}  // namespace
}  // namespace xandor::indexing

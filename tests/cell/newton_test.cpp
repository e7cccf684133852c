// The Newton refinement of the overdetermined system, and the start and
// report it shares with the Davidon-Fletcher command.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include "refine_fixture.h"
#include "support/test_support.h"

namespace xandor::cell {
namespace {

using test::BenchSession;
using test::Texts;

using test::kCuKa1;

// A cubic run from a = 5.40 with a and the zero error ticked, on silicon
// measured `low` degrees below the true 2 theta.
void SiliconRun(BenchSession& t, double low, const std::string& cycles = "10") {
  test::SiliconRun(t, low, {0, 7}, cycles);
}

// The block is the heading, the six cell parameters, the volume, lambda and the zero error. Index
// 1 is therefore a, 3 is c, 6 is gamma and 9 the zero error. A pad without the heading gives an
// empty block, so callers check the size or use at().
Texts ResultBlock(const Texts& pad) {
  Texts block = test::LinesFrom(pad, "Results with minimum  sq. deviation:");
  // Cut but not padded: resizing a shorter block would add empty lines and hide a truncated report
  // from the size checks.
  if (block.size() > 10) block.resize(10);
  return block;
}

TEST(Newton, RecoversCellAndZeroErrorThroughTheBatchRunner) {
  // This session supplies what SiliconData needs to compute the angles; the refinement itself runs
  // in the batch binary, driven by the script.
  BenchSession t;
  // The cell type comes before the a box because the type decides which other boxes follow it;
  // cubic ties b and c to a.
  std::string script = "run mnuRefine\nselect CmbCellType 0\nset txtRefine(0) 5.40\ncheck chkRefine(0) 1\n"
                       "check chkRefine(7) 1\nrun frmRefine.mnuSetDataType(0)\n";
  const auto rows = test::SiliconData(t.s(), 0.08);
  for (size_t i = 0; i < rows.size(); ++i) {
    // Grid row 0 is the header, so reflection i goes to row i + 1: the first one, 1 1 1, becomes
    // "cell grid 1 1 1", "cell grid 1 2 1" and so on, with 2 theta in column 4 and weight 1 in
    // column 5.
    const std::string r = "cell grid " + std::to_string(i + 1) + " ";
    script += r + "1 " + Str(rows[i].h) + "\n" + r + "2 " + Str(rows[i].k) + "\n" + r + "3 " + Str(rows[i].l) +
              "\n" + r + "4 " + Str(rows[i].value) + "\n" + r + "5 1\n";
  }
  script += "run frmRefine.mnuLeastSquares\nprint pad\n";
  std::string out, err;
  ASSERT_EQ(xandor::test::RunBatchBinary(script, out, err), 0) << err;
  Texts pad;
  std::istringstream in(out);
  // A trailing carriage return is dropped because LinesFrom compares whole lines; with it the
  // heading would not match and the block would come back empty.
  for (std::string l; std::getline(in, l);) pad.push_back(!l.empty() && l.back() == '\r' ? l.substr(0, l.size() - 1) : l);
  const Texts block = ResultBlock(pad);
  ASSERT_EQ(block.size(), 10u) << out;
  EXPECT_NEAR(Val(block[1]), 5.43, 0.0005);
  EXPECT_NEAR(test::ValueAfter(pad, "zero error (2theta real - 2theta measured) = "), 0.08, 0.005);
}

TEST(Newton, ReportOfAnExactFit) {
  BenchSession t;
  SiliconRun(t, 0, "2");
  // Replaces the 5.40 that SiliconRun typed, so the start is already the true cell and the sums
  // are rounding noise.
  t.w().SetRefineText(t.s(), 0, "5.43");
  t.RunW("mnuLeastSquares");
  const Texts pad = t.PadLines();
  const std::string dash(49, '-');
  // 10 lines for the start (two dashes, heading, seven values), 2 for the cycles, 12 up to the
  // zero error, a dash, the table header, 8 reflections and the closing dash: 35. The fixed
  // indices below rest on this layout.
  ASSERT_EQ(pad.size(), 35u);
  EXPECT_EQ(Texts(pad.begin(), pad.begin() + 4),
            (Texts{dash, dash, "Direct and reciprocal values of the parameters:", "  5.4300           0.1842  "}));
  // The volume closes the list of start values: 5.43 cubed is 160.103, its reciprocal 0.0062.
  EXPECT_EQ(pad[9], "160.1030           0.0062  ");
  EXPECT_EQ(pad[10].rfind("sq. dev. at cycle 1  ", 0), 0u);
  EXPECT_EQ(pad[11].rfind("sq. dev. at cycle 2  ", 0), 0u);
  // The prefix "sq. dev. at cycle 2  " is 21 characters long, so the substring starts at the sum.
  EXPECT_LT(Val(pad[11].substr(21)), 1e-20);
  EXPECT_EQ(Texts(pad.begin() + 12, pad.begin() + 15), (Texts{dash, dash, "Results with minimum  sq. deviation:"}));
  EXPECT_EQ(pad[22], "lambda = 1.540562");
  EXPECT_EQ(pad[23], "zero error (2theta real - 2theta measured) = 0.0000");
  EXPECT_EQ(pad[24], dash);
  EXPECT_EQ(pad[25], kTableHeader);
  // The difference of an exact fit is rounding noise of either sign.
  EXPECT_TRUE(
      pad[26] == "  1   1   1  28.4467   28.4467   28.4467    0.0000    3.1350    3.1350    0.0000      1.00000" ||
      pad[26] == "  1   1   1  28.4467   28.4467   28.4467   -0.0000    3.1350    3.1350    0.0000      1.00000")
      << pad[26];
  EXPECT_EQ(pad.back(), dash);
  // Left on the header of the data column; the pointer restored.
  EXPECT_EQ(t.w().grid.Row(), 0);
  EXPECT_EQ(t.w().grid.Col(), 4);
  EXPECT_EQ(t.platform.BusyDepth(), 0);
}

TEST(Newton, ZeroErrorKeepsItsSignInEveryCycle) {
  // 2 theta measured 0.08 low: the zero error (real - measured) is +0.08,
  // though each cycle starts its linearisation from the stored value.
  BenchSession t;
  SiliconRun(t, 0.08);
  t.RunW("mnuLeastSquares");
  const Texts pad = t.PadLines();
  EXPECT_NEAR(Val(ResultBlock(pad).at(1)), 5.43, 0.0005);
  EXPECT_NEAR(test::ValueAfter(pad, "zero error (2theta real - 2theta measured) = "), 0.08, 0.005);
  // One cycle reports the parameters after that cycle, not the start.
  BenchSession one;
  SiliconRun(one, 0.08, "1");
  one.RunW("mnuLeastSquares");
  const Texts pad1 = one.PadLines();
  EXPECT_EQ(std::count_if(pad1.begin(), pad1.end(), [](const std::string& l) { return l.rfind("sq. dev.", 0) == 0; }),
            1);
  // This is the line the start would give: a = 5.40 and 1 / 5.40 = 0.1852.
  EXPECT_NE(ResultBlock(pad1).at(1), "  5.4000           0.1852  ");
  EXPECT_GT(test::ValueAfter(pad1, "zero error (2theta real - 2theta measured) = "), 0.0);
}

TEST(Newton, NegativeWeightIsWrittenZeroAndWeighsNothing) {
  BenchSession clean;
  SiliconRun(clean, 0.08);
  clean.RunW("mnuLeastSquares");

  BenchSession t;
  auto rows = test::SiliconData(t.s(), 0.08);
  // Inserted at index 2, the reflection lands in grid row 3. Silicon's 2 0 0 would lie near 32.96
  // degrees, so 40.0 would pull the fit visibly if it carried weight.
  rows.insert(rows.begin() + 2, {2, 0, 0, 40.0, "-2"});
  test::FillGrid(t, rows);
  test::SetCell(t, 0, {"5.40"}, {0, 7});
  t.RunW("mnuLeastSquares");
  EXPECT_EQ(t.w().grid.Text(3, 5), "0");
  // Compared as text, so cell, volume, lambda and zero error must agree to the last printed digit.
  EXPECT_EQ(ResultBlock(t.PadLines()), ResultBlock(clean.PadLines()));
}

TEST(Newton, HexagonalCellKeepsGamma120) {
  BenchSession t;
  const std::vector<std::array<i16, 3>> hkl{{1, 0, 0}, {0, 0, 2}, {1, 0, 1}, {1, 0, 2}, {1, 1, 0},
                                            {1, 0, 3}, {2, 0, 0}, {1, 1, 2}, {2, 0, 1}};
  test::FillGrid(t, test::TwoThetaData(t.s(), {3.2, 3.2, 5.2, 90, 90, 120}, kCuKa1, hkl));
  // The empty b box is skipped by SetCell and left to the hexagonal type. The flags tick a and c,
  // so neither an angle nor the zero error is refined.
  test::SetCell(t, 4, {"3.18", "", "5.22"}, {0, 2});
  t.RunW("mnuLeastSquares");
  const Texts block = ResultBlock(t.PadLines());
  ASSERT_EQ(block.size(), 10u);
  EXPECT_NEAR(Val(block[1]), 3.2, 1e-4);
  EXPECT_NEAR(Val(block[3]), 5.2, 1e-4);
  EXPECT_EQ(block[6], "120.0000          60.0000  ");
}

// Cycles are counted from 0 here, and a tie goes to the earliest: {4, 1, 1, 3} gives 1 and {2, 2,
// 2} gives 0.
TEST(IterativeRefinement, ReportedCycleHasTheSmallestSum) {
  struct Case {
    std::vector<double> sums;
    int cycle;
  };
  for (const Case& c : std::vector<Case>{
           {{5, 3, 4, 6}, 1}, {{5, 4, 3, 2}, 3}, {{2, 2, 2}, 0}, {{4, 1, 1, 3}, 1}, {{7}, 0}, {{1, 2, 3}, 0}})
    EXPECT_EQ(ChooseCycle(c.sums), c.cycle) << ::testing::PrintToString(c.sums);
}

TEST(IterativeRefinement, BraggAngleByDataType) {
  EXPECT_DOUBLE_EQ(BraggAngle("2 theta", 30, kCuKa1), 15);
  EXPECT_DOUBLE_EQ(BraggAngle("theta", 30, kCuKa1), 30);
  EXPECT_DOUBLE_EQ(BraggAngle("E /keV", 30, kCuKa1), 30);
  EXPECT_NEAR(BraggAngle("d /A", 3.1350, kCuKa1), deg * std::asin(kCuKa1 / 2 / 3.1350), 1e-12);
  // The sine would be 0.770281 / 0.5 = 1.54, which no angle has.
  EXPECT_THROW(BraggAngle("d /A", 0.5, kCuKa1), Failure);  // below lambda / 2
}

// Check and failure lines, for both commands that share the start.
TEST(IterativeRefinement, ChecksAndFailures) {
  struct Case {
    std::string what;
    std::function<void(BenchSession&)> change;
    Texts last;  // the pad's last lines
    bool only = true;  // nothing else is written
  };
  // Both commands must write this same text, including the name mnuLeastSquares.
  const std::string unexpected = "Unexpected error in mnuLeastSquares routine.";
  const std::vector<Case> cases{
      {"cell box 0", [](BenchSession& t) { t.w().SetRefineText(t.s(), 0, "0"); },
       {"Incorrect starting cell parameters. Try again."}},
      {"cell box 181", [](BenchSession& t) { t.w().txtRefine[4].text = "181"; },
       {"Incorrect starting cell parameters. Try again."}},
      {"wavelength 6", [](BenchSession& t) { t.w().txt.text = "6"; }, {"Wrong wavelength..."}},
      {"steps 0", [](BenchSession& t) { t.w().txtDetails[1].text = "0"; },
       {"Inconsistent value in the Steps field..."}},
      {"steps abc", [](BenchSession& t) { t.w().txtDetails[1].text = "abc"; }, {unexpected}},
      {"one reflection",
       [](BenchSession& t) {
         for (int r = 2; r <= 8; ++r)
           for (int c = 1; c <= 5; ++c) t.w().grid.SetText(r, c, "");
       },
       {"A triclinic cell with a zero error needs 3 reflections; the data grid holds 1."}},
      {"no Bragg angle", [](BenchSession& t) { test::WriteRow(t.w().grid, 8, "40", "0", "0", "150", "1"); },
       {"Row 8, columns 1\u20133 (h k l): 40 0 0 has no Bragg angle at 1.540562 \u00c5"}},
      {"fractional index", [](BenchSession& t) { t.w().grid.SetText(3, 1, "1.5"); },
       {"Row 3, column 1 (h): 1.5 is not a whole number"}},
      {"K not a number", [](BenchSession& t) { t.w().grid.SetText(3, 2, "x"); },
       {"Row 3, column 2: \"x\" is not a Miller index."}, false},
      {"wavelength 0", [](BenchSession& t) { t.w().txt.text = "0"; }, {"Wrong wavelength..."}},
      {"2 theta of 200", [](BenchSession& t) { t.w().grid.SetText(4, 4, "200"); },
       {"Row 4, column 4 (2 theta): 200 is not a diffraction angle; 2 theta must lie above 0 and below 180."},
       false},
      {"every weight 0",
       [](BenchSession& t) {
         for (int r = 1; r <= 8; ++r) t.w().grid.SetText(r, 5, "0");
       },
       {"Rows 1 to 8, column 5: every weight is 0; there is nothing to fit."}, false},
      {"zero volume", [](BenchSession& t) { t.w().txtRefine[3].text = "1e-300"; },
       {"Error in computing the reciproc cell."}, false},
      {"no flag",
       [](BenchSession& t) {
         // The expected volume, 5.40 cubed = 157.464, shows that the start values are written
         // before the missing flags are noticed.
         for (auto& c : t.w().chkRefine) c.value = 0;
       },
       {"157.4640           0.0064  ", "Nothing to do...No refinement selected..."}, false},
      {"d below half the wavelength",
       [](BenchSession& t) {
         // The other rows keep their 2 theta numbers, now read as d. Row 1's 28 is far above half
         // the wavelength, 0.770281, so row 2 is the first to fail.
         t.w().SetDataType(t.s(), 2);
         t.w().grid.SetText(2, 4, "0.5");
       },
       {"Row 2, column 4 (d /A): 0.5 is below half the wavelength; no Bragg angle reaches it."}, false},
  };
  for (const char* command : {"mnuLeastSquares", "mnuDavidonFletcher"})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(command) + ": " + c.what);
      BenchSession t;
      SiliconRun(t, 0);
      t.w().Select(t.s(), "CmbCellType", 6);  // keep the boxes as they are
      t.w().chkRefine[0].value = 1;
      // Applied after the common setup, so that nothing overwrites the fault the case plants.
      c.change(t);
      t.RunW(command);
      const Texts pad = t.PadLines();
      // Guards the iterator arithmetic below, which would step before the start of a shorter pad.
      ASSERT_GE(pad.size(), c.last.size());
      EXPECT_EQ(Texts(pad.end() - static_cast<long>(c.last.size()), pad.end()), c.last);
      if (c.only) {
        EXPECT_EQ(pad.size(), c.last.size());
      }
      // A command that ends in a failure must release the busy pointer too.
      EXPECT_EQ(t.platform.BusyDepth(), 0);
    }
}

TEST(Newton, AResultCellWithoutVolumeEndsTheCommand) {
  // The refined alpha* approaches 130: no cell has that metric, so the
  // command ends where it would turn the result into the direct cell.
  BenchSession t;
  // With alpha* = 130 the term under the volume's root, 1 - 3 cos² + 2 cos³, is about -0.77.
  test::FillGrid(t, test::ImpossibleRhombohedralData(t.s()));
  test::SetCell(t, 3, {"5.1", "", "", "75"}, {0, 3});
  t.RunW("mnuLeastSquares");
  const Texts pad = t.PadLines();
  ASSERT_GE(pad.size(), 3u);
  // The cycles all finish first; the failure comes after the first of the two dashes that would
  // precede the result heading.
  EXPECT_EQ((pad.end() - 3)->rfind("sq. dev. at cycle 10  ", 0), 0u);
  EXPECT_EQ(Texts(pad.end() - 2, pad.end()),
            (Texts{std::string(49, '-'), "Unexpected error in mnuLeastSquares routine."}));
}

TEST(IterativeRefinement, AGridWithoutAnEmptyHCell) {
  // Newton takes every row below the header; Davidon-Fletcher does not look
  // at the last row and finds no data.
  for (const char* command : {"mnuLeastSquares", "mnuDavidonFletcher"}) {
    BenchSession t;
    SiliconRun(t, 0);
    // Fewer rows than the eight reflections written, so the H column is filled down to the grid's
    // last row.
    t.w().grid.SetRows(7);
    t.RunW(command);
    const Texts pad = t.PadLines();
    if (std::string(command) == "mnuLeastSquares")
      EXPECT_EQ(pad.back(), std::string(49, '-'));
    else
      EXPECT_EQ(pad, (Texts{"This refinement needs at least 3 reflections, counted down to the first empty H cell "
                            "above the grid's last row; the data grid has none.",
                            "I don't have enough data... ..."}));
  }
}

}  // namespace
}  // namespace xandor::cell

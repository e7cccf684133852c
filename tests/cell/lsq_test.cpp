/*
 * Runs the mnuCELLLSTSQ command on a bench filled with computed data of known cells and reads the
 * answer back from the pad. A test sets cell type, start values, data type, grid rows and flags,
 * and only then calls Run. Results are cut out of the report by line and column, so a change of
 * its layout breaks these tests even when the numbers stay right. The silicon test goes through
 * the batch binary instead, and the final test calls InvertNormalMatrix directly on packed arrays.
 */
#include "cell/lsq.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bench_fixture.h"

namespace xandor::cell {
namespace {

using test::CubicTwoTheta;
using test::LoadedBench;

struct Hkl {
  int h, k, l;
};
// Ordered by h² + k² + l² (3, 8, 11, 16, 19, 24, 27, 32), so the angles made from them rise from
// row to row.
const std::vector<Hkl> kCubicLines = {{1, 1, 1}, {2, 2, 0}, {3, 1, 1}, {4, 0, 0},
                                      {3, 3, 1}, {4, 2, 2}, {5, 1, 1}, {4, 4, 0}};

// Cubic a = 5.43 data at 1.540562 measured `low` degrees below the true 2 theta.
void CubicData(LoadedBench& b, double low, double aStart = 5.40) {
  // Leaves a complete cubic problem in rows 1 to 8 but ticks no flag; that is up to the caller. It
  // also sets the cell type to 0, so a test that needs another type has to choose it after this
  // call.
  b.CellType(0);
  b.Box(0, Str(aStart));
  b.w->SetDataType(b.s, 0);
  for (size_t i = 0; i < kCubicLines.size(); ++i) {
    const Hkl& r = kCubicLines[i];
    // With low = 0.05 the 1 1 1 line, truly at 28.4467, is entered as 28.3967, and a refined zero
    // error should come out as +0.05. A negative low gives readings that are too high.
    b.Row(static_cast<int>(i + 1), r.h, r.k, r.l, CubicTwoTheta(5.43, 1.540562, r.h, r.k, r.l) - low);
  }
}

// 2 theta of a reflection for a reciprocal metric given as a function.
double TwoTheta(double q, double lambda) { return 2 * deg * std::asin(lambda * std::sqrt(q) / 2); }

// Results line i (1 a .. 6 gamma) split into value, esd and the third column.
struct ResultLine {
  // Kept as text, padding included, so comparisons check the printed format as well as the number.
  // The third column is the reciprocal parameter.
  std::string value, esd, third;
};
ResultLine Result(const LoadedBench& b, size_t i) {
  const std::string line = b.LineAfter("Results :", i);
  EXPECT_EQ(line.size(), 36u) << line;
  // EXPECT_EQ does not stop the test, and substr throws when it starts beyond the end of a string.
  // A short line therefore gives empty fields, and the caller's comparisons fail in the ordinary
  // way.
  if (line.size() < 36) return {};
  return {line.substr(0, 9), line.substr(10, 7), line.substr(25, 11)};
}

TEST(LeastSquares, CubicCaseByNumberOfCycles) {
  struct Case {
    const char* cycles;
    const char* a;
    const char* zero;
  };
  // One cycle still reports the starting cell and a zero of 0. The second shows the first
  // correction, 5.42982 and 0.0516, and by ten cycles the fit has reached 5.43 and 0.05. The
  // expected strings thus pin down how cycles are counted.
  for (const Case& c : {Case{"10", "  5.43000", "0.0500("}, Case{"1", "  5.40000", "0.0000("},
                        Case{"2", "  5.42982", "0.0516("}}) {
    SCOPED_TRACE(c.cycles);
    LoadedBench b;
    CubicData(b, 0.05);
    // Flag 0 is a and flag 7 the zero error; flags 1 to 5 are the other cell parameters and 6 the
    // wavelength.
    b.Flag(0);
    b.Flag(7);
    b.w->txtDetails[1].text = c.cycles;
    b.Run("mnuCELLLSTSQ");
    EXPECT_EQ(b.t.platform.BusyDepth(), 0);
    // Only a was ticked, yet b and c must print the same value, because the cubic constraint ties
    // them.
    for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(Result(b, i).value, c.a);
    for (size_t i = 4; i <= 6; ++i) EXPECT_EQ(Result(b, i).value, " 90.00000");
    EXPECT_EQ(b.LineStarting("zero error").substr(45, 7), c.zero);
  }
}

TEST(LeastSquares, CubicReportLayout) {
  LoadedBench b;
  CubicData(b, 0.05);
  b.Flag(0);
  b.Flag(7);
  b.Run("mnuCELLLSTSQ");
  const auto lines = b.Lines();
  // Stops the test here if the report is too short, since the comparison of the head below takes
  // 18 lines without looking at the length.
  ASSERT_GE(lines.size(), 37u);
  // The numbers follow from the start value 5.40: 1 / 5.4 = 0.1852, 5.4³ = 157.464 and its inverse
  // 0.0064. The last line is already the fitted cell, with 1 / 5.43 = 0.18416.
  const std::vector<std::string> head = {
      kDashLine,
      "Starting values: direct and reciprocal values of the parameters:",
      "  5.4000           0.1852  ",
      "  5.4000           0.1852  ",
      "  5.4000           0.1852  ",
      " 90.0000          90.0000  ",
      " 90.0000          90.0000  ",
      " 90.0000          90.0000  ",
      "157.4640           0.0064  ",
      kDashLine,
      "Summary of work...",
      "Input data 2 theta; degrees",
      "number of points 8",
      "Constraints applied in refinement :Cubic",
      kDashLine,
      kDashLine,
      "Results :",
      "  5.43000(0.00000)         0.18416  ",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
  // 5.43³ = 160.10301. The esd prints as zero because the data are exact once the zero error is
  // fitted.
  EXPECT_EQ(b.LineStarting("cell volume"), "cell volume : 160.10301(0.00000)");
  EXPECT_EQ(b.LineStarting("lambda"), "lambda =   1.54056(0.00000)");
  EXPECT_EQ(b.LineAfter("lambda =   1.54056(0.00000)", 2), kDashLine);
  EXPECT_EQ(b.LineAfter("lambda =   1.54056(0.00000)", 3), kResidualHeader);
  // The first angle is the one entered; the other two are 0.05 higher, so the corrected and the
  // calculated angle agree to four decimals.
  EXPECT_EQ(b.LineAfter(kResidualHeader, 1).substr(0, 42), "  1   1   1  28.3967   28.4467   28.4467  ");
  EXPECT_EQ(b.LineAfter(kResidualHeader, 1).substr(82), "    1.00000");
  EXPECT_EQ(lines.back(), kDashLine);
  // The residual table's closing dash line, then the diagnostics block (its
  // title, header, one line per reflection, limits and summary) and a dash line.
  EXPECT_EQ(b.LineAfter(kResidualHeader, 9), kDashLine);
  // 50 lines in all: 18 in the head, five more cell parameters, five from the volume to the table
  // header, eight residuals, a dash line, twelve of diagnostics and a last dash line. A line added
  // anywhere in the report changes this sum.
  EXPECT_EQ(lines.size(), head.size() + 5 + 3 + 2 + 8 + 1 + 12 + 1);
  // The data grid's current cell is left on the data type header.
  EXPECT_EQ(b.w->grid.Row(), 0);
  EXPECT_EQ(b.w->grid.Col(), 4);
}

// Reference data no one here wrote: silicon, NIST SRM 640e, Cu K alpha 1.
TEST(LeastSquares, SiliconReferenceThroughTheBatchRunner) {
  // Does by script what the other tests do through the bench: cubic type, start a = 5.4, a and the
  // zero error ticked, ten steps. The header cell of column 4 is set to 2 theta, which tells the
  // program how to read the values.
  std::string script =
      "run mnuRefine\nselect CmbCellType 0\nset txtRefine(0) 5.4\nset txt 1.5405929\ncheck chkRefine(0) 1\n"
      "check chkRefine(7) 1\nset txtDetails(1) 10\ncell grid 0 4 2 theta\n";
  // Each string holds three indices of one digit, picked apart by character below, so an index of
  // 10 or more or a negative one would not fit this form.
  const char* hkl[] = {"111", "220", "311", "400", "331", "422", "511", "440", "531", "620", "533"};
  const char* tt[] = {"28.441", "47.300", "56.120", "69.126", "76.372", "88.025",
                      "94.947", "106.701", "114.084", "127.534", "136.880"};
  for (int i = 0; i < 11; ++i) {
    const std::string row = "cell grid " + std::to_string(i + 1) + " ";
    for (int c = 0; c < 3; ++c) script += row + std::to_string(c + 1) + " " + hkl[i][c] + "\n";
    // Column 4 takes the angle and column 5 the weight, 1 for every line.
    script += row + "4 " + tt[i] + "\n" + row + "5 1\n";
  }
  script += "run frmRefine.mnuCELLLSTSQ\nprint pad\n";
  std::string out, err;
  ASSERT_EQ(xandor::test::RunBatchBinary(script, out, err), 0) << err;
  const auto lines = xandor::test::SplitCrLf(out);
  std::string a, zero;
  // The line after the heading is parameter a; the loop stops one short of the end so that i + 1
  // exists.
  for (size_t i = 0; i + 1 < lines.size(); ++i)
    if (lines[i].rfind("Results :", 0) == 0) a = lines[i + 1];
  for (const auto& l : lines)
    if (l.rfind("zero error", 0) == 0) zero = l;
  ASSERT_EQ(a.size(), 36u) << out;
  EXPECT_NEAR(Val(a.substr(0, 9)), 5.43117, 0.00003);
  // Measured angles leave residuals, so the esd has to be above zero, unlike in the tests with
  // exact data.
  EXPECT_GT(Val(a.substr(10, 7)), 0);
  EXPECT_NEAR(Val(zero.substr(45)), 0, 0.001);
}

TEST(LeastSquares, TetragonalWithOnlyCTickedRefinesATooAndHoldsTheAngles) {
  LoadedBench b;
  b.CellType(1);
  b.Box(0, "4.02");
  b.Box(2, "5.97");
  b.w->SetDataType(b.s, 0);
  const std::vector<Hkl> lines = {{1, 0, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1},
                                  {2, 0, 0}, {0, 0, 2}, {2, 1, 1}, {2, 0, 2}};
  // Errors of a few thousandths of a degree keep the residuals from vanishing. With exact angles
  // the esds would print as 0.00000 and the check that they differ from that could not pass.
  const double noise[] = {0.004, -0.003, 0.002, -0.004, 0.001, 0.003, -0.002, 0.0, -0.001};
  for (size_t i = 0; i < lines.size(); ++i) {
    const Hkl& r = lines[i];
    // 1/d² for a = 4 and c = 6.
    const double q = (r.h * r.h + r.k * r.k) / 16.0 + r.l * r.l / 36.0;
    b.Row(static_cast<int>(i + 1), r.h, r.k, r.l, TwoTheta(q, 1.540562) + noise[i]);
  }
  // Only c is ticked. That a moves from 4.02 to 4.0 all the same, and gets an esd, shows that the
  // tetragonal type refines both lengths together.
  b.Flag(2);
  b.Run("mnuCELLLSTSQ");
  for (size_t i : {1, 2, 3}) {
    EXPECT_NE(Result(b, i).esd, "0.00000") << i;
    EXPECT_NEAR(Val(Result(b, i).value), i == 3 ? 6.0 : 4.0, 0.002) << i;
  }
  // Compared as text: a and b are one parameter and have to agree in every printed digit.
  EXPECT_EQ(Result(b, 1).value, Result(b, 2).value);
  // Angles fixed by the cell type keep exactly 90 and an esd of zero.
  for (size_t i : {4, 5, 6}) {
    EXPECT_EQ(Result(b, i).value, " 90.00000");
    EXPECT_EQ(Result(b, i).esd, "0.00000");
  }
}

TEST(LeastSquares, HexagonalHoldsGammaStarAtSixty) {
  LoadedBench b;
  b.CellType(4);
  b.Box(0, "3.22");
  b.Box(2, "5.08");
  b.w->SetDataType(b.s, 0);
  const std::vector<Hkl> lines = {{1, 0, 0}, {0, 0, 2}, {1, 0, 1}, {1, 0, 2}, {1, 1, 0}, {1, 0, 3}, {2, 0, 1}};
  const double a = 3.2, c = 5.1;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Hkl& r = lines[i];
    // 1/d² on hexagonal axes, where the hk term comes from gamma = 120.
    const double q = 4.0 / 3 * (r.h * r.h + r.h * r.k + r.k * r.k) / (a * a) + r.l * r.l / (c * c);
    b.Row(static_cast<int>(i + 1), r.h, r.k, r.l, TwoTheta(q, 1.540562));
  }
  b.Flag(0);
  b.Flag(2);
  b.Run("mnuCELLLSTSQ");
  EXPECT_EQ(Result(b, 1).value, "  3.20000");
  EXPECT_EQ(Result(b, 3).value, "  5.10000");
  // Gamma is neither entered nor ticked here; the type supplies 120 for the direct cell and 60 for
  // the reciprocal one.
  EXPECT_EQ(Result(b, 6).value, "120.00000");
  EXPECT_EQ(Result(b, 6).third, " 60.00000  ");
  EXPECT_EQ(Result(b, 4).third, " 90.00000  ");
}

TEST(LeastSquares, MonoclinicBetaOfAnExactFit) {
  LoadedBench b;
  b.CellType(5);
  b.Box(0, "5.02");
  b.Box(1, "5.98");
  b.Box(2, "7.03");
  b.Box(4, "100.3");
  b.w->SetDataType(b.s, 0);
  const double a = 5, bb = 6, c = 7, beta = 100 / deg;
  // In a monoclinic cell a* = 1 / (a sin beta), c* likewise, and beta* = 180 - beta. The
  // reciprocal column is therefore expected to show 80 for beta = 100.
  const double as = 1 / (a * std::sin(beta)), bs = 1 / bb, cs = 1 / (c * std::sin(beta)), cosbs = -std::cos(beta);
  // Pairs such as 1 0 1 and -1 0 1 fix beta: the cross term 2hl a* c* cos beta* changes its sign
  // between them, giving 1/d² of about 0.0725 and 0.0521.
  const std::vector<Hkl> lines = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {-1, 0, 1},
                                  {0, 1, 1}, {1, 1, 1}, {-1, 1, 1}, {2, 0, 0}, {0, 2, 1}, {-2, 1, 2}};
  for (size_t i = 0; i < lines.size(); ++i) {
    const Hkl& r = lines[i];
    const double q = r.h * r.h * as * as + r.k * r.k * bs * bs + r.l * r.l * cs * cs + 2 * r.h * r.l * as * cs * cosbs;
    b.Row(static_cast<int>(i + 1), r.h, r.k, r.l, TwoTheta(q, 1.540562));
  }
  // a, b, c and beta; alpha and gamma stay at 90.
  for (int f : {0, 1, 2, 4}) b.Flag(f);
  b.Run("mnuCELLLSTSQ");
  EXPECT_EQ(Result(b, 1).value, "  5.00000");
  EXPECT_EQ(Result(b, 2).value, "  6.00000");
  EXPECT_EQ(Result(b, 3).value, "  7.00000");
  EXPECT_EQ(Result(b, 5).value, "100.00000");
  EXPECT_EQ(Result(b, 4).value, " 90.00000");
  EXPECT_EQ(Result(b, 5).third, " 80.00000  ");
}

TEST(LeastSquares, NegativeWeightIsRewrittenAndWeighsNothing) {
  LoadedBench b;
  CubicData(b, 0.05);
  // At a = 5.43 the reflection 2 0 0 lies near 33 degrees, so a weight that counted would pull the
  // cell visibly away from 5.43.
  b.Row(9, 2, 0, 0, 12.0, "-1");  // far off, but without weight
  b.Flag(0);
  b.Flag(7);
  b.Run("mnuCELLLSTSQ");
  // The grid itself is changed, so the user sees the weight that was used. The row still counts as
  // a point and still appears in the residual table.
  EXPECT_EQ(b.w->grid.Text(9, 5), "0");
  EXPECT_EQ(b.LineStarting("number of points"), "number of points 9");
  EXPECT_EQ(Result(b, 1).value, "  5.43000");
  EXPECT_EQ(b.LineAfter(kResidualHeader, 9).substr(0, 22), "  2   0   0  12.0000  ");
  EXPECT_EQ(b.LineAfter(kResidualHeader, 9).substr(82), "    0.00000");
}

TEST(LeastSquares, DSpacingDataAndAFullGrid) {
  LoadedBench b;
  b.CellType(0);
  b.Box(0, "5.40");
  // Row 0 is the header, so eight reflections fill the grid to its end, and reading has to stop
  // there without an empty row to mark it.
  b.w->grid.SetRows(9);  // eight reflections, no empty row below
  for (size_t i = 0; i < kCubicLines.size(); ++i) {
    const Hkl& r = kCubicLines[i];
    // d = a / sqrt(h² + k² + l²), 3.135 for 1 1 1. The data type is left as the bench sets it, and
    // the report confirms that this is d.
    b.Row(static_cast<int>(i + 1), r.h, r.k, r.l, 5.43 / std::sqrt(double(r.h * r.h + r.k * r.k + r.l * r.l)));
  }
  b.Flag(0);
  b.Run("mnuCELLLSTSQ");
  EXPECT_EQ(b.LineStarting("Input data"), "Input data d /A");
  EXPECT_EQ(b.LineStarting("number of points"), "number of points 8");
  EXPECT_EQ(Result(b, 1).value, "  5.43000");
  // The residual table works in 2 theta whatever was entered, so the d of 1 1 1 has to appear
  // there as its angle.
  EXPECT_EQ(b.LineAfter(kResidualHeader, 1).substr(12, 10),
            Format(CubicTwoTheta(5.43, 1.540562, 1, 1, 1), "##0.0000  ", "@@@@@@@@@@"));
}

TEST(LeastSquares, StandardCorrectionComesBeforeTheRefinement) {
  LoadedBench b;
  CubicData(b, -0.05);  // 0.05 degree high
  // Degree 0: the correction is one constant for all angles.
  b.w->txtPolynom.text = "0";
  // Three standard lines at 20, 40 and 60 degrees, each with a second value 0.05 higher. The first
  // column less the second gives the correction of -0.05 expected in the report.
  for (int r = 1; r <= 3; ++r) {
    b.w->grid1.SetText(r, 0, Str(20.0 * r));
    b.w->grid1.SetText(r, 1, Str(20.0 * r + 0.05));
  }
  b.w->ChkRef.value = 1;
  // The zero error is not ticked, so the fit cannot absorb the shift itself; a = 5.43000 comes out
  // only if the data were corrected first.
  b.Flag(0);
  b.Run("mnuCELLLSTSQ");
  EXPECT_EQ(b.Lines()[3], "Correction applied to data (correction, new value):");
  EXPECT_EQ(b.Lines()[4].substr(0, 10), " -0.050000");
  EXPECT_EQ(b.Lines()[13], "Starting values: direct and reciprocal values of the parameters:");
  EXPECT_EQ(Result(b, 1).value, "  5.43000");
}

TEST(LeastSquares, FlagsNoneOrAll) {
  {
    LoadedBench b;
    CubicData(b, 0.05);
    b.Run("mnuCELLLSTSQ");
    EXPECT_NE(b.LineStarting("Nothing to do...No refinement selected..."), "");
    // With no parameter there is no matrix to invert, and the message comes ten times. The run
    // still ends with a report that gives the starting cell and an esd of zero.
    int inversions = 0;
    for (const auto& l : b.Lines()) inversions += l == "Error flag in matrix inversion...";
    EXPECT_EQ(inversions, 10);
    EXPECT_EQ(Result(b, 1).value, "  5.40000");
    EXPECT_EQ(Result(b, 1).esd, "0.00000");
  }
  {
    LoadedBench b;
    b.CellType(6);
    CubicData(b, 0.05);
    // CubicData has just set the type back to cubic; without this line the run would not be
    // triclinic.
    b.CellType(6);
    // Nine reflections for the eight parameters.
    b.Row(9, 2, 0, 0, CubicTwoTheta(5.43, 1.540562, 2, 0, 0) - 0.05);
    // Six cell parameters, wavelength and zero error. No value is compared afterwards: lengths and
    // wavelength can grow by the same factor without changing any angle, so these data do not fix
    // them separately.
    for (int f = 0; f < 8; ++f) b.Flag(f);
    b.Run("mnuCELLLSTSQ");
    EXPECT_NE(b.LineStarting("So, you want to refine all parameters in the same time ?!"), "");
    EXPECT_EQ(b.t.platform.BusyDepth(), 0);
  }
}

TEST(LeastSquares, FailuresEndWithTheirLine) {
  // spoil turns a sound cubic problem into a faulty one just before the run, and last is the
  // complete final line expected on the pad.
  struct Case {
    const char* name;
    std::function<void(LoadedBench&)> spoil;
    std::string last;
  };
  // Nearly every case changes one thing, so the message can be traced to it. For 40 0 0 the start
  // a = 5.40 gives sin theta = 40 * 1.540562 / 10.8 = 5.7, which no angle has; the index 40000 is
  // above the 16-bit limit of 32767 and ends in the same message.
  const std::vector<Case> cases = {
      {"steps 0", [](LoadedBench& b) { b.w->txtDetails[1].text = "0"; }, "Inconsistent value in the Steps field..."},
      {"steps 1001", [](LoadedBench& b) { b.w->txtDetails[1].text = "1001"; },
       "Inconsistent value in the Steps field..."},
      {"steps abc", [](LoadedBench& b) { b.w->txtDetails[1].text = "abc"; }, "Type mismatch"},
      {"cell box 0", [](LoadedBench& b) { b.Box(0, "0"); }, "Incorrect starting cell parameters. Try again."},
      {"wavelength 6", [](LoadedBench& b) { b.Wave("6"); }, "Wrong wavelength..."},
      {"one reflection",
       [](LoadedBench& b) {
         // Leaves one reflection for one parameter; the rule asks for one more than there are
         // parameters.
         for (int r = 2; r <= 8; ++r)
           for (int c = 1; c <= 5; ++c) b.w->grid.SetText(r, c, "");
       },
       "A cubic cell needs 2 reflections; the data grid holds 1."},
      {"letters in H", [](LoadedBench& b) { b.w->grid.SetText(3, 1, "x"); },
       "Row 3, column 1: \"x\" is not a Miller index."},
      {"letters in the value", [](LoadedBench& b) { b.w->grid.SetText(4, 4, "abc"); },
       "Row 4, column 4: \"abc\" is not a number."},
      {"letters in the weight", [](LoadedBench& b) { b.w->grid.SetText(4, 5, "abc"); },
       "Row 4, column 5: \"abc\" is not a weight."},
      {"2 theta of 0", [](LoadedBench& b) { b.w->grid.SetText(3, 4, "0"); },
       "Row 3, column 4 (2 theta): 0 is not a diffraction angle; 2 theta must lie above 0 and below 180."},
      {"2 theta of 180", [](LoadedBench& b) { b.w->grid.SetText(3, 4, "180"); },
       "Row 3, column 4 (2 theta): 180 is not a diffraction angle; 2 theta must lie above 0 and below 180."},
      {"negative theta", [](LoadedBench& b) { b.w->SetDataType(b.s, 1); b.w->grid.SetText(6, 4, "-3"); },
       "Row 6, column 4 (theta): -3 is not a Bragg angle; theta must lie above 0 and below 90."},
      {"every weight 0",
       [](LoadedBench& b) {
         // Mixes 0 and -1, because a negative weight counts as 0.
         for (int r = 1; r <= 8; ++r) b.w->grid.SetText(r, 5, r % 2 ? "0" : "-1");
       },
       "Rows 1 to 8, column 5: every weight is 0; there is nothing to fit."},
      {"wavelength 0", [](LoadedBench& b) { b.Wave("0"); }, "Wrong wavelength..."},
      {"H beyond 16 bits", [](LoadedBench& b) { b.w->grid.SetText(3, 1, "40000"); },
       "Row 3, columns 1\u20133 (h k l): 40000 1 1 has no Bragg angle at 1.540562 \u00c5"},
      {"no Bragg angle", [](LoadedBench& b) { b.Row(8, 40, 0, 0, 150.0); },
       "Row 8, columns 1\u20133 (h k l): 40 0 0 has no Bragg angle at 1.540562 \u00c5"},
      {"fractional index", [](LoadedBench& b) { b.w->grid.SetText(3, 1, "1.5"); },
       "Row 3, column 1 (h): 1.5 is not a whole number"},
      {"fractional l", [](LoadedBench& b) { b.w->grid.SetText(2, 3, "-0.5"); },
       "Row 2, column 3 (l): -0.5 is not a whole number"},
      {"an index missing", [](LoadedBench& b) { b.w->grid.SetText(5, 1, ""); },
       "Row 5, column 1: \"\" is not a Miller index."},
      {"d below lambda/2",
       [](LoadedBench& b) {
         // Half the wavelength is 0.770281, so 0.7 is out of reach while 2.5 is valid. All rows
         // are rewritten, as the angles left by CubicData would otherwise be read as d values.
         b.w->SetDataType(b.s, 2);
         for (int r = 1; r <= 8; ++r) b.w->grid.SetText(r, 4, r == 3 ? "0.7" : "2.5");
       },
       "Row 3, column 4 (d /A): 0.7 is below half the wavelength; no Bragg angle reaches it."},
      {"d missing", [](LoadedBench& b) { b.w->SetDataType(b.s, 2); b.w->grid.SetText(2, 4, ""); },
       "Row 2, column 4 (d /A): the value is missing."},
      {"d of 0", [](LoadedBench& b) { b.w->SetDataType(b.s, 2); b.w->grid.SetText(2, 4, "0"); },
       "Row 2, column 4 (d /A): 0 is not a d spacing; d must be above 0."},
      {"reflection 0 0 0",
       [](LoadedBench& b) { b.Row(2, 0, 0, 0, 10.0); },
       "Row 2, columns 1 to 3: the reflection 0 0 0 has no Bragg angle."},
      {"as many parameters as reflections",
       [](LoadedBench& b) {
         // Leaves five reflections. The flags below ask for a, b, c, the wavelength and the zero
         // error, which is five parameters and needs six.
         for (int r = 6; r <= 8; ++r)
           for (int c = 1; c <= 5; ++c) b.w->grid.SetText(r, c, "");
         b.CellType(2);
         b.Box(0, "5.4");
         b.Box(1, "5.4");
         b.Box(2, "5.4");
         for (int f : {0, 1, 2, 6, 7}) b.Flag(f);
       },
       "An orthorhombic cell with the wavelength and a zero error needs 6 reflections; the data grid holds 5."},
      {"weights of 0 leave too few",
       [](LoadedBench& b) {
         // Eight rows remain, so the count of reflections is sufficient; only two of them carry
         // weight, though, and a with the zero error needs three.
         for (int r = 3; r <= 8; ++r) b.w->grid.SetText(r, 5, "0");
         b.Flag(7);
       },
       "This refinement needs at least 3 reflections of weight above 0 for 2 parameters; the data grid holds 2."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedBench b;
    CubicData(b, 0.05);
    b.Flag(0);
    // Comes after the data and the flag, so that a case can overwrite either or tick more flags.
    c.spoil(b);
    b.Run("mnuCELLLSTSQ");
    // A refused run has to release the busy state as well; otherwise it would stay set after the
    // error line.
    EXPECT_EQ(b.t.platform.BusyDepth(), 0);
    ASSERT_FALSE(b.Lines().empty());
    EXPECT_EQ(b.Lines().back(), c.last);
    // Refused before anything is refined or reported as a result.
    EXPECT_EQ(b.LineStarting("Results :"), "");

  }
}

TEST(LeastSquares, TooFewReflectionsSayHowManyAreNeededAndDuplicatesAreNoted) {
  // One more reflection than refined parameters: a and the zero take 3.
  struct Case {
    // Rows 1 to this number are kept and the others cleared. The flags decide how many are needed:
    // two rows are enough for a alone, but not for a and the zero error.
    int rows;
    std::vector<int> flags;
    std::vector<std::string> lines;  // the pad, or its first line
  } cases[] = {
      {2, {0, 7}, {"A cubic cell with a zero error needs 3 reflections; the data grid holds 2."}},
      {3, {0, 7}, {"-------------------------------------------------"}},
      {2, {0}, {"-------------------------------------------------"}},
      {2, {0, 6, 7}, {"A cubic cell with the wavelength and a zero error needs 4 reflections; the data grid holds 2."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    LoadedBench b;
    CubicData(b, 0.05);
    for (int f : c.flags) b.Flag(f);
    for (int r = c.rows + 1; r <= 8; ++r)
      for (int col = 1; col <= 5; ++col) b.w->grid.SetText(r, col, "");
    b.Run("mnuCELLLSTSQ");
    // A dash line opens a normal report, so an expected text that begins with a dash marks a run
    // that must succeed. Otherwise the refusal has to be the only line on the pad.
    if (c.lines.front()[0] == '-') {
      EXPECT_EQ(b.Lines().front(), c.lines.front());
      EXPECT_EQ(b.LineStarting("number of points "), "number of points " + Str(c.rows));
      EXPECT_NE(b.LineStarting("Results :"), "");
    } else {
      EXPECT_EQ(b.Lines(), c.lines);
    }
  }

  LoadedBench d;
  CubicData(d, 0.05);
  d.Flag(0);
  d.Flag(7);
  // Repeats row 1 with the same angle. The duplicate is reported ahead of everything else but not
  // refused, and a is unchanged because both rows agree.
  d.Row(9, 1, 1, 1, CubicTwoTheta(5.43, 1.540562, 1, 1, 1) - 0.05);
  d.Run("mnuCELLLSTSQ");
  EXPECT_EQ(d.Lines().front(), "Rows 1 and 9 hold the same reflection 1 1 1; both are used.");
  EXPECT_EQ(d.LineAfter("Results :", 1).substr(0, 9), "  5.43000");
}

TEST(InvertNormalMatrix, PackedCholeskyInverseAndItsFailurePosition) {
  // Packed upper triangle of [[4, 2, 0.4], [2, 5, 1], [0.4, 1, 3]].
  const double full[3][3] = {{4, 2, 0.4}, {2, 5, 1}, {0.4, 1, 3}};
  // Packed elements count from 1 and slot 0 is unused: 36 places hold the upper triangle for eight
  // parameters, 8 * 9 / 2. The inverse replaces the matrix in the same array.
  std::array<double, 37> n{};
  for (int i = 1; i <= 3; ++i)
    for (int j = i; j <= 3; ++j) n[static_cast<size_t>(PackedIndex(i, j, 3))] = full[i - 1][j - 1];
  // Starts at a value other than 0, so the check for success passes only if the function has
  // written the flag.
  i16 flag = 7;
  InvertNormalMatrix(n, 3, flag);
  EXPECT_EQ(flag, 0);
  // Only elements with i <= j are stored; the others are read from their mirror place.
  auto inv = [&](int i, int j) { return n[static_cast<size_t>(i <= j ? PackedIndex(i, j, 3) : PackedIndex(j, i, 3))]; };
  // The original matrix times the inverse has to give the unit matrix. It is taken from full,
  // since n no longer holds it.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double sum = 0;
      for (int k = 1; k <= 3; ++k) sum += full[i - 1][k - 1] * inv(k, j);
      EXPECT_NEAR(sum, i == j ? 1 : 0, 1e-14) << i << j;
    }

  // The second pivot vanishes: [[1, 2], [2, 4]] padded with a third row.
  std::array<double, 37> singular{};
  // After the first row is eliminated the second pivot is 4 - 2² / 1 = 0. The third row is sound,
  // so the flag must name the second pivot and not simply the end of the matrix.
  const double s[3][3] = {{1, 2, 0}, {2, 4, 0}, {0, 0, 1}};
  for (int i = 1; i <= 3; ++i)
    for (int j = i; j <= 3; ++j) singular[static_cast<size_t>(PackedIndex(i, j, 3))] = s[i - 1][j - 1];
  InvertNormalMatrix(singular, 3, flag);
  // On failure the flag is the packed position of the diagonal element that failed.
  EXPECT_EQ(flag, PackedIndex(2, 2, 3));

  std::array<double, 37> one{};
  one[1] = 4;
  InvertNormalMatrix(one, 1, flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(one[1], 0.25);
  // Order 0 is reported as a failure with flag 1, not as a success with nothing to do.
  InvertNormalMatrix(one, 0, flag);
  EXPECT_EQ(flag, 1);
}

}  // namespace
}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
// The refinement methods and their one result store: every method stores
// its cell, the later commands name the method they read, "Refine without
// flagged" runs the same method again and is stable; the grid is read as a
// lab fills it (gaps, empty weights); an implausible cell ends in a warning.
#include <gtest/gtest.h>

#include <cmath>

#include "cell/lsq.h"
#include "cell/diagnostics.h"
#include "cell/methods.h"
#include "cell/refined_commands.h"
#include "oracle.h"
#include "refine_fixture.h"

namespace xandor::cell {
namespace {

using test::BenchSession;
using test::Texts;

constexpr double kSi = 5.431179, kLambda = 1.5405929;
const std::vector<std::array<i16, 3>> kSiLines = {{1, 1, 1}, {2, 2, 0}, {3, 1, 1}, {4, 0, 0}, {3, 3, 1},
                                                  {4, 2, 2}, {5, 1, 1}, {4, 4, 0}, {5, 3, 1}, {6, 2, 0}};

// Silicon's ten lines from gemmi's d spacings, rounded to 4 decimals as a
// peak list gives them; `shift` is added to the line of row `row`.
std::vector<test::Refl> SiliconList(int row = 0, double shift = 0) {
  static const std::vector<double> tt =
      test::GemmiTwoTheta({{{kSi, kSi, kSi, 90, 90, 90}, kSiLines}}, kLambda, 0, "si_lines").at(0);
  std::vector<test::Refl> v;
  for (size_t i = 0; i < kSiLines.size(); ++i)
    v.push_back({kSiLines[i][0], kSiLines[i][1], kSiLines[i][2],
                 std::round(tt[i] * 1e4) / 1e4 + (static_cast<int>(i) + 1 == row ? shift : 0)});
  return v;
}

void SiliconBench(BenchSession& t, const std::vector<test::Refl>& rows) {
  test::FillGrid(t, rows);
  test::SetCell(t, 0, {"5.43"}, {0, 7});
  t.w().txt.text = Str(kLambda);
  t.w().txtDetails[1].text = "20";
}

bool HasLine(const Texts& pad, const std::string& line) {
  return std::find(pad.begin(), pad.end(), line) != pad.end();
}

TEST(ResultStore, CleanSiliconIsNotFlaggedAndAnOutlierIsLeftOutOnceForAll) {
  if (!test::HaveOracle()) GTEST_SKIP() << "python3-gemmi missing";
  {
    BenchSession t;
    SiliconBench(t, SiliconList());
    t.RunW("mnuCELLLSTSQ");
    EXPECT_TRUE(HasLine(t.PadLines(), "No reflection stands out.")) << t.Pad();
  }
  BenchSession t;
  SiliconBench(t, SiliconList(4, 0.05));
  t.RunW("mnuCELLLSTSQ");
  const RefinedCell first = *t.w().results.Last();
  ASSERT_EQ(FlaggedReflections(ComputeDiagnostics(first)), std::vector<size_t>{3});

  t.session.pad.Replace("");
  t.RunW("mnuRefineWithoutFlagged");
  Texts pad = t.PadLines();
  EXPECT_TRUE(HasLine(pad, "Result of the least squares refinement.")) << t.Pad();
  EXPECT_TRUE(HasLine(pad, "Rows left out: 4.")) << t.Pad();
  EXPECT_EQ(test::ValueAfter(pad, "number of points "), 9);
  const RefinedCell reduced = *t.w().results.Last();
  EXPECT_EQ(reduced.leftOutRows, std::vector<int>{4});
  ASSERT_EQ(reduced.reflections.size(), 9u);
  for (const FittedReflection& f : reduced.reflections) EXPECT_NE(f.row, 4);
  EXPECT_NEAR(reduced.cell[0], kSi, 1e-5);
  EXPECT_TRUE(FlaggedReflections(ComputeDiagnostics(reduced)).empty());
  EXPECT_EQ(t.w().grid.Text(4, 1), "4");  // the grid keeps the row

  // Once more on its own result: nothing changes, nothing comes back.
  const unsigned long generation = t.w().results.Generation();
  t.session.pad.Replace("");
  t.RunW("mnuRefineWithoutFlagged");
  EXPECT_EQ(t.PadLines(), (Texts{kDashLine, "Result of the least squares refinement.",
                                 "No reflection is flagged; nothing to leave out."}));
  EXPECT_EQ(t.w().results.Generation(), generation);
  EXPECT_TRUE(t.w().leaveOutRows.empty());
}

TEST(ResultStore, EveryMethodStoresItsResultAndIsRunAgainWithoutTheFlagged) {
  if (!test::HaveOracle()) GTEST_SKIP() << "python3-gemmi missing";
  struct Case {
    const char* command;
    const char* method;
    const char* ownLine;  // a line only this method writes
    bool esds;
  } cases[] = {
      {"mnuCELLLSTSQ", "least squares", "Results :", true},
      {"mnuLeastSquares", "Newton", "Results with minimum  sq. deviation:", false},
      {"mnuDavidonFletcher", "Davidon-Fletcher", "Results with minimum  sq. deviation:", false},
      {"mnuSearchparam", "multidimensional search", "Results obtained after 1 cycle(s) :", false},
      {"mnuCellDispEnergy", "energy-dispersive least squares", "Energy dispersive data, no zero correction available",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    BenchSession t;
    SiliconBench(t, SiliconList(4, 0.05));
    t.w().searchAnswer = 6;
    t.w().txtDetails[0].text = "1";
    t.w().txtDetails[2].text = "6";
    if (std::string(c.command) == "mnuCellDispEnergy") {
      // d spacings of the same lines, seen by a detector at 2 theta = 30.
      for (int row = 1; row <= 10; ++row)
        t.w().grid.SetText(row, 4, Str(kLambda / (2 * std::sin(Val(t.w().grid.Text(row, 4)) / 2 / deg))));
      t.w().SetDataType(t.s(), 2);
      t.w().Select(t.s(), "cmbWave", 24);  // other radiation: the box holds the detector angle
      t.w().txt.text = "30";
      t.w().chkRefine[7].value = 0;
    }
    t.RunW(c.command);
    const RefinedCell* r = t.w().results.Last();
    ASSERT_TRUE(r) << t.Pad();
    EXPECT_EQ(r->command, c.command);
    EXPECT_EQ(r->method, c.method);
    EXPECT_EQ(r->hasEsds, c.esds);
    EXPECT_EQ(r->reflections.size(), 10u);
    EXPECT_NEAR(r->cell[0], kSi, 0.002) << t.Pad();
    EXPECT_EQ(r->reflections[3].row, 4);

    t.session.pad.Replace("");
    t.RunW("mnuDiagnostics");
    EXPECT_EQ(t.PadLines().at(1), std::string("Result of the ") + c.method + " refinement.");
    t.session.pad.Replace("");
    t.RunW("mnuRefineWithoutFlagged");
    const Texts pad = t.PadLines();
    EXPECT_TRUE(HasLine(pad, "Rows left out: 4.")) << t.Pad();
    EXPECT_FALSE(test::LinesFrom(pad, c.ownLine).empty()) << t.Pad();
    EXPECT_EQ(t.w().results.Last()->command, c.command);
    EXPECT_EQ(t.w().results.Last()->reflections.size(), 9u);
  }
}

TEST(ResultStore, GapsAndEmptyWeightsAreReadAsALabGivesThem) {
  if (!test::HaveOracle()) GTEST_SKIP() << "python3-gemmi missing";
  // Rows 1-4, two empty rows, rows 7-12; no weight typed anywhere.
  BenchSession t;
  std::vector<test::Refl> rows = SiliconList();
  for (auto& r : rows) r.weight = "";
  test::FillGrid(t, {rows.begin(), rows.begin() + 4});
  for (size_t i = 4; i < rows.size(); ++i)
    test::WriteRow(t.w().grid, static_cast<int>(i) + 3, Str(rows[i].h), Str(rows[i].k), Str(rows[i].l),
                   Str(rows[i].value), "");
  test::SetCell(t, 0, {"5.43"}, {0, 7});
  t.w().txt.text = Str(kLambda);
  for (const char* command : {"mnuCELLLSTSQ", "mnuLeastSquares", "mnuSearchparam"}) {
    SCOPED_TRACE(command);
    t.session.pad.Replace("");
    t.w().searchAnswer = 6;
    t.RunW(command);
    const Texts pad = t.PadLines();
    EXPECT_TRUE(HasLine(pad, "Empty rows skipped: 5, 6.")) << t.Pad();
    EXPECT_TRUE(HasLine(pad, "10 empty weights taken as 1.")) << t.Pad();
    const RefinedCell* r = t.w().results.Last();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->reflections.size(), 10u);
    EXPECT_EQ(r->reflections[4].row, 7);
    EXPECT_EQ(r->reflections[4].weight, 1);
  }
  EXPECT_EQ(t.w().grid.Text(1, 5), "1");  // the search writes the weight it takes
}

TEST(ResultStore, AnImplausibleCellEndsInAWarning) {
  if (!test::HaveOracle()) GTEST_SKIP() << "python3-gemmi missing";
  struct Case {
    const char* what;
    int dataType;                           // the column's header as the user left it
    std::function<double(const test::Refl&)> value;  // what was typed into column 4
  } cases[] = {
      {"d spacings in the 2 theta column", 0,
       [](const test::Refl& r) { return kLambda / (2 * std::sin(r.value / 2 / 57.29577951307855)); }},
      {"2 theta values in the d column", 2, [](const test::Refl& r) { return r.value; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BenchSession t;
    std::vector<test::Refl> rows = SiliconList();
    for (auto& r : rows) r.value = c.value(r);
    SiliconBench(t, rows);
    t.w().chkRefine[7].value = 0;  // a alone
    t.w().SetDataType(t.s(), c.dataType);
    t.RunW("mnuCELLLSTSQ");
    const Texts pad = t.PadLines();
    ASSERT_FALSE(pad.empty());
    EXPECT_EQ(pad.back().rfind("Warning: this cell is unlikely to be right: ", 0), 0u) << t.Pad();
    EXPECT_NE(pad.back().find("Check the data type of column 4 (now " + t.w().DataType() + "), the wavelength"),
              std::string::npos)
        << pad.back();
    bool boxed = false;
    for (const auto& h : t.platform.History()) boxed = boxed || (h.what == "message" && h.text == pad.back());
    EXPECT_TRUE(boxed);
  }
  // A sound fit says nothing of the kind.
  BenchSession t;
  SiliconBench(t, SiliconList());
  t.RunW("mnuCELLLSTSQ");
  EXPECT_EQ(t.PadLines().back(), kDashLine);
  EXPECT_EQ(ImplausibleCell(*t.w().results.Last(), {5.43, 5.43, 5.43, 90, 90, 90}), "");
}

}  // namespace
}  // namespace xandor::cell

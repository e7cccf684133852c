// The multidimensional search: its loop values, the fast search against the
// plain nested loops, and the command.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include <thread>

#include "app/all_commands.h"
#include "cell/search.h"
#include "oracle.h"
#include "refine_fixture.h"

namespace xandor::cell {
namespace {

using test::BenchSession;
using test::Texts;

// A direct cell of each type (a, b, c, alpha, beta, gamma).
struct TypeCell {
  int type;
  std::array<double, 6> cell;
};
const TypeCell kCells[] = {
    {0, {5.43, 5.43, 5.43, 90, 90, 90}},   {1, {4.2, 4.2, 6.1, 90, 90, 90}},
    {2, {4.1, 5.3, 6.7, 90, 90, 90}},      {3, {5.1, 5.1, 5.1, 75, 75, 75}},
    {4, {3.2, 3.2, 5.2, 90, 90, 120}},     {5, {5.2, 6.3, 7.1, 90, 101, 90}},
    {6, {5.2, 6.3, 7.1, 84, 101, 95}},
};

CellParams Reciprocal(const std::array<double, 6>& c, double lambda) {
  CellArray direct{0, c[0], c[1], c[2], c[3], c[4], c[5], 0}, recip{};
  direct[7] = CellVolume(c[0], c[1], c[2], c[3], c[4], c[5]);
  test::BenchSession t;
  i16 err = 0;
  ReciprocalCell(t.s(), direct, recip, err);
  EXPECT_EQ(err, 0);
  return {0, recip[1], recip[2], recip[3], recip[4], recip[5], recip[6], lambda, 0};
}

const std::array<std::array<i16, 3>, 8> kHkl{{{1, 0, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1}, {2, 0, 1},
                                              {1, -2, 1}, {0, 2, 2}, {2, 1, -1}}};

// Reflections whose Bragg angles the given parameters fit exactly.
RefineData ExactData(const CellParams& p, double weight = 1) {
  RefineData d;
  for (const auto& hkl : kHkl) {
    d.h.push_back(hkl[0]);
    d.k.push_back(hkl[1]);
    d.l.push_back(hkl[2]);
    const double sn = std::sqrt(CellQ(p, hkl[0], hkl[1], hkl[2]) * p[7] * p[7] / 4);
    EXPECT_LT(sn, 1) << "reflection out of reach";
    d.theta.push_back(deg * std::asin(sn) - p[8] / 2);
    d.w.push_back(weight);
  }
  return d;
}

RefineFlags AllFlags() { return {0, 1, 1, 1, 1, 1, 1, 1, 1}; }

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void ExpectSameOutcome(const SearchOutcome& fast, const SearchOutcome& ref, const std::string& what) {
  SCOPED_TRACE(what);
  EXPECT_EQ(fast.found, ref.found);
  EXPECT_EQ(fast.failed, ref.failed);
  EXPECT_EQ(fast.points, ref.points);
  EXPECT_TRUE(SameBits(fast.best, ref.best)) << fast.best << " vs " << ref.best;
  for (size_t i = 1; i <= 8; ++i) EXPECT_TRUE(SameBits(fast.point[i], ref.point[i])) << "element " << i;
}

// Every way the fast search can be split: one thread or several; the whole
// table of observed terms, its numerators only, or none; pieces of work
// holding whole inner loops, parts of them, or parts of the wavelength-zero
// pairs.
void ExpectMatchesReference(int type, const CellParams& p, const std::vector<SearchLoop>& loops, const RefineData& d,
                            const std::string& what) {
  const SearchOutcome ref = SearchGridReference(type, p, loops, d);
  for (unsigned threads : {1u, 4u})
    for (size_t limit : {size_t{1} << 22, d.h.size() * 3, size_t{0}})
      for (unsigned unit : {4096u, 12u, 3u}) {
        SearchOptions o;
        o.threads = threads;
        o.minParallelTerms = 0;
        o.observedTableLimit = limit;
        o.maxUnitPoints = unit;
        ExpectSameOutcome(SearchGrid(type, p, loops, d, o), ref,
                          what + " threads " + std::to_string(threads) + " table limit " + std::to_string(limit) +
                              " unit " + std::to_string(unit));
      }
}

TEST(SearchLoops, ValuesByRepeatedAddition) {
  CellParams p{0, 0.2, 0.2, 0.2, 90, 90, 90, 1.540562, 0};
  RefineFlags f{0, 1, 0, 0, 0, 0, 0, 0, 1};
  const auto loops = SearchLoops(0, p, f, 10, 0.03);
  ASSERT_EQ(loops.size(), 3u);
  // a*: from 0.97 a*, each value the previous plus 0.003 a*, up to 1.03 a*.
  const auto a = loops[0].Values();
  double x = std::fabs(0.2 - 0.03 * 0.2);
  ASSERT_GE(a.size(), 20u);
  ASSERT_LE(a.size(), 21u);
  for (double v : a) {
    EXPECT_TRUE(SameBits(v, x));
    x += 0.03 * 0.2 / 10;
  }
  EXPECT_LE(a.back(), 0.2 + 0.03 * 0.2);
  // An unflagged wavelength takes its single value.
  EXPECT_EQ(loops[1].Values(), std::vector<double>{1.540562});
  // The zero error: -0.03 and then +0.003 each (r / q, r in degrees), up to
  // 0.03.
  const auto z = loops[2].Values();
  ASSERT_GE(z.size(), 20u);
  ASSERT_LE(z.size(), 21u);
  for (size_t i = 0; i < z.size(); ++i) EXPECT_NEAR(z[i], -0.03 + 0.003 * static_cast<double>(i), 1e-15);
  // Fourth cycle, r = 0.00125: the step narrows too, both sides are tried.
  const auto z4 = SearchLoops(0, p, f, 10, 0.00125)[2].Values();
  ASSERT_GE(z4.size(), 20u);
  EXPECT_EQ(z4.front(), -0.00125);
  EXPECT_NEAR(z4[10], 0, 1e-15);
  // A wide search keeps the step of 0.1 / q.
  EXPECT_NEAR(SearchLoops(0, p, f, 10, 2)[2].step, 0.01, 1e-17);
}

TEST(SearchLoops, StepsThatCannotMoveTakeTheStartValue) {
  // A width of 0, a wavelength of 0, and a step below the value's precision
  // (a late cycle of many) all leave a single value instead of a loop that
  // never ends.
  CellParams p{0, 0.2, 0.2, 0.2, 90, 90, 90, 0, 0};
  RefineFlags f{0, 1, 0, 0, 0, 0, 0, 1, 0};
  auto loops = SearchLoops(0, p, f, 10, 0);
  EXPECT_EQ(loops[0].Values(), std::vector<double>{0.2});
  loops = SearchLoops(0, p, f, 10, 0.03);
  EXPECT_EQ(loops[1].Values(), std::vector<double>{0});
  loops = SearchLoops(2, p, f, 10, 1e-30);
  EXPECT_EQ(loops[0].Values(), std::vector<double>{0.2});
  // A negative wavelength (reached with widths above 100 %) walks down.
  p[7] = -1;
  const auto l = SearchLoops(2, p, f, 2, 0.5)[3].Values();
  EXPECT_EQ(l, (std::vector<double>{-0.5, -0.75, -1, -1.25, -1.5}));
}

TEST(SearchGrid, MatchesTheNestedLoopsInEveryCellType) {
  for (const TypeCell& tc : kCells) {
    const CellParams truth = Reciprocal(tc.cell, 1.540562);
    CellParams start = truth;
    for (size_t i = 1; i <= 3; ++i) start[i] *= 1.004;
    for (size_t i = 4; i <= 6; ++i) start[i] += 0.3;
    start[7] = 1.5406;
    ApplyCellConstraints(tc.type, start);
    const RefineData d = ExactData(truth);
    // With the wavelength and zero flagged, and with the cell alone.
    ExpectMatchesReference(tc.type, start, SearchLoops(tc.type, start, AllFlags(), 2, 0.01), d, "type " + std::to_string(tc.type));
    ExpectMatchesReference(tc.type, start, SearchLoops(tc.type, start, RefineFlags{0, 1, 1, 1, 1, 1, 1, 0, 0}, 2, 0.01), d,
                           "cell only, type " + std::to_string(tc.type));
  }
}

TEST(SearchGrid, TriclinicSumsTakeTheMetricInItsOwnTermOrder) {
  // The full metric adds the beta* term before the alpha* one (h²a*² + k²b*²
  // + l²c*² + 2hl a*c* cos beta* + 2kl b*c* cos alpha* + 2hk a*b* cos
  // gamma*): every sum is, to the bit, the sum of squares at its point.
  const CellParams truth = Reciprocal(kCells[6].cell, 1.540562);
  CellParams start = truth;
  for (size_t i = 1; i <= 3; ++i) start[i] *= 1.0037;
  for (size_t i = 4; i <= 6; ++i) start[i] += 0.37;
  const RefineData d = ExactData(truth);
  for (int q : {1, 2, 3}) {
    const auto loops = SearchLoops(6, start, RefineFlags{0, 1, 1, 1, 1, 1, 1, 0, 0}, q, 0.01);
    const SearchOutcome ref = SearchGridReference(6, start, loops, d);
    ASSERT_TRUE(ref.found);
    EXPECT_TRUE(SameBits(ref.best, SumOfSquares(ref.point, d))) << "q " << q;
    ExpectMatchesReference(6, start, loops, d, "q " + std::to_string(q));
  }
}

TEST(SearchGrid, TiesKeepTheFirstPointInLoopOrder) {
  // All weights 0: every point sums to 0, so the very first one wins.
  const CellParams p = Reciprocal(kCells[5].cell, 1.540562);
  const RefineData d = ExactData(p, 0);
  const auto loops = SearchLoops(5, p, AllFlags(), 2, 0.01);
  const SearchOutcome ref = SearchGridReference(5, p, loops, d);
  EXPECT_EQ(ref.best, 0);
  EXPECT_EQ(ref.point[1], loops[0].Values().front());
  EXPECT_EQ(ref.point[8], loops.back().Values().front());
  ExpectMatchesReference(5, p, loops, d, "zero weights");
}

TEST(SearchGrid, AFailureEndsTheSearchWhereTheLoopsMeetIt) {
  // Wavelength values -1, 0, 1, 2, 3: the trial wavelength 0 fails at the
  // first cell point, after the points with -1.
  CellParams p = Reciprocal(kCells[2].cell, 1);
  RefineData d = ExactData(p);
  auto loops = SearchLoops(2, p, RefineFlags{0, 1, 1, 1, 0, 0, 0, 1, 1}, 2, 2);
  ASSERT_EQ(loops[3].Values(), (std::vector<double>{-1, 0, 1, 2, 3}));
  SearchOutcome ref = SearchGridReference(2, p, loops, d);
  EXPECT_TRUE(ref.failed);
  EXPECT_EQ(ref.points, static_cast<double>(loops[4].Values().size()));
  ExpectMatchesReference(2, p, loops, d, "wavelength 0");

  // One weight so large that its square overflows once a* has moved far
  // enough: the search ends part-way through the outermost loop.
  p = Reciprocal(kCells[2].cell, 1.540562);
  d = ExactData(p);
  CellParams start = p;
  start[1] /= 0.97;
  d.w[0] = 3.16e156;
  loops = SearchLoops(2, start, RefineFlags{0, 1, 1, 1, 0, 0, 0, 0, 1}, 3, 0.03);
  ref = SearchGridReference(2, start, loops, d);
  ASSERT_TRUE(ref.failed);
  ASSERT_GT(ref.points, 100);
  double whole = 1;
  for (const SearchLoop& loop : loops) whole *= static_cast<double>(loop.Values().size());
  ASSERT_LT(ref.points, whole);  // part-way through the outermost loop
  ExpectMatchesReference(2, start, loops, d, "overflow");
  // Nothing evaluated at all.
  d.w[0] = 1e200;
  ref = SearchGridReference(2, start, loops, d);
  EXPECT_TRUE(ref.failed);
  EXPECT_FALSE(ref.found);
  EXPECT_EQ(ref.best, std::numeric_limits<double>::infinity());
  ExpectMatchesReference(2, start, loops, d, "overflow at once");
}

TEST(SearchGrid, ExactFitGivesZeroAndDoubleWeightsFourTimesTheSum) {
  for (const TypeCell& tc : kCells) {
    SCOPED_TRACE("type " + std::to_string(tc.type));
    const CellParams truth = Reciprocal(tc.cell, 1.540562);
    // The true cell is the middle point of every loop.
    const auto loops = SearchLoops(tc.type, truth, RefineFlags{0, 1, 1, 1, 1, 1, 1, 1, 0}, 2, 0.01);
    SearchOutcome one = SearchGrid(tc.type, truth, loops, ExactData(truth, 1));
    SearchOutcome two = SearchGrid(tc.type, truth, loops, ExactData(truth, 2));
    EXPECT_LT(one.best, 1e-24);
    EXPECT_EQ(one.point, two.point);
    EXPECT_EQ(two.best, 4 * one.best);
  }
}


TEST(SearchGrid, KeepsTheCallingThreadResponsive) {
  // About 3e8 point-reflection terms on four threads: the pump runs on the
  // calling thread alone, never more than 100 ms apart.
  const CellParams p = Reciprocal(kCells[6].cell, 1.540562);
  const RefineData d = ExactData(p);
  const auto loops = SearchLoops(6, p, AllFlags(), 5, 0.03);
  SearchOptions o;
  o.threads = 4;
  const auto caller = std::this_thread::get_id();
  std::vector<std::chrono::steady_clock::time_point> calls{std::chrono::steady_clock::now()};
  bool elsewhere = false;
  o.pump = [&] {
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    calls.push_back(std::chrono::steady_clock::now());
  };
  const SearchOutcome out = SearchGrid(6, p, loops, d, o);
  calls.push_back(std::chrono::steady_clock::now());
  EXPECT_GT(out.points * 8, 2e8);
  EXPECT_FALSE(elsewhere);
  EXPECT_GE(calls.size(), 4u);
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_LT(calls[i] - calls[i - 1], std::chrono::milliseconds(100)) << i;
}

// ---- The command ------------------------------------------------------------

void SiliconSearch(BenchSession& t, const std::vector<int>& flags, const std::string& start = "5.43") {
  test::FillGrid(t, test::SiliconData(t.s(), 0));
  test::SetCell(t, 0, {start}, flags);
  t.w().searchAnswer = 6;
}

TEST(SearchCommand, ConfirmationBoxAndRememberedAnswer) {
  BenchSession t;
  SiliconSearch(t, {0});
  t.w().searchAnswer = 0;
  t.w().txtDetails[2].text = "0";
  t.platform.Button("No");
  t.RunW("mnuSearchparam");
  ASSERT_EQ(t.platform.History().size(), 1u);
  const auto& box = t.platform.History()[0];
  EXPECT_EQ(box.what, "message");
  EXPECT_EQ(box.text,
            "This routine is intended for educational purposes (manual indexations, simple search for h,k,l "
            "correspondence, etc...). It may take a lot of time especially for low symmetry. Are you sure you "
            "want to do this ?");
  EXPECT_EQ(box.title, "Linear search");
  EXPECT_EQ(box.buttons, MsgButtons::YesNo);
  EXPECT_EQ(box.defaultButton, MsgResult::No);
  EXPECT_TRUE(t.PadLines().empty());
  // No is asked again; Yes is remembered.
  t.platform.Button("Yes");
  t.RunW("mnuSearchparam");
  EXPECT_EQ(t.platform.History().size(), 2u);
  EXPECT_FALSE(t.PadLines().empty());
  t.RunW("mnuSearchparam");
  EXPECT_EQ(t.platform.History().size(), 2u);
  // A reloaded window asks again.
  t.RunW("mnuQuit");
  t.Run("mnuRefine");
  EXPECT_EQ(t.w().searchAnswer, 0);
}

TEST(SearchCommand, ReportWithTheDefaults) {
  // Width 3 %, 10 steps, refine 3: four cycles with r = 0.03, 0.015, 0.005
  // and 0.00125.
  BenchSession t;
  SiliconSearch(t, {0});
  t.w().grid.SetText(2, 5, "");
  t.w().grid.SetText(9, 1, "2");
  t.w().grid.SetText(9, 2, "0");
  t.w().grid.SetText(9, 3, "0");
  t.w().grid.SetText(9, 4, "33");
  t.w().grid.SetText(9, 5, "-3");
  t.RunW("mnuSearchparam");
  EXPECT_EQ(t.w().grid.Text(2, 5), "1");
  EXPECT_EQ(t.w().grid.Text(9, 5), "0");
  const Texts pad = t.PadLines();
  const std::string dash(49, '-');
  ASSERT_GT(pad.size(), 20u);
  EXPECT_EQ(pad[0], "1 empty weight taken as 1.");
  EXPECT_EQ(pad[1], dash);
  EXPECT_EQ(pad[2], "Direct and reciprocal values of the parameters:");
  for (int i = 1; i <= 4; ++i) {
    const Texts block = test::LinesFrom(pad, "Results obtained after " + std::to_string(i) + " cycle(s) :");
    ASSERT_GT(block.size(), 11u) << i;
    EXPECT_EQ(block[1], "  5.4300           0.1842  ");
    EXPECT_EQ(block[8], "lambda = 1.540562");
    EXPECT_EQ(block[9], "zero error (2theta real - 2theta measured) = 0.0000");
    EXPECT_EQ(block[10].rfind("Overall squared deviation :", 0), 0u);
    EXPECT_EQ(block[11], dash);
  }
  EXPECT_EQ(*(std::find(pad.begin(), pad.end(), "Results obtained after 1 cycle(s) :") - 1), "-------------");
  const Texts table = test::LinesFrom(pad, kTableHeader);
  ASSERT_EQ(table.size(), 1u + 9u + 3u);
  EXPECT_EQ(table[1], "  1   1   1  28.4467   28.4467   28.4467    0.0000    3.1350    3.1350    0.0000      1.00000");
  EXPECT_EQ(table[9].substr(table[9].size() - 11), "    0.00000");
  EXPECT_EQ(Texts(table.end() - 3, table.end()),
            (Texts{dash, "The step at the end of refinement was 0.12500 percent", dash}));
  EXPECT_EQ(t.platform.BusyDepth(), 0);
}

TEST(SearchCommand, ExactFitInEveryCellType) {
  // The boxes hold the cell of the data: the middle grid point fits, every
  // cycle reports that cell again and a sum of (nearly) 0.
  for (const TypeCell& tc : kCells) {
    SCOPED_TRACE("type " + std::to_string(tc.type));
    BenchSession t;
    std::vector<std::array<i16, 3>> hkl(kHkl.begin(), kHkl.end());
    hkl.push_back({1, 0, 2});
    test::FillGrid(t, test::TwoThetaData(t.s(), tc.cell, 1.540562, hkl));
    Texts boxes;
    for (double v : tc.cell) boxes.push_back(Str(v));
    test::SetCell(t, tc.type, boxes, {});
    for (int i = 0; i < 6; ++i)
      if (t.w().chkRefine[static_cast<size_t>(i)].enabled) t.w().chkRefine[static_cast<size_t>(i)].value = 1;
    t.w().searchAnswer = 6;
    t.w().txtDetails[1].text = "2";
    t.w().txtDetails[2].text = "1";
    t.RunW("mnuSearchparam");
    const Texts pad = t.PadLines();
    const Texts start = test::LinesFrom(pad, "Direct and reciprocal values of the parameters:");
    const Texts last = test::LinesFrom(pad, "Results obtained after 2 cycle(s) :");
    ASSERT_GT(start.size(), 8u);
    ASSERT_GT(last.size(), 10u);
    EXPECT_EQ(Texts(last.begin() + 1, last.begin() + 8), Texts(start.begin() + 1, start.begin() + 8));
    EXPECT_LT(Val(last[10].substr(27)), 1e-20);
  }
}

TEST(SearchCommand, ChecksAndFailures) {
  struct Case {
    std::string what;
    std::function<void(BenchSession&)> change;
    Texts last;
    bool only = true;
  };
  const std::string unexpected = "Unexpected error in mnuSearchparam routine.";
  const std::vector<Case> cases{
      {"cell box 0", [](BenchSession& t) { t.w().txtRefine[2].text = "0"; }, {"Incorrect cell parameters. Try again."}},
      {"wavelength -1", [](BenchSession& t) { t.w().txt.text = "-1"; }, {"Wrong wavelength..."}},
      {"refine 101", [](BenchSession& t) { t.w().txtDetails[2].text = "101"; },
       {"Refine value is invalid, a positive integer less than 100 is suitable."}},
      {"refine -1", [](BenchSession& t) { t.w().txtDetails[2].text = "-1"; },
       {"Refine value is invalid, a positive integer less than 100 is suitable."}},
      {"width 501", [](BenchSession& t) { t.w().txtDetails[0].text = "501"; }, {"Width search domain is invalid. "}},
      {"steps 0", [](BenchSession& t) { t.w().txtDetails[1].text = "0"; }, {"Inconsistent value in the Steps field..."}},
      {"refine abc", [](BenchSession& t) { t.w().txtDetails[2].text = "abc"; }, {unexpected}},
      {"H not a number", [](BenchSession& t) { t.w().grid.SetText(4, 1, "x"); },
       {"Row 4, column 1: \"x\" is not a Miller index."}},
      {"wavelength 0", [](BenchSession& t) { t.w().txt.text = "0"; }, {"Wrong wavelength..."}},
      {"reflection 0 0 0", [](BenchSession& t) { for (int c = 1; c <= 3; ++c) t.w().grid.SetText(5, c, "0"); },
       {"Row 5, columns 1 to 3: the reflection 0 0 0 has no Bragg angle."}},
      {"every weight 0", [](BenchSession& t) { for (int r = 1; r <= 8; ++r) t.w().grid.SetText(r, 5, "-2"); },
       {"Rows 1 to 8, column 5: every weight is 0; there is nothing to fit."}},
      {"one reflection", [](BenchSession& t) { for (int r = 2; r <= 8; ++r) test::WriteRow(t.w().grid, r, "", "", "", "", ""); },
       {"157.4640           0.0064  ", "I can't compute more than I already done..."}, false},
      {"no flag",
       [](BenchSession& t) {
         for (auto& c : t.w().chkRefine) c.value = 0;
       },
       {"157.4640           0.0064  ", "Nothing to do...No refinement selected..."}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BenchSession t;
    SiliconSearch(t, {0}, "5.40");
    c.change(t);
    t.RunW("mnuSearchparam");
    const Texts pad = t.PadLines();
    ASSERT_GE(pad.size(), c.last.size());
    EXPECT_EQ(Texts(pad.end() - static_cast<long>(c.last.size()), pad.end()), c.last);
    if (c.only) {
      EXPECT_EQ(pad.size(), c.last.size());
    }
  }
  // One reflection: the warning comes first, the block still follows.
  BenchSession t;
  SiliconSearch(t, {0});
  for (int r = 2; r <= 8; ++r) test::WriteRow(t.w().grid, r, "", "", "", "", "");
  t.RunW("mnuSearchparam");
  EXPECT_EQ(t.PadLines().front(), "I don't have any data... I will compute only the reciprocal values ...");
}

TEST(SearchCommand, ABadFitStillKeepsTheBestPoint) {
  // Sums far above 100000 at every grid point: the best one is taken, the
  // cell does not collapse to 0.
  BenchSession t;
  SiliconSearch(t, {0}, "5.40");
  for (int r = 1; r <= 8; ++r) t.w().grid.SetText(r, 5, "1e6");
  t.w().grid.SetText(1, 4, "60");
  t.w().txtDetails[2].text = "0";
  t.RunW("mnuSearchparam");
  const Texts pad = t.PadLines();
  EXPECT_GT(test::ValueAfter(pad, "Overall squared deviation :"), 1e5);
  const Texts block = test::LinesFrom(pad, "Results obtained after 1 cycle(s) :");
  ASSERT_GT(block.size(), 1u);
  EXPECT_NEAR(Val(block[1]), 5.40, 0.2);
}

TEST(SearchCommand, ACycleWhoseCellHasNoVolumeEndsTheCommand) {
  // The best point has alpha* near 130: its volume cannot be computed, so
  // the command ends before that cycle's block.
  BenchSession t;
  test::FillGrid(t, test::ImpossibleRhombohedralData(t.s()));
  test::SetCell(t, 3, {"5.1", "", "", "75"}, {0, 3});
  t.w().searchAnswer = 6;
  t.w().txtDetails[0].text = "100";
  t.w().txtDetails[2].text = "0";
  t.RunW("mnuSearchparam");
  const Texts pad = t.PadLines();
  ASSERT_FALSE(pad.empty());
  EXPECT_EQ(pad.back(), "Unexpected error in mnuSearchparam routine.");
  EXPECT_TRUE(test::LinesFrom(pad, "-------------").empty());
  EXPECT_TRUE(test::LinesFrom(pad, "Error, can not compute the unit cell...").empty());
}

TEST(SearchCommand, AReflectionBeyondReachOfTheBestCellEndsTheTable) {
  // At a = 5.43, 9 9 9 lies beyond 90 degrees theta: the command refuses it
  // before it searches.
  BenchSession t;
  test::FillGrid(t, test::SiliconData(t.s(), 0));
  test::WriteRow(t.w().grid, 5, "9", "9", "9", "88", "1");
  test::SetCell(t, 0, {"5.43"}, {7});
  t.w().searchAnswer = 6;
  t.w().txtDetails[2].text = "0";
  t.RunW("mnuSearchparam");
  EXPECT_EQ(t.PadLines(), Texts{"Row 5, columns 1\u20133 (h k l): 9 9 9 has no Bragg angle at 1.540562 \u00c5"});

  // The search itself reports it as the table's status.
  SearchInput in;
  in.start = test::ReciprocalOf(t.s(), test::kSilicon, test::kCuKa1);
  in.flags = RefineFlags{0, 0, 0, 0, 0, 0, 0, 0, 1};
  in.width = 0.03;
  in.data = ExactData(in.start);
  in.data.h.insert(in.data.h.begin() + 2, 9);
  in.data.k.insert(in.data.k.begin() + 2, 9);
  in.data.l.insert(in.data.l.begin() + 2, 9);
  in.data.theta.insert(in.data.theta.begin() + 2, 44);
  in.data.w.insert(in.data.w.begin() + 2, 1);
  const SearchResult out = SearchCell(in);
  EXPECT_EQ(out.status, SearchStatus::TableFailed);
  ASSERT_EQ(out.residuals.size(), 2u);
  EXPECT_EQ(out.residuals[1].h, 0);
  EXPECT_EQ(out.residuals[1].k, 1);
  in.data = ExactData(in.start);
  EXPECT_EQ(SearchCell(in).status, SearchStatus::Complete);
  EXPECT_EQ(SearchCell(in).residuals.size(), kHkl.size());
}

TEST(SearchCommand, AHundredRefineCyclesEnd) {
  // Late cycles have steps below the precision of the values; the loops
  // still end.
  BenchSession t;
  SiliconSearch(t, {0, 7}, "5.40");
  t.w().txtDetails[1].text = "1";
  t.w().txtDetails[2].text = "100";
  t.RunW("mnuSearchparam");
  const Texts pad = t.PadLines();
  EXPECT_FALSE(test::LinesFrom(pad, "Results obtained after 101 cycle(s) :").empty());
  EXPECT_EQ(*(pad.end() - 2), "The step at the end of refinement was 0.00000 percent");
}

// A platform whose pending events try to start another command.
struct BusyPlatform : ScriptedPlatform {
  std::function<void()> onEvents;
  void DoEvents() override {
    if (onEvents) onEvents();
  }
};

TEST(SearchCommand, NoOtherCommandStartsWhileItRuns) {
  BusyPlatform platform;
  Session s(platform);
  CommandRunner runner(AllCommands(), s);
  runner.Run("mnuRefine");
  Workbench& w = *GetWorkbench(s);
  const auto hkl = std::vector<std::array<i16, 3>>(kHkl.begin(), kHkl.end());
  test::FillGrid(s, w, test::TwoThetaData(s, kCells[5].cell, 1.540562, hkl));
  w.Select(s, "CmbCellType", 5);
  for (int i : {0, 1, 2, 4, 6, 7}) w.chkRefine[static_cast<size_t>(i)].value = 1;
  w.txtDetails[2].text = "0";
  int calls = 0, started = 0;
  const auto caller = std::this_thread::get_id();
  bool elsewhere = false;
  platform.onEvents = [&] {
    ++calls;
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    if (runner.Run("frmRefine.mnuQuit")) ++started;
  };
  platform.Button("Yes");
  ASSERT_TRUE(runner.Run("frmRefine.mnuSearchparam"));
  EXPECT_GT(calls, 3);
  EXPECT_EQ(started, 0);
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(GetWorkbench(s), &w);
  EXPECT_NE(s.pad.Text().find("The step at the end of refinement was"), std::string::npos);
}

TEST(SearchCommand, EndsWithinOneEsdOfTheLeastSquaresMinimumOrSaysHowFarItIs) {
  if (!test::HaveOracle()) GTEST_SKIP() << "python3-gemmi missing";
  // Lists from gemmi's d spacings, measured 0.03 degrees low and rounded to
  // 4 decimals, searched with the window's defaults (3 %, 10 steps, refine
  // 3) for the cell and the zero.
  struct Case {
    const char* what;
    int type;
    test::OracleCell cell;
    std::vector<std::string> start;
    std::vector<int> flags;
  } cases[] = {
      {"silicon", 0, {{5.431179, 5.431179, 5.431179, 90, 90, 90}, {{1, 1, 1}, {2, 2, 0}, {3, 1, 1}, {4, 0, 0},
                                                                  {3, 3, 1}, {4, 2, 2}, {5, 1, 1}, {4, 4, 0}}},
       {"5.43"}, {0, 7}},
      {"LaB6", 0, {{4.156826, 4.156826, 4.156826, 90, 90, 90}, {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 0, 0}, {2, 1, 0},
                                                                {2, 1, 1}, {2, 2, 0}, {3, 0, 0}, {3, 1, 0}, {3, 1, 1}}},
       {"4.15"}, {0, 7}},
      {"tetragonal", 1, {{4.5937, 4.5937, 2.9587, 90, 90, 90}, {{1, 1, 0}, {1, 0, 1}, {2, 0, 0}, {1, 1, 1}, {2, 1, 0},
                                                                {2, 1, 1}, {2, 2, 0}, {0, 0, 2}, {3, 1, 0}, {3, 0, 1}}},
       {"4.59", "", "2.96"}, {0, 2, 7}},
      {"orthorhombic", 2, {{5.1, 6.3, 7.2, 90, 90, 90}, {{1, 1, 0}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {0, 2, 0},
                                                         {0, 0, 2}, {2, 0, 0}, {1, 2, 1}, {2, 1, 1}, {1, 1, 2},
                                                         {2, 2, 0}, {0, 2, 2}}},
       {"5.09", "6.31", "7.19"}, {0, 1, 2, 7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<double> tt = test::GemmiTwoTheta({c.cell}, test::kCuKa1, 0.03, c.what).at(0);
    std::vector<test::Refl> rows;
    for (size_t i = 0; i < tt.size(); ++i)
      rows.push_back({c.cell.hkl[i][0], c.cell.hkl[i][1], c.cell.hkl[i][2], std::round(tt[i] * 1e4) / 1e4});
    BenchSession t;
    test::FillGrid(t, rows);
    test::SetCell(t, c.type, c.start, c.flags);
    t.w().txtDetails[1].text = "20";
    t.RunW("mnuCELLLSTSQ");
    const RefinedCell lsq = *t.w().results.Last();
    t.w().txtDetails[1].text = "10";
    t.w().searchAnswer = 6;
    t.RunW("mnuSearchparam");
    const RefinedCell search = *t.w().results.Last();
    ASSERT_EQ(search.command, "mnuSearchparam");
    const Texts pad = t.PadLines();
    const bool warned = std::any_of(pad.begin(), pad.end(),
                                    [](const std::string& l) { return l.rfind("not converged: ", 0) == 0; });
    EXPECT_FALSE(warned) << t.Pad();
    for (size_t i = 0; i < 3; ++i)
      EXPECT_LE(std::fabs(search.cell[i] - lsq.cell[i]), std::max(lsq.esd[i], 5e-5)) << i << " " << search.cell[i];
    EXPECT_LE(std::fabs(search.zero - lsq.zero), std::max(lsq.zeroEsd, 5e-5)) << search.zero;
    EXPECT_NEAR(lsq.zero, 0.03, 5e-4);
  }

  // A monoclinic cell with its zero: a finer cycle of 21^5 grid points for
  // 14 reflections is beyond what the search adds, so the distance left is
  // said instead.
  BenchSession t;
  std::vector<test::Refl> rows = test::TwoThetaData(
      t.s(), {5.21, 6.34, 7.12, 90, 101.3, 90}, test::kCuKa1,
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {-1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {-1, 1, 1},
       {2, 0, 0}, {0, 2, 1}, {-2, 1, 1}, {1, 2, 0}, {2, 1, -1}}, 0.03);
  for (auto& r : rows) r.value = std::round(r.value * 1e4) / 1e4;
  test::FillGrid(t, rows);
  test::SetCell(t, 5, {"5.2", "6.33", "7.13", "90", "101", "90"}, {0, 1, 2, 4, 7});
  t.w().txtDetails[2].text = "1";
  t.w().searchAnswer = 6;
  t.RunW("mnuSearchparam");
  const Texts pad = t.PadLines();
  const auto line = std::find_if(pad.begin(), pad.end(),
                                 [](const std::string& l) { return l.rfind("not converged: ", 0) == 0; });
  ASSERT_NE(line, pad.end()) << t.Pad();
  EXPECT_NE(line->find(" esd from the least-squares minimum of the same data ("), std::string::npos) << *line;
  EXPECT_EQ(line->substr(line->size() - 35), "; the result below is not a minimum");
}

}  // namespace
}  // namespace xandor::cell

// The Davidon-Fletcher minimiser and its command.
#include <gtest/gtest.h>

#include "cell/davidon.h"
#include "refine_fixture.h"

namespace xandor::cell {
namespace {

using test::BenchSession;
using test::Texts;

using test::kCuKa1;
using test::SiliconRun;

// The minimiser on silicon data: a* and the zero error from a = 5.40.
struct SiliconProblem {
  BenchSession t;
  RefineData data;
  DavidonFletcherProblem problem;
  std::vector<double> X;
  explicit SiliconProblem(double low) {
    for (const auto& r : test::SiliconData(t.s(), low)) {
      data.h.push_back(r.h);
      data.k.push_back(r.k);
      data.l.push_back(r.l);
      data.theta.push_back(r.value / 2);
      data.w.push_back(1);
    }
    problem.cellType = 0;
    problem.flags = {0, 1, 0, 0, 0, 0, 0, 0, 1};
    problem.p = test::ReciprocalOf(t.s(), {5.40, 5.40, 5.40, 90, 90, 90}, kCuKa1);
    problem.data = &data;
    X = {problem.p[1], 0};
  }
};

TEST(DavidonFletcher, EvaluationLimit) {
  for (int limit : {1, 10}) {
    SiliconProblem sp(0.08);
    double F = 0;
    i16 code = -1;
    int evaluations = 0;
    DavidonFletcherMinimize(sp.t.s(), sp.problem, F, sp.X, 1e-4, 1e-9, limit, code, evaluations);
    EXPECT_EQ(code, kEvaluationLimit) << limit;
    EXPECT_EQ(evaluations, limit == 1 ? 2 : 10);
    EXPECT_EQ(sp.problem.p[1], sp.X[0]);
  }
}

TEST(DavidonFletcher, GradientOfTheSumOfSquares) {
  // G(j) = 2 sum r_k D_k(j): the slope of F = sum r_k², b* and c* following
  // a* in the cubic cell.
  SiliconProblem sp(0.08);
  double F0 = 0, F1 = 0;
  std::vector<double> G(2), G1(2);
  DavidonFletcherObjective(sp.t.s(), sp.problem, F0, sp.X, G);
  EXPECT_EQ(sp.problem.p[2], sp.X[0]);
  EXPECT_EQ(sp.problem.p[3], sp.X[0]);
  for (size_t j = 0; j < 2; ++j) {
    std::vector<double> moved = sp.X;
    moved[j] += 1e-7;
    DavidonFletcherObjective(sp.t.s(), sp.problem, F1, moved, G1);
    EXPECT_NEAR(G[j], (F1 - F0) / 1e-7, 1e-3 * std::fabs(G[j])) << j;
  }
  EXPECT_TRUE(sp.t.PadLines().empty());
}

TEST(DavidonFletcher, CubicExactDataReachTheCell) {
  BenchSession t;
  SiliconRun(t, 0, {0});
  t.RunW("mnuDavidonFletcher");
  const Texts pad = t.PadLines();
  const Texts tail = test::LinesFrom(pad, "Direct and reciprocal values of the parameters:");
  ASSERT_GT(tail.size(), 14u);
  EXPECT_EQ(tail[8].rfind("la iesire din fp, functia este ", 0), 0u);
  EXPECT_LT(Val(tail[8].substr(31)), 1e-15);
  EXPECT_EQ(tail[9].rfind("solutie0.184", 0), 0u);
  EXPECT_EQ(tail[10].rfind("sq. dev. at cycle   ", 0), 0u);
  EXPECT_EQ(tail[11], std::string(49, '-'));
  EXPECT_EQ(tail[12], std::string(49, '-'));
  EXPECT_EQ(tail[13], "Results with minimum  sq. deviation:");
  EXPECT_EQ(tail[14], "  5.4300           0.1842  ");
  EXPECT_EQ(pad.back(), std::string(49, '-'));
}

TEST(DavidonFletcher, CellAndZeroErrorTogether) {
  // With the residuals squared one by one the minimum is the fit itself,
  // not any point where the signed residuals cancel.
  BenchSession t;
  SiliconRun(t, 0.08, {0, 7}, "100");
  t.RunW("mnuDavidonFletcher");
  const Texts pad = t.PadLines();
  EXPECT_EQ(test::LinesFrom(pad, "Results with minimum  sq. deviation:").at(1), "  5.4300           0.1842  ");
  EXPECT_EQ(test::LinesFrom(pad, "lambda = 1.540562").at(1), "zero error (2theta real - 2theta measured) = 0.0800");
}

TEST(DavidonFletcher, InterpolationDigits) {
  // From a = 5.47 the line search interpolates; its slope term takes
  // 3 (FX - FY) first and then divides by the step, and the digits of the
  // result follow that order.
  SiliconProblem sp(0);
  sp.problem.p = test::ReciprocalOf(sp.t.s(), {5.47, 5.47, 5.47, 90, 90, 90}, kCuKa1);
  sp.X = {sp.problem.p[1], 0};
  double F = 0;
  i16 code = -1;
  int evaluations = 0;
  DavidonFletcherMinimize(sp.t.s(), sp.problem, F, sp.X, 1e-4, 1e-9, 400, code, evaluations);
  EXPECT_EQ(code, kConverged);
  EXPECT_EQ(Str(F), "5.16596976599272E-16");
  EXPECT_EQ(Str(sp.X[0]), "0.184162060053745");
  EXPECT_EQ(Str(sp.X[1]), "1.75646793110095E-06");
}

TEST(DavidonFletcher, HexagonalCellKeepsGamma120) {
  BenchSession t;
  const std::vector<std::array<i16, 3>> hkl{{1, 0, 0}, {0, 0, 2}, {1, 0, 1}, {1, 0, 2}, {1, 1, 0},
                                            {1, 0, 3}, {2, 0, 0}, {1, 1, 2}, {2, 0, 1}};
  test::FillGrid(t, test::TwoThetaData(t.s(), {3.2, 3.2, 5.2, 90, 90, 120}, kCuKa1, hkl));
  test::SetCell(t, 4, {"3.18", "", "5.22"}, {0, 2});
  t.w().txtDetails[1].text = "200";
  t.RunW("mnuDavidonFletcher");
  const Texts block = test::LinesFrom(t.PadLines(), "Results with minimum  sq. deviation:");
  ASSERT_GT(block.size(), 7u);
  EXPECT_EQ(block[1], "  3.2000           0.3608  ");
  EXPECT_EQ(block[3], "  5.2000           0.1923  ");
  EXPECT_EQ(block[6], "120.0000          60.0000  ");
}

}  // namespace
}  // namespace xandor::cell

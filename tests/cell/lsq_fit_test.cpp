// SPDX-License-Identifier: GPL-3.0-or-later
// The refinements as computations on plain values: no session, no grid; the
// lines between the steps arrive through Notes. The observed angles come from
// the closed form of an orthorhombic cell, not from the code under test.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "cell/lsq_compute.h"
#include "cell/newton_compute.h"

namespace xandor::cell {
namespace {

constexpr double kA = 5.1, kB = 6.2, kC = 7.3, kLambda = 1.540562;
constexpr double kPi = 3.14159265358979323846;

// Bragg angle in degrees of hkl of the orthorhombic cell.
double Theta(int h, int k, int l) {
  const double q = h * h / (kA * kA) + k * k / (kB * kB) + l * l / (kC * kC);
  return std::asin(kLambda * std::sqrt(q) / 2) * 180 / kPi;
}

const std::vector<std::array<i16, 3>> kHkl = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1},
                                                {0, 1, 1}, {1, 1, 1}, {2, 0, 0}, {0, 2, 1}, {2, 1, 1},
                                                {1, 2, 2}, {3, 1, 0}};

TEST(FitLeastSquares, RecoversTheCellWithoutASessionAndMarksWhatItCannotEvaluate) {
  LsqProblem problem;
  problem.cellType = 2;  // orthorhombic
  problem.cycles = 20;
  problem.start = {};
  problem.start[2] = kLambda;
  const double start[6] = {5.12, 6.18, 7.31, 90, 90, 90};
  for (size_t i = 0; i < 6; ++i) problem.start[i + 3] = start[i];
  problem.flags = {};
  problem.flags[1] = problem.flags[3] = problem.flags[4] = problem.flags[5] = 1;  // zero, a*, b*, c*
  // The last reflection lies beyond the wavelength's reach; with weight 0
  // it does not take part in the fit.
  const i16 n = static_cast<i16>(kHkl.size() + 1);
  problem.n = n;
  problem.H.Resize(n);
  problem.K.Resize(n);
  problem.L.Resize(n);
  problem.theta.Resize(n);
  problem.w.Resize(n);
  for (int j = 1; j < n; ++j) {
    const auto& r = kHkl[static_cast<size_t>(j - 1)];
    problem.H(j) = r[0];
    problem.K(j) = r[1];
    problem.L(j) = r[2];
    problem.theta(j) = Theta(r[0], r[1], r[2]);
    problem.w(j) = 1;
  }
  problem.H(n) = 9;
  problem.K(n) = 0;
  problem.L(n) = 0;
  problem.theta(n) = 80;
  problem.w(n) = 0;

  std::vector<std::string> lines;
  const LsqFit fit = FitLeastSquares(Notes([&](std::string_view l) { lines.emplace_back(l); }), problem);

  EXPECT_EQ(fit.r, 4);
  EXPECT_TRUE(fit.converged);
  const double truth[6] = {kA, kB, kC, 90, 90, 90};
  for (size_t i = 0; i < 6; ++i) EXPECT_NEAR(fit.direct.direct[i + 1], truth[i], 1e-6) << i;
  EXPECT_NEAR(fit.zero, 0, 1e-6);
  EXPECT_DOUBLE_EQ(fit.wavelength, kLambda);
  EXPECT_EQ(fit.wavelengthEsd, 0);  // not refined
  // The two dash lines of the direct cell's computation, and nothing else.
  EXPECT_EQ(lines, (std::vector<std::string>{kDashLine, kDashLine}));

  ASSERT_EQ(fit.rows.size(), static_cast<size_t>(n));
  for (int j = 0; j + 1 < n; ++j) {
    const LsqResidual& row = fit.rows[static_cast<size_t>(j)];
    EXPECT_FALSE(row.failed) << j;
    EXPECT_NEAR(row.thetaDiff, 0, 1e-6) << j;
    EXPECT_NEAR(row.twoThetaObs, 2 * problem.theta(j + 1), 1e-12) << j;
  }
  const LsqResidual& last = fit.rows.back();
  const LsqResidual& before = fit.rows[fit.rows.size() - 2];
  EXPECT_TRUE(last.failed);
  EXPECT_EQ(last.h, 9);
  EXPECT_DOUBLE_EQ(last.twoThetaObs, 160);
  // What could not be computed stays what the reflection before it had.
  EXPECT_EQ(last.thetaCalc, before.thetaCalc);
  EXPECT_EQ(last.thetaCorr, before.thetaCorr);
  EXPECT_EQ(last.dCalc, before.dCalc);
  EXPECT_EQ(last.dObs, before.dObs);
}

TEST(ComputeCellTable, TheFinalCellAndARowBeyondReachKeepingThePreviousValues) {
  CellParams p{};
  p[1] = 1 / kA;
  p[2] = 1 / kB;
  p[3] = 1 / kC;
  p[4] = p[5] = p[6] = 90;
  p[7] = kLambda;
  RefineData d;
  for (auto [h, k, l, theta] : {std::tuple{1, 1, 1, Theta(1, 1, 1)}, std::tuple{9, 0, 0, 80.0}}) {
    d.h.push_back(static_cast<i16>(h));
    d.k.push_back(static_cast<i16>(k));
    d.l.push_back(static_cast<i16>(l));
    d.theta.push_back(theta);
    d.w.push_back(1);
  }
  const CellTable t = ComputeCellTable(Notes(), p, d);
  EXPECT_TRUE(t.directOk);
  EXPECT_NEAR(t.direct[1], kA, 1e-9);
  EXPECT_NEAR(t.direct[3], kC, 1e-9);
  EXPECT_NEAR(t.direct[7], kA * kB * kC, 1e-6);
  ASSERT_EQ(t.rows.size(), 2u);
  EXPECT_FALSE(t.rows[0].failed);
  EXPECT_NEAR(t.rows[0].values[3], 0, 1e-9);  // calculated minus corrected 2 theta
  EXPECT_TRUE(t.rows[1].failed);
  EXPECT_EQ(t.rows[1].values[0], 160);
  for (size_t i = 1; i < 7; ++i) EXPECT_EQ(t.rows[1].values[i], t.rows[0].values[i]) << i;
}

}  // namespace
}  // namespace xandor::cell

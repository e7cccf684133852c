// SPDX-License-Identifier: GPL-3.0-or-later
// The error rates of the regression diagnostics, measured by simulation:
// 200 clean lists (Gaussian noise of 0.003 degrees in 2 theta, 10 to 30
// reflections, cubic to monoclinic cells, refined by the least squares with
// a zero error) must get a flag in at most 5 % of the lists, and the same
// lists with one reflection misindexed so that it sits 6 sigma off must
// have it flagged in at least 95 % of them: given the index of the nearest
// reflection at least 6 sigma away, and in the hardest case exactly 6 sigma
// from the position of its index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <random>

#include "cell/diagnostics.h"
#include "cell/geometry.h"
#include "cell/lsq_compute.h"
#include "cell/methods.h"

namespace xandor::cell {
namespace {

constexpr double kLambda = 1.5405929;
constexpr double kSigma = 0.003;

struct SimulatedList {
  int type = 0;
  std::array<double, 6> cell{};
  double zero = 0;  // 2 theta real - 2 theta measured
  std::vector<std::array<int, 3>> hkl;
  std::vector<double> twoTheta;  // noise-free measured values
  // Every reflection of the cell in the range, by 2 theta.
  std::vector<std::pair<double, std::array<int, 3>>> all;
};

// A random cell of a type 0..5 and n reflections of it between 10 and 120
// degrees 2 theta, one for each distinct d spacing.
SimulatedList RandomList(std::mt19937_64& rng, int type, int n) {
  std::uniform_real_distribution<double> length(3.5, 11), beta(93, 118), alpha(55, 80), zero(-0.05, 0.05);
  SimulatedList s;
  s.type = type;
  const double a = length(rng), b = length(rng), c = length(rng);
  switch (type) {
    case 0: s.cell = {a, a, a, 90, 90, 90}; break;
    case 1: s.cell = {a, a, c, 90, 90, 90}; break;
    case 2: s.cell = {a, b, c, 90, 90, 90}; break;
    case 3: {
      const double al = alpha(rng);
      s.cell = {a, a, a, al, al, al};
      break;
    }
    case 4: s.cell = {a, a, c, 90, 90, 120}; break;
    default: s.cell = {a, b, c, 90, beta(rng), 90}; break;
  }
  s.zero = zero(rng);
  std::vector<std::pair<double, std::array<int, 3>>> all;
  for (int h = -5; h <= 5; ++h)
    for (int k = -5; k <= 5; ++k)
      for (int l = -5; l <= 5; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        const double t = TwoThetaFromDirectCell(s.cell, kLambda, h, k, l);
        if (std::isfinite(t) && t > 5 && t < 150) all.push_back({t, {h, k, l}});
      }
  std::sort(all.begin(), all.end());
  s.all = all;
  // One reflection per position: equivalent and overlapping ones are one
  // line of the pattern.
  std::vector<std::pair<double, std::array<int, 3>>> lines;
  for (const auto& r : all)
    if (r.first < 10 || r.first > 120) continue;
    else if (lines.empty() || r.first - lines.back().first > 0.05) lines.push_back(r);
  std::shuffle(lines.begin(), lines.end(), rng);
  lines.resize(std::min(lines.size(), static_cast<size_t>(n)));
  std::sort(lines.begin(), lines.end());
  for (const auto& r : lines) {
    s.hkl.push_back(r.second);
    s.twoTheta.push_back(r.first - s.zero);
  }
  return s;
}

// The least squares of the list's observations (every free cell parameter
// and the zero, from a start 0.3 % off), stored as the command stores it.
RefinedCell Refine(const SimulatedList& s, const std::vector<double>& observed) {
  LsqProblem p;
  p.cellType = s.type;
  p.cycles = 20;
  p.start = ParamVector{0, 0, kLambda, s.cell[0] * 1.003, s.cell[1] * 1.003, s.cell[2] * 1.003, s.cell[3], s.cell[4],
                        s.cell[5]};
  static const std::array<std::vector<int>, 6> kFree = {
      std::vector<int>{3}, {3, 5}, {3, 4, 5}, {3, 6}, {3, 5}, {3, 4, 5, 7}};
  for (int i : kFree[static_cast<size_t>(s.type)]) p.flags[static_cast<size_t>(i)] = 1;
  p.flags[1] = 1;
  const int n = static_cast<int>(observed.size());
  p.n = static_cast<i16>(n);
  p.H.Resize(n);
  p.K.Resize(n);
  p.L.Resize(n);
  p.theta.Resize(n);
  p.w.Resize(n);
  for (int j = 1; j <= n; ++j) {
    const auto& r = s.hkl[static_cast<size_t>(j - 1)];
    p.H(j) = static_cast<i16>(r[0]);
    p.K(j) = static_cast<i16>(r[1]);
    p.L(j) = static_cast<i16>(r[2]);
    p.theta(j) = observed[static_cast<size_t>(j - 1)] / 2;
    p.w(j) = 1;
  }
  const LsqFit fit = FitLeastSquares(Notes(), p);
  return RefinedCellOf(*FindRefinementMethod("mnuCELLLSTSQ"), s.type, fit, p.flags, {});
}

// The index of the reflection nearest to reflection j of the list whose
// position lies at least `off` degrees from it: a misindexing that puts the
// line at least that far from where its index says.
std::array<int, 3> NearestOtherIndex(const SimulatedList& s, size_t j, double off) {
  const double t = s.twoTheta[j] + s.zero;
  std::array<int, 3> best = s.hkl[j];
  double bestDistance = HUGE_VAL;
  for (const auto& r : s.all) {
    const double d = std::fabs(r.first - t);
    if (d >= off && d < bestDistance) {
      bestDistance = d;
      best = r.second;
    }
  }
  return best;
}

TEST(DiagnosticsRates, FalseAlarmsAndDetectionsOnSimulatedLists) {
  std::mt19937_64 rng(20261231), faults(1231);
  std::uniform_int_distribution<int> type(0, 5), count(10, 30), sign(0, 1);
  std::normal_distribution<double> noise(0, kSigma);
  const int lists = 200;
  int falseAlarms = 0, detected = 0, detectedWorst = 0, wrongOnes = 0;
  for (int i = 0; i < lists; ++i) {
    const SimulatedList s = RandomList(rng, type(rng), count(rng));
    ASSERT_GE(s.hkl.size(), 10u);
    std::vector<double> observed = s.twoTheta;
    for (double& v : observed) v += noise(rng);

    const Diagnostics clean = ComputeDiagnostics(Refine(s, observed));
    ASSERT_EQ(clean.failure, "") << i;
    falseAlarms += FlaggedReflections(clean).empty() ? 0 : 1;

    // One line given the index of the nearest reflection at least 6 sigma
    // away from it.
    const size_t bad = std::uniform_int_distribution<size_t>(0, observed.size() - 1)(faults);
    SimulatedList misindexed = s;
    misindexed.hkl[bad] = NearestOtherIndex(s, bad, 6 * kSigma);
    const std::vector<size_t> flagged = FlaggedReflections(ComputeDiagnostics(Refine(misindexed, observed)));
    detected += std::find(flagged.begin(), flagged.end(), bad) != flagged.end() ? 1 : 0;
    wrongOnes += static_cast<int>(std::count_if(flagged.begin(), flagged.end(), [&](size_t f) { return f != bad; }));

    // The hardest case of it: the line exactly 6 sigma from its index.
    std::vector<double> worst = observed;
    worst[bad] = s.twoTheta[bad] + (sign(faults) ? 6 : -6) * kSigma;
    const std::vector<size_t> f2 = FlaggedReflections(ComputeDiagnostics(Refine(s, worst)));
    detectedWorst += std::find(f2.begin(), f2.end(), bad) != f2.end() ? 1 : 0;
  }
  const double falseRate = static_cast<double>(falseAlarms) / lists, detectionRate = static_cast<double>(detected) / lists;
  std::cout << "clean lists with a flag: " << falseAlarms << " of " << lists << " (" << 100 * falseRate
            << " %); misindexed reflection flagged: " << detected << " of " << lists << " (" << 100 * detectionRate
            << " %), other reflections flagged beside it: " << wrongOnes << "; a line exactly 6 sigma off flagged: "
            << detectedWorst << " of " << lists << "\n";
  RecordProperty("false_alarm_rate", std::to_string(falseRate));
  RecordProperty("detection_rate", std::to_string(detectionRate));
  EXPECT_LE(falseRate, 0.05);
  EXPECT_GE(detectionRate, 0.95);
  EXPECT_GE(static_cast<double>(detectedWorst) / lists, 0.95);
}

}  // namespace
}  // namespace xandor::cell

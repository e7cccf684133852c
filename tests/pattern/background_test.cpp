// SPDX-License-Identifier: GPL-3.0-or-later
// The SNIP background: against a numpy transcription of the clipping, and
// on patterns whose background is known.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "pattern/background.h"
#include "support/test_support.h"

namespace xandor::pattern {
namespace {

double Peak(double x, double centre, double height, double fwhm) {
  return height * std::exp(-4 * std::log(2.0) * std::pow((x - centre) / fwhm, 2));
}

TEST(SnipBackground, AgreesWithNumpy) {
  std::vector<double> y;
  for (int i = 0; i < 300; ++i)
    y.push_back(200 + 60 * std::exp(-std::pow((i - 90) / 50.0, 2)) + Peak(i, 150, 3000, 6) + Peak(i, 160, 900, 5) +
                15 * std::sin(2.3 * i));
  std::ostringstream py;
  py.precision(17);
  py << "import numpy as np\ny = np.array([";
  for (double v : y) py << v << ",";
  py << "])\n"
        "def snip(y, m, log, s):\n"
        "    n = len(y)\n"
        "    if s:\n"
        "        c = np.concatenate([[0.0], np.cumsum(y)])\n"
        "        lo = np.maximum(np.arange(n) - s, 0); hi = np.minimum(np.arange(n) + s + 1, n)\n"
        "        y = (c[hi] - c[lo]) / (hi - lo)\n"
        "    v = np.log(np.log(np.sqrt(np.maximum(y, 0) + 1) + 1) + 1) if log else y.copy()\n"
        "    for p in range(min(m, (n - 1) // 2), 0, -1):\n"
        "        w = v.copy()\n"
        "        w[p:n - p] = np.minimum(v[p:n - p], 0.5 * (v[:n - 2 * p] + v[2 * p:]))\n"
        "        v = w\n"
        "    return (np.exp(np.exp(v) - 1) - 1) ** 2 - 1 if log else v\n"
        "for m, log, s in [(25, 1, 2), (10, 0, 0), (40, 1, 0), (200, 0, 3)]:\n"
        "    print(' '.join(repr(float(t)) for t in snip(y, m, log, s)))\n";
  std::istringstream out(xandor::test::RunPython3(py.str(), "snip"));
  const BackgroundOptions cases[] = {{25, true, 2}, {10, false, 0}, {40, true, 0}, {200, false, 3}};
  for (const auto& o : cases) {
    SCOPED_TRACE(::testing::Message() << "half-width " << o.halfWidth);
    const std::vector<double> ours = SnipBackground(y, o);
    for (size_t i = 0; i < y.size(); ++i) {
      double ref = 0;
      ASSERT_TRUE(out >> ref);
      EXPECT_NEAR(ours[i], ref, 1e-9 * std::fabs(ref)) << "point " << i;
    }
  }
}

// A long pattern with a wide window splits every pass among threads: the
// same bits on any number of them as on one (odd and even numbers of
// passes, threads that do not divide the points).
TEST(SnipBackground, ThreadsGiveTheSameBitsAsOne) {
  std::vector<double> y;
  for (int i = 0; i < 200003; ++i)
    y.push_back(300 + 80 * std::exp(-std::pow((i - 60000) / 30000.0, 2)) + Peak(i % 997, 400, 5000, 40) +
                20 * std::sin(0.37 * i));
  for (const int half : {301, 300}) {
    BackgroundOptions one{half, true, 2, 1};
    const std::vector<double> ref = SnipBackground(y, one);
    for (const unsigned t : {2u, 3u, 4u}) {
      SCOPED_TRACE(::testing::Message() << "half-width " << half << ", " << t << " threads");
      BackgroundOptions o = one;
      o.threads = t;
      const std::vector<double> b = SnipBackground(y, o);
      ASSERT_EQ(b.size(), ref.size());
      size_t differ = 0;
      for (size_t i = 0; i < b.size(); ++i) differ += std::memcmp(&b[i], &ref[i], sizeof(double)) != 0;
      EXPECT_EQ(differ, 0u);
    }
  }
}

TEST(SnipBackground, KeepsAStraightBackgroundUnderPeaksAndCutsThePeaks) {
  // A line with two peaks narrower than the window: without the log scale
  // the line comes back exactly, peaks included.
  std::vector<double> y, line;
  for (int i = 0; i < 400; ++i) {
    line.push_back(300 - 0.4 * i);
    y.push_back(line.back() + Peak(i, 100, 5000, 8) + Peak(i, 260, 800, 12));
  }
  const std::vector<double> b = SnipBackground(y, {30, false, 0});
  for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(b[i], line[i], 1e-3) << i;
  // On the counts' scale the line bends a little but the peaks still go:
  // no value of the background stands above the line by more than 1 %.
  const std::vector<double> c = SnipBackground(y, {30, true, 0});
  for (size_t i = 0; i < y.size(); ++i) EXPECT_LT(c[i], 1.01 * line[i]) << i;
  // Clipping never raises a value.
  for (size_t i = 0; i < y.size(); ++i) EXPECT_LE(c[i], y[i] * (1 + 1e-12)) << i;
}

TEST(SnipBackground, OddInputs) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(SnipBackground({}).empty());
  EXPECT_EQ(SnipBackground({5.0}, {25, false, 0}), std::vector<double>{5.0});
  // Non-finite values take a neighbour's value; all of them non-finite
  // come back as they are.
  const std::vector<double> b = SnipBackground({nan, 10, 10, nan, 10, 10, 10}, {2, false, 0});
  for (double v : b) EXPECT_DOUBLE_EQ(v, 10);
  const std::vector<double> all = SnipBackground({nan, nan});
  EXPECT_TRUE(std::isnan(all[0]) && std::isnan(all[1]));
  // Negative counts are 0 on the counts' scale: the background stays finite.
  for (double v : SnipBackground({-5, -3, -8, -1, -4})) EXPECT_TRUE(std::isfinite(v));
  EXPECT_THROW(SnipBackground({1, 2}, {-1, true, 0}), std::invalid_argument);
  EXPECT_THROW(SnipBackground({1, 2}, {1, true, -2}), std::invalid_argument);
}

}  // namespace
}  // namespace xandor::pattern

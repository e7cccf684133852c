// SPDX-License-Identifier: GPL-3.0-or-later
// Savitzky-Golay smoothing and derivatives against numpy's least-squares
// polynomial fits, window by window.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "pattern/smoothing.h"
#include "support/test_support.h"

namespace xandor::pattern {
namespace {

// A peak on a sloping line with a deterministic ripple: every derivative
// has something to show.
std::vector<double> Signal(int n) {
  std::vector<double> y(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i)
    y[i] = 50 + 0.7 * i + 400 * std::exp(-0.5 * std::pow((i - n / 3.0) / 2.5, 2)) + 9 * std::sin(1.7 * i);
  return y;
}

// numpy's answer: at each point the fit to its own window, at the ends the
// fit to the first or last full window evaluated at the point.
std::vector<double> Numpy(const std::vector<double>& y, const SavitzkyGolayOptions& o) {
  std::ostringstream py;
  py.precision(17);
  py << "import numpy as np\ny = np.array([";
  for (double v : y) py << v << ",";
  py << "])\nm, k, d, h = " << o.halfWidth << ", " << o.order << ", " << o.derivative << ", " << o.delta
     << "\nn = len(y)\nt = np.arange(-m, m + 1)\n"
        "def at(lo, x):\n"
        "    c = np.polyfit(t, y[lo:lo + 2 * m + 1], k)\n"
        "    return np.polyval(np.polyder(c, d), x) / h ** d if d else np.polyval(c, x)\n"
        "for i in range(n):\n"
        "    lo = min(max(i - m, 0), n - 2 * m - 1)\n"
        "    print(repr(float(at(lo, i - lo - m))))\n";
  std::istringstream out(xandor::test::RunPython3(py.str(), "savgol"));
  std::vector<double> r;
  for (double v; out >> v;) r.push_back(v);
  return r;
}

TEST(SavitzkyGolay, AgreesWithNumpyForEachHalfWidthOrderAndDerivative) {
  const std::vector<double> y = Signal(61);
  const SavitzkyGolayOptions cases[] = {
      {2, 2, 0, 1.0}, {5, 2, 0, 1.0}, {5, 3, 1, 0.02}, {4, 2, 2, 0.02},
      {7, 4, 2, 0.01}, {12, 6, 3, 0.5}, {1, 0, 0, 1.0}, {3, 6, 6, 1.0},
  };
  for (const auto& o : cases) {
    SCOPED_TRACE(::testing::Message() << "m=" << o.halfWidth << " order=" << o.order << " d=" << o.derivative);
    const std::vector<double> ours = SavitzkyGolay(y, o);
    const std::vector<double> ref = Numpy(y, o);
    ASSERT_EQ(ref.size(), ours.size());
    double scale = 0;
    for (double v : ref) scale = std::max(scale, std::fabs(v));
    for (size_t i = 0; i < y.size(); ++i) EXPECT_NEAR(ours[i], ref[i], 1e-9 * scale) << "point " << i;
  }
}

TEST(SavitzkyGolay, ShortInputsNarrowTheWindowAndBadOptionsAreRefused) {
  EXPECT_TRUE(SavitzkyGolay({}, {}).empty());
  // Three values under a window of eleven: the quadratic through them is
  // exact, so smoothing gives them back and the second derivative is that
  // of the parabola.
  const std::vector<double> y = {1, 4, 9};
  const std::vector<double> s = SavitzkyGolay(y, {5, 2, 0, 1.0});
  const std::vector<double> d2 = SavitzkyGolay(y, {5, 2, 2, 1.0});
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(s[i], y[i], 1e-12);
    EXPECT_NEAR(d2[i], 2, 1e-12);
  }
  // One value: order 0 remains, any derivative is 0.
  EXPECT_EQ(SavitzkyGolay({7}, {5, 2, 0, 1.0}), std::vector<double>{7});
  EXPECT_EQ(SavitzkyGolay({7}, {5, 2, 1, 1.0}), std::vector<double>{0});
  const SavitzkyGolayOptions bad[] = {{-1, 0, 0, 1.0}, {2, 5, 0, 1.0}, {3, 2, 3, 1.0}, {3, 2, 1, 0.0}, {3, -1, 0, 1.0}};
  for (const auto& o : bad) EXPECT_THROW(SavitzkyGolay(y, o), std::invalid_argument);
}

TEST(SavitzkyGolay, WeightsOfTheClassicFiveAndSevenPointFilters) {
  // The textbook tables: quadratic smoothing over 5 points is
  // (-3, 12, 17, 12, -3)/35; the quadratic second derivative over 7 points is
  // (5, 0, -3, -4, -3, 0, 5)/42.
  const std::vector<double> s5 = SavitzkyGolayWeights({2, 2, 0, 1.0});
  const double e5[] = {-3, 12, 17, 12, -3};
  for (int j = 0; j < 5; ++j) EXPECT_NEAR(s5[j], e5[j] / 35, 1e-14);
  const std::vector<double> d7 = SavitzkyGolayWeights({3, 2, 2, 1.0});
  const double e7[] = {5, 0, -3, -4, -3, 0, 5};
  for (int j = 0; j < 7; ++j) EXPECT_NEAR(d7[j], e7[j] / 42, 1e-14);
}

}  // namespace
}  // namespace xandor::pattern

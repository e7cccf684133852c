// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern operations against independent values: numpy for Q, d and
// the Bragg angles, sums for rebinning and merging, a synthetic K-alpha
// doublet for the stripping.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "pattern/axes.h"
#include "pattern/filters.h"
#include "pattern/ka2.h"
#include "pattern/rebin.h"
#include "support/test_support.h"

namespace xandor::pattern {
namespace {

// Builds small patterns in memory, runs the pattern operations on them and compares what comes
// back with figures found another way: a Python run, a closed formula, or the derivatives of the
// operation itself. An operation takes its PatternData and returns a Result with either a new
// pattern and its notes or an error text, so ok() is asserted before the pattern is used. Patterns
// come in two forms, listed x values from Points and a start and step from Range. The tests share
// these helpers but no state, and can run in any order.
constexpr double kCu1 = 1.540562, kCu2 = 1.54439, kMo1 = 0.7093;

// Takes its vectors by value and moves them into the pattern. An empty esd list means a pattern
// without esds, and a lambda of 0 an unknown wavelength.
PatternData Points(std::vector<double> x, std::vector<double> y, std::vector<double> esd = {}, double lambda = kCu1) {
  PatternData p;
  p.x = std::move(x);
  p.y = std::move(y);
  p.esd = std::move(esd);
  p.radiation.lambda1 = lambda;
  p.title = "test";
  return p;
}

// Leaves x empty: the points follow from start and step, so Range(10, 0.5, 5) ends at 12. The
// intensities swing between 50 and 150 and so stay positive. n must be at least 1, since n - 1 is
// unsigned and would wrap round at 0.
PatternData Range(double start, double step, size_t n, double lambda = kCu1) {
  PatternData p;
  p.hasRange = true;
  p.start = start;
  p.step = step;
  p.end = start + static_cast<double>(n - 1) * step;
  p.y.assign(n, 0);
  for (size_t i = 0; i < n; ++i) p.y[i] = 100 + 50 * std::sin(static_cast<double>(i) * 0.1);
  p.radiation.lambda1 = lambda;
  return p;
}

// Reading stops without a word at the first thing that is not a number. Output cut short therefore
// shows up as a wrong length in ExpectNear.
std::vector<double> Numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

std::string List(const std::vector<double>& v) {
  std::ostringstream o;
  // 17 significant digits bring a double back unchanged, so Python works on the same values as the
  // test.
  o.precision(17);
  o << "[";
  for (size_t i = 0; i < v.size(); ++i) o << (i ? "," : "") << v[i];
  return o.str() + "]";
}

// The tolerance is relative, so a wanted value of 0 has to be met exactly. The ASSERT on the sizes
// leaves only this helper, not the test that called it, but it does keep the loop inside both
// vectors.
void ExpectNear(const std::vector<double>& got, const std::vector<double>& want, double rel, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < got.size(); ++i)
    EXPECT_NEAR(got[i], want[i], rel * std::abs(want[i])) << what << " at " << i;
}

// ---- Axes ------------------------------------------------------------------------

TEST(Axes, QAndDAgreeWithNumpy) {
  const std::vector<double> tt = {5, 12.5, 28.441, 47.3, 90, 120, 150, 179.5};
  const std::string out = test::RunPython3(
      "import numpy as np\n"
      "tt=np.array(" + List(tt) + "); lam=1.540562\n"
      "th=np.radians(tt/2)\n"
      "print(' '.join('%.17g'%v for v in 4*np.pi*np.sin(th)/lam))\n"
      "print(' '.join('%.17g'%v for v in (lam/(2*np.sin(th)))[::-1]))\n",
      "axes");
  // Python prints two lines, Q first and then d, the latter already reversed so that it ascends
  // like the converted pattern.
  std::istringstream lines(out);
  std::string qLine, dLine;
  std::getline(lines, qLine);
  std::getline(lines, dLine);
  const PatternData p = Points(tt, {1, 2, 3, 4, 5, 6, 7, 8}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8});
  const Result q = ToAxis(p, XAxis::Q);
  ASSERT_TRUE(q.ok()) << q.error;
  EXPECT_EQ(q.pattern.axis, XAxis::Q);
  ExpectNear(q.pattern.x, Numbers(qLine), 1e-14, "Q");
  EXPECT_EQ(q.pattern.y, p.y);
  EXPECT_EQ(q.pattern.esd, p.esd);
  // d falls as 2 theta rises: the points are turned round, y and esd with them.
  const Result d = ToAxis(p, XAxis::D);
  ASSERT_TRUE(d.ok()) << d.error;
  ExpectNear(d.pattern.x, Numbers(dLine), 1e-14, "d");
  EXPECT_EQ(d.pattern.y, (std::vector<double>{8, 7, 6, 5, 4, 3, 2, 1}));
  EXPECT_EQ(d.pattern.esd.front(), 0.8);
  // Q = 2 pi / d without a wavelength.
  PatternData dOnly = d.pattern;
  // Clearing the radiation shows that the step from d to Q does not need it.
  dOnly.radiation = {};
  const Result q2 = ToAxis(dOnly, XAxis::Q);
  ASSERT_TRUE(q2.ok()) << q2.error;
  ExpectNear(q2.pattern.x, q.pattern.x, 1e-14, "Q from d");
}

TEST(Axes, RoundTripsAreExact) {
  for (double lambda : {kCu1, kMo1}) {
    const PatternData p = Range(2, 0.01, 17000, lambda);  // 2 to 171.99 degrees
    const std::vector<double> x0 = p.XValues();
    for (XAxis via : {XAxis::Q, XAxis::D}) {
      const Result there = ToAxis(p, via);
      ASSERT_TRUE(there.ok()) << there.error;
      // Even steps in 2 theta are uneven in Q and d, so the range cannot survive the conversion.
      EXPECT_FALSE(there.pattern.hasRange);
      const Result back = ToAxis(there.pattern, XAxis::TwoTheta);
      ASSERT_TRUE(back.ok()) << back.error;
      ASSERT_EQ(back.pattern.x.size(), x0.size());
      double worst = 0;
      // The largest relative error over both conversions is kept, so a failure gives one figure
      // and not 17000.
      for (size_t i = 0; i < x0.size(); ++i) worst = std::max(worst, std::abs(back.pattern.x[i] - x0[i]) / x0[i]);
      EXPECT_LT(worst, 1e-12) << AxisName(via) << " at " << lambda;
      // On the way through d the points are turned round twice, which must bring the intensities
      // back in their first order.
      EXPECT_EQ(back.pattern.y, p.y);
    }
  }
}

TEST(Axes, PointsWithoutAValueAreDroppedAndBadInputRefused) {
  // 2 theta 0 has no d; Q beyond 4 pi / lambda has no angle.
  const Result d = ToAxis(Points({0, 10, 20}, {1, 2, 3}), XAxis::D);
  ASSERT_TRUE(d.ok());
  EXPECT_EQ(d.pattern.size(), 2u);
  EXPECT_EQ(d.notes.back(), "1 point without a value of d left out");
  PatternData q = Points({1, 8.5, 9}, {1, 2, 3});
  // Only the label changes: the same numbers are now read as Q.
  q.axis = XAxis::Q;
  const Result t = ToAxis(q, XAxis::TwoTheta);  // 4 pi / 1.540562 = 8.157
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.pattern.size(), 1u);
  EXPECT_EQ(t.notes.back(), "2 points without a value of 2 theta left out");

  PatternData unknown = Points({10, 20}, {1, 2}, {}, 0);
  struct Case {
    const char* name;
    // The operations run while the table is being built; the loop below only compares their error
    // texts.
    Result r;
    const char* error;
  } cases[] = {
      {"empty", ToAxis(PatternData{}, XAxis::Q), "there is no pattern"},
      {"no wavelength", ToAxis(unknown, XAxis::Q), "the wavelength is not known"},
      {"nothing left", ToAxis(Points({0}, {1}), XAxis::D), "no point of the pattern has a value of d"},
      {"new wavelength 0", NewWavelength(Points({10}, {1}), 0), "the new wavelength must be above 0"},
      {"old wavelength unknown", NewWavelength(unknown, kCu1), "the wavelength of the pattern is not known"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.r.error, c.error) << c.name;
  // With a wavelength given the unknown one is no obstacle.
  const Result given = ToAxis(unknown, XAxis::Q, kCu1);
  ASSERT_TRUE(given.ok());
  EXPECT_EQ(given.pattern.radiation.lambda1, kCu1);
}

TEST(NewWavelength, MoScanAsCuAgreesWithNumpysBragg) {
  const PatternData mo = Range(5, 0.05, 1101, kMo1);  // 5 to 60 degrees
  const std::string out = test::RunPython3(
      "import numpy as np\n"
      "tt=5+0.05*np.arange(1101); d=0.7093/(2*np.sin(np.radians(tt/2)))\n"
      "s=1.540562/(2*d); keep=s<=1\n"
      "print(int((~keep).sum()))\n"
      "print(' '.join('%.17g'%v for v in 2*np.degrees(np.arcsin(s[keep]))))\n",
      "bragg");
  std::istringstream lines(out);
  std::string dropped, angles;
  std::getline(lines, dropped);
  std::getline(lines, angles);
  // A point stays while sin(theta) * 1.540562 / 0.7093 is at most 1, which holds up to about 54.8
  // degrees in the Mo scan. The points from there to 60 have no angle at the Cu wavelength.
  const Result cu = NewWavelength(mo, kCu1);
  ASSERT_TRUE(cu.ok()) << cu.error;
  ExpectNear(cu.pattern.x, Numbers(angles), 1e-12, "2 theta at Cu");
  EXPECT_EQ(cu.pattern.radiation.lambda1, kCu1);
  EXPECT_EQ(cu.notes.back(), dropped + " points beyond 180 degrees at the new wavelength dropped");
  // The lost points are those at the high end, so the intensities left must be the first ones of
  // the scan, unchanged.
  EXPECT_EQ(std::vector<double>(mo.y.begin(), mo.y.begin() + static_cast<long>(cu.pattern.size())), cu.pattern.y);
  // On Q the points do not depend on the wavelength.
  const Result q = ToAxis(mo, XAxis::Q);
  const Result qCu = NewWavelength(q.pattern, kCu1);
  ASSERT_TRUE(qCu.ok());
  // Compared exactly: on Q only the wavelength on record changes, and no point is recalculated.
  EXPECT_EQ(qCu.pattern.x, q.pattern.x);
  EXPECT_EQ(qCu.pattern.radiation.lambda1, kCu1);
}

// ---- K-alpha2 ------------------------------------------------------------------

struct Doublet {
  PatternData pattern;
  std::vector<double> alpha1, alpha2, height;  // 2 theta of the lines, K-alpha1 heights
  // The width is in degrees of 2 theta and the same for each line, K-alpha2 included.
  double background = 20, sigma = 0.03;
  // The K-alpha1 lines alone at 2 theta x, on the background a stripping
  // leaves (a flat background counts as K-alpha1 and K-alpha2 together and
  // keeps 1 / (1 + ratio) of itself).
  double Alpha1Only(double x) const {
    // 1.5 is 1 plus the ratio of 0.5 that SyntheticDoublet sets, so the two must change together.
    // Of the background of 20, 13.33 is left.
    double y = background / 1.5;
    for (size_t k = 0; k < alpha1.size(); ++k) y += height[k] * std::exp(-0.5 * std::pow((x - alpha1[k]) / sigma, 2));
    return y;
  }
};

// Both lines come from the same d, and lambda = 2 d sin(theta), so the sines are in the ratio of
// the wavelengths. For Cu, 28.44 degrees becomes about 28.51 and 114.1 about 114.54. A sine above
// 1 would give NaN, so the line must have an angle at l2.
double BraggTwoTheta(double tt1, double l1, double l2) {
  const double s = std::sin(tt1 / 2 * std::numbers::pi / 180) * l2 / l1;
  return 2 * std::asin(s) * 180 / std::numbers::pi;
}

// Gaussian K-alpha1 lines with K-alpha2 lines of half their height at the
// Bragg angle of the same d, on a flat background, with Poisson esds.
Doublet SyntheticDoublet() {
  Doublet d;
  d.alpha1 = {28.44, 47.30, 76.38, 114.1};
  d.height = {1000, 600, 300, 200};
  for (double a : d.alpha1) d.alpha2.push_back(BraggTwoTheta(a, kCu1, kCu2));
  const double sigma = d.sigma;
  PatternData& p = d.pattern;
  // Gives the grid from 20 to 140 degrees, six points to one sigma. The intensities are
  // overwritten in the loop, and the radiation is set after this call because Range names only the
  // first wavelength.
  p = Range(20, 0.005, 24001);
  p.radiation = {kCu1, kCu2, 0.5};
  p.esd.resize(p.y.size());
  for (size_t i = 0; i < p.y.size(); ++i) {
    const double x = p.X(i);
    double y = d.background;
    for (size_t k = 0; k < d.alpha1.size(); ++k) {
      y += d.height[k] * std::exp(-0.5 * std::pow((x - d.alpha1[k]) / sigma, 2));
      y += 0.5 * d.height[k] * std::exp(-0.5 * std::pow((x - d.alpha2[k]) / sigma, 2));
    }
    p.y[i] = y;
    p.esd[i] = std::sqrt(y);
  }
  return d;
}

// The point nearest x: its y, and its x in `where`.
double At(const PatternData& p, double x, double* where = nullptr) {
  const std::vector<double> xs = p.XValues();
  size_t best = 0;
  // Of two points equally near, the one with the lower index is kept. The pattern must have at
  // least one point.
  for (size_t i = 1; i < xs.size(); ++i)
    if (std::abs(xs[i] - x) < std::abs(xs[best] - x)) best = i;
  // The caller compares with a formula at the point really used: beside a steep line, half a step
  // off would already spoil a tolerance of 1 per cent.
  if (where) *where = xs[best];
  return p.y[best];
}

TEST(Ka2, SyntheticDoubletLosesItsKa2Line) {
  const Doublet d = SyntheticDoublet();
  std::string how;
  const Radiation doublet = DoubletFor(d.pattern.radiation, how);
  const Result r = StripKa2(d.pattern, doublet);
  ASSERT_TRUE(r.ok()) << r.error;
  // No line reaches 22 degrees, so this checks the background alone, 20 / 1.5.
  EXPECT_NEAR(At(r.pattern, 22), d.Alpha1Only(22), 1e-6);
  for (size_t k = 0; k < d.alpha1.size(); ++k) {
    // The lines at 28.44 degrees overlap: K-alpha1's tail reaches the
    // K-alpha2 position, so the K-alpha1 lines alone are the reference.
    double x = 0;
    const double left = At(r.pattern, d.alpha2[k], &x) - d.Alpha1Only(x);
    // One per cent of the K-alpha1 height is 10 counts for the first line, where an unstripped
    // K-alpha2 line would add 500.
    EXPECT_LT(std::abs(left), 0.01 * d.height[k]) << "K-alpha2 of the line at " << d.alpha1[k];
    const double top = At(r.pattern, d.alpha1[k], &x);
    EXPECT_NEAR(top, d.Alpha1Only(x), 0.01 * d.height[k]);
  }
  // The second wavelength is taken off the result, so the pattern no longer claims to hold a
  // doublet.
  EXPECT_EQ(r.pattern.radiation.lambda2, 0);

  // The same on a d axis, which runs against the angle.
  const Result onD = ToAxis(d.pattern, XAxis::D);
  const Result stripped = StripKa2(onD.pattern, doublet);
  ASSERT_TRUE(stripped.ok()) << stripped.error;
  for (size_t k = 0; k < d.alpha1.size(); ++k) {
    // The d axis was made with K-alpha1 for all points, so the K-alpha2 line stands at the d that
    // its angle gives with kCu1, not at its true d. The line after next takes the point found back
    // to 2 theta in the same way.
    const double d2 = kCu1 / (2 * std::sin(d.alpha2[k] / 2 * std::numbers::pi / 180));
    double x = 0;
    const double y = At(stripped.pattern, d2, &x);
    const double tt = 2 * std::asin(kCu1 / (2 * x)) * 180 / std::numbers::pi;
    EXPECT_LT(std::abs(y - d.Alpha1Only(tt)), 0.01 * d.height[k]) << d.alpha1[k];
  }
}

TEST(Ka2, EsdsFollowTheLinearPropagationOfTheStripping) {
  // The stripping is linear in y: its variance is sum (dS_i/dy_k)^2 var_k,
  // with the derivatives taken numerically from the operation itself.
  PatternData p = Range(40, 0.02, 120);
  p.radiation = {kCu1, kCu2, 0.5};
  p.esd.assign(p.size(), 0);
  // Esds that change from point to point, between 1 and 1.6 and unrelated to y, would show up a
  // variance taken from the wrong point.
  for (size_t i = 0; i < p.size(); ++i) p.esd[i] = 1 + 0.1 * static_cast<double>(i % 7);
  const Radiation doublet{kCu1, kCu2, 0.5};
  const Result base = StripKa2(p, doublet);
  ASSERT_TRUE(base.ok());
  std::vector<double> var(p.size(), 0);
  // Raising one intensity by 1 gives the effect of that point on the whole result. As the
  // operation is linear the step need not be small, and the differences are the derivatives
  // themselves.
  for (size_t k = 0; k < p.size(); ++k) {
    PatternData q = p;
    q.y[k] += 1;
    const Result r = StripKa2(q, doublet);
    for (size_t i = 0; i < p.size(); ++i) {
      const double j = r.pattern.y[i] - base.pattern.y[i];
      var[i] += j * j * p.esd[k] * p.esd[k];
    }
  }
  // The recursion leaves out the covariances of the stripped values it
  // takes: a few per cent at most; the ratio's own share is far larger.
  for (size_t i = 0; i < p.size(); ++i) {
    EXPECT_NEAR(base.pattern.esd[i], std::sqrt(var[i]), 0.03 * std::sqrt(var[i])) << i;
  }
  // The last point is used because its K-alpha1 partner, about 0.1 degree lower, lies inside the
  // pattern. The value subtracted brings its own variance, so the esd has to grow.
  EXPECT_GT(base.pattern.esd.back(), p.esd.back() * 1.05);
}

TEST(Ka2, DoubletChoiceAndRefusals) {
  std::string how;
  // A pattern that names both wavelengths keeps its own ratio, 0.4 and not the usual 0.5.
  EXPECT_EQ(DoubletFor({1.5, 1.51, 0.4}, how).ratio, 0.4);
  // 0.71073 is the weighted mean of the Mo doublet, (2 * 0.7093 + 0.71359) / 3. Given alone, it
  // has to be replaced by the two lines behind it.
  const Radiation mo = DoubletFor({0.71073, 0, 0}, how);
  EXPECT_EQ(mo.lambda1, 0.7093);
  EXPECT_EQ(mo.lambda2, 0.71359);
  const Radiation unknown = DoubletFor({}, how);
  EXPECT_EQ(unknown.lambda1, kCu1);
  EXPECT_EQ(unknown.lambda2, kCu2);
  EXPECT_EQ(unknown.ratio, 0.5);
  // The assumed doublet must be told to the user, since nothing in the pattern supports it.
  EXPECT_EQ(how, "the pattern names no wavelength: Cu K-alpha1 1.540562 A, K-alpha2 1.54439 A, ratio 0.5");

  const Radiation cu{kCu1, kCu2, 0.5};
  EXPECT_EQ(StripKa2(Points({10}, {1}), cu).error, "the pattern has fewer than two points");
  // Messages count the points from 1, so point 3 is the one at 10.5.
  EXPECT_EQ(StripKa2(Points({10, 11, 10.5}, {1, 1, 1}), cu).error, "the x values are not in order (point 3)");
  EXPECT_EQ(StripKa2(Points({10, 11}, {1, 1}), {kCu2, kCu1, 0.5}).error, "K-alpha2 must be longer than K-alpha1");
  EXPECT_EQ(StripKa2(Points({10, 11}, {1, 1}), {kCu1, kCu2, 1}).error,
            "the K-alpha2 / K-alpha1 ratio must lie between 0 and 1");
}

// ---- Rebinning -------------------------------------------------------------------

// The integral of a pattern taken as cells between the midpoints of its
// points (half a spacing beyond the ends).
double Integral(const std::vector<double>& x, const std::vector<double>& y) {
  // Needs at least two points in ascending order. For points from 10 in steps of 0.02 the first
  // cell runs from 9.99 to 10.01.
  double s = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double lo = i == 0 ? x[0] - (x[1] - x[0]) / 2 : (x[i - 1] + x[i]) / 2;
    const double hi = i + 1 == x.size() ? x[i] + (x[i] - x[i - 1]) / 2 : (x[i] + x[i + 1]) / 2;
    s += y[i] * (hi - lo);
  }
  return s;
}

TEST(Rebin, IntegratedIntensityStays) {
  PatternData uneven = Points({}, {});
  double x = 10;
  for (int i = 0; i < 2000; ++i) {
    uneven.x.push_back(x);
    uneven.y.push_back(50 + 1000 * std::exp(-std::pow((x - 30) / 0.1, 2)) + i % 13);
    // The spacing varies between 0.003 and 0.017, so x always rises and the cells differ widely in
    // width.
    x += 0.01 + 0.007 * std::sin(i * 0.37);
  }
  struct Case {
    const char* name;
    PatternData p;
    double step;
  } cases[] = {
      {"even, twice the step", Range(10, 0.02, 3501), 0.04},
      {"even, no multiple", Range(10, 0.02, 3501), 0.047},
      {"even, finer", Range(10, 0.02, 3501), 0.0123},
      {"uneven", uneven, 0.03},
      {"falling x", [] {
         // The x values are written out before the range is switched off, because a range starting
         // at its low end cannot hold the turned order.
         PatternData p = Range(10, 0.02, 500);
         p.x = p.XValues();
         p.hasRange = false;
         std::reverse(p.x.begin(), p.x.end());
         return p;
       }(),
       0.05},
  };
  for (const Case& c : cases) {
    const Result r = Rebin(c.p, c.step, 100000);
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error;
    const PatternData& n = r.pattern;
    // Whatever form the input has, the result is a range with exactly the step asked for.
    EXPECT_TRUE(n.hasRange) << c.name;
    EXPECT_EQ(n.step, c.step) << c.name;
    // The rebinned pattern ascends, so a falling input is turned round, x and y together, before
    // the two integrals are compared.
    std::vector<double> x0 = c.p.XValues(), y0 = c.p.y;
    if (x0.back() < x0.front()) {
      std::reverse(x0.begin(), x0.end());
      std::reverse(y0.begin(), y0.end());
    }
    const double before = Integral(x0, y0);
    // The new cells tile the old stretch from its low end; the last one
    // stops where the old stretch does.
    const double lo = x0[0] - (x0[1] - x0[0]) / 2, hi = x0.back() + (x0.back() - x0[x0.size() - 2]) / 2;
    // The intensities are heights, not areas, so each is weighted with the width of its cell. The
    // last cell is weighted only with the part that lies inside the old stretch.
    double after = 0;
    for (size_t j = 0; j < n.size(); ++j)
      after += n.y[j] * (j + 1 == n.size() ? hi - (lo + static_cast<double>(j) * c.step) : c.step);
    EXPECT_NEAR(after, before, 1e-9 * before) << c.name;
    // The start is the middle of the first new cell, not the first old point: steps of 0.02 from
    // 10 rebinned to 0.04 begin at 9.99 + 0.02 = 10.01.
    EXPECT_NEAR(n.start, lo + c.step / 2, 1e-12) << c.name;
  }
}

TEST(Rebin, ValuesAndEsdsOfAnEvenPattern) {
  // A constant stays constant; two points into one halve the variance.
  PatternData p = Range(10, 0.02, 101);
  p.y.assign(101, 400);
  p.esd.assign(101, 20);
  const Result r = Rebin(p, 0.04, 1000);
  ASSERT_TRUE(r.ok());
  // The last cell is left out here because it is only half filled and has its own esd below.
  for (size_t j = 0; j + 1 < r.pattern.size(); ++j) {
    EXPECT_NEAR(r.pattern.y[j], 400, 1e-9);
    // The mean of two values with variance 400 has the variance 800 / 4 = 200, an esd of 14.14.
    EXPECT_NEAR(r.pattern.esd[j], 20 / std::sqrt(2.0), 1e-9) << j;
  }
  // 101 cells of 0.02 make 50 cells of 0.04 and a half one.
  EXPECT_EQ(r.pattern.size(), 51u);
  EXPECT_NEAR(r.pattern.y.back(), 400, 1e-9);
  // The half cell holds a single old point, so nothing is averaged and its esd stays 20.
  EXPECT_NEAR(r.pattern.esd.back(), 20, 1e-9);
  // Counts without esds: their square roots.
  PatternData counts = Range(10, 0.02, 4);
  counts.y = {100, 100, 100, 100};
  const Result c = Rebin(counts, 0.04, 10);
  ASSERT_TRUE(c.ok());
  // Each count of 100 has the variance 100, so the mean of two has the esd sqrt(200) / 2 = 7.07.
  EXPECT_NEAR(c.pattern.esd[0], std::sqrt(2 * 100.0) / 2, 1e-12);
  EXPECT_EQ(c.notes.back(), "The pattern has no esds: the square root of the counts, at least 1, is taken.");
}

TEST(Rebin, Refusals) {
  const PatternData p = Range(10, 0.5, 5);  // 10 to 12
  EXPECT_EQ(Rebin(p, 2.5, 100).error, "the step 2.5 is wider than the pattern's range, 10 to 12");
  EXPECT_EQ(Rebin(p, 0, 100).error, "the step must be above 0");
  EXPECT_EQ(Rebin(p, -1, 100).error, "the step must be above 0");
  EXPECT_EQ(Rebin(Points({10}, {1}), 0.1, 100).error, "the pattern has fewer than two points");
  // The cells reach half a step beyond the end points, from 9.75 to 12.25: 2.5 / 0.001 makes 2500.
  EXPECT_EQ(Rebin(p, 0.001, 100).error, "the step 0.001 would make 2500 points, more than 100");
}

// ---- Merging -------------------------------------------------------------------

TEST(Merge, SumAndMeanOnACommonGrid) {
  PatternData a = Range(10, 0.02, 1001);
  a.esd.assign(a.size(), 3);
  PatternData b = Range(10.01, 0.02, 1001);  // half a step off, overlapping 10.01 to 30
  // Doubling b makes the two patterns differ, so mixing them up or counting one twice would change
  // the sum.
  for (double& v : b.y) v *= 2;
  b.esd.assign(b.size(), 4);
  const Result sum = Merge({a, b}, MergeMode::Sum);
  ASSERT_TRUE(sum.ok()) << sum.error;
  const PatternData& s = sum.pattern;
  // The points of the first pattern inside the overlap, as a range.
  ASSERT_TRUE(s.hasRange && s.x.empty());
  // The first point of a, at 10, lies before the start of b at 10.01 and drops out. The last, at
  // 30, lies inside b, which leaves 1000 of the 1001.
  EXPECT_EQ(s.start, a.X(1));
  EXPECT_EQ(s.step, a.step);
  EXPECT_NEAR(s.end, 30, 1e-12);
  EXPECT_NEAR(s.X(999), 30, 1e-12);
  EXPECT_EQ(s.size(), 1000u);
  // Halfway between two points of b: their mean; the esd of a mean of two.
  double total = 0, wanted = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const size_t ia = i + 1, ib = i;  // a's point i+1 lies between b's i and i+1
    const double expect = a.y[ia] + (b.y[ib] + b.y[ib + 1]) / 2;
    EXPECT_NEAR(s.y[i], expect, 1e-9 * expect) << i;
    total += s.y[i];
    wanted += expect;
  }
  EXPECT_NEAR(total, wanted, 1e-12 * wanted);
  EXPECT_NEAR(s.esd[10], std::sqrt(9 + 0.25 * 16 + 0.25 * 16), 1e-9);
  const Result mean = Merge({a, b}, MergeMode::Mean);
  ASSERT_TRUE(mean.ok());
  // The mean is the sum over the number of patterns, and the esd is divided by the same 2.
  EXPECT_NEAR(mean.pattern.y[10], s.y[10] / 2, 1e-12 * s.y[10]);
  EXPECT_NEAR(mean.pattern.esd[10], s.esd[10] / 2, 1e-12);

  // Repeated scans on one grid: the sum point by point, esds combined.
  PatternData c = a;
  const Result three = Merge({a, a, c}, MergeMode::Sum);
  ASSERT_TRUE(three.ok());
  // On one grid nothing is interpolated, so the sum is compared exactly and is written in the
  // order of the patterns.
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(three.pattern.y[i], a.y[i] + a.y[i] + c.y[i]);
  EXPECT_NEAR(three.pattern.esd[0], std::sqrt(27.0), 1e-12);
}

TEST(Merge, Refusals) {
  const PatternData a = Range(10, 0.1, 11);  // 10 to 11
  PatternData onQ = a;
  // Only the axis changes and the numbers still overlap, so nothing but the mismatch of axes can
  // cause the refusal.
  onQ.axis = XAxis::Q;
  struct Case {
    const char* name;
    std::vector<PatternData> patterns;
    const char* error;
  } cases[] = {
      {"one", {a}, "a merge needs at least two patterns"},
      {"apart", {a, Range(12, 0.1, 11)}, "the patterns do not overlap"},
      {"axes", {a, onQ}, "pattern 2 is on Q, pattern 1 on 2 theta"},
      {"wavelengths", {a, Range(10, 0.1, 11, kMo1)},
       "pattern 2 was measured at 0.7093 A, pattern 1 at 1.540562 A: give them one wavelength or put them on Q first"},
      {"one point", {a, Points({10.5}, {1})}, "pattern 2 has fewer than two points"},
  };
  // The messages number the patterns from 1 and measure them against the first, so pattern 2 is
  // the one at fault in the last four cases.
  for (const Case& c : cases) EXPECT_EQ(Merge(c.patterns, MergeMode::Sum).error, c.error) << c.name;
}

// ---- Background and smoothing ------------------------------------------------------

TEST(Filters, BackgroundOffALineLeavesThePeak) {
  PatternData p = Range(10, 0.02, 1001);
  for (size_t i = 0; i < p.size(); ++i) {
    const double x = p.X(i);
    // The sine from Range is overwritten. The line climbs 5 counts per degree, and the peak, with
    // a sigma of 0.05, is far narrower than the stretch around it.
    p.y[i] = 200 + 5 * (x - 10) + 1000 * std::exp(-0.5 * std::pow((x - 20) / 0.05, 2));
  }
  const Result r = SubtractBackground(p, {});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_NEAR(At(r.pattern, 14), 0, 2);
  EXPECT_NEAR(At(r.pattern, 26), 0, 2);
  // The peak may lose at most 2 per cent of its height to the background.
  EXPECT_NEAR(At(r.pattern, 20), 1000, 20);
  EXPECT_EQ(SubtractBackground(Points({1, 2}, {1, 2}), {}).error, "the pattern has fewer than three points");
}

// 10 to 60 degrees: a cubic background, two Gaussian peaks and a ripple
// that sinks some points below the background.
PatternData PeaksOnACubic() {
  PatternData p = Range(10, 0.05, 1001);
  for (size_t i = 0; i < p.size(); ++i) {
    // u runs from -1 at 10 degrees to 1 at 60. The ripple of up to 3 counts either way keeps the
    // fit from being exact, so that the selection of points has something to decide.
    const double x = p.X(i), u = (x - 35) / 25;
    p.y[i] = 300 - 80 * u + 40 * u * u + 25 * u * u * u + 900 * std::exp(-0.5 * std::pow((x - 22) / 0.1, 2)) +
             600 * std::exp(-0.5 * std::pow((x - 47) / 0.15, 2)) + 3 * std::sin(7.0 * static_cast<double>(i));
  }
  return p;
}

TEST(Filters, PolynomialBackgroundAgreesWithNumpysPolyfit) {
  const PatternData p = PeaksOnACubic();
  // The fit to the points below it: numpy's polyfit in x (no scaling) to
  // all the points, then to those below the fit plus twice the residuals'
  // standard deviation, until they are the points fitted; and the fit to
  // three ranges.
  const std::string out = test::RunPython3(
      "import numpy as np\n"
      "x=10+0.05*np.arange(1001); u=(x-35)/25\n"
      "y=300-80*u+40*u*u+25*u**3+900*np.exp(-0.5*((x-22)/0.1)**2)+600*np.exp(-0.5*((x-47)/0.15)**2)"
      "+3*np.sin(7.0*np.arange(1001))\n"
      "slack=1e-9*max(y.max()-y.min(),abs(y.max())); inn=np.ones(len(x),bool); c=np.polyfit(x,y,3)\n"
      "for k in range(1,100):\n"
      "  r=y[inn]-np.polyval(c,x[inn]); s=np.sqrt(np.sum(r*r)/(inn.sum()-4))\n"
      "  nxt=y<=np.polyval(c,x)+2*s+slack\n"
      "  if (nxt==inn).all(): break\n"
      "  inn=nxt; c=np.polyfit(x[inn],y[inn],3)\n"
      "print(' '.join('%.17g'%t for t in np.polyval(c,x)))\n"
      "m=((x>=12)&(x<=18))|((x>=28)&(x<=40))|((x>=55)&(x<=60))\n"
      "print(' '.join('%.17g'%t for t in np.polyval(np.polyfit(x[m],y[m],2),x)))\n",
      "polyfit");
  std::istringstream lines(out);
  std::string below, ranged;
  std::getline(lines, below);
  std::getline(lines, ranged);
  PolynomialBackgroundOptions o;
  o.order = 3;
  const PolynomialBackgroundFit f = PolynomialBackground(p.XValues(), p.y, o);
  ExpectNear(f.values, Numbers(below), 1e-9, "below");
  // Going past the second pass shows that points were dropped step by step. Ending before 100, the
  // bound of the loop in Python, shows that the selection settled by itself.
  EXPECT_GT(f.passes, 2);
  EXPECT_LT(f.passes, 100);
  // Some points must have been left out, since the peaks stand well above the fit.
  EXPECT_LT(f.points, p.size());
  // The background found follows the cubic under the ripple's mean, the
  // peaks kept whole.
  const Result r = SubtractPolynomialBackground(p, o);
  ASSERT_TRUE(r.ok()) << r.error;
  for (size_t i = 0; i < p.size(); ++i) {
    const double u = (p.X(i) - 35) / 25;
    // What was subtracted is the old value less the new one. The fit may stray 1.5 counts from the
    // cubic, half the height of the ripple.
    EXPECT_NEAR(p.y[i] - r.pattern.y[i], 300 - 80 * u + 40 * u * u + 25 * u * u * u, 1.5) << i;
  }
  // The difference of two corrected points cancels a constant error of the background. The
  // tolerance of 8 covers the ripple at both points, 3 counts each, and a little more.
  EXPECT_NEAR(At(r.pattern, 22) - At(r.pattern, 35), 900, 8);

  PolynomialBackgroundOptions two;
  std::string why;
  // Commas, semicolons and spaces around the dash are mixed on purpose; the three ranges must be
  // read alike.
  ASSERT_TRUE(ParsePolynomialBackground("poly 2: 12-18, 28-40; 55 - 60", two, why)) << why;
  ASSERT_EQ(two.ranges.size(), 3u);
  const Result g = SubtractPolynomialBackground(p, two);
  ASSERT_TRUE(g.ok()) << g.error;
  std::vector<double> bg(p.size());
  for (size_t i = 0; i < p.size(); ++i) bg[i] = p.y[i] - g.pattern.y[i];
  ExpectNear(bg, Numbers(ranged), 1e-9, "ranges");
  // The 463 points are those on the ranges with both ends counted: 121 from 12 to 18, 241 from 28
  // to 40 and 101 from 55 to 60.
  EXPECT_EQ(g.notes.front().rfind("Background (polynomial of order 2, fitted to the 463 points from 12 to 18, 28 to "
                                  "40, 55 to 60) subtracted: from ",
                                  0),
            0u)
      << g.notes.front();
}

TEST(Filters, PolynomialBackgroundRefusals) {
  const PatternData p = PeaksOnACubic();
  struct Case {
    const char* text;  // "" for the options below
    int order;
    std::vector<std::pair<double, double>> ranges;
    const char* error;
  } cases[] = {
      {"", 11, {}, "the order must lie between 0 and 10"},
      {"", 3, {{70, 80}}, "a polynomial of order 3 needs 4 points in the ranges, there are 0"},
      {"", 2, {{20, 20.05}}, "a polynomial of order 2 needs 3 points in the ranges, there are 2"},
      {"poly", 0, {}, "the order must be a whole number from 0 to 10"},
      {"poly 3 20-25", 0, {}, "the order is followed by neither : nor the end"},
      {"poly 3: 25-20", 0, {}, "a range's low end must lie below its high end"},
      {"poly 3: 20-", 0, {}, "a range is written LOW-HIGH"},
      {"poly 3: 20-25 x", 0, {}, "the ranges are written LOW-HIGH, LOW-HIGH, ..."},
      {"snip", 0, {}, "it does not start with poly"},
  };
  for (const Case& c : cases) {
    PolynomialBackgroundOptions o;
    o.order = c.order;
    o.ranges = c.ranges;
    std::string why;
    // A case with a text tests the parser. One without hands the options straight to the
    // operation, which has to refuse a bad order or ranges with too few points by itself.
    if (*c.text) {
      EXPECT_FALSE(ParsePolynomialBackground(c.text, o, why)) << c.text;
      EXPECT_EQ(why, c.error) << c.text;
    } else {
      EXPECT_EQ(SubtractPolynomialBackground(p, o).error, c.error) << c.order;
    }
  }
  // With all the points at one x there is no span to scale the polynomial's variable by.
  EXPECT_EQ(SubtractPolynomialBackground(Points({5, 5, 5}, {1, 2, 3}), {}).error, "the x values do not span a range");
}

TEST(Filters, SmoothingEsdsFollowItsWeights) {
  // Smoothing is linear in y: the variance of each point is sum (dS_i /
  // dy_k)^2 var_k, the derivatives taken from the operation itself, the
  // ends included.
  PatternData p = Range(10, 0.02, 40);
  p.esd.assign(p.size(), 0);
  for (size_t i = 0; i < p.size(); ++i) p.esd[i] = 2 + static_cast<double>(i % 5);
  const Result base = Smooth(p, 7, 2);
  ASSERT_TRUE(base.ok()) << base.error;
  std::vector<double> var(p.size(), 0);
  // One intensity at a time is raised by 1, and the change of the result is the weight of that
  // point in each smoothed value. Squared and multiplied by the variance of the point, these add
  // up to the variance expected.
  for (size_t k = 0; k < p.size(); ++k) {
    PatternData q = p;
    q.y[k] += 1;
    const Result r = Smooth(q, 7, 2);
    for (size_t i = 0; i < p.size(); ++i) var[i] += std::pow(r.pattern.y[i] - base.pattern.y[i], 2) * p.esd[k] * p.esd[k];
  }
  for (size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(base.pattern.esd[i], std::sqrt(var[i]), 1e-9) << i;
  // A straight line passes unchanged.
  PatternData line = Range(10, 0.02, 30);
  for (size_t i = 0; i < line.size(); ++i) line.y[i] = 3 + 2 * static_cast<double>(i);
  const Result l = Smooth(line, 5, 1);
  // A fit of order 1 reproduces a line, at the ends as well, where the window cannot be centred on
  // the point.
  for (size_t i = 0; i < line.size(); ++i) EXPECT_NEAR(l.pattern.y[i], line.y[i], 1e-9);

  EXPECT_EQ(Smooth(p, 6, 2).error, "the width must be an odd number of points, at least 3");
  // Five points fix a polynomial of order 4 at most, so an order of 5 has no single solution.
  EXPECT_EQ(Smooth(p, 5, 5).error, "the order must lie between 0 and the width less one");
  EXPECT_EQ(Smooth(Range(10, 0.02, 4), 5, 2).error, "the pattern has fewer points than the width, 5");
  EXPECT_EQ(Smooth(Points({1, 2, 4, 5, 6}, {1, 1, 1, 1, 1}), 3, 1).error,
            "the points are not equally spaced: rebin the pattern first");
}

// ---- Normalising ------------------------------------------------------------------

TEST(Normalise, ToMaximumAndToMonitor) {
  PatternData p = Points({1, 2, 3}, {50, 200, -10}, {5, 10, 3});
  const Result m = NormaliseToMaximum(p, 100);
  ASSERT_TRUE(m.ok());
  // The factor is 100 / 200 = 0.5 for intensities and esds alike. Negative intensities are scaled
  // too, not cut off at 0.
  EXPECT_EQ(m.pattern.y, (std::vector<double>{25, 100, -5}));
  EXPECT_EQ(m.pattern.esd, (std::vector<double>{2.5, 5, 1.5}));
  p.metadata = {{"sample", "x"}, {"Monitor counts", "40000"}};
  EXPECT_EQ(MonitorOf(p), 40000);
  const Result n = NormaliseToMonitor(p, MonitorOf(p), 10000);
  ASSERT_TRUE(n.ok());
  // The factor is 10000 / 40000 = 0.25, applied to the first values of p, as the scaling to the
  // maximum returned a new pattern and left p alone.
  EXPECT_EQ(n.pattern.y, (std::vector<double>{12.5, 50, -2.5}));
  EXPECT_EQ(NormaliseToMaximum(Points({1}, {-1}), 100).error, "the highest intensity is not above 0");
  EXPECT_EQ(NormaliseToMonitor(p, 0, 1).error, "the monitor count must be above 0");
  // Without a monitor entry the count is 0, the value that NormaliseToMonitor refuses.
  EXPECT_EQ(MonitorOf(Points({1}, {1})), 0);
}

}  // namespace
}  // namespace xandor::pattern

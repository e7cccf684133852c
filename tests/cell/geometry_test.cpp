/*
 * Checks the unit-cell arithmetic: arc functions, direct/reciprocal conversion and per-reflection
 * residuals. Expected values come from closed forms, from round trips that convert a cell twice
 * and must return to the start, and from d spacings computed by gemmi. CellArray versions carry
 * angles in degrees and report through an error code, while DualCell works in place on radians and
 * throws. Messages collect on the session's pad, so a test that expects silence compares the pad
 * with an empty string.
 */
#include "cell/geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <sstream>

#include "support/test_support.h"

namespace xandor::cell {
namespace {

using test::TestSession;

TEST(ArcFunctions, SpecialCasesAndFailures) {
  TestSession t;
  Session& s = t.session;
  EXPECT_EQ(ArcSin(s, 0.99995), 90 / deg);
  EXPECT_EQ(ArcSin(s, 0.5), std::atan(0.5 / std::sqrt(0.75)));
  EXPECT_EQ(t.Pad(), "");
  EXPECT_EQ(ArcSin(s, 1.0002), 0);
  EXPECT_EQ(ArcSin(s, -1), 0);  // the special case is one-sided
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{"Fatal error in ASN function.", "Fatal error in ASN function."}));

  // The two ASN messages are still on the pad. Without emptying it, the later check that the valid
  // ArcCos calls print nothing would fail.
  t.session.pad.Replace("");
  EXPECT_EQ(ArcCos(s, 0), std::numbers::pi / 2);
  // An argument slightly above 1 counts as 1 and gives a true 0. The failing call with 2 also
  // returns 0, so only the pad text tells the two apart.
  EXPECT_EQ(ArcCos(s, 1.00005), 0);
  EXPECT_EQ(ArcCos(s, -1), std::numbers::pi);
  EXPECT_EQ(ArcCos(s, -0.5), std::numbers::pi - std::atan(std::sqrt(3.0)));
  EXPECT_EQ(ArcCos(s, 0.5), std::atan(std::sqrt(0.75) / 0.5));
  EXPECT_EQ(t.Pad(), "");
  EXPECT_EQ(ArcCos(s, 2), 0);
  EXPECT_EQ(t.Pad(), std::string(kDashLine) + "\r\nFatal error in ACOS function.\r\n" + kDashLine + "\r\n");
}

// Slots 1 to 3 hold the lengths, 4 to 6 the angles in degrees and 7 the volume; slot 0 is unused.
// The volume has to be filled in beforehand because ReciprocalCell refuses a cell whose slot 7 is
// zero.
CellArray Cell(double a, double b, double c, double al, double be, double ga) {
  return {0, a, b, c, al, be, ga, CellVolume(a, b, c, al, be, ga)};
}

TEST(ReciprocalCell, CubicHexagonalMonoclinicComeOutExact) {
  TestSession t;
  CellArray out{};
  // Starts at a value that is neither success nor failure, so the check for 0 proves that the call
  // sets it.
  i16 err = 5;
  ReciprocalCell(t.session, Cell(5, 5, 5, 90, 90, 90), out, err);
  EXPECT_EQ(err, 0);
  EXPECT_NEAR(out[1], 0.2, 1e-15);
  EXPECT_NEAR(out[7], 0.008, 1e-17);
  for (int i = 4; i <= 6; ++i) EXPECT_EQ(out[i], 90);

  ReciprocalCell(t.session, Cell(3, 3, 5, 90, 90, 120), out, err);
  // a* = 1 / (a sin gamma) = 1 / (3 * 0.8660254) = 0.3849002.
  EXPECT_NEAR(out[1], 0.3849002, 1e-7);
  EXPECT_NEAR(out[2], 0.3849002, 1e-7);
  EXPECT_NEAR(out[3], 0.2, 1e-15);
  EXPECT_EQ(out[4], 90);
  EXPECT_EQ(out[5], 90);
  EXPECT_NEAR(out[6], 60, 1e-8);
  // ... and back: gamma 120 exactly to eight decimals.
  CellArray back{};
  ReciprocalCell(t.session, out, back, err);
  EXPECT_NEAR(back[1], 3, 1e-12);
  EXPECT_NEAR(back[6], 120, 0.5e-8);
  EXPECT_EQ(back[4], 90);

  ReciprocalCell(t.session, Cell(5, 6, 7, 90, 100, 90), out, err);
  // With only beta oblique, beta* is its supplement: 180 - 100 = 80.
  EXPECT_NEAR(out[5], 80, 1e-8);
  ReciprocalCell(t.session, out, back, err);
  EXPECT_NEAR(back[5], 100, 0.5e-8);
  EXPECT_EQ(back[4], 90);
  EXPECT_EQ(back[6], 90);
  EXPECT_NEAR(back[1], 5, 1e-12);
  EXPECT_NEAR(back[3], 7, 1e-12);
  EXPECT_EQ(t.Pad(), "");
}

TEST(ReciprocalCell, ZeroVolumeOrSineFails) {
  TestSession t;
  CellArray out{};
  i16 err = 0;
  ReciprocalCell(t.session, {0, 5, 5, 5, 90, 90, 90, 0}, out, err);
  EXPECT_EQ(err, -1);
  // The volume is nonzero here, so the failure can only come from the zero sine of alpha.
  ReciprocalCell(t.session, {0, 5, 5, 5, 0, 90, 90, 125}, out, err);
  EXPECT_EQ(err, -1);
}

TEST(DualCell, HexagonalAndBack) {
  TestSession t;
  ParamVector p{0, 0.01, 0.77, 3, 3, 5, 90 / deg, 90 / deg, 120 / deg};
  double v = 0;
  DualCell(t.session, p, v);
  // deg differs from 180/pi in the twelfth digit, so 90/deg is not quite pi/2.
  EXPECT_NEAR(p[3], 2 / (3 * std::sqrt(3.0)), 1e-12);
  // The volume returned belongs to the cell passed in, not to the reciprocal one left in p: 45 *
  // 0.8660254 is about 38.97.
  EXPECT_NEAR(v, 9 * 5 * std::sqrt(3.0) / 2, 1e-10);
  EXPECT_EQ(p[1], 0.01);
  EXPECT_EQ(p[2], 0.77);
  DualCell(t.session, p, v);
  EXPECT_NEAR(p[3], 3, 1e-12);
  EXPECT_NEAR(p[5], 5, 1e-12);
  EXPECT_NEAR(p[8] * deg, 120, 1e-9);
  ParamVector flat{0, 0, 0, 1, 1, 1, 0, 0, 0};
  EXPECT_THROW(DualCell(t.session, flat, v), Failure);
}

TEST(ReflectionResiduals, ExactThetaZeroErrorAndOutOfReach) {
  // Cubic a = 5: reciprocal 0.2, angles 90; reflection 1 1 1 at 1.540562.
  double lambda = 1.540562;
  double q = 3 * 0.04;
  // The arcsine written as an arctangent. With q = 0.12, sin theta is about 0.2668 and theta about
  // 15.48 degrees.
  double th = deg * std::atan(std::sqrt(lambda * lambda / 4 * q) / std::sqrt(1 - lambda * lambda / 4 * q));
  double dObs = 0, dCalc = 0, dDiff = 0, thCalc = 0, thCorr = 0, thDiff = 0;
  EXPECT_FALSE(ReflectionResiduals(0.2, 0.2, 0.2, 90, 90, 90, lambda, 0, 1, 1, 1, dObs, dCalc, dDiff, th, thCalc,
                                   thCorr, thDiff));
  // Within what 90/deg, not quite pi/2, leaves in the cross terms.
  EXPECT_NEAR(thDiff, 0, 1e-10);
  EXPECT_NEAR(dDiff, 0, 1e-10);
  EXPECT_NEAR(dCalc, 5 / std::sqrt(3.0), 1e-12);
  EXPECT_FALSE(ReflectionResiduals(0.2, 0.2, 0.2, 90, 90, 90, lambda, 0.1, 1, 1, 1, dObs, dCalc, dDiff, th, thCalc,
                                   thCorr, thDiff));
  // The zero error applies to 2 theta, so half of it, 0.05, reaches theta.
  EXPECT_NEAR(thCorr, th + 0.05, 1e-12);
  double keep = -7;
  thCalc = keep;
  // Here q = 300 * 0.04 = 12 and the squared sine would be about 7.1, so no angle exists. The call
  // returns true and must leave thCalc as it was.
  EXPECT_TRUE(ReflectionResiduals(0.2, 0.2, 0.2, 90, 90, 90, lambda, 0, 10, 10, 10, dObs, dCalc, dDiff, th, thCalc,
                                  thCorr, thDiff));
  EXPECT_EQ(thCalc, keep);
}

// d spacings from the reciprocal cell against an independent library.
TEST(ReciprocalCell, DSpacingsAgreeWithGemmi) {
  if (std::system("/usr/bin/python3 -c 'import gemmi' 2>/dev/null") != 0) GTEST_SKIP() << "python3-gemmi missing";
  struct C {
    double a, b, c, al, be, ga;
  } cells[] = {{5.43, 5.43, 5.43, 90, 90, 90},  {4.1, 4.1, 6.3, 90, 90, 90},    {4.1, 5.2, 6.3, 90, 90, 90},
               {5.2, 5.2, 5.2, 75, 75, 75},     {3.1, 3.1, 5.05, 90, 90, 120},  {5.1, 6.2, 7.3, 90, 103.5, 90},
               {5.1, 6.2, 7.3, 81.2, 97.4, 112.6}};
  const int hkl[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {2, -1, 3}, {-3, 2, 1}, {4, 4, -2}};
  test::TempDir dir;
  std::ostringstream py;
  py << "import gemmi\n";
  std::vector<double> ours;
  TestSession t;
  for (const auto& c : cells) {
    CellArray rec{};
    i16 err = 0;
    ReciprocalCell(t.session, Cell(c.a, c.b, c.c, c.al, c.be, c.ga), rec, err);
    ASSERT_EQ(err, 0);
    // The stream's default six significant digits are enough, since no cell constant above has
    // more than four.
    py << "u = gemmi.UnitCell(" << c.a << "," << c.b << "," << c.c << "," << c.al << "," << c.be << "," << c.ga
       << ")\n";
    for (const auto& m : hkl) {
      py << "print(repr(u.calculate_d([" << m[0] << "," << m[1] << "," << m[2] << "])))\n";
      // ReflectionQ yields 1/d². Values are stored in the order the script prints them, which is
      // all that pairs the two lists later.
      ours.push_back(1 / std::sqrt(ReflectionQ(rec[1], rec[2], rec[3], rec[4], rec[5], rec[6], m[0], m[1], m[2])));
    }
  }
  std::string script = dir.Write("d.py", py.str());
  std::string outPath = dir.File("d.txt");
  ASSERT_EQ(std::system(("/usr/bin/python3 '" + script + "' > '" + outPath + "'").c_str()), 0);
  std::istringstream in(test::ReadFile(outPath));
  for (double d : ours) {
    double g = 0;
    ASSERT_TRUE(in >> g);
    // The angles are cut to eight decimals, so agreement is to about 1e-9.
    EXPECT_NEAR(d / g, 1, 1e-9) << d << " vs " << g;
  }
}

}  // namespace
}  // namespace xandor::cell

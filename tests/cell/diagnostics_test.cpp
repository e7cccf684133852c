// SPDX-License-Identifier: GPL-3.0-or-later
// Regression diagnostics against a hat matrix computed with numpy, and the
// flagging of a misindexed reflection.
#include "cell/diagnostics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "cell/geometry.h"
#include "support/test_support.h"

namespace xandor::cell {
namespace {

// In the length unit of the cell edges, since it is multiplied by the square root of Q, a
// reciprocal length.
constexpr double kLambda = 1.5405929;

// A refined cell whose reflections lie on the model plus the given offsets.
RefinedCell Synthetic(int type, std::array<double, 6> cell, std::array<bool, 6> refine, double zero,
                      const std::vector<std::array<int, 3>>& hkl, const std::vector<double>& noise,
                      const std::vector<double>& weights = {}) {
  RefinedCell r;
  r.method = "least squares";
  r.cellType = type;
  r.cell = cell;
  r.refineCell = refine;
  r.wavelength = kLambda;
  r.zero = zero;
  // The zero is refined in every synthetic cell, so it counts as one parameter beside those set in
  // refine; a test that wants it fixed must clear this itself.
  r.refineZero = true;
  for (size_t i = 0; i < hkl.size(); ++i) {
    FittedReflection f;
    f.h = hkl[i][0];
    f.k = hkl[i][1];
    f.l = hkl[i][2];
    // Bragg's law with Q = 1/d²: for 1 1 1 and a = 5.431179 the square root of Q is 0.31891, the
    // sine 0.24566 and 2 theta 28.441 degrees. The zero is real minus measured, so it is
    // subtracted. The reflection must be within reach of the wavelength, as a sine above 1 gives
    // NaN.
    f.calculated2Theta = 2 * deg * std::asin(kLambda * std::sqrt(QFromDirectCell(cell, f.h, f.k, f.l)) / 2) - zero;
    // The offsets repeat when there are more reflections than offsets: with 15 reflections and ten
    // offsets the eleventh takes the first again. The list must not be empty.
    f.observed2Theta = f.calculated2Theta + noise[i % noise.size()];
    // Weights do not repeat as the offsets do: the list is either empty, for weight 1 throughout,
    // or as long as hkl.
    f.weight = weights.empty() ? 1 : weights[i];
    r.reflections.push_back(f);
  }
  return r;
}

// The order matters to the tests below: 4 2 2 at index 5 is the one misindexed, and 6 2 0 at the
// end is the one given the heavy weight.
const std::vector<std::array<int, 3>> kSilicon = {{1, 1, 1}, {2, 2, 0}, {3, 1, 1}, {4, 0, 0}, {3, 3, 1},
                                                  {4, 2, 2}, {5, 1, 1}, {4, 4, 0}, {5, 3, 1}, {6, 2, 0}};
const std::vector<double> kNoise = {0.0004, -0.0003, 0.0006, -0.0003, 0.0000, -0.0001, 0.0003, -0.0004, -0.0001, 0.0002};

// The leverages of numpy's hat matrix W^1/2 J (J'WJ)^-1 J' W^1/2, with J by
// its own finite differences of 2 theta from the metric tensor.
std::vector<double> NumpyLeverages(const RefinedCell& r, const std::vector<std::vector<int>>& groups) {
  std::ostringstream py;
  // 17 significant digits carry a double through text unchanged, so numpy starts from exactly the
  // same cell.
  py.precision(17);
  py << "import numpy as np\nlam=" << r.wavelength << "\ncell=np.array([";
  for (double v : r.cell) py << v << ",";
  py << "])\nzero=" << r.zero << "\nrefl=[";
  for (const auto& f : r.reflections) py << "(" << f.h << "," << f.k << "," << f.l << "," << f.weight << "),";
  py << "]\ngroups=[";
  for (const auto& g : groups) {
    py << "[";
    for (int m : g) py << m << ",";
    py << "],";
  }
  // Each group is one free parameter and one column of J, its members moved together: {0, 1, 2}
  // shifts a, b and c of a cubic cell at once. The differences are central. Angles and the zero
  // take a fixed step of 1e-5 because a step relative to a zero of 0 would vanish; lengths take a
  // relative one, about 5.4e-5 for a = 5.43.
  py << "]\n"
        "def tth(p,h,k,l):\n"
        "  a,b,c=p[0:3]; al,be,ga=np.radians(p[3:6])\n"
        "  G=np.array([[a*a,a*b*np.cos(ga),a*c*np.cos(be)],[a*b*np.cos(ga),b*b,b*c*np.cos(al)],"
        "[a*c*np.cos(be),b*c*np.cos(al),c*c]])\n"
        "  x=np.array([h,k,l],float); q=x@np.linalg.inv(G)@x\n"
        "  return 2*np.degrees(np.arcsin(lam*np.sqrt(q)/2))-p[7]\n"
        "p0=np.concatenate([cell,[lam,zero]])\n"
        "J=np.zeros((len(refl),len(groups)))\n"
        "for j,g in enumerate(groups):\n"
        "  e=1e-5 if g[0] in (3,4,5,7) else 1e-5*p0[g[0]]\n"
        "  up=p0.copy(); dn=p0.copy(); up[g]+=e; dn[g]-=e\n"
        "  J[:,j]=[(tth(up,h,k,l)-tth(dn,h,k,l))/(2*e) for h,k,l,w in refl]\n"
        "W=np.diag([w for h,k,l,w in refl]); Ws=np.sqrt(W)\n"
        "H=Ws@J@np.linalg.inv(J.T@W@J)@J.T@Ws\n"
        "print(' '.join('%.12f'%v for v in np.diag(H)))\n";
  const std::string out = xandor::test::RunPython3(py.str(), "hat");
  std::istringstream in(out);
  std::vector<double> v;
  double x;
  while (in >> x) v.push_back(x);
  // An ASSERT cannot be used in a function that returns a value, so the caller checks the size
  // again before it indexes the result. Reading stops at the first word that is not a number, and
  // the message then shows what the script printed.
  EXPECT_EQ(v.size(), r.reflections.size()) << out;
  return v;
}

TEST(Diagnostics, LeveragesAgreeWithNumpysHatMatrix) {
  struct Case {
    const char* name;
    RefinedCell r;
    // The cubic case sets only the first refine flag but moves a, b and c together here, so the
    // leverages agree only if the diagnostics tie b and c to a.
    std::vector<std::vector<int>> groups;  // numpy's free parameters, 6 wavelength, 7 zero
  } cases[] = {
      {"cubic with zero", Synthetic(0, {5.431179, 5.431179, 5.431179, 90, 90, 90}, {true}, 0.03, kSilicon, kNoise),
       {{0, 1, 2}, {7}}},
      {"monoclinic, weighted",
       Synthetic(5, {7.1, 5.3, 9.2, 90, 104.5, 90}, {true, true, true, false, true, false}, -0.02,
                 {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {-1, 0, 1}, {0, 1, 1}, {1, 1, 1},
                  {-1, 1, 1}, {2, 0, 0}, {2, 1, 0}, {0, 2, 1}, {-2, 1, 2}, {1, 2, 2}, {3, 1, 0}},
                 kNoise, {1, 2, 1, 0.5, 1, 3, 1, 1, 2, 1, 1, 0.25, 1, 1, 2}),
       {{0}, {1}, {2}, {4}, {7}}},
  };
  for (auto& c : cases) {
    Diagnostics d = ComputeDiagnostics(c.r);
    ASSERT_TRUE(d.failure.empty()) << c.name << ": " << d.failure;
    std::vector<double> ref = NumpyLeverages(c.r, c.groups);
    ASSERT_EQ(ref.size(), d.rows.size()) << c.name;
    // The leverages add up to the number of free parameters: 2 for the cubic case, 5 for the
    // monoclinic one.
    double sum = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
      EXPECT_NEAR(d.rows[i].leverage, ref[i], 1e-6) << c.name << " reflection " << i;
      sum += d.rows[i].leverage;
    }
    EXPECT_NEAR(sum, static_cast<double>(c.groups.size()), 1e-6) << c.name;  // trace of the hat matrix
  }
}

TEST(Diagnostics, AMisindexedReflectionIsNamedAndACleanListNone) {
  RefinedCell clean = Synthetic(0, {5.431179, 5.431179, 5.431179, 90, 90, 90}, {true}, 0.0, kSilicon, kNoise);
  EXPECT_EQ(DiagnosticsSummary(ComputeDiagnostics(clean)), "No reflection stands out.");
  EXPECT_TRUE(FlaggedReflections(ComputeDiagnostics(clean)).empty());

  // 4 2 2 written as 4 2 0: its observation stays where 4 2 2 lies.
  RefinedCell bad = clean;
  // Both stored angles remain those of 4 2 2, only 0.0001 degrees apart, so their difference
  // cannot give the error away. The changed index can: 4 2 0 belongs near 78.7 degrees, while the
  // observation is near 88.0.
  bad.reflections[5].l = 0;
  Diagnostics d = ComputeDiagnostics(bad);
  EXPECT_EQ(FlaggedReflections(d), std::vector<size_t>{5});
  // Only the start of the summary is compared, since the figures after it depend on the noise.
  EXPECT_EQ(DiagnosticsSummary(d).rfind("Check reflection 4 2 0: deleted residual ", 0), 0u) << DiagnosticsSummary(d);
}

TEST(Diagnostics, TheHeadingSaysWhenTheFitIsWeightedAndLeverageAloneFlagsNothing) {
  RefinedCell plain = Synthetic(0, {5.431179, 5.431179, 5.431179, 90, 90, 90}, {true}, 0.0, kSilicon, kNoise);
  RefinedCell weighted = Synthetic(0, {5.431179, 5.431179, 5.431179, 90, 90, 90}, {true}, 0.0, kSilicon, kNoise,
                                   {1, 1, 1, 1, 1, 1, 1, 1, 1, 4});
  const std::string head = "Regression diagnostics (10 reflections, 2 parameters, standard error of fit ";
  // The two parameters are a and the zero. Matching up to "0.000" requires a standard error below
  // 0.001 without fixing its further digits.
  EXPECT_EQ(DiagnosticsReport(ComputeDiagnostics(plain)).front().rfind(head + "0.000", 0), 0u);
  EXPECT_EQ(DiagnosticsReport(ComputeDiagnostics(weighted)).front().rfind(head + "(weighted) 0.000", 0), 0u);
  // The heavy last line has the largest leverage and Cook's distance of the
  // list, but a residual at the noise: it is not flagged.
  const Diagnostics d = ComputeDiagnostics(weighted);
  // Shows that the case is a real one: the leverage does exceed its limit, so the empty list below
  // is not due to an unremarkable point.
  EXPECT_GT(d.rows.back().leverage, d.leverageLimit);
  EXPECT_TRUE(FlaggedReflections(d).empty()) << DiagnosticsSummary(d);
}

TEST(Diagnostics, TooFewReflectionsOrNothingRefined) {
  // Two reflections for two parameters, a and the zero, leave no degree of freedom from which to
  // estimate an error, so a reason must be given in failure.
  RefinedCell r = Synthetic(0, {5.43, 5.43, 5.43, 90, 90, 90}, {true}, 0, {{1, 1, 1}, {2, 2, 0}}, {0.0});
  EXPECT_NE(ComputeDiagnostics(r).failure, "");
  // Both the cell flags and the zero have to be cleared, as either one alone would still leave a
  // free parameter.
  r.refineCell = {};
  r.refineZero = false;
  EXPECT_EQ(ComputeDiagnostics(r).failure, "No parameter was refined.");
}

TEST(Diagnostics, StudentQuantiles) {
  // Two-sided critical values from the t table.
  struct Case {
    // p is the probability of both tails together: 0.05 with 10 degrees of freedom leaves 0.025
    // beyond 2.228139 on each side.
    double p, nu, t;
  } cases[] = {{0.05, 10, 2.228139}, {0.01, 5, 4.032143}, {0.05, 1, 12.706205}, {0.005, 7, 4.029337}};
  for (const auto& c : cases) {
    EXPECT_NEAR(StudentQuantile(c.p, c.nu), c.t, 1e-5) << c.p << " " << c.nu;
    // The inverse must lead back to p. The tolerance can be tighter here because rounding t at its
    // sixth decimal shifts p by less than 1e-7 in these cases.
    EXPECT_NEAR(StudentTwoSidedP(c.t, c.nu), c.p, 1e-7);
  }
}

}  // namespace
}  // namespace xandor::cell

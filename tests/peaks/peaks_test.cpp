// SPDX-License-Identifier: GPL-3.0-or-later
// The peak search and fit: exact recovery of doublets of known shape, a
// synthetic pattern of known lines, and the odd inputs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

#include "peaks/commands.h"
#include "peaks/peaks.h"

namespace xandor::peaks {
namespace {

constexpr double kDegree = 3.14159265358979323846 / 180;

double PseudoVoigt(double dx, double w, double eta) {
  const double t2 = 4 * dx * dx / (w * w);
  return eta / (1 + t2) + (1 - eta) * std::exp(-std::log(2.0) * t2);
}

double SecondLine(double tt) { return 2 * std::asin(kCuKa2 / kCuKa1 * std::sin(tt / 2 * kDegree)) / kDegree; }

// A noise-free pattern of Cu doublets on a sloping background.
PatternData Doublets(const std::vector<std::pair<double, double>>& lines, double w, double eta, double from = 20,
                     double to = 60, double step = 0.01) {
  PatternData p;
  p.hasRange = true;
  p.start = from;
  p.step = step;
  const int n = static_cast<int>(std::lround((to - from) / step)) + 1;
  p.end = from + (n - 1) * step;
  for (int i = 0; i < n; ++i) {
    const double x = from + i * step;
    double y = 200 - 0.5 * (x - from);
    for (auto [pos, h] : lines) y += h * (PseudoVoigt(x - pos, w, eta) + 0.5 * PseudoVoigt(x - SecondLine(pos), w, eta));
    p.y.push_back(y);
  }
  return p;
}

TEST(FindPeaks, RecoversNoiseFreeDoubletsExactly) {
  // Two lines apart and two that overlap; eta 0.3, FWHM 0.1.
  const std::vector<std::pair<double, double>> lines = {{25.3, 5000}, {38.7, 2000}, {47.0, 3000}, {47.15, 1500}};
  const PatternData p = Doublets(lines, 0.1, 0.3);
  const Result r = FindPeaks(p, {});
  ASSERT_EQ(r.peaks.size(), lines.size());
  EXPECT_EQ(r.failedGroups, 0);
  EXPECT_GE(r.ka2Removed, 2);
  const double pi = 3.14159265358979;
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i].first);
    const Peak& pk = r.peaks[i];
    EXPECT_TRUE(pk.fitted);
    EXPECT_NEAR(pk.position, lines[i].first, 2e-5);
    EXPECT_NEAR(pk.height, lines[i].second, 1e-3 * lines[i].second);
    EXPECT_NEAR(pk.fwhm, 0.1, 1e-4);
    EXPECT_NEAR(pk.shape, 0.3, 2e-3);
    // The area of the K-alpha1 line: h w (eta pi/2 + (1 - eta) sqrt(pi/(4 ln 2))).
    const double area = lines[i].second * 0.1 * (0.3 * pi / 2 + 0.7 * std::sqrt(pi / (4 * std::log(2.0))));
    EXPECT_NEAR(pk.area, area, 2e-3 * area);
    EXPECT_TRUE(std::isnan(pk.d));  // no wavelength
    EXPECT_GE(pk.esd, 0);
  }
}

TEST(FindPeaks, ALineOnTheKAlpha2PlaceOfAnotherIsKeptItsKAlpha2IsNot) {
  // 60 degrees: the K-alpha2 line stands 0.18 degrees off, apart at FWHM 0.08.
  // Beside it, a line twice as weak as the first sits on that K-alpha2 line,
  // and another that closely on a lone line's K-alpha2 place (40 degrees).
  const double on60 = SecondLine(60.0), on40 = SecondLine(40.0) + 0.01;
  for (const auto& lines : {std::vector<std::pair<double, double>>{{60.0, 4000}, {on60, 2000}, {40.0, 3000}, {on40, 1200}},
                            std::vector<std::pair<double, double>>{{60.0, 4000}, {40.0, 3000}}}) {
    SCOPED_TRACE(lines.size());
    const Result r = FindPeaks(Doublets(lines, 0.08, 0.5, 35, 65), {});
    std::vector<std::pair<double, double>> want(lines);
    std::sort(want.begin(), want.end());
    ASSERT_EQ(r.peaks.size(), want.size());  // no K-alpha2 line among them
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(r.peaks[i].position, want[i].first, 1e-3);
      EXPECT_NEAR(r.peaks[i].height, want[i].second, 0.01 * want[i].second);
    }
  }
}

TEST(FindPeaks, SplitPearsonSevenAndTheWavelengthsOfThePattern) {
  // Pearson VII with m = 1 is a Lorentzian: the pseudo-Voigt of eta 1.
  PatternData p = Doublets({{30.0, 4000}}, 0.12, 1.0);
  Options o;
  o.profile = Profile::SplitPearsonVII;
  p.radiation = {kCuKa1, kCuKa2, 0.5};
  const Result r = FindPeaks(p, o);
  ASSERT_EQ(r.peaks.size(), 1u);
  EXPECT_NEAR(r.peaks[0].position, 30.0, 2e-4);
  EXPECT_NEAR(r.peaks[0].shape, 1.0, 0.02);
  EXPECT_NEAR(r.peaks[0].fwhm, 0.12, 1e-3);
  EXPECT_NEAR(r.peaks[0].d, kCuKa1 / (2 * std::sin(15 * kDegree)), 1e-5);
  // Without the second line in the model the fit of this doublet moves
  // towards it: the doublet is what makes the position right.
  o.ka2 = false;
  const Result one = FindPeaks(p, o);
  ASSERT_FALSE(one.peaks.empty());
  EXPECT_GT(std::fabs(one.peaks[0].position - 30.0), 1e-3);
}

TEST(RadiationFor, PatternLinesAnodeTableAndDefaults) {
  struct Case {
    Radiation given;
    double ratioOption;
    bool ka2;
    double l1, l2, ratio, dLambda;
  } cases[] = {
      {{0, 0, 0}, 0, true, kCuKa1, kCuKa2, 0.5, 0},                              // none: Cu for the spacing, no d
      {{1.5406, 0, 0}, 0, true, 1.5406, 1.5406 * kCuKa2 / kCuKa1, 0.5, 1.5406},  // Cu by its lambda1
      {{1.78897, 0, 0}, 0, true, 1.78897, 1.78897 * 1.7928350 / 1.7889960, 0.5, 1.78897},  // Co
      {{1.5406, 1.5444, 0.48}, 0, true, 1.5406, 1.5444, 0.48, 1.5406},  // the file's own
      {{1.5406, 1.5444, 0.48}, 0.4, true, 1.5406, 1.5444, 0.4, 1.5406},  // the option's ratio
      {{1.2, 0, 0}, 0, true, kCuKa1, 0, 0, 1.2},                           // no known anode: one line
      {{1.5406, 1.5444, 0.5}, 0, false, kCuKa1, 0, 0, 1.5406},             // K-alpha2 off
  };
  for (const Case& c : cases) {
    PatternData p;
    p.radiation = c.given;
    Options o;
    o.ka2 = c.ka2;
    o.ka2Ratio = c.ratioOption;
    const FitRadiation r = RadiationFor(p, o);
    SCOPED_TRACE(c.given.lambda1);
    EXPECT_NEAR(r.lambda1, c.l1, 1e-9);
    EXPECT_NEAR(r.lambda2, c.l2, 1e-9);
    EXPECT_NEAR(r.ratio, c.ratio, 1e-12);
    EXPECT_NEAR(r.dLambda, c.dLambda, 1e-12);
  }
}

// A line of a synthetic pattern, as its -lines.txt file gives it.
struct Truth {
  double tth = 0, height = 0, fwhm = 0;
  bool detectable = false, apart = false;
};

std::vector<Truth> ReadLines(const std::string& path) {
  std::vector<Truth> truth;
  std::ifstream t(path);
  std::string line;
  while (std::getline(t, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    Truth v;
    int det = 0, apart = 0;
    f >> v.tth >> v.height >> v.fwhm >> det >> apart;
    v.detectable = det != 0;
    v.apart = apart != 0;
    truth.push_back(v);
  }
  return truth;
}

PatternData ReadXy(const std::string& path) {
  PatternData p;
  std::ifstream in(path);
  for (double x, y; in >> x >> y;) {
    p.x.push_back(x);
    p.y.push_back(y);
  }
  return p;
}

TEST(FindPeaks, SyntheticNaClEveryLineWithHonestEsds) {
  const std::string dir = std::string(XANDOR_SOURCE_DIR) + "/tests/data/peaks/";
  const PatternData p = ReadXy(dir + "NaCl.xy");
  ASSERT_EQ(p.size(), 5501u);
  const std::vector<Truth> truth = ReadLines(dir + "NaCl-lines.txt");
  ASSERT_EQ(truth.size(), 13u);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    Options o;
    o.threads = threads;
    const Result r = FindPeaks(p, o);
    // No line missed, none false, no K-alpha2 line reported.
    ASSERT_EQ(r.peaks.size(), truth.size());
    double z2 = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
      SCOPED_TRACE(truth[i].tth);
      const double dx = r.peaks[i].position - truth[i].tth;
      EXPECT_LT(std::fabs(dx), 0.003);
      EXPECT_NEAR(r.peaks[i].height, truth[i].height, 0.05 * truth[i].height);
      EXPECT_NEAR(r.peaks[i].fwhm, truth[i].fwhm, 0.1 * truth[i].fwhm);
      ASSERT_GT(r.peaks[i].esd, 0);
      z2 += dx * dx / (r.peaks[i].esd * r.peaks[i].esd);
    }
    const double rmsZ = std::sqrt(z2 / static_cast<double>(truth.size()));
    EXPECT_GT(rmsZ, 0.4);
    EXPECT_LT(rmsZ, 2.5);
  }
}

// A dense triclinic pattern: lines on each other's flanks and K-alpha2
// places. Two lines 1.5 widths apart that the search takes as one (64.89
// and 64.98) are told apart, the lines the first fits miss are found in
// what they leave, and nothing false is reported.
TEST(FindPeaks, DenseTriclinicLinesAreFoundApartAndNoneFalse) {
  const std::string dir = std::string(XANDOR_SOURCE_DIR) + "/tests/data/peaks/";
  const PatternData p = ReadXy(dir + "kyanite.xy");
  ASSERT_EQ(p.size(), 5501u);
  const std::vector<Truth> truth = ReadLines(dir + "kyanite-lines.txt");
  ASSERT_EQ(truth.size(), 851u);
  const Result r = FindPeaks(p, {});
  auto nearest = [&](double x) {
    double best = 1e9;
    for (const Peak& pk : r.peaks) best = std::min(best, std::fabs(pk.position - x));
    return best;
  };
  int apart = 0, apartFound = 0, detectable = 0, found = 0;
  double dx2 = 0;
  for (const Truth& l : truth) {
    if (!l.detectable) continue;
    const double tol = std::max(0.05, l.fwhm / 2), dx = nearest(l.tth);
    ++detectable;
    found += dx <= tol;
    if (!l.apart) continue;
    ++apart;
    if (dx <= tol) {
      ++apartFound;
      dx2 += dx * dx;
    }
  }
  EXPECT_GE(apartFound, 0.84 * apart);
  EXPECT_GE(found, 0.83 * detectable);
  EXPECT_LT(std::sqrt(dx2 / apartFound), 0.004);
  EXPECT_LT(nearest(64.8924), 0.01);
  EXPECT_LT(nearest(64.9844), 0.01);
  int falsePeaks = 0;
  for (const Peak& pk : r.peaks) {
    bool near = false;
    for (const Truth& l : truth) near = near || std::fabs(l.tth - pk.position) <= std::max(0.05, pk.fwhm / 2);
    falsePeaks += !near;
  }
  EXPECT_LE(falsePeaks, static_cast<int>(r.peaks.size() / 100));
}

// The reported peak nearest each true line (2 theta, height) within dx
// and a part dh of the height.
void ExpectLines(const Result& r, std::initializer_list<std::pair<double, double>> want, double dx, double dh) {
  for (const auto& [tth, height] : want) {
    SCOPED_TRACE(tth);
    auto it = std::min_element(r.peaks.begin(), r.peaks.end(), [&](const Peak& a, const Peak& b) {
      return std::fabs(a.position - tth) < std::fabs(b.position - tth);
    });
    ASSERT_NE(it, r.peaks.end());
    EXPECT_NEAR(it->position, tth, dx);
    EXPECT_NEAR(it->height, height, dh * height);
  }
}

TEST(FindPeaks, AWeakLineOnAStrongOnesFlankIsFoundBesideIt) {
  // Aragonite's 004 (64.926 degrees, 340 counts high) two widths below its
  // 302 (65.035, 8213 high): the strong line's fit alone takes the weak one
  // into its tails, and leaves too little of it for the matched filter's
  // height to start a fit of two lines from.
  const PatternData p = ReadXy(std::string(XANDOR_SOURCE_DIR) + "/tests/data/peaks/aragonite.xy");
  ASSERT_EQ(p.size(), 5501u);
  ExpectLines(FindPeaks(p, {}), {{64.92596, 339.9}, {65.03537, 8212.9}}, 0.005, 0.1);
}

TEST(FindPeaks, AMissedLineWhoseKAlpha2WasTakenForALineReplacesIt) {
  // Baddeleyite's 112.341 and 112.409 (171 and 226 high, too close to be
  // told apart) stand between the K-alpha2 lines of two far stronger ones;
  // their K-alpha2 (112.81) stood alone and was fitted as a line of its own.
  // Found later, the pair's line must take that one's place.
  const PatternData p = ReadXy(std::string(XANDOR_SOURCE_DIR) + "/tests/data/peaks/baddeleyite.xy");
  ASSERT_EQ(p.size(), 5501u);
  const Result r = FindPeaks(p, {});
  std::vector<double> there;
  for (const Peak& pk : r.peaks)
    if (pk.position > 112.2 && pk.position < 113.0) there.push_back(pk.position);
  ASSERT_EQ(there.size(), 1u);
  EXPECT_GT(there[0], 112.30);
  EXPECT_LT(there[0], 112.45);
}

TEST(FindPeaks, AGroupThatDoesNotFollowTheCountsIsSearchedAgain) {
  // Monazite's 87.171 and 87.356 (968 and 537 high) stand between 86.832
  // (5137) and 87.492 (2599), the first on the flank of 86.832's K-alpha2:
  // the first fits took them into a wide Gaussian profile of the strong
  // lines and kept a reduced chi-squared of about 29.
  const PatternData p = ReadXy(std::string(XANDOR_SOURCE_DIR) + "/tests/data/peaks/monazite.xy");
  ASSERT_EQ(p.size(), 5501u);
  ExpectLines(FindPeaks(p, {}),
              {{86.83228, 5137.2}, {87.17144, 968.2}, {87.3564, 537.2}, {87.49202, 2599.4}, {87.70332, 2864.2}}, 0.01,
              0.15);
}

TEST(FindPeaks, OddInputsEndInASentenceOrAnEmptyList) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PatternData few = Doublets({{30, 1000}}, 0.1, 0.5, 30, 30.05);
  EXPECT_THROW(FindPeaks(few, {}), std::invalid_argument);  // 6 points
  PatternData flat = Doublets({}, 0.1, 0.5);
  for (double& v : flat.y) v = 0;
  EXPECT_TRUE(FindPeaks(flat, {}).peaks.empty());  // all zero
  for (double& v : flat.y) v = -50;
  EXPECT_TRUE(FindPeaks(flat, {}).peaks.empty());  // negative
  for (double& v : flat.y) v = nan;
  EXPECT_THROW(FindPeaks(flat, {}), std::invalid_argument);  // nothing finite
  // A gap of NaN values beside a peak: the peak is still found and fitted.
  PatternData gap = Doublets({{30, 3000}}, 0.1, 0.5);
  for (int i = 1200; i < 1210; ++i) gap.y[i] = nan;
  const Result g = FindPeaks(gap, {});
  ASSERT_EQ(g.peaks.size(), 1u);
  EXPECT_NEAR(g.peaks[0].position, 30, 1e-4);
  // A range without a peak, and one without a point.
  Options o;
  o.from = 40;
  o.to = 50;
  EXPECT_TRUE(FindPeaks(gap, o).peaks.empty());
  o.from = 70;
  o.to = 80;
  EXPECT_THROW(FindPeaks(gap, o), std::invalid_argument);
  // x values that do not rise.
  PatternData back;
  for (int i = 0; i < 10; ++i) {
    back.x.push_back(i == 5 ? 3.0 : i);
    back.y.push_back(10);
  }
  EXPECT_THROW(FindPeaks(back, {}), std::invalid_argument);
  Options bad;
  bad.threshold = 0;
  EXPECT_THROW(FindPeaks(gap, bad), std::invalid_argument);
}

TEST(FitPeaksAt, AManualPeakAndAFailedGroupKeepsItsPosition) {
  const PatternData p = Doublets({{30, 3000}, {42, 800}}, 0.1, 0.5);
  // The list edited: 42 deleted, a peak added by hand at 36 where there is none.
  const Result r = FitPeaksAt(p, {{30.01, false}, {36.0, true}}, {});
  ASSERT_EQ(r.peaks.size(), 2u);
  EXPECT_NEAR(r.peaks[0].position, 30, 1e-4);
  EXPECT_TRUE(r.peaks[1].manual);
  EXPECT_NEAR(r.peaks[1].height, 0, 5);
  // A window too short for the fit's parameters: the peak keeps the given
  // position without an esd, and the list goes on.
  PatternData shortOne = Doublets({{30, 3000}}, 0.1, 0.5, 29.97, 30.03);
  const Result s = FitPeaksAt(shortOne, {{30.0, true}}, {});
  ASSERT_EQ(s.peaks.size(), 1u);
  EXPECT_FALSE(s.peaks[0].fitted);
  EXPECT_DOUBLE_EQ(s.peaks[0].position, 30.0);
  EXPECT_TRUE(std::isnan(s.peaks[0].esd));
  EXPECT_EQ(s.failedGroups, 1);
}

TEST(FindPeaks, CancelledBeforeTheFit) {
  const PatternData p = Doublets({{30, 3000}}, 0.1, 0.5);
  std::atomic<bool> stop{true};
  Options o;
  o.cancel = &stop;
  const Result r = FindPeaks(p, o);
  EXPECT_TRUE(r.cancelled);
  EXPECT_TRUE(r.peaks.empty());
}

TEST(PeakWeights, InverseVarianceScaledToAMeanOfOne) {
  std::vector<Peak> peaks(3);
  peaks[0].esd = 0.001;
  peaks[1].esd = 0.002;
  peaks[2].esd = kNoValue;  // takes the largest esd, 0.002
  const std::vector<double> w = PeakWeights(peaks);
  EXPECT_NEAR(w[0] + w[1] + w[2], 3, 1e-12);
  EXPECT_NEAR(w[0] / w[1], 4, 1e-12);
  EXPECT_NEAR(w[2], w[1], 1e-12);
  for (Peak& p : peaks) p.esd = kNoValue;
  EXPECT_EQ(PeakWeights(peaks), std::vector<double>(3, 1.0));
}

TEST(SetOption, NamesValuesAndRefusals) {
  Options o;
  EXPECT_EQ(SetOption(o, "peaks.threshold", "4.5"), "");
  EXPECT_EQ(SetOption(o, "peaks.profile", "pvii"), "");
  EXPECT_EQ(SetOption(o, "peaks.ka2", "0"), "");
  EXPECT_EQ(SetOption(o, "peaks.from", "10"), "");
  EXPECT_EQ(SetOption(o, "peaks.to", "120"), "");
  EXPECT_EQ(o.threshold, 4.5);
  EXPECT_EQ(o.profile, Profile::SplitPearsonVII);
  EXPECT_FALSE(o.ka2);
  EXPECT_EQ(o.from, 10);
  EXPECT_EQ(o.to, 120);
  const std::pair<const char*, const char*> bad[] = {{"peaks.threshold", "x"}, {"peaks.threshold", "0"},
                                                     {"peaks.profile", "gauss"}, {"peaks.ka2", "2"},
                                                     {"peaks.colour", "1"},     {"peaks.ratio", "1.5"}};
  for (auto [name, value] : bad) {
    Options keep;
    EXPECT_NE(SetOption(keep, name, value), "") << name << " " << value;
    EXPECT_EQ(keep.threshold, Options{}.threshold);
  }
}

}  // namespace
}  // namespace xandor::peaks

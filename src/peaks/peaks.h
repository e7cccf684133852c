// SPDX-License-Identifier: GPL-3.0-or-later
// Peaks from a pattern: the background, the peak search and the profile fit,
// as plain data. Qt-free; the commands (commands.h) run it on the session's
// pattern and keep the result.
//
// The steps:
// 1. Background: SNIP (pattern/background.h) with a clipping width of
//    `backgroundWidth` in x units (1 degree by default), on the counts'
//    scale, after a 5-point moving mean.
// 2. Search: local minima of the Savitzky-Golay second derivative (order 2,
//    a half-width that follows the peaks' own width, found in a first pass,
//    and one twice as wide at twice the threshold for broad weak lines)
//    whose depth stands
//    `threshold` standard deviations above the noise the filter passes from
//    the counts (sigma = sqrt(counts), or the pattern's esd column), and whose
//    smoothed height above the background stands as far above its own esd;
//    within the range [from, to]; wider than `minWidth`. A weaker candidate
//    at the K-alpha2 position of a stronger one is set aside as its second
//    line before the first fit.
// 3. Fit: peaks that overlap are fitted together (at most kMaxGroup a group)
//    on a window of their own with a straight local background, each peak a
//    K-alpha1/K-alpha2 doublet of one profile (pseudo-Voigt or split
//    Pearson VII; the group shares its width, held within 0.21-4.7 times the
//    pattern's typical one and, after the first fit, drawn to a Caglioti
//    width model of the strong lines, and shape) when the radiation has two
//    lines.
//    Levenberg-Marquardt (GSL's gsl_multifit_nlinear) with weights
//    1/sigma^2; the esds come from the covariance scaled by the reduced
//    chi^2 where that exceeds 1 (never below counting statistics).
//    Then every group is refitted on its whole window with the tails of the
//    other groups' peaks held at their last values, in three rounds (a group
//    again only where a neighbour moved). Groups run in parallel.
//    A peak whose height does not stand `threshold` esds (counting
//    statistics) above zero, or that leaves its place, or keeps the fit from
//    converging while insignificant, is taken out and its group refitted: so
//    a K-alpha2 line the doublet explains goes, a real line on another's
//    K-alpha2 place stays.
//    A group whose fit fails keeps its search positions without esds.
// 4. Residual search: the counts less the fit are searched again (twice at
//    most) for the lines the search merged or set aside, those standing twice
//    the threshold kept, and everything is fitted again with them. A group
//    whose fit failed reports only candidates of twice the threshold.
// 5. What the fit still leaves: a group whose profile came out 1.5 times
//    wider than the width model's is tried with its strongest line as two;
//    then, twice, a matched filter (the local doublet profile fitted to the
//    residual at each point) finds the lines still missing, and each is
//    kept where its group, fitted again with it, explains the counts by 25
//    (chi-squared, times the reduced chi-squared the group keeps) better.
//    A group that still keeps a reduced chi-squared of 4 or more is searched
//    again with the pattern's usual profile (lines added one at a time where
//    a matched filter stands highest), fitted again, and thinned (each line
//    must gain 25 times the reduced chi-squared); it is kept where it holds
//    more lines and explains the counts by that much better for each.
//    Last, every group is refitted once more with its new neighbours held.
//    A line at the K-alpha2 place of a stronger one is reported only where
//    its height stands twice the threshold above its esd.
#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "workspace/pattern_data.h"

namespace xandor::peaks {

inline constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();
inline constexpr int kMaxGroup = 8;

enum class Profile { PseudoVoigt, SplitPearsonVII };
enum class BackgroundMethod { Snip, None };

// Copper K-alpha (Hoelzer et al. 1997) and the default ratio I2/I1.
inline constexpr double kCuKa1 = 1.5405929, kCuKa2 = 1.5444274, kDefaultKa2Ratio = 0.5;

struct Options {
  double threshold = 3;          // in standard deviations of the counting noise
  double from = 0, to = 0;       // search range in x; to <= from: the whole pattern
  Profile profile = Profile::PseudoVoigt;
  bool ka2 = true;               // fit K-alpha1/K-alpha2 doublets
  double ka2Ratio = 0;           // I2/I1; 0: the pattern's own, else 0.5
  double minWidth = 0;           // smallest FWHM (x units) kept; 0: one step
  BackgroundMethod background = BackgroundMethod::Snip;
  double backgroundWidth = 1.0;  // SNIP clipping width in x units
  unsigned threads = 0;          // 0: XANDOR_THREADS, else every core
  // Set from another thread to stop the fit; the result is then cancelled.
  const std::atomic<bool>* cancel = nullptr;
};

struct Peak {
  double position = kNoValue;  // x of K-alpha1 (2 theta in degrees)
  double esd = kNoValue;       // of the position; none when not fitted
  double d = kNoValue;         // angstrom; none without a wavelength
  double height = kNoValue;    // above the background, of K-alpha1
  double fwhm = kNoValue;
  double area = kNoValue;      // integrated, of K-alpha1
  double shape = kNoValue;     // pseudo-Voigt eta, or Pearson VII m (mean of both sides)
  double r = kNoValue;         // Rwp of its group's fit
  bool fitted = false;         // false: the search's values, the fit failed
  bool manual = false;         // placed by the user, not found by the search
};

// The radiation the fit uses: the pattern's, Cu K-alpha when it has none.
struct FitRadiation {
  double lambda1 = kCuKa1;     // for the doublet's spacing
  double lambda2 = 0;          // 0: one line
  double ratio = 0;
  double dLambda = 0;          // for d: the pattern's lambda1, 0 when unknown
};

struct Result {
  std::vector<Peak> peaks;     // ascending in position
  std::vector<double> x;       // every x of the pattern
  std::vector<double> background;  // one value per x (0 with no background)
  std::vector<double> profile;     // fitted model per x; NaN outside the fitted windows
  FitRadiation radiation;
  double from = 0, to = 0;     // the range searched
  int groups = 0, failedGroups = 0;
  int candidates = 0;          // of the search, before the K-alpha2 lines went
  int ka2Removed = 0;
  bool cancelled = false;
};

// The radiation for a pattern under the options: its own lines, its lambda1
// with the second line of the same anode (Cr, Fe, Co, Cu, Mo, Ag), or Cu
// K-alpha for the doublet's spacing only.
FitRadiation RadiationFor(const PatternData& p, const Options& o);

// Background, search and fit. Throws std::invalid_argument with a sentence
// for a pattern that cannot be searched (fewer than 7 points, no finite
// count, an x that does not rise, a range that holds no point).
Result FindPeaks(const PatternData& p, const Options& o);

// The fit alone, at the given positions (an edited peak list): each starts
// a peak of the search's width there. A manual peak is kept whatever its
// significance; the others go when they fall below the threshold.
struct Seed {
  double position = 0;
  bool manual = false;
};
Result FitPeaksAt(const PatternData& p, const std::vector<Seed>& seeds, const Options& o);

// d from 2 theta (degrees) and lambda; NaN when lambda is 0 or the angle is out of range.
double DSpacing(double twoTheta, double lambda);

// The threads a fit runs on: `requested` when not 0; else the whole number
// 1..1024 in XANDOR_THREADS; else every core.
unsigned FitThreads(unsigned requested);

}  // namespace xandor::peaks

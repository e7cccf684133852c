// SPDX-License-Identifier: GPL-3.0-or-later
#include "pattern/filters.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "workspace/text.h"

namespace xandor::pattern {

// Replaces a pattern's intensities, either by subtracting a background estimate or by smoothing
// them. The two subtractions take their estimate from SnipBackground or PolynomialBackground and
// keep the esds; Smooth calls SavitzkyGolay and works out new esds as well. Each operation checks
// its own limits, turns a std::invalid_argument from the numerical routine into a refusal, and
// writes to a copy of the input, so whatever it does not replace carries over. No state is shared
// between them.
Result SubtractBackground(const PatternData& p, const BackgroundOptions& options) {
  if (p.size() < 3) return Refused("the pattern has fewer than three points");
  if (options.halfWidth < 1) return Refused("the clipping half-width must be at least 1 point");
  std::vector<double> bg;
  try {
    bg = SnipBackground(p.y, options);
  } catch (const std::invalid_argument& e) {
    return Refused(e.what());
  }
  Result r;
  r.pattern = p;
  double lo = INFINITY, hi = -INFINITY;
  for (size_t i = 0; i < p.size(); ++i) {
    r.pattern.y[i] = p.y[i] - bg[i];
    // Finite background values alone set the range reported in the note; the subtraction above
    // runs for every point regardless.
    if (std::isfinite(bg[i])) {
      lo = std::min(lo, bg[i]);
      hi = std::max(hi, bg[i]);
    }
  }
  r.notes.push_back("Background (SNIP, clipping half-width " + std::to_string(options.halfWidth) +
                    " points" + (options.logScale ? ", on the log-log-square-root scale" : "") +
                    ") subtracted: from " + Str(lo) + " to " + Str(hi));
  if (!p.esd.empty()) r.notes.push_back("The esds stay as they were: the background is taken as exact.");
  return r;
}

Result SubtractPolynomialBackground(const PatternData& p, const PolynomialBackgroundOptions& options) {
  if (p.size() < 2) return Refused("the pattern has fewer than two points");
  PolynomialBackgroundFit f;
  try {
    // XValues supplies an x for each point, also for a pattern that holds start and step in place
    // of a list.
    f = PolynomialBackground(p.XValues(), p.y, options);
  } catch (const std::invalid_argument& e) {
    return Refused(e.what());
  }
  Result r;
  r.pattern = p;
  double lo = INFINITY, hi = -INFINITY;
  for (size_t i = 0; i < p.size(); ++i) {
    r.pattern.y[i] = p.y[i] - f.values[i];
    if (std::isfinite(f.values[i])) {
      lo = std::min(lo, f.values[i]);
      hi = std::max(hi, f.values[i]);
    }
  }
  std::string where;
  if (options.ranges.empty()) {
    where = "fitted to the points below it, " + std::to_string(f.points) + " of " + std::to_string(p.size()) +
            " points, " + std::to_string(f.passes) + (f.passes == 1 ? " fit" : " fits");
  } else {
    for (const auto& [a, b] : options.ranges) where += (where.empty() ? "" : ", ") + Str(a) + " to " + Str(b);
    where = "fitted to the " + std::to_string(f.points) + " points from " + where;
  }
  r.notes.push_back("Background (polynomial of order " + std::to_string(options.order) + ", " + where +
                    ") subtracted: from " + Str(lo) + " to " + Str(hi));
  std::string terms;
  // Coefficients are listed from the lowest power up, as in "c0 = 5, c1 = -2".
  for (size_t k = 0; k < f.coefficients.size(); ++k)
    terms += (k ? ", c" : "c") + std::to_string(k) + " = " + Str(f.coefficients[k]);
  // The fit runs in a scaled t, not in x: t is 0 at the centre and 1 one half range above it, so
  // the note must give both numbers for the coefficients to be usable.
  r.notes.push_back("The background is the sum of c_k t^k, t = (x - " + Str(f.centre) + ") / " + Str(f.halfRange) +
                    ": " + terms);
  if (!p.esd.empty()) r.notes.push_back("The esds stay as they were: the background is taken as exact.");
  return r;
}

Result Smooth(const PatternData& p, int width, int order) {
  if (width < 3 || width % 2 == 0) return Refused("the width must be an odd number of points, at least 3");
  if (order < 0 || order >= width) return Refused("the order must lie between 0 and the width less one");
  if (p.size() < static_cast<size_t>(width))
    return Refused("the pattern has fewer points than the width, " + std::to_string(width));
  const std::vector<double> x = p.XValues();
  // The mean spacing; the checks above leave at least three points, so the divisor is at least 2.
  const double step = (x.back() - x.front()) / static_cast<double>(x.size() - 1);
  // Each x is held against the ideal grid from the first point, not against its neighbour, so
  // small drifts cannot add up unseen. With a step of 0.02 a point may be off by 0.00002. The
  // negated comparison also refuses NaN, and a zero step is refused by itself because identical x
  // values would pass the comparison.
  for (size_t i = 0; i < x.size(); ++i)
    if (!(std::abs(x[i] - (x.front() + static_cast<double>(i) * step)) <= 1e-3 * std::abs(step)) || step == 0)
      return Refused("the points are not equally spaced: rebin the pattern first");
  SavitzkyGolayOptions o;
  o.halfWidth = (width - 1) / 2;
  o.order = order;
  Result r;
  r.pattern = p;
  try {
    r.pattern.y = SavitzkyGolay(p.y, o);
  } catch (const std::invalid_argument& e) {
    return Refused(e.what());
  }
  bool taken = false;
  const std::vector<double> esd = EsdsOf(p, taken);
  // Each point's weights: the centre's inside, the first and last full
  // windows' at the ends.
  const int h = o.halfWidth;
  const long n = static_cast<long>(p.size());
  std::vector<std::vector<double>> weights(static_cast<size_t>(2 * h + 1));
  // One set of weights for each position in the window, stored at index at + h because at runs
  // from -h to h.
  for (int at = -h; at <= h; ++at) weights[static_cast<size_t>(at + h)] = SavitzkyGolayWeights(o, at);
  r.pattern.esd.assign(p.size(), 0);
  for (long i = 0; i < n; ++i) {
    long centre = i;
    int at = 0;
    // Near the ends the window stops moving and the point is evaluated off its centre. With width
    // 5 (h = 2) and 10 points, point 0 uses centre 2 at -2 and point 9 uses centre 7 at +2. As the
    // pattern has at least `width` points, centre + k stays within it.
    if (i < h) {
      centre = h;
      at = static_cast<int>(i - h);
    } else if (i >= n - h) {
      centre = n - 1 - h;
      at = static_cast<int>(i - centre);
    }
    const std::vector<double>& w = weights[static_cast<size_t>(at + h)];
    double var = 0;
    for (int k = -h; k <= h; ++k) {
      const double e = esd[static_cast<size_t>(centre + k)];
      // A smoothed value is a weighted sum of measured ones, so their variances add with squared
      // weights.
      var += w[static_cast<size_t>(k + h)] * w[static_cast<size_t>(k + h)] * e * e;
    }
    r.pattern.esd[static_cast<size_t>(i)] = std::sqrt(var);
  }
  r.notes.push_back("Smoothed (Savitzky-Golay): " + std::to_string(width) + " points, order " +
                    std::to_string(order));
  if (taken) r.notes.push_back("The pattern has no esds: the square root of the counts, at least 1, is taken.");
  return r;
}

}  // namespace xandor::pattern

// SPDX-License-Identifier: GPL-3.0-or-later
// The background under a pattern's peaks, estimated without user input.
//
// The estimate is SNIP (statistics-sensitive non-linear iterative peak
// clipping): each pass replaces every value by the smaller of itself and the
// mean of its two neighbours p points away, for p from the clipping
// half-width down to 1. A peak narrower than the window is cut away; a
// background that is straight over the window is kept unchanged. Counts are
// clipped on the log-log-square-root scale (v = ln(ln(sqrt(y+1)+1)+1)),
// which keeps the clipping even between weak and strong peaks; values below
// zero are taken as 0 there.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace xandor::pattern {

struct BackgroundOptions {
  // The clipping half-width in points: about the full base width of the
  // widest peak (twice its FWHM or more). 0 leaves the values unchanged.
  // 25 points is half a degree at the common 0.02 degree step.
  int halfWidth = 25;
  // Clip on the log-log-square-root scale (counts); false clips the values
  // as they are (any sign).
  bool logScale = true;
  // Values smoothed first by a moving mean over 2*smoothing+1 points, so
  // that the clipping follows the background's mean rather than the lower
  // edge of its noise; 0 clips the values as they are.
  int smoothing = 2;
  // The threads the passes share on a long pattern with a wide window (each
  // pass splits the points; the result is the same on any number), at most
  // 4; 0: XANDOR_THREADS, else every core.
  unsigned threads = 1;
};

// The background, one value per input value. Non-finite values are skipped
// (the background there comes from their neighbours) and left as they are
// when every value is non-finite. Throws std::invalid_argument for a
// negative half-width or smoothing.
std::vector<double> SnipBackground(const std::vector<double>& y, const BackgroundOptions& options = {});

// A fixed polynomial instead: b(x) = sum c_k t^k, k = 0..order, in the
// scaled t = (x - centre) / halfRange over the pattern's x values (t from -1
// to 1), fitted by least squares (Householder QR)
// - to the points within the given x ranges (each [low, high], ends
//   included), once; or, without ranges,
// - to the points below it: the values are fitted, each value above the fit
//   is lowered to it, and the lowered values are fitted again, until no
//   value moves by more than 1e-7 of the values' span (or 1000 passes).
struct PolynomialBackgroundOptions {
  int order = 3;  // 0 to kMaxPolynomialOrder
  std::vector<std::pair<double, double>> ranges;
};
inline constexpr int kMaxPolynomialOrder = 10;

struct PolynomialBackgroundFit {
  std::vector<double> values;        // the background at each x
  std::vector<double> coefficients;  // c_0 .. c_order, in powers of t
  double centre = 0, halfRange = 1;  // t = (x - centre) / halfRange
  int passes = 1;                    // fits made (1 with ranges)
  size_t points = 0;                 // points fitted (those in the ranges, or all)
};

// Throws std::invalid_argument with the reason: x and y of different
// lengths, an order out of range, x values all equal, fewer finite points
// (in the ranges) than order + 1, a range whose low end lies above its high
// end. Non-finite values are not fitted; their background is the
// polynomial's value too.
PolynomialBackgroundFit PolynomialBackground(const std::vector<double>& x, const std::vector<double>& y,
                                             const PolynomialBackgroundOptions& options);

// "poly 3", "poly:3", "poly 3: 20-25, 40-45", "poly:3:20-25,40-45": a
// polynomial's order and its ranges; false with the reason for anything
// else.
bool ParsePolynomialBackground(const std::string& text, PolynomialBackgroundOptions& options, std::string& why);

}  // namespace xandor::pattern

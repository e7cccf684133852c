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
  // pass splits the points; the result is the same on any number); 0:
  // XANDOR_THREADS, else every core.
  unsigned threads = 1;
};

// The background, one value per input value. Non-finite values are skipped
// (the background there comes from their neighbours) and left as they are
// when every value is non-finite. Throws std::invalid_argument for a
// negative half-width or smoothing.
std::vector<double> SnipBackground(const std::vector<double>& y, const BackgroundOptions& options = {});

}  // namespace xandor::pattern

// SPDX-License-Identifier: GPL-3.0-or-later
// The background estimate and the smoothing applied to a pattern: its
// intensities replaced, its esds carried along.
#pragma once

#include "pattern/background.h"
#include "pattern/result.h"
#include "pattern/smoothing.h"

namespace xandor::pattern {

// The pattern less its SNIP background (the estimate taken as exact: the
// esds stay). Refused: fewer than three points, options out of range.
Result SubtractBackground(const PatternData& p, const BackgroundOptions& options);

// The pattern less a fixed polynomial background (PolynomialBackground:
// fitted to the points below it, or to the points within the x ranges); the
// esds stay. Refused as PolynomialBackground refuses, and below 2 points.
Result SubtractPolynomialBackground(const PatternData& p, const PolynomialBackgroundOptions& options);

// The pattern smoothed by Savitzky-Golay over `width` points (odd, at least
// 3) with polynomials of degree `order` (below the width); each esd from
// the weights of its point, sqrt(sum w^2 esd^2), with the square root of
// the counts (at least 1) where the pattern has none. Refused: points not
// equally spaced (within a thousandth of the step), fewer points than the
// width, a width or order out of range.
Result Smooth(const PatternData& p, int width, int order);

}  // namespace xandor::pattern

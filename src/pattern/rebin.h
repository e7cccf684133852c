// SPDX-License-Identifier: GPL-3.0-or-later
// Putting patterns on an equal step: rebinning one pattern, merging several
// onto a common grid, and normalising the intensities.
#pragma once

#include <vector>

#include "pattern/result.h"

namespace xandor::pattern {

// The pattern on an equal step. Each point stands for the cell between the
// midpoints to its neighbours (the end points' cells reach as far beyond
// them as to the midpoint on their other side); the new cells of width
// `step` tile the same stretch from its low end, and each new value is the
// mean intensity over its cell (the last cell may be cut short by the
// stretch's end: its mean is over the part covered). So the integrated
// intensity, sum of value times covered width, stays as it was; the esds
// combine as sqrt(sum (overlap / width)^2 esd^2), the square root of the
// counts (at least 1) standing in where the pattern has no esds.
// Refused: fewer than two points, x values out of order, a step not above 0
// or wider than the pattern's range, more points than `maxPoints`.
Result Rebin(const PatternData& p, double step, size_t maxPoints);

enum class MergeMode { Sum, Mean };

// Several patterns on one grid: the points of the first one that lie where
// every pattern has points; the others interpolated linearly there (their
// variances with the squares of the weights); then summed, or averaged
// (variance sum / m^2). Refused: fewer than two patterns, a pattern of fewer
// than two points or x values out of order, axes that differ, 2 theta
// patterns of different wavelengths (one that names none is taken as
// measured with the first's, and a note says so), patterns that do not
// overlap. On the
// range of a first pattern given by a range (rising), the result is a range
// (start and step) too, from the first point of the overlap.
Result Merge(const std::vector<PatternData>& patterns, MergeMode mode);

// Intensities and esds times one factor: so that the highest intensity
// becomes `maximum`, or as if measured with the monitor count `reference`
// instead of `monitor`. Refused: no points, a highest intensity not above 0,
// a monitor or target not above 0.
Result NormaliseToMaximum(const PatternData& p, double maximum);
Result NormaliseToMonitor(const PatternData& p, double monitor, double reference);

// The monitor count in a pattern's metadata: the number of the first entry
// whose key holds "monitor" (in any case); 0 when there is none.
double MonitorOf(const PatternData& p);

}  // namespace xandor::pattern

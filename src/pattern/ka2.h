// SPDX-License-Identifier: GPL-3.0-or-later
// K-alpha2 stripping after Rachinger: the K-alpha2 line of a reflection lies
// where the K-alpha1 line of the same d would lie for lambda2, with `ratio`
// times its intensity; going from the side of the K-alpha1 lines, each point
// loses ratio times the stripped intensity at the angle whose K-alpha2 falls
// on it (interpolated linearly between points).
#pragma once

#include "pattern/result.h"

namespace xandor::pattern {

// The doublet a stripping uses: the pattern's own where it names lambda2 and
// the ratio; else, for a lambda1 of a K-alpha1 or K-alpha line of Cr, Fe,
// Co, Cu, Mo or Ag, that anode's K-alpha1 and K-alpha2 with ratio 0.5; else
// (no wavelength known) Cu K-alpha1 1.540562 and K-alpha2 1.544390 A, 0.5.
// `how` says in words where it came from.
Radiation DoubletFor(const Radiation& r, std::string& how);

// The pattern with its K-alpha2 intensity taken off, on any axis (2 theta,
// d or Q), with `doublet` (lambda1, lambda2, ratio). The esds are carried
// through the recursion: var = var(y) + ratio^2 (w^2 var1(j) + (1-w)^2
// var1(j+1)) for the two stripped points j, j+1 interpolated with weights w
// and 1-w; without esds of its own the square root of the counts (at least
// 1) is taken. The radiation becomes the one line lambda1. Refused: fewer
// than two points, x values out of order, a doublet whose lambda2 is not
// above lambda1 or whose ratio is not between 0 and 1.
Result StripKa2(const PatternData& p, const Radiation& doublet);

}  // namespace xandor::pattern

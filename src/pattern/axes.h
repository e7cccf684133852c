// SPDX-License-Identifier: GPL-3.0-or-later
// The x axis of a pattern: 2 theta (degrees), d (A) or Q = 4 pi sin(theta) /
// lambda (1/A), and a pattern recomputed for another wavelength.
#pragma once

#include "pattern/result.h"

namespace xandor::pattern {

// One x value from one axis to another with the wavelength lambda (A; not
// needed between d and Q). NaN where the value has none on the other axis
// (2 theta of 0 as d, a d or Q beyond the wavelength's reach as 2 theta).
double ConvertX(double x, XAxis from, XAxis to, double lambda);

// The pattern on another axis, with lambda (0: the pattern's own). Points
// that have no value there are dropped and counted in the notes; the
// points are put in order of increasing x (d falls as 2 theta rises); a
// range becomes x values. Refused: no points, no wavelength where one is
// needed, no point left.
Result ToAxis(const PatternData& p, XAxis to, double lambda = 0);

// The pattern as it would be measured with the wavelength `lambda` (A):
// on a 2 theta axis each angle from sin(theta') = sin(theta) lambda /
// lambda0 (points beyond 180 degrees dropped and counted); on a d or Q
// axis the points stay, since they do not depend on the wavelength. The
// radiation becomes the one line lambda. Refused: no points, no wavelength
// of the pattern on a 2 theta axis, a new wavelength not above 0, no point
// left.
Result NewWavelength(const PatternData& p, double lambda);

}  // namespace xandor::pattern

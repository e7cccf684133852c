// SPDX-License-Identifier: GPL-3.0-or-later
// What the writers of today's exchange formats (xye, GSAS FXYE, powder CIF,
// CSV) share: the x of a point, its esd, and the texts of their numbers.
#pragma once

#include <string>

#include "workspace/session.h"

namespace xandor {

// x of point i: XData (the output preparation fills it from the range).
double PointX(const Pattern& p, long long i);

// The esd of point i: ZData where the pattern has it, else the square root
// of the counts, at least 1.
double PointEsd(const Pattern& p, long long i);

// x with up to six places ("0.0#####"); y and esd in their general text
// form, which keeps every digit that matters.
std::string XText(double x);
std::string ValueText(double v);

// A value with its s.u. in CIF parentheses: the s.u. with one significant
// digit, two when that digit is 1, the value rounded to the same place;
// an s.u. of 10 or more is written whole behind a whole value. Without a
// positive s.u. the value alone; a value that is not a number is "?".
std::string CifValue(double v, double su);

// A comment's text (behind "# ") as the xye and FXYE writers write the
// radiation: "wavelength: L", "wavelength 2: L2, ratio R", or both joined by
// "; ". The values go into r; false when the text is none of these.
bool ReadRadiationComment(const std::string& text, Radiation& r);

// Text padded with blanks to n characters.
std::string PadTo(std::string text, size_t n);

}  // namespace xandor

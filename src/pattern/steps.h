// SPDX-License-Identifier: GPL-3.0-or-later
// A chain of pattern operations as xandor-convert applies them between
// reading and writing, in a fixed order: K-alpha2 stripping, background,
// smoothing, new wavelength, axis, rebinning, normalising.
#pragma once

#include <optional>
#include <string>

#include "pattern/background.h"
#include "pattern/rebin.h"
#include "pattern/result.h"

namespace xandor::pattern {

struct Steps {
  // The wavelength of patterns that name none (A).
  std::optional<double> sourceWavelength;
  bool stripKa2 = false;
  bool subtractBackground = false;
  // With subtractBackground: a fixed polynomial instead of SNIP.
  std::optional<PolynomialBackgroundOptions> polynomialBackground;
  int smoothWidth = 0, smoothOrder = 0;  // width 0: no smoothing
  std::optional<double> wavelength;
  std::optional<XAxis> axis;
  std::optional<double> rebin;
  enum class Normalise { None, Maximum, Monitor } normalise = Normalise::None;
  std::optional<double> normaliseValue;  // the maximum (100), or the reference monitor count (1)
  bool Any() const {
    return sourceWavelength || stripKa2 || subtractBackground || smoothWidth > 0 || wavelength || axis || rebin ||
           normalise != Normalise::None;
  }
};

// The steps applied in order; the first refusal ends it with its reason
// ("--rebin: the step 5 is wider than ...").
Result ApplySteps(const PatternData& p, const Steps& steps, size_t maxPoints);

}  // namespace xandor::pattern

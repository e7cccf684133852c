// SPDX-License-Identifier: GPL-3.0-or-later
#include "pattern/steps.h"

#include "pattern/axes.h"
#include "pattern/filters.h"
#include "pattern/ka2.h"

namespace xandor::pattern {

// Runs the chosen operations one after another on a working copy of the pattern, collecting their
// notes. Each operation reads r.pattern, so it sees what the earlier ones left, and the order of
// the lines below is part of the result. The local step either takes over an operation's outcome
// or records its refusal under the option's name.
Result ApplySteps(const PatternData& p, const Steps& steps, size_t maxPoints) {
  Result r;
  r.pattern = p;
  // The argument `next` is computed before this body runs, so operations after a refusal still
  // execute; the first test drops their outcome and keeps the first reason.
  auto step = [&](const char* option, Result next) {
    if (!r.ok()) return;
    if (!next.ok()) {
      r.error = std::string(option) + ": " + next.error;
      return;
    }
    r.pattern = std::move(next.pattern);
    r.notes.insert(r.notes.end(), next.notes.begin(), next.notes.end());
  };
  if (steps.sourceWavelength && !r.pattern.radiation.Known()) r.pattern.radiation = {*steps.sourceWavelength, 0, 0};
  if (steps.stripKa2) {
    std::string how;
    const Radiation doublet = DoubletFor(r.pattern.radiation, how);
    r.notes.push_back("Doublet: " + how);
    step("--strip-ka2", StripKa2(r.pattern, doublet));
  }
  if (steps.subtractBackground)
    step("--subtract-background", steps.polynomialBackground
                                      ? SubtractPolynomialBackground(r.pattern, *steps.polynomialBackground)
                                      : SubtractBackground(r.pattern, {}));
  if (steps.smoothWidth > 0) step("--smooth", Smooth(r.pattern, steps.smoothWidth, steps.smoothOrder));
  if (steps.wavelength) step("--wavelength", NewWavelength(r.pattern, *steps.wavelength));
  if (steps.axis && *steps.axis != r.pattern.axis) step("--axis", ToAxis(r.pattern, *steps.axis));
  if (steps.rebin) step("--rebin", Rebin(r.pattern, *steps.rebin, maxPoints));
  if (steps.normalise == Steps::Normalise::Maximum)
    step("--normalise", NormaliseToMaximum(r.pattern, steps.normaliseValue.value_or(100)));
  if (steps.normalise == Steps::Normalise::Monitor) {
    const double monitor = MonitorOf(r.pattern);
    if (monitor > 0) step("--normalise", NormaliseToMonitor(r.pattern, monitor, steps.normaliseValue.value_or(1)));
    else step("--normalise", Refused("the file names no monitor count"));
  }
  // Rebin has its own limit on points, but a pattern that was never rebinned is measured only
  // here.
  if (r.ok() && r.pattern.size() > maxPoints)
    r.error = "the result has " + std::to_string(r.pattern.size()) + " points, more than " + std::to_string(maxPoints);
  return r;
}

}  // namespace xandor::pattern

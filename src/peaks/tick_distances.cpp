// SPDX-License-Identifier: GPL-3.0-or-later
#include "peaks/tick_distances.h"

#include <algorithm>
#include <cmath>

#include "pattern/axes.h"

namespace xandor::peaks {

// Turns a cell's reflections into ticks on a pattern's axis and pairs ticks with the closest peak
// positions. CellTicks converts the axis range into a smallest d, lists reflections down to it and
// keeps those landing in range. NearestPeaks takes plain x values, so both lists must be on the
// same axis.
std::vector<CellTick> CellTicks(const cell::CellConstants& cell, XAxis axis, double lambda, double lo, double hi) {
  double dMin = 0;
  // The 0.3 floor keeps the reflection list bounded when lo is zero or negative.
  if (axis == XAxis::D) dMin = std::max(lo, 0.3);
  else if (axis == XAxis::Q) dMin = hi > 0 ? 2 * M_PI / hi : 0;
  else dMin = pattern::ConvertX(std::min(hi, 179.0), XAxis::TwoTheta, XAxis::D, lambda);
  std::vector<CellTick> out;
  if (!std::isfinite(dMin) || !(dMin > 0)) return out;
  // The slack keeps rounding from dropping a reflection exactly at the limit; the range test on v
  // still decides.
  for (const cell::CellReflection& r : cell::CellReflections(cell, dMin * (1 - 1e-9))) {
    const double v = pattern::ConvertX(r.d, XAxis::D, axis, lambda);
    if (!std::isfinite(v) || v < lo || v > hi) continue;
    out.push_back({v, r});
  }
  // The reflections come in falling d: on d that is falling x.
  if (axis == XAxis::D) std::reverse(out.begin(), out.end());
  return out;
}

std::vector<TickPeak> NearestPeaks(const std::vector<double>& ticks, const std::vector<double>& positions,
                                   double reach) {
  std::vector<double> p;
  for (double v : positions)
    if (std::isfinite(v)) p.push_back(v);
  std::sort(p.begin(), p.end());
  // One entry per tick, by index; unmatched ticks keep found false.
  std::vector<TickPeak> out(ticks.size());
  if (p.empty()) return out;
  for (size_t i = 0; i < ticks.size(); ++i) {
    const double t = ticks[i];
    if (!std::isfinite(t)) continue;
    const auto it = std::lower_bound(p.begin(), p.end(), t);
    double best = NAN;
    if (it != p.end()) best = *it;
    // Ties go to the lower peak: tick 10 between 9 and 11 takes 9, delta -1.
    if (it != p.begin() && (std::isnan(best) || t - *(it - 1) <= best - t)) best = *(it - 1);
    if (std::abs(best - t) <= reach) out[i] = {true, best, best - t};
  }
  return out;
}

double DefaultReach(XAxis axis) { return axis == XAxis::TwoTheta ? 0.3 : 0.03; }

bool ListOfPattern(const Result& r, const PatternData& p) { return !p.empty() && r.x == p.XValues(); }

std::string DeltaName(XAxis axis) {
  return axis == XAxis::Q ? "\u0394Q" : axis == XAxis::D ? "\u0394d" : "\u03942\u03b8";
}

std::string DeltaUnit(XAxis axis) { return axis == XAxis::Q ? " \u00c5\u207b\u00b9" : axis == XAxis::D ? " \u00c5" : "\u00b0"; }

}  // namespace xandor::peaks

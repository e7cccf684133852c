// SPDX-License-Identifier: GPL-3.0-or-later
// The cell's ticks on a pattern and their distances to the peaks found:
// each tick (a reflection of the cell, placed on the pattern's axis) with
// the nearest peak and the distance to it, where one lies within reach.
#pragma once

#include <string>
#include <vector>

#include "cell/cell_ticks.h"
#include "peaks/peaks.h"
#include "workspace/pattern_data.h"

namespace xandor::peaks {

struct CellTick {
  double x = 0;  // on the axis
  cell::CellReflection reflection;
};

// The reflections of the cell whose place on `axis` (2 theta with lambda,
// A) lies from lo to hi, in rising x: d down to what hi (2 theta, Q) or lo
// (d) reaches; on 2 theta, to 179 degrees at most.
std::vector<CellTick> CellTicks(const cell::CellConstants& cell, XAxis axis, double lambda, double lo, double hi);

struct TickPeak {
  bool found = false;  // a peak lies within reach
  double peak = 0;     // its position
  double delta = 0;    // peak - tick, in the axis's units
};

// For each tick the nearest of the positions (any order; non-finite ones
// left out) when it lies within `reach` of the tick (ends included).
std::vector<TickPeak> NearestPeaks(const std::vector<double>& ticks, const std::vector<double>& positions,
                                   double reach);

// The reach proposed on an axis: 0.3 degrees 2 theta, 0.03 1/A (Q), 0.03 A (d).
double DefaultReach(XAxis axis);

// Whether the peak list was found on this pattern as it is now (the same x
// values): another pattern, or this one on another axis, has other x.
bool ListOfPattern(const Result& r, const PatternData& p);

// "Δ2θ", "ΔQ", "Δd": the distance's name on the axis, and its unit as the
// tick labels write it ("°", "Å⁻¹", "Å").
std::string DeltaName(XAxis axis);
std::string DeltaUnit(XAxis axis);

}  // namespace xandor::peaks

// SPDX-License-Identifier: GPL-3.0-or-later
// The reflections of a cell as tick marks under a pattern: each distinct d
// spacing down to a limit, with one (h k l) that has it. No lattice
// centring is assumed: every h k l counts.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "cell/model.h"

namespace xandor::cell {

struct CellReflection {
  int h = 0, k = 0, l = 0;
  double d = 0;
};

// a, b, c (A), alpha, beta, gamma (degrees).
using CellConstants = std::array<double, 6>;

// The reflections of the cell with d of at least dMin, in order of
// decreasing d, equal d (to 1e-9 relative) once, named by the h k l with
// the fewest minus signs and then the largest indices. At most `limit`, the
// largest d first. Empty when the constants make no cell or dMin is not
// above 0.
std::vector<CellReflection> CellReflections(const CellConstants& cell, double dMin, size_t limit = 2000);

// The cell the workbench's six boxes hold, none when a length is not above
// 0, an angle not between 0 and 180 degrees, or the angles make no cell.
std::optional<CellConstants> CellInBoxes(const Workbench& w);

}  // namespace xandor::cell

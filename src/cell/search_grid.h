// SPDX-License-Identifier: GPL-3.0-or-later
// The grid of the multidimensional search: in every cycle a regular grid of
// trial values around the current parameters, one nested loop per searched
// parameter, keeping the grid point with the smallest sum of squared
// deviations. This unit makes the loops of a cycle and holds the plain
// nested loops over them, SearchGridReference: the fast search
// (search_engine.h) must give its result bit for bit.
#pragma once

#include <vector>

#include "cell/newton.h"

namespace xandor::cell {

// One loop of a search: the parameter it varies (an index of CellParams)
// and how its values are made: start, then repeatedly the previous value
// plus step while the value does not pass end (a negative step walks down
// to end). A loop whose step no longer changes the value (a step of 0, or
// one below the value's precision) takes its single start value.
struct SearchLoop {
  int param = 0;
  double start = 0, end = 0, step = 0;
  std::vector<double> Values() const;
};

// The loops of one cycle for a cell type, outermost first, from p as it is
// when the search begins; always ends with the wavelength and the zero
// error. q steps on each side, r the relative half-width.
std::vector<SearchLoop> SearchLoops(int cellType, const CellParams& p, const RefineFlags& f, int q, double r);

// Whether p, after a cycle on these loops, sits on the first or the last
// value of a loop that has more than two values.
bool OnGridEdge(const std::vector<SearchLoop>& loops, const CellParams& p);
// How often a cycle searches again around a best point on the edge.
inline constexpr int kRecentreLimit = 50;

// What the search of one cycle found.
struct SearchOutcome {
  bool found = false;    // some grid point was evaluated
  bool failed = false;   // a run-time failure (a trial wavelength of 0, an overflow) ended the search
  double best = 0;       // smallest sum found before the end (+infinity when none)
  CellParams point{};    // the trial values of that point (unlooped elements as in p)
  double points = 0;     // grid points evaluated
};

// The search of one cycle over the given loops (as SearchLoops makes them)
// as plain nested loops, evaluating every term at every point;
// single-threaded.
SearchOutcome SearchGridReference(int cellType, const CellParams& p, const std::vector<SearchLoop>& loops,
                                  const RefineData& d);

}  // namespace xandor::cell

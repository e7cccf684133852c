// SPDX-License-Identifier: GPL-3.0-or-later
// The multidimensional search ("multidimensional search") of the workbench:
// cycles of the grid search (search_grid.h, run by the fast search of
// search_engine.h), every cycle shrinking the grid, and the table of the
// reflections at the best cell. SearchCell is the whole computation and
// takes plain data; mnuSearchparam reads the window into it and reports
// what it returns.
#pragma once

#include <array>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cell/search_engine.h"
#include "cell/search_grid.h"

namespace xandor::cell {

// What a cycle of the whole search found.
struct SearchCycle {
  int cycle = 0;   // 1 for the first
  CellParams p{};  // the parameters after the cycle
  double S = 0;    // their sum of squares (+infinity when no point was evaluated)
};

// What the search starts from.
struct SearchInput {
  int cellType = 0;
  CellParams start{};   // the reciprocal cell, the wavelength and the zero error
  RefineFlags flags{};  // the parameters searched
  int steps = 1;        // q: grid steps on each side of a value
  double width = 0;     // relative half-width of the first cycle's grid
  int refines = 0;      // cycles after the first
  RefineData data;
};

// A line of the final table: the reflection, then 2 theta observed, 2 theta
// corrected by the zero error, 2 theta calculated, calculated - corrected,
// d calculated, d observed, observed - calculated; its weight.
struct SearchResidual {
  i16 h = 0, k = 0, l = 0;
  std::array<double, 7> values{};
  double weight = 0;
};

enum class SearchStatus {
  Complete,
  // The table ended at a reflection whose angle or spacing at the best cell
  // cannot be computed (beyond 90 degrees theta, a sine of 0).
  TableFailed,
};

struct SearchResult {
  CellParams best{};  // the cycle with the smallest sum (ChooseCycle)
  std::vector<SearchCycle> cycles;
  bool edge = false;  // the last cycle's best point is still on its grid's edge
  double step = 0;    // the relative half-width of the last cycle
  // The table at best, one line per reflection (on TableFailed the lines
  // before the one that failed).
  std::vector<SearchResidual> residuals;
  SearchStatus status = SearchStatus::Complete;
  // The least-squares minimum of the same data and flags (haveReference
  // when it could be computed and the search did not end on its grid's
  // edge) and how far best lies from it: the largest |best - minimum| / esd
  // over the refined parameters (an esd below 0.00005 counts as 0.00005),
  // which one, and both values.
  bool haveReference = false;
  double distance = 0;
  std::string distanceOf;
  double value = 0, referenceValue = 0;
  int addedCycles = 0;  // cycles run after the requested ones to reach it
  bool Converged() const { return !haveReference || distance <= 1; }
};

// Cycles the search adds after the requested ones while its best point
// lies more than one esd from the least-squares minimum, each at half the
// width of the one before; only when a cycle's grid has at most
// kAddedCycleGridLimit points.
inline constexpr int kAddedCycleLimit = 40;
inline constexpr double kAddedCycleGridLimit = 2e7;

// The search: refines + 1 cycles from the start, cycle i at the half-width
// of the previous one divided by i (the first: width / 1), each searching
// again around a best point on the grid's edge up to kRecentreLimit times;
// then, while the best point lies more than one esd from the least-squares
// minimum of the same data, cycles at half the width (kAddedCycleLimit);
// then the table at the best cycle's parameters. pump runs before and after
// every cycle and while a cycle searches; onCycle receives every cycle as it
// ends (a Failure it throws ends the search).
SearchResult SearchCell(const SearchInput& in, const std::function<void()>& pump = {},
                        const std::function<void(const SearchCycle&)>& onCycle = {});

// Bragg angle in degrees of a reflection: s = sqrt(Q lambda² / 4),
// deg atan(s / sqrt(1 - s²)). An s of 1 or more fails.
double ThetaCalc(double lambda, i16 h, i16 k, i16 l, double as, double bs, double cs, double alphas, double betas,
                 double gammas);

// Compute, Unit cell parameters, "multidimensional search".
void mnuSearchparam(Session& s, Workbench& w);

void RegisterSearchCommands(CommandTable& t);

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
// The fast search of one cycle of the grid, the one the command uses: the
// observed terms of all trial wavelengths and zero errors are computed once
// per cycle, the quadratic forms are built loop level by loop level, and the
// grid points are split over all cores. Its result is bit for bit that of
// SearchGridReference (search_grid.h): the same expressions are evaluated in
// the same order for every point, and the parts combine to the smallest sum,
// the earliest point in loop order on ties.
#pragma once

#include <cstddef>
#include <functional>
#include <vector>

#include "cell/search_grid.h"

namespace xandor::cell {

struct SearchOptions {
  // Threads doing the work, the calling one included; 0 means as many as
  // SearchThreads(0) gives.
  unsigned threads = 0;
  // Called on the calling thread only, at least every 20 ms while the search
  // runs; the workers never call anything outside the search.
  std::function<void()> pump;
  // Largest table of observed terms (entries) computed once per cycle; with
  // more trial wavelengths and zero errors the terms are made per piece.
  std::size_t observedTableLimit = std::size_t{1} << 22;
  // Most grid points of one piece of work (units are cut from the loops so
  // that a piece also holds about a million terms at most).
  unsigned maxUnitPoints = 4096;
  // Below this many point-reflection terms the search runs on the calling
  // thread alone.
  double minParallelTerms = 2e5;
};

// The threads a search runs on: `requested` when not 0; otherwise the
// whole number 1..1024 in the environment variable XANDOR_THREADS (so that
// users of a shared machine can limit it), or, without a valid one, every
// core.
unsigned SearchThreads(unsigned requested);

// The search of one cycle over the given loops (as SearchLoops makes them).
SearchOutcome SearchGrid(int cellType, const CellParams& p, const std::vector<SearchLoop>& loops,
                         const RefineData& d, const SearchOptions& options = {});

}  // namespace xandor::cell

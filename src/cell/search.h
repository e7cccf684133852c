// The multidimensional search ("multidimensional search"): in every cycle a
// regular grid of trial values around the current parameters, one nested
// loop per searched parameter, keeping the grid point with the smallest sum
// of squared deviations; every cycle shrinks the grid.
//
// SearchGrid is the fast search the command uses: the observed terms of all
// trial wavelengths and zero errors are computed once per cycle, the
// quadratic forms are built loop level by loop level, and the grid points
// are split over all cores. Its result is bit for bit that of
// SearchGridReference, the plain nested loops kept beside it: the same
// expressions are evaluated in the same order for every point, and the parts
// combine to the smallest sum, the earliest point in loop order on ties.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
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

struct SearchOutcome {
  bool found = false;    // some grid point was evaluated
  bool failed = false;   // a run-time failure (a trial wavelength of 0, an overflow) ended the search
  double best = 0;       // smallest sum found before the end (+infinity when none)
  CellParams point{};    // the trial values of that point (unlooped elements as in p)
  double points = 0;     // grid points evaluated
};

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

// The same search as plain nested loops, evaluating every term at every
// point; single-threaded, no pending events.
SearchOutcome SearchGridReference(int cellType, const CellParams& p, const std::vector<SearchLoop>& loops,
                                  const RefineData& d);

// One cycle of the command: pump, the search with pump called while it
// runs, the best point copied into p as the cell type says. S is the
// smallest sum (+infinity when no point was evaluated); failed when a
// failure ended the search (p then unchanged).
struct SearchCycleResult {
  double S = std::numeric_limits<double>::infinity();
  bool failed = false;
};
SearchCycleResult SearchCellGrid(int cellType, CellParams& p, const RefineFlags& f, int q, double r,
                                 const RefineData& d, const std::function<void()>& pump = {});

// What a cycle of the whole search found.
struct SearchCycle {
  int cycle = 0;   // 1 for the first
  CellParams p{};  // the parameters after the cycle
  double S = 0;    // their sum of squares (+infinity when no point was evaluated)
};

struct SearchResult {
  CellParams best{};  // the cycle with the smallest sum (ChooseCycle)
  std::vector<SearchCycle> cycles;
  bool edge = false;  // the last cycle's best point is still on its grid's edge
  double step = 0;    // the relative half-width of the last cycle
};

// The search of the command: refines + 1 cycles from p, cycle i at the
// half-width of the previous one divided by i (the first: width / 1), each
// searching again around a best point on the grid's edge up to
// kRecentreLimit times. pump runs before and after every cycle and while a
// cycle searches; onCycle receives every cycle as it ends.
SearchResult SearchCell(int cellType, CellParams p, const RefineFlags& f, int q, double width, int refines,
                        const RefineData& d, const std::function<void()>& pump = {},
                        const std::function<void(const SearchCycle&)>& onCycle = {});

// Bragg angle in degrees of a reflection: s = sqrt(Q lambda² / 4),
// deg atan(s / sqrt(1 - s²)). An s of 1 or more fails.
double ThetaCalc(double lambda, i16 h, i16 k, i16 l, double as, double bs, double cs, double alphas, double betas,
                 double gammas);

// Compute, Unit cell parameters, "multidimensional search".
void mnuSearchparam(Session& s, Workbench& w);

void RegisterSearchCommands(CommandTable& t);

}  // namespace xandor::cell

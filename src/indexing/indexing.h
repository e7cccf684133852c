// SPDX-License-Identifier: GPL-3.0-or-later
// Automatic indexing of a powder pattern: from the positions of its first
// lines, the unit cells that explain them, searched from cubic down to
// monoclinic (triclinic on request), each over a range of zero shifts, and
// ranked by de Wolff's M20 and Smith and Snyder's F_N.
//
// The search is a trial-and-error on the reciprocal metric: for every crystal
// system, every choice of base lines among the first lines and of low indices
// for them gives, by a linear solve, a trial metric; a trial that indexes the
// first lines within the tolerance is refined by least squares (with the
// zero), its centring found from the indices of its lines, its figures of
// merit computed, and its Niggli-reduced cell compared with those found
// before. Results are data; nothing here prints.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "indexing/lattice.h"

namespace xandor::indexing {

struct IndexingOptions {
  double wavelength = 1.5405929;  // A
  bool triclinic = false;         // search triclinic cells too
  double zeroRange = 0.15;        // zero shifts searched, +- degrees 2 theta
  double tolerance = 0.03;        // 2 theta window of an indexed line, degrees
  double maxVolume = 4000;        // A^3
  int maxCandidates = 10;         // kept in the list
  unsigned threads = 0;           // 0: XANDOR_THREADS, else all cores
  // Called from the calling thread between pieces of work with the fraction
  // done (0..1) and the system searched; returns false to cancel.
  std::function<bool(double, const std::string&)> progress;
};

struct IndexedLine {
  double twoTheta = 0;  // as observed
  bool indexed = false;
  int h = 0, k = 0, l = 0;
  double calc2Theta = 0;  // of the refined cell, on the observed scale
};

struct Candidate {
  CrystalSystem system = CrystalSystem::Triclinic;
  Centring centring = Centring::P;
  std::string lattice;   // cP ... aP
  Cell cell{};           // conventional cell of the system (hR: hexagonal axes)
  Cell reduced{};        // Niggli-reduced primitive cell
  double volume = 0;     // of the conventional cell
  double m20 = 0;        // de Wolff M(N) for the first N = min(20, lines) lines
  double fn = 0;         // Smith-Snyder F_N over all lines used
  int mLines = 0;        // N of M(N)
  int fnLines = 0;       // N of F_N
  int fnPossible = 0;    // calculated lines up to the last observed one
  int unindexed = 0;     // among the first 20 lines
  double zero = 0;       // 2 theta real minus measured, degrees
  std::vector<IndexedLine> lines;
};

enum class IndexingStatus { Found, NoCell, Cancelled };

struct IndexingResult {
  IndexingStatus status = IndexingStatus::NoCell;
  std::vector<Candidate> candidates;  // best first
  // The best figures seen, also when no cell was accepted.
  double bestM20 = 0, bestFn = 0;
  int linesUsed = 0;
  std::vector<std::string> systemsSearched;
};

// The fewest lines the search takes.
inline constexpr int kMinimumLines = 4;
// The most lines taken from the start of the list.
inline constexpr int kMaximumLines = 30;

// Checks the observed lines (2 theta, degrees): a failure text, or empty.
std::string CheckLines(const std::vector<double>& twoTheta);

// Indexes the observed lines (2 theta, degrees, ascending; the first
// kMaximumLines are used). Throws nothing for bad input: CheckLines first.
IndexingResult AutoIndex(const std::vector<double>& twoTheta, const IndexingOptions& options);

// The figures and indices of a given cell and lattice against the lines,
// the zero refined within the range when refineZero (else taken as given):
// what AutoIndex computes for each of its candidates.
Candidate EvaluateCell(const std::vector<double>& twoTheta, CrystalSystem system, Centring centring,
                       const Cell& cell, double zero, const IndexingOptions& options, bool refine);

// Whether two primitive cells describe one lattice: their first distinct
// 1/d^2 agree within 0.3 % (whichever reduced form noise gave them).
bool SameLattice(const Cell& x, const Cell& y);

// Threads of the search: requested when not 0, else XANDOR_THREADS (1..1024),
// else the machine's cores.
unsigned IndexingThreads(unsigned requested);

}  // namespace xandor::indexing

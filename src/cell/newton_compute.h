// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces the iterative refinements of the workbench (Newton, grid
// search, Davidon-Fletcher) share, computed on plain values: one parameter
// vector, one residual of a reflection, the final cell with the table of the
// reflections; and the Newton refinement of the overdetermined system.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "cell/geometry.h"
#include "cell/lsq_compute.h"
#include "cell/notes.h"
#include "cell/params.h"

namespace xandor::cell {

// The reflections a refinement works on: Miller indices, Bragg angles in
// degrees and weights, 0-based.
struct RefineData {
  std::vector<i16> h, k, l;
  std::vector<double> theta, w;
  std::vector<int> row;  // the data grid row of each (may be empty)
  int Count() const { return static_cast<int>(h.size()); }
};

// w (Q - 4 sin²((theta - z/2)/deg) / lambda²). On an arithmetic failure
// (a wavelength of 0) it notes "error in computing the derivative..." and
// returns 0.
double CellResidual(const Notes& notes, const CellParams& p, double w, i16 h, i16 k, i16 l, double theta);

// Forward difference of CellResidual in element i with the given step. On a
// failure it notes "error in the derivative calculation..." and returns 0.
double ResidualDerivative(const Notes& notes, const CellParams& p, double step, i16 h, i16 k, i16 l, double theta,
                          int i, double w);

// The constraints of a cell type (0 cubic .. 6 triclinic) on p.
void ApplyCellConstraints(int cellType, CellParams& p);

// The flags that a refinement of the cell type works with: a tied
// parameter (b* and c* of the cubic cell, b* of the tetragonal and hexagonal
// cells, b*, c*, beta*, gamma* of the rhombohedral cell) hands its flag to
// the one it follows, and the parameters the cell type fixes are dropped.
RefineFlags TiedFlags(int cellType, const RefineFlags& f);

// Adds to the derivative of each tie's leader (by p's indices 1..8) the
// derivatives of the parameters that follow it.
void TieDerivatives(int cellType, CellDerivatives& D);

// Sum over the reflections of [w (Q - 4 sin²((theta + z/2)/deg) / lambda²)]².
// Fails (Failure) on an arithmetic failure.
double SumOfSquares(const CellParams& p, const RefineData& d);

// Index of the history column to report: the cycle with the smallest sum of
// squares, the first of equal sums (sums is 0-based, one per cycle).
int ChooseCycle(const std::vector<double>& sums);

// ---- The final cell ----------------------------------------------------------

// p(1..6) as a reciprocal cell with its volume in element 7. A volume that
// cannot be computed (angles that no cell has) fails (Failure).
CellArray ReciprocalWithVolume(const CellParams& p);

// The direct cell of a reciprocal cell with its volume. false when that
// fails (direct then holds what was computed).
bool DirectOfReciprocal(const Notes& notes, const CellArray& recip, CellArray& direct);

// The final cell of an iterative refinement and the comparison of every
// reflection with it: the values of one line of the table, in its order
// (2 theta, zero-corrected 2 theta, calculated 2 theta, their difference,
// d calculated, d observed, their difference). A reflection that cannot be
// evaluated is marked failed and keeps the values of the one before it.
struct CellTableRow {
  i16 h = 0, k = 0, l = 0;
  std::array<double, 7> values{};
  double weight = 0;
  bool failed = false;
};
struct CellTable {
  CellArray recip{}, direct{};
  bool directOk = false;  // DirectOfReciprocal succeeded
  std::vector<CellTableRow> rows;
};
// A reciprocal cell that has no volume fails (ReciprocalWithVolume).
CellTable ComputeCellTable(const Notes& notes, const CellParams& p, const RefineData& d);

// ---- The Newton refinement ----------------------------------------------------

// One cycle as the command reports it.
struct NewtonCycle {
  int cycle = 0;                     // 1 for the first
  double sum = 0;                    // SumOfSquares after the cycle's shifts
  bool pseudoInverseFailed = false;  // the cycle's system had no solution; p kept
};

struct NewtonResult {
  CellParams best{};  // the cycle with the smallest sum (ChooseCycle)
  std::vector<NewtonCycle> cycles;
  bool converged = false;  // the last cycle's shifts were negligible
};

// steps cycles of Newton's method on the overdetermined system w r = 0 (r
// the residual with the angle read as theta + z/2) in the parameters that f
// flags (TiedFlags of the cell type), with the cell type's constraints
// after each cycle. onCycle (when given) receives every cycle as it ends;
// the derivatives' failure lines go to notes first. A failure of a sum of
// squares is thrown.
NewtonResult NewtonRefine(int cellType, CellParams p, const RefineFlags& f, const RefineData& d, int steps,
                          const Notes& notes, const std::function<void(const NewtonCycle&)>& onCycle = {});

}  // namespace xandor::cell

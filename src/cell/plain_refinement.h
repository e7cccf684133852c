// SPDX-License-Identifier: GPL-3.0-or-later
// The linear least-squares refinement of a cell from indexed reflections
// given as plain values, without the workbench's grid and boxes: for
// scripts (the Python module) and for the commands that index a pattern.
// The inputs are checked first; a fault ends in a Failure whose text names
// the reflection and the value.
#pragma once

#include <array>
#include <vector>

#include "cell/refinement.h"

namespace xandor::cell {

struct ObservedReflection {
  int h = 0, k = 0, l = 0;
  double twoTheta = 0;  // measured, degrees
  double weight = 1;
};

struct PlainRefinement {
  int cellType = 6;                  // 0 cubic .. 6 triclinic, as the workbench's list
  std::array<double, 6> start{};     // a, b, c (A), alpha, beta, gamma (degrees)
  double wavelength = 0;             // A
  bool refineZero = false, refineWavelength = false;
  int cycles = 20;
  std::vector<ObservedReflection> reflections;
};

struct PlainRefinementResult {
  RefinedCell cell;
  bool converged = false;
};

// The flags of the cell parameters that a cell type refines (a, b, c,
// alpha, beta, gamma): the free ones of its metric.
std::array<bool, 6> FreeCellParameters(int cellType);

// Refines by least squares (FitLeastSquares). Fails (Failure) with the
// reflection's number (from 1) and the reason: an index of 0 0 0, a 2 theta
// outside 0..180, a negative weight, a reflection without a Bragg angle at
// the wavelength for the start cell, fewer reflections of weight above 0
// than refined parameters plus one, a start cell without a volume.
PlainRefinementResult RefineLeastSquares(const PlainRefinement& request);

}  // namespace xandor::cell

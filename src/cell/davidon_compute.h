// SPDX-License-Identifier: GPL-3.0-or-later
// The Davidon-Fletcher-Powell minimiser of the workbench ("conjugated
// gradients", a menu item kept hidden): the flagged parameters minimise the
// sum of the squared residuals of the reflections, with a variable-metric
// iteration, a cubic-interpolation line search and gradients by forward
// differences of the residual.
#pragma once

#include <vector>

#include "cell/newton_compute.h"
#include "cell/notes.h"

namespace xandor::cell {

// What one minimisation works on.
struct DavidonFletcherProblem {
  int cellType = 6;           // its ties hold in every evaluation
  RefineFlags flags{};        // the flagged elements of p, in index order
  CellParams p{};             // receives every argument evaluated
  const RefineData* data = nullptr;
};

// Puts X into the flagged elements of p and applies the ties of the cell
// type (b* and c* follow a* in a cubic cell, ...), then F = sum of r_k² with
// r_k = CellResidual(p, w_k, ...), and G(j) = 2 sum of r_k D_k(j), D_k(j)
// the forward difference (step 1e-5) of the residual in the j-th flagged
// parameter, the tied ones following it. X and G are 0-based. On a run-time
// failure it notes "error in the function evaluation-conjugated
// gradients" and returns with F and G as far as they were computed.
void DavidonFletcherObjective(const Notes& notes, DavidonFletcherProblem& problem, double& F,
                              const std::vector<double>& X, std::vector<double>& G);

// Outcome codes of the minimiser.
// The evaluation limit of the command: the number in "steps/cycles" times
// kEvaluationsPerStep, so that the default 10 allows 1000 evaluations.
inline constexpr int kEvaluationsPerStep = 100;
inline int EvaluationLimit(int steps) { return steps > 2147483647 / kEvaluationsPerStep ? 2147483647 : steps * kEvaluationsPerStep; }

enum DavidonFletcherCode : i16 { kConverged = 0, kEvaluationLimit = 1, kNoIncrease = 2, kDescentFailed = 3 };

// Minimises F over X from the X given: returns the final X (p filled from
// it), F, the outcome code and the number of evaluations; limit counts
// evaluations. A run-time failure notes "Error in Davidon-Fletcher
// routine..." and returns with the state reached.
void DavidonFletcherMinimize(const Notes& notes, DavidonFletcherProblem& problem, double& F, std::vector<double>& X,
                             double eps, double est, int limit, i16& code, int& evaluations);

// The whole refinement of the command: the flagged elements of start
// minimised (eps 1e-4, est 1e-9) within the evaluation limit of steps.
struct DavidonFletcherResult {
  double F = 0;                // the function at the end
  std::vector<double> X;       // the flagged parameters at the end
  i16 code = kConverged;
  int evaluations = 0;
  CellParams p{};  // the cell, with the zero error as the report reads it
};
DavidonFletcherResult RunDavidonFletcher(const Notes& notes, int cellType, const CellParams& start,
                                         const RefineFlags& flags, const RefineData& data, int steps);

}  // namespace xandor::cell

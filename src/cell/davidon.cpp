// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/davidon_compute.h"

#include <cmath>

#include "workspace/text.h"

namespace xandor::cell {

namespace {

// Index in p of each flagged parameter, in order.
std::vector<int> FlaggedIndices(const RefineFlags& f) {
  // Element 0 is not looked at. The order of the result ties the vector X to p: with flags 1 and 3
  // set it is {1, 3}, so X[1] stands for p[3]. Each copy between X and p must use this same list.
  std::vector<int> v;
  for (int i = 1; i <= 8; ++i)
    if (f[static_cast<size_t>(i)] == 1) v.push_back(i);
  return v;
}

// The forward difference of the residual in element i, the parameters tied
// to it following it.
double TiedResidualDerivative(const Notes& notes, int cellType, const CellParams& p, double step, i16 h, i16 k, i16 l,
                              double theta, int i, double w) {
  // A failure is noted and counts as a zero slope, so one reflection that cannot be calculated
  // does not end the whole gradient.
  try {
    CellParams moved = p;
    moved.at(static_cast<size_t>(i)) += step;
    ApplyCellConstraints(cellType, moved);
    return Finite(Div(CellResidual(notes, moved, w, h, k, l, theta) - CellResidual(notes, p, w, h, k, l, theta), step));
  } catch (const Failure&) {
    notes("error in the derivative calculation...");
    return 0;
  }
}

// Ends the minimisation with a code.
struct Done {
  // Thrown to leave the nested loops at once. The inner try catches it as a normal end, while a
  // Failure passes on to the outer one.
  i16 code;
};

}  // namespace

void DavidonFletcherObjective(const Notes& notes, DavidonFletcherProblem& problem, double& F, const std::vector<double>& X,
                              std::vector<double>& G) {
  const std::vector<int> index = FlaggedIndices(problem.flags);
  for (size_t j = 0; j < index.size() && j < X.size(); ++j) problem.p[static_cast<size_t>(index[j])] = X[j];
  ApplyCellConstraints(problem.cellType, problem.p);
  const RefineData& d = *problem.data;
  try {
    // The residuals are kept because the gradient below uses them again for each parameter.
    std::vector<double> r;
    F = 0;
    for (int k = 0; k < d.Count(); ++k) {
      r.push_back(CellResidual(notes, problem.p, d.w[k], d.h[k], d.k[k], d.l[k], d.theta[k]));
      F = Finite(F + Finite(r.back() * r.back()));
    }
    for (size_t j = 0; j < index.size() && j < G.size(); ++j) {
      double sum = 0;
      for (int k = 0; k < d.Count(); ++k)
        sum = Finite(sum + r[static_cast<size_t>(k)] * TiedResidualDerivative(notes, problem.cellType, problem.p, 1e-5,
                                                                               d.h[k], d.k[k], d.l[k], d.theta[k],
                                                                               index[j], d.w[k]));
      // The derivative of r² is 2 r dr/dx, summed over the reflections.
      G[j] = Finite(2 * sum);
    }
  } catch (const Failure&) {
    notes("error in the function evaluation-conjugated gradients");
  }
}

void DavidonFletcherMinimize(const Notes& notes, DavidonFletcherProblem& problem, double& F, std::vector<double>& X,
                             double eps, double est, int limit, i16& code, int& evaluations) {
  // With no flagged parameter m is 0: the slope is 0, the start is restored, and the run ends as
  // converged after two evaluations if the limit is above 2.
  const size_t m = X.size();
  std::vector<double> G(m, 0.0);
  std::vector<double> dir(m, 0.0), gSave(m, 0.0), xSave(m, 0.0);
  std::vector<double> M(m * m, 0.0);  // the symmetric matrix
  auto at = [&](size_t i, size_t j) -> double& { return M[i * m + j]; };
  evaluations = 0;
  // Brings F and G in line with the present X, so it must follow each move. The limit is tested
  // after the evaluation, so F belongs to X when it ends the run; the first evaluation is not
  // tested.
  auto evaluate = [&](bool testLimit) {
    DavidonFletcherObjective(notes, problem, F, X, G);
    ++evaluations;
    if (testLimit && evaluations >= limit) throw Done{kEvaluationLimit};
  };
  auto dot = [&](const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (size_t j = 0; j < m; ++j) sum = Finite(sum + a[j] * b[j]);
    return sum;
  };
  // Moves X relative to where it is now, not to the start of the iteration; a negative factor goes
  // back along dir.
  auto move = [&](double factor) {
    for (size_t j = 0; j < m; ++j) X[j] = Finite(X[j] + factor * dir[j]);
  };

  try {
    try {
      F = 0;
      evaluate(false);
      code = kConverged;
      int iterations = 0;
      double Z = 0;
      // Each reset makes the matrix the identity again, so that the next direction is plain
      // steepest descent, dir = -G.
      for (;;) {  // reset
        for (size_t i = 0; i < m; ++i)
          for (size_t j = 0; j < m; ++j) at(i, j) = i == j ? 1 : 0;
        bool reset = false;
        while (!reset) {  // iteration
          const double oldF = F;
          // dir = -M G. gSave and xSave hold the start of the iteration, needed for the matrix
          // update or for going back.
          for (size_t j = 0; j < m; ++j) {
            gSave[j] = G[j];
            xSave[j] = X[j];
            double row = 0;
            for (size_t l = 0; l < m; ++l) row = Finite(row + at(j, l) * G[l]);
            dir[j] = -row;
          }
          // The slope of F along dir; negative means downhill.
          double DY = dot(dir, G);
          double hnrm = 0, gnrm = 0;
          for (size_t j = 0; j < m; ++j) {
            hnrm += std::fabs(dir[j]);
            gnrm += std::fabs(G[j]);
          }
          ++iterations;

          // No search is made along a direction that does not lead down or is negligible beside
          // the gradient.
          bool restore = DY >= 0 || Div(hnrm, gnrm) <= eps;
          if (!restore) {
            // Line search for a rising point.
            double FY = F, FX = 0, DX = 0;
            // est is the value F is expected to reach. With est near 0, F = 1 and DY = -8 the step
            // is 0.25; with DY = -1 it would be 2 and is cut to 1.
            double step = Div(2 * (est - F), DY);
            if (!(step > 0 && step < 1)) step = 1;
            double alfa = 0;
            bool interpolate = false;
            // Walks on until the slope or F rises, so that a minimum lies in the last interval. FX
            // and DX belong to its near end, FY and DY to its far end, where X stands. From step 1
            // the moves are 1, 1, 2, 4 and so on.
            for (;;) {
              FX = FY;
              DX = DY;
              move(step);
              evaluate(true);
              FY = F;
              DY = dot(G, dir);
              if (DY > 0) {
                interpolate = true;
                break;
              }
              if (DY == 0) break;
              if (FY >= FX) {
                interpolate = true;
                break;
              }
              step = step + alfa;
              alfa = step;
              // F still falls at an enormous distance, so no minimum is to be expected this way.
              if (hnrm * step > 1e20) throw Done{kNoIncrease};
            }
            // Cubic interpolation on the interval of length step.
            double T = 0;
            // alfa is measured back from the far end. For F = x² between -1 and 1, FX = FY = 1, DX
            // = -2, DY = 2 and step = 2 give zc = 0, W = 2 and alfa = 8 / 8 = 1, which moves X
            // back to the minimum at 0.
            while (interpolate && step != 0) {
              const double zc = Finite(Div(3 * (FX - FY), step) + DX + DY);
              // The square root below would have a negative argument, so the cubic has no minimum
              // to go to.
              if (DX * DY > zc * zc) {
                restore = true;
                break;
              }
              const double W = Sqrt(zc * zc - DX * DY);
              alfa = Finite(Div((DY + W - zc) * step, DY - DX + 2 * W));
              Z = zc;
              move(T - alfa);
              evaluate(true);
              if (F <= FX && F <= FY) break;
              const double dalfa = dot(G, dir);
              // Still falling here, so this point becomes the near end. X now stands at that end,
              // and T = alfa makes the next move count from the far end again.
              if (dalfa < 0 && F <= FX) {
                FX = F;
                DX = dalfa;
                T = alfa;
                step = alfa;
                continue;
              }
              if (F == FY && DY == dalfa) break;
              // Otherwise the point becomes the far end, the interval shrinks to its front part,
              // and T = 0 because X already stands there.
              FY = F;
              DY = dalfa;
              step = step - alfa;
              T = 0;
            }
            if (!restore && F > oldF + eps) restore = true;
            if (!restore) {
              for (size_t j = 0; j < m; ++j) {
                // Overwrites the saved start with the changes. From here on the iteration must not
                // reach the restore below, which needs the old xSave; each path continues or
                // throws.
                gSave[j] = G[j] - gSave[j];  // gradient change
                xSave[j] = X[j] - xSave[j];  // argument change
              }
              code = kConverged;
              // Small steps count as convergence only after at least m iterations, as many as
              // there are parameters.
              if (iterations >= static_cast<int>(m)) {
                double t = 0;
                Z = 0;
                for (size_t j = 0; j < m; ++j) {
                  t += std::fabs(xSave[j]);
                  Z = Finite(Z + gSave[j] * xSave[j]);
                }
                if (hnrm <= eps && t <= eps) throw Done{kConverged};
              }
              // Update of the matrix from the changes.
              double alfaU = 0;
              // dir is reused here for M times the gradient change; the next iteration computes it
              // anew.
              for (size_t j = 0; j < m; ++j) {
                double row = 0;
                for (size_t l = 0; l < m; ++l) row = Finite(row + at(j, l) * gSave[l]);
                dir[j] = row;
                alfaU = Finite(alfaU + row * gSave[j]);
              }
              // Both are divisors of the update, so a zero starts again from the identity.
              if (Z * alfaU == 0) {
                reset = true;
                continue;
              }
              for (size_t i = 0; i < m; ++i)
                for (size_t j = i; j < m; ++j) {
                  at(i, j) = Finite(at(i, j) + Div(xSave[i] * xSave[j], Z) - Div(dir[i] * dir[j], alfaU));
                  at(j, i) = at(i, j);
                }
              continue;
            }
          }
          // Restore the argument of the iteration's start.
          X = xSave;
          // F and G must belong to the restored X before the next iteration uses them.
          evaluate(true);
          if (gnrm <= eps) throw Done{kConverged};
          // The first failed descent resets the matrix and tries again; a second one in a row ends
          // the run. An accepted iteration clears the code in between.
          if (code == kDescentFailed) throw Done{kDescentFailed};
          code = kDescentFailed;
          reset = true;
        }
      }
    } catch (const Done& done) {
      code = done.code;
    }
  } catch (const Failure&) {
    notes("Error in Davidon-Fletcher routine...");
  }
  // A failure can leave X moved without an evaluation, so p is filled once more from the final X.
  const std::vector<int> index = FlaggedIndices(problem.flags);
  for (size_t j = 0; j < index.size() && j < m; ++j) problem.p[static_cast<size_t>(index[j])] = X[j];
  ApplyCellConstraints(problem.cellType, problem.p);
}

DavidonFletcherResult RunDavidonFletcher(const Notes& notes, int cellType, const CellParams& start,
                                         const RefineFlags& flags, const RefineData& data, int steps) {
  DavidonFletcherProblem problem;
  problem.cellType = cellType;
  problem.flags = flags;
  problem.p = start;
  problem.data = &data;
  DavidonFletcherResult out;
  for (int i : FlaggedIndices(flags)) out.X.push_back(start[static_cast<size_t>(i)]);
  // est is practically zero because a sum of squares cannot be negative.
  DavidonFletcherMinimize(notes, problem, out.F, out.X, 1e-4, 1e-9, EvaluationLimit(steps), out.code,
                          out.evaluations);
  out.p = problem.p;
  // The residual measures the angle as theta - z/2, the report as
  // theta + z/2 (2 theta real - 2 theta measured).
  out.p[8] = -out.p[8];
  ApplyCellConstraints(cellType, out.p);
  return out;
}

}  // namespace xandor::cell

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

namespace {

// One minimisation, step by step: the evaluations, the direction of an
// iteration, the search along it for a point where the function rises
// (Bracket), the cubic interpolation inside that interval (Interpolate),
// the update of the matrix (UpdateMatrix) and the way back to the
// iteration's start when the step failed (RestoreStart). A step that ends
// the minimisation sets the outcome; Run stops there.
class Minimizer {
 public:
  Minimizer(const Notes& notes, DavidonFletcherProblem& problem, double& F, std::vector<double>& X, double eps,
            double est, int limit, i16& code, int& evaluations)
      : notes_(notes), problem_(problem), F_(F), X_(X), eps_(eps), est_(est), limit_(limit), code_(code),
        evaluations_(evaluations), m_(X.size()), G_(m_, 0.0), dir_(m_, 0.0), gSave_(m_, 0.0), xSave_(m_, 0.0),
        M_(m_ * m_, 0.0) {}

  void Run() {
    evaluations_ = 0;
    F_ = 0;
    Evaluate(false);
    code_ = kConverged;
    for (;;) {
      ResetMatrix();
      Next next = Next::Iterate;
      while (next == Next::Iterate && !stopped_) next = Iterate();
      if (stopped_) return;
    }
  }

 private:
  enum class Next { Iterate, Reset };

  // The function and its gradient at X; past the evaluation limit (when
  // tested) the minimisation ends there.
  void Evaluate(bool testLimit) {
    DavidonFletcherObjective(notes_, problem_, F_, X_, G_);
    ++evaluations_;
    if (testLimit && evaluations_ >= limit_) Stop(kEvaluationLimit);
  }
  void Stop(i16 code) {
    code_ = code;
    stopped_ = true;
  }

  double& At(size_t i, size_t j) { return M_[i * m_ + j]; }
  double Dot(const std::vector<double>& a, const std::vector<double>& b) const {
    double sum = 0;
    for (size_t j = 0; j < m_; ++j) sum = Finite(sum + a[j] * b[j]);
    return sum;
  }
  void Move(double factor) {
    for (size_t j = 0; j < m_; ++j) X_[j] = Finite(X_[j] + factor * dir_[j]);
  }

  void ResetMatrix() {
    for (size_t i = 0; i < m_; ++i)
      for (size_t j = 0; j < m_; ++j) At(i, j) = i == j ? 1 : 0;
  }

  // The search along dir from the iteration's start, doubling the step
  // until the function rises or its slope turns; the interval is then
  // [X - step dir, X]. true when it holds a minimum to interpolate.
  struct Line {
    double FX = 0, FY = 0, DX = 0, DY = 0, step = 0;
  };
  bool Bracket(Line& line, double hnrm) {
    line.FY = F_;
    line.step = Div(2 * (est_ - F_), line.DY);
    if (!(line.step > 0 && line.step < 1)) line.step = 1;
    double alfa = 0;
    for (;;) {
      line.FX = line.FY;
      line.DX = line.DY;
      Move(line.step);
      Evaluate(true);
      if (stopped_) return false;
      line.FY = F_;
      line.DY = Dot(G_, dir_);
      if (line.DY > 0) return true;
      if (line.DY == 0) return false;
      if (line.FY >= line.FX) return true;
      line.step = line.step + alfa;
      alfa = line.step;
      if (hnrm * line.step > 1e20) {
        Stop(kNoIncrease);
        return false;
      }
    }
  }

  // Cubic interpolation on the interval, narrowing it until the point is
  // no higher than both ends. true when the interpolation cannot be made
  // (the iteration goes back to its start).
  bool Interpolate(Line& line) {
    double T = 0;
    while (line.step != 0) {
      const double zc = Finite(Div(3 * (line.FX - line.FY), line.step) + line.DX + line.DY);
      if (line.DX * line.DY > zc * zc) return true;
      const double W = Sqrt(zc * zc - line.DX * line.DY);
      const double alfa = Finite(Div((line.DY + W - zc) * line.step, line.DY - line.DX + 2 * W));
      Z_ = zc;
      Move(T - alfa);
      Evaluate(true);
      if (stopped_) return false;
      if (F_ <= line.FX && F_ <= line.FY) return false;
      const double dalfa = Dot(G_, dir_);
      if (dalfa < 0 && F_ <= line.FX) {
        line.FX = F_;
        line.DX = dalfa;
        T = alfa;
        line.step = alfa;
        continue;
      }
      if (F_ == line.FY && line.DY == dalfa) return false;
      line.FY = F_;
      line.DY = dalfa;
      line.step = line.step - alfa;
      T = 0;
    }
    return false;
  }

  // After a successful step: the convergence test (from the m-th iteration
  // on) and the variable-metric update from the changes of the gradient and
  // the argument; a degenerate update starts afresh from the unit matrix.
  Next UpdateMatrix(double hnrm) {
    for (size_t j = 0; j < m_; ++j) {
      gSave_[j] = G_[j] - gSave_[j];  // gradient change
      xSave_[j] = X_[j] - xSave_[j];  // argument change
    }
    code_ = kConverged;
    if (iterations_ >= static_cast<int>(m_)) {
      double t = 0;
      Z_ = 0;
      for (size_t j = 0; j < m_; ++j) {
        t += std::fabs(xSave_[j]);
        Z_ = Finite(Z_ + gSave_[j] * xSave_[j]);
      }
      if (hnrm <= eps_ && t <= eps_) {
        Stop(kConverged);
        return Next::Reset;
      }
    }
    double alfaU = 0;
    for (size_t j = 0; j < m_; ++j) {
      double row = 0;
      for (size_t l = 0; l < m_; ++l) row = Finite(row + At(j, l) * gSave_[l]);
      dir_[j] = row;
      alfaU = Finite(alfaU + row * gSave_[j]);
    }
    if (Z_ * alfaU == 0) return Next::Reset;
    for (size_t i = 0; i < m_; ++i)
      for (size_t j = i; j < m_; ++j) {
        At(i, j) = Finite(At(i, j) + Div(xSave_[i] * xSave_[j], Z_) - Div(dir_[i] * dir_[j], alfaU));
        At(j, i) = At(i, j);
      }
    return Next::Iterate;
  }

  // Back to the argument of the iteration's start; a second failure in a
  // row, or a gradient already small, ends the minimisation.
  Next RestoreStart(double gnrm) {
    X_ = xSave_;
    Evaluate(true);
    if (stopped_) return Next::Reset;
    if (gnrm <= eps_) {
      Stop(kConverged);
      return Next::Reset;
    }
    if (code_ == kDescentFailed) {
      Stop(kDescentFailed);
      return Next::Reset;
    }
    code_ = kDescentFailed;
    return Next::Reset;
  }

  // One iteration: the direction -M G from the current point, the line
  // search along it, then the update or the way back.
  Next Iterate() {
    const double oldF = F_;
    for (size_t j = 0; j < m_; ++j) {
      gSave_[j] = G_[j];
      xSave_[j] = X_[j];
      double row = 0;
      for (size_t l = 0; l < m_; ++l) row = Finite(row + At(j, l) * G_[l]);
      dir_[j] = -row;
    }
    Line line;
    line.DY = Dot(dir_, G_);
    double hnrm = 0, gnrm = 0;
    for (size_t j = 0; j < m_; ++j) {
      hnrm += std::fabs(dir_[j]);
      gnrm += std::fabs(G_[j]);
    }
    ++iterations_;
    bool restore = line.DY >= 0 || Div(hnrm, gnrm) <= eps_;
    if (!restore) {
      const bool interpolate = Bracket(line, hnrm);
      if (stopped_) return Next::Reset;
      if (interpolate) restore = Interpolate(line);
      if (stopped_) return Next::Reset;
      if (!restore && F_ > oldF + eps_) restore = true;
      if (!restore) return UpdateMatrix(hnrm);
    }
    return RestoreStart(gnrm);
  }

  const Notes& notes_;
  DavidonFletcherProblem& problem_;
  double& F_;
  std::vector<double>& X_;
  const double eps_, est_;
  const int limit_;
  i16& code_;
  int& evaluations_;
  const size_t m_;
  std::vector<double> G_, dir_, gSave_, xSave_;
  std::vector<double> M_;  // the symmetric matrix
  int iterations_ = 0;
  double Z_ = 0;
  bool stopped_ = false;
};

}  // namespace

void DavidonFletcherMinimize(const Notes& notes, DavidonFletcherProblem& problem, double& F, std::vector<double>& X,
                             double eps, double est, int limit, i16& code, int& evaluations) {
  try {
    Minimizer(notes, problem, F, X, eps, est, limit, code, evaluations).Run();
  } catch (const Failure&) {
    notes("Error in Davidon-Fletcher routine...");
  }
  const std::vector<int> index = FlaggedIndices(problem.flags);
  for (size_t j = 0; j < index.size() && j < X.size(); ++j) problem.p[static_cast<size_t>(index[j])] = X[j];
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

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/newton_compute.h"

#include <cmath>

#include "cell/calibration_compute.h"
#include "workspace/text.h"

namespace xandor::cell {

namespace {

// 4 sin²(angle/deg) / lambda², with the checked division.
double ObservedTerm(double angle, double lambda) {
  const double sn = std::sin(angle / deg);
  // A wavelength of 0 ends here as a Failure, which CellResidual turns into a note and
  // SumOfSquares lets out to its caller.
  return Finite(Div(4 * sn * sn, lambda * lambda));
}

}  // namespace

// Returning 0 on a failure makes the reflection look perfectly fitted, so it pulls on nothing in
// that cycle and the refinement goes on.
double CellResidual(const Notes& notes, const CellParams& p, double w, i16 h, i16 k, i16 l, double theta) {
  try {
    return Finite(w * (Finite(CellQ(p, h, k, l)) - ObservedTerm(theta - p[8] / 2, p[7])));
  } catch (const Failure&) {
    notes("error in computing the derivative...");
    return 0;
  }
}

double ResidualDerivative(const Notes& notes, const CellParams& p, double step, i16 h, i16 k, i16 l, double theta, int i,
                          double w) {
  try {
    CellParams moved = p;
    moved.at(static_cast<size_t>(i)) += step;
    return Finite(Div(CellResidual(notes, moved, w, h, k, l, theta) - CellResidual(notes, p, w, h, k, l, theta), step));
  } catch (const Failure&) {
    notes("error in the derivative calculation...");
    return 0;
  }
}

// Followers are copied from p[1] and p[4], so the leaders must already hold their new values.
// Other elements, the wavelength and zero error among them, stay as they are.
void ApplyCellConstraints(int cellType, CellParams& p) {
  switch (cellType) {
    case 0:
      p[2] = p[1];
      p[3] = p[1];
      p[4] = p[5] = p[6] = 90;
      break;
    case 1:
      p[2] = p[1];
      p[4] = p[5] = p[6] = 90;
      break;
    case 2:
      p[4] = p[5] = p[6] = 90;
      break;
    case 3:
      p[2] = p[1];
      p[3] = p[1];
      p[5] = p[4];
      p[6] = p[4];
      break;
    case 4:
      p[2] = p[1];
      p[4] = 90;
      p[5] = 90;
      // p is a reciprocal cell, so the hexagonal angle is gamma* = 60, not the 120 of the direct
      // cell.
      p[6] = 60;
      break;
    case 5:
      p[4] = 90;
      p[6] = 90;
      break;
    default:
      break;
  }
}

RefineFlags TiedFlags(int cellType, const RefineFlags& f) {
  RefineFlags t = f;
  // A follower's flag moves to its leader. In a cubic cell with only element 3 ticked, t[1]
  // becomes 1 and t[2] and t[3] become 0, which leaves a single unknown.
  auto fold = [&](size_t leader, std::initializer_list<size_t> followers) {
    for (size_t i : followers) {
      if (t[i] == 1) t[leader] = 1;
      t[i] = 0;
    }
  };
  auto fix = [&](std::initializer_list<size_t> fixed) {
    for (size_t i : fixed) t[i] = 0;
  };
  switch (cellType) {
    case 0:
      fold(1, {2, 3});
      fix({4, 5, 6});
      break;
    case 1:
    case 4:
      fold(1, {2});
      fix({4, 5, 6});
      break;
    case 2:
      fix({4, 5, 6});
      break;
    case 3:
      fold(1, {2, 3});
      fold(4, {5, 6});
      break;
    case 5:
      fix({4, 6});
      break;
    default:
      break;
  }
  return t;
}

// Chain rule for tied parameters: moving the leader moves its followers too, so their slopes add
// up. For a cubic cell with a* = 0.1 and reflection 1 1 1, D[1] = 0.2 + 0.2 + 0.2 = 0.6, which is
// 2 a* (h² + k² + l²). The followers' own entries stay, but TiedFlags has cleared their flags, so
// NewtonRefine does not read them.
void TieDerivatives(int cellType, CellDerivatives& D) {
  switch (cellType) {
    case 0:
      D[1] += D[2] + D[3];
      break;
    case 1:
    case 4:
      D[1] += D[2];
      break;
    case 3:
      D[1] += D[2] + D[3];
      D[4] += D[5] + D[6];
      break;
    default:
      break;
  }
}

// The weight is squared along with the residual. Without reflections the sum is 0.
double SumOfSquares(const CellParams& p, const RefineData& d) {
  double sum = 0;
  for (int k = 0; k < d.Count(); ++k) {
    const double r = d.w[k] * (Finite(CellQ(p, d.h[k], d.k[k], d.l[k])) - ObservedTerm(d.theta[k] + p[8] / 2, p[7]));
    sum = Finite(sum + Finite(r * r));
  }
  return sum;
}

// The strict comparison keeps the earlier of equal sums: {4, 2, 2} gives 1. An empty list gives 0,
// which is no valid index, so NewtonRefine checks its history first.
int ChooseCycle(const std::vector<double>& sums) {
  int best = 0;
  for (int c = 1; c < static_cast<int>(sums.size()); ++c)
    if (sums[static_cast<size_t>(c)] < sums[static_cast<size_t>(best)]) best = c;
  return best;
}

CellArray ReciprocalWithVolume(const CellParams& p) {
  CellArray recip{};
  for (size_t i = 1; i <= 6; ++i) recip[i] = p[i];
  recip[7] = CellVolume(p[1], p[2], p[3], p[4], p[5], p[6]);
  return recip;
}

bool DirectOfReciprocal(const Notes& notes, const CellArray& recip, CellArray& direct) {
  // Cleared first, so that a failure leaves no values of an earlier cell behind.
  direct = {};
  i16 err = 0;
  ReciprocalCell(notes, recip, direct, err);
  return err == 0;
}

CellTable ComputeCellTable(const Notes& notes, const CellParams& p, const RefineData& d) {
  CellTable t;
  t.recip = ReciprocalWithVolume(p);
  t.directOk = DirectOfReciprocal(notes, t.recip, t.direct);
  // Values of a reflection that cannot be evaluated stay those of the one
  // before it.
  double dObs = 0, dCalc = 0, dDiff = 0, thetaCalc = 0, thetaCorr = 0, thetaDiff = 0;
  for (int k = 0; k < d.Count(); ++k) {
    CellTableRow row;
    row.h = d.h[k];
    row.k = d.k[k];
    row.l = d.l[k];
    row.failed = ReflectionResiduals(p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], d.h[k], d.k[k], d.l[k], dObs,
                                     dCalc, dDiff, d.theta[k], thetaCalc, thetaCorr, thetaDiff);
    // Angles are kept as theta and shown as 2 theta, hence the factor 2 on the first four values;
    // the d values go in unchanged.
    row.values = {2 * d.theta[k], 2 * thetaCorr, 2 * thetaCalc, 2 * thetaDiff, dCalc, dObs, dDiff};
    row.weight = d.w[k];
    t.rows.push_back(row);
  }
  return t;
}

// ---- The Newton refinement ---------------------------------------------------

namespace {

// w (Q - 4 sin²((theta + z/2)/deg) / lambda²): the angle corrected with the
// sign of "2theta real - 2theta measured", as the sums and the report read
// it.
double NewtonResidual(const Notes& notes, const CellParams& p, double w, i16 h, i16 k, i16 l, double theta) {
  // CellResidual subtracts p[8] / 2, so negating p[8] in a copy adds it: with theta 10 and p[8] =
  // 0.02 the angle read is 10.01. SumOfSquares uses the same sign, so the shifts work on the
  // quantity by which the cycles are compared.
  CellParams q = p;
  q[8] = -p[8];
  return CellResidual(notes, q, w, h, k, l, theta);
}

double NewtonDerivative(const Notes& notes, const CellParams& p, double step, i16 h, i16 k, i16 l, double theta, int i) {
  try {
    CellParams moved = p;
    moved.at(static_cast<size_t>(i)) += step;
    // Weight 1 here, because NewtonRefine multiplies the derivatives by d.w itself; passing the
    // weight as well would count it twice.
    return Finite(Div(NewtonResidual(notes, moved, 1, h, k, l, theta) - NewtonResidual(notes, p, 1, h, k, l, theta), step));
  } catch (const Failure&) {
    notes("error in the derivative calculation...");
    return 0;
  }
}

}  // namespace

NewtonResult NewtonRefine(int cellType, CellParams p, const RefineFlags& f, const RefineData& d, int steps,
                          const Notes& notes, const std::function<void(const NewtonCycle&)>& onCycle) {
  NewtonResult out;
  // The answer when steps is below 1 and no cycle runs.
  out.best = p;
  const int n = d.Count();
  int m = 0;
  for (size_t i = 1; i <= 8; ++i) m += f[i] == 1 ? 1 : 0;
  std::vector<double> sums;
  std::vector<CellParams> history;
  bool converged = false;
  // One row for each flagged parameter and one column for each reflection. NewtonRefine fills it
  // anew in every cycle, as it does b.
  Matrix1 A(m, n);
  Array1<double> b, x;
  b.Resize(n);
  for (int c = 1; c <= steps; ++c) {
    // Taken anew in each cycle, since the shifts of the one before may have moved the angles.
    const double ca = std::cos(p[4] / deg), cb = std::cos(p[5] / deg), cg = std::cos(p[6] / deg);
    const double sa = std::sin(p[4] / deg), sb = std::sin(p[5] / deg), sg = std::sin(p[6] / deg);
    for (int j = 0; j < n; ++j) {
      const i16 h = d.h[j], k = d.k[j], l = d.l[j];
      const double H = h, K = k, L = l;
      CellDerivatives D{};
      // Zero error and wavelength get numeric slopes; the six cell elements below use the closed
      // form of the derivative of Q.
      D[8] = NewtonDerivative(notes, p, 1e-4, h, k, l, d.theta[j], 8);
      D[7] = NewtonDerivative(notes, p, 1e-4, h, k, l, d.theta[j], 7);
      D[1] = 2 * H * (H * p[1] + K * p[2] * cg + L * p[3] * cb);
      D[2] = 2 * K * (K * p[2] + L * p[3] * ca + H * p[1] * cg);
      D[3] = 2 * L * (L * p[3] + H * p[1] * cb + K * p[2] * ca);
      // The angles are refined in degrees, so the slope per radian is divided by deg.
      D[4] = -2 * K * L * p[2] * p[3] * sa / deg;
      D[5] = -2 * L * H * p[1] * p[3] * sb / deg;
      D[6] = -2 * H * K * p[1] * p[2] * sg / deg;
      TieDerivatives(cellType, D);
      // The linear system asks for shifts that cancel the present residual, hence the minus sign.
      // The weight is already in it, matching the weighted rows of A.
      b(j + 1) = -NewtonResidual(notes, p, d.w[j], h, k, l, d.theta[j]);
      int row = 0;
      for (size_t i = 1; i <= 8; ++i)
        if (f[i] == 1) A(++row, j + 1) = Finite(d.w[j] * Finite(D[i]));
    }
    i16 flag = -1;
    FitPolynomial(ToI16(n), ToI16(m), A, b, x, 1e-12, flag);
    // Overwritten in each cycle, so in the end it speaks for the last one alone. When the solver
    // fails, p keeps its values and the next cycle tries again.
    converged = flag == 0;
    if (flag == 0) {
      int row = 0;
      for (size_t i = 1; i <= 8; ++i)
        if (f[i] == 1) {
          const double shift = x(++row);
          // Compared with p[i] before the shift is added. The absolute 1e-10 lets a parameter at 0
          // pass, as the zero error is at the start, where the relative part allows nothing.
          converged = converged && std::fabs(shift) <= kShiftTolerance * std::fabs(p[i]) + 1e-10;
          p[i] += shift;
        }
    }
    // Must come before the sum: only flagged leaders were shifted, and without this step their
    // followers would still hold the old values.
    ApplyCellConstraints(cellType, p);
    const double sum = SumOfSquares(p, d);
    sums.push_back(sum);
    // Pushed together with sums, so that the index from ChooseCycle fits both lists.
    history.push_back(p);
    const NewtonCycle record{c, sum, flag != 0};
    out.cycles.push_back(record);
    if (onCycle) onCycle(record);
  }
  out.converged = converged;
  if (!history.empty()) out.best = history[static_cast<size_t>(ChooseCycle(sums))];
  return out;
}

}  // namespace xandor::cell

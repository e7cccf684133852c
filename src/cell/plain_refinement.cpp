// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/plain_refinement.h"

#include <cmath>
#include <string>

#include "cell/lsq_compute.h"
#include "cell/methods.h"
#include "workspace/failure.h"
#include "workspace/text.h"

namespace xandor::cell {

namespace {

// Indexed by cellType, so the order must follow the numbering 0 to 6; RefineLeastSquares checks
// the range before it looks a name up.
const char* const kSystemNames[7] = {"cubic", "tetragonal", "orthorhombic", "rhombohedral",
                                     "hexagonal", "monoclinic", "triclinic"};

std::string Number(double v) { return Str(v); }

// i counts from 0 while the text counts from 1, so i = 0 reads "Reflection 1".
std::string ReflectionText(size_t i, const ObservedReflection& r) {
  return "Reflection " + std::to_string(i + 1) + " (" + std::to_string(r.h) + " " + std::to_string(r.k) + " " +
         std::to_string(r.l) + ")";
}

}  // namespace

// A parameter left false is fixed by the symmetry or tied to a free one: in a tetragonal cell a
// and c are free and b follows a. Numbers outside 0 to 5 get the triclinic flags.
std::array<bool, 6> FreeCellParameters(int cellType) {
  switch (cellType) {
    case 0: return {true, false, false, false, false, false};
    case 1: return {true, false, true, false, false, false};
    case 2: return {true, true, true, false, false, false};
    case 3: return {true, false, false, true, false, false};
    case 4: return {true, false, true, false, false, false};
    case 5: return {true, true, true, false, true, false};
    default: return {true, true, true, true, true, true};
  }
}

PlainRefinementResult RefineLeastSquares(const PlainRefinement& q) {
  if (q.cellType < 0 || q.cellType > 6) Fail(FailureKind::Other, "The cell type must be 0 (cubic) to 6 (triclinic).");
  // The negated comparison also rejects NaN, for which every ordering test is false.
  if (!(q.wavelength > 0) || !std::isfinite(q.wavelength))
    Fail(FailureKind::Other, "The wavelength must be a positive number of angstrom.");
  if (q.cycles < 1 || q.cycles > 1000) Fail(FailureKind::Other, "The number of cycles must be 1 to 1000.");
  std::array<double, 6> cell = q.start;
  for (double v : cell)
    if (!std::isfinite(v)) Fail(FailureKind::Other, "The start cell holds a value that is not a number.");
  double volume = 0;
  try {
    volume = CellVolume(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  } catch (const Failure&) {
    // A Failure from CellVolume becomes volume 0, so impossible angles end in the same message as
    // a flat cell.
    volume = 0;
  }
  if (!(cell[0] > 0 && cell[1] > 0 && cell[2] > 0) || !(volume > 0))
    Fail(FailureKind::Other, "The start cell has no volume.");

  FlagVector f{};
  const std::array<bool, 6> free = FreeCellParameters(q.cellType);
  // Flags 3 to 8 hold a, b, c, alpha, beta, gamma, after the zero (1) and the wavelength (2). For
  // example, beta is i = 4 and lands in f[7].
  for (size_t i = 0; i < 6; ++i) f[i + 3] = free[i] ? 1 : 0;
  f[1] = q.refineZero ? 1 : 0;
  f[2] = q.refineWavelength ? 1 : 0;

  const size_t n = q.reflections.size();
  // The count and the indices are narrowed to i16 below; these limits keep the casts from changing
  // a value.
  if (n > 32767) Fail(FailureKind::Other, "At most 32767 reflections can be refined.");
  int weighted = 0;
  for (size_t i = 0; i < n; ++i) {
    const ObservedReflection& r = q.reflections[i];
    if (r.h == 0 && r.k == 0 && r.l == 0) Fail(FailureKind::Other, ReflectionText(i, r) + ": 0 0 0 is not a reflection.");
    if (std::abs(r.h) > 32767 || std::abs(r.k) > 32767 || std::abs(r.l) > 32767)
      Fail(FailureKind::Other, ReflectionText(i, r) + ": an index beyond 32767.");
    if (!(r.twoTheta > 0 && r.twoTheta < 180))
      Fail(FailureKind::Other, ReflectionText(i, r) + ": 2 theta " + Number(r.twoTheta) + " is not between 0 and 180.");
    if (!(r.weight >= 0) || !std::isfinite(r.weight))
      Fail(FailureKind::Other, ReflectionText(i, r) + ": the weight " + Number(r.weight) + " is not 0 or more.");
    // The sine of the Bragg angle, wavelength / 2 times the root of Q (1/d squared). For a cubic a
    // of 4 A and 1 0 0 at 1.54 A, Q is 0.0625 and s is 0.77 * 0.25 = 0.1925; with a = 0.5 A, s is
    // 1.54 and the reflection is refused.
    const double s = q.wavelength / 2 * std::sqrt(QFromDirectCell(cell, r.h, r.k, r.l));
    if (!(s < 1))
      Fail(FailureKind::Other, ReflectionText(i, r) + " has no Bragg angle at " + Number(q.wavelength) +
                                   " A for the start cell.");
    // Reflections of weight 0 stay in the problem but do not count towards the minimum.
    if (r.weight > 0) ++weighted;
  }
  // One reflection more than there are parameters: a cubic cell refined with its zero has two
  // parameters and needs three.
  const int needed = RefinedParameterCount(q.cellType, f) + 1;
  if (weighted < needed)
    Fail(FailureKind::Other, "A " + std::string(kSystemNames[q.cellType]) + " cell" +
                                 (q.refineZero ? " with a zero error" : "") + " needs " + std::to_string(needed) +
                                 " reflections of weight above 0; there are " + std::to_string(weighted) + ".");

  LsqProblem problem;
  problem.cellType = q.cellType;
  problem.cycles = static_cast<i16>(q.cycles);
  problem.start = {};
  // The start vector has the layout of the flags: zero at 1, wavelength at 2, cell at 3 to 8.
  for (size_t i = 3; i <= 8; ++i) problem.start[i] = cell[i - 3];
  problem.start[1] = 0;
  problem.start[2] = q.wavelength;
  problem.flags = f;
  problem.n = static_cast<i16>(n);
  if (n > 0) {
    problem.H.Resize(static_cast<long long>(n));
    problem.K.Resize(static_cast<long long>(n));
    problem.L.Resize(static_cast<long long>(n));
    problem.theta.Resize(static_cast<long long>(n));
    problem.w.Resize(static_cast<long long>(n));
  }
  for (size_t i = 0; i < n; ++i) {
    const ObservedReflection& r = q.reflections[i];
    // The problem's arrays count from 1, so reflection i goes to element i + 1.
    const long long j = static_cast<long long>(i) + 1;
    problem.H(j) = static_cast<i16>(r.h);
    problem.K(j) = static_cast<i16>(r.k);
    problem.L(j) = static_cast<i16>(r.l);
    // The fit takes theta, half the measured angle.
    problem.theta(j) = r.twoTheta / 2;
    problem.w(j) = r.weight;
  }
  const LsqFit fit = FitLeastSquares(Notes(), problem);
  std::vector<int> rows(n);
  // No data grid is involved here, so the position in the request, from 1, is passed in place of a
  // grid row.
  for (size_t i = 0; i < n; ++i) rows[i] = static_cast<int>(i) + 1;
  PlainRefinementResult out;
  out.cell = RefinedCellOf(*FindRefinementMethod("mnuCELLLSTSQ"), q.cellType, fit, f, rows);
  // A fit.r of exactly 0 counts as converged even when the fit's own flag is not set.
  out.converged = fit.r == 0 || fit.converged;
  return out;
}

}  // namespace xandor::cell

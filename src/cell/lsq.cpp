// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/lsq_compute.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "workspace/text.h"

namespace xandor::cell {

namespace {

// Refines a unit cell against measured Bragg angles by weighted Gauss-Newton least squares and
// turns the result into direct cell values with standard deviations. FitLeastSquares is the outer
// call: LeastSquaresCell converts units, packs the flagged parameters and runs LsqCycles, and the
// reciprocal cell and covariance it returns then go through RefinedReciprocal,
// ReciprocalCovariance and DirectCellWithEsds. The parameter vector is 1-based: 1 is a shift of
// theta, 2 half the wavelength, 3 to 5 the reciprocal lengths and 6 to 8 the reciprocal angles, in
// radians during the cycles. Six-element cell vectors hold the same lengths and angles two places
// lower, with angles in degrees. Symmetry ties must be applied to the flags before packing and to
// the values and covariance afterwards.
bool Flagged(i16 f) { return f >= 1; }

}  // namespace

// ---- Least squares --------------------------------------------------------

void InvertNormalMatrix(std::array<double, 37>& N, i16 r, i16& flag) {
  // N is packed and 1-based, and holds only the upper triangle, so each access below keeps row <=
  // column. The flag is 0 on success and otherwise at least 1; N is an inverse only when it is 0.
  if (r < 1) {
    flag = 1;
    return;
  }
  if (r == 1) {
    N[1] = Div(1, N[1]);
    flag = 0;
    return;
  }
  auto at = [&](int i, int j) -> double& { return N[static_cast<size_t>(PackedIndex(i, j, r))]; };
  // N = T'T, T upper triangular, row by row.
  for (int i = 1; i <= r; ++i) {
    double radicand = at(i, i);
    for (int k = 1; k < i; ++k) radicand -= at(k, i) * at(k, i);
    // Written as a negation so that a NaN pivot is rejected along with zero and negative ones. The
    // flag then tells which diagonal element failed, by its packed index.
    if (!(radicand > 0)) {
      flag = static_cast<i16>(PackedIndex(i, i, r));
      return;
    }
    // For N = [4 2; 2 5] this gives T11 = 2, T12 = 2/2 = 1 and T22 = sqrt(5 - 1) = 2.
    const double t = std::sqrt(radicand);
    at(i, i) = t;
    for (int j = i + 1; j <= r; ++j) {
      double v = at(i, j);
      for (int k = 1; k < i; ++k) v -= at(k, i) * at(k, j);
      at(i, j) = Finite(v / t);
    }
  }
  // U = inverse of T, in place, from the last row up.
  for (int i = r; i >= 1; --i) {
    // Columns run downwards because the sum still needs the elements of T to the left in this row,
    // while the rows below already hold U. In the same example U22 = 0.5, U12 = -(1 * 0.5)/2 =
    // -0.25 and U11 = 0.5.
    for (int j = r; j > i; --j) {
      double sum = 0;
      for (int k = i + 1; k <= j; ++k) sum += at(i, k) * at(k, j);
      at(i, j) = Finite(-sum / at(i, i));
    }
    at(i, i) = Div(1, at(i, i));
  }
  // N^-1 = U U'.
  for (int i = 1; i <= r; ++i)
    for (int j = i; j <= r; ++j) {
      // Overwriting is harmless in this order: later elements use only columns further right in
      // row i and rows below it. The example ends with 0.3125, -0.125 and 0.25.
      double sum = 0;
      for (int k = j; k <= r; ++k) sum += at(i, k) * at(j, k);
      at(i, j) = Finite(sum);
    }
  flag = 0;
}

// Residual variance in squared radians, given theta in radians. Reflections without a positive
// weight count neither in the sum nor in the degrees of freedom: 12 reflections of which 10 weigh,
// with 4 parameters, divide by 6.
double ThetaVariance(const Array1<double>& theta, i16 n, i16 r, const ParamVector& p, const Array1<i16>& H,
                     const Array1<i16>& K, const Array1<i16>& L, const Array1<double>& w) {
  double sum = 0;
  int used = 0;
  for (int j = 1; j <= n; ++j) {
    if (!(w(j) > 0)) continue;
    ++used;
    const double dev = ModelTheta(p, H(j), K(j), L(j)) - theta(j);
    sum = Finite(sum + w(j) * dev * dev);
  }
  return Div(sum, used - r);
}

namespace {

// The Gauss-Newton cycles on the packed parameters (see LeastSquaresCell).
// cycles counts the builds of the normal matrix; the parameters are updated
// after each build but the last. inverse receives the packed inverse
// normal matrix of the last build. A run-time failure inside notes
// "Unexpected error in least squares routine..." and returns with the values
// reached.
void LsqCycles(const Notes& notes, const Array1<double>& theta, ParamVector& p, std::array<double, 9>& packed,
               const FlagVector& f, i16 r, i16 n, const Array1<double>& w, i16& cycles, i16 cls,
               const Array1<i16>& H, const Array1<i16>& K, const Array1<i16>& L, std::array<double, 37>& inverse,
               bool* converged = nullptr) {
  // Element 0 is unused and 36 elements hold the triangle for 8 parameters. Declared outside the
  // try block so that its contents can still be handed over after a caught failure.
  std::array<double, 37> N{};
  if (converged) *converged = false;
  try {
    // Derivatives of theta by the flagged parameters, one row per reflection.
    std::vector<std::array<double, 9>> J(static_cast<size_t>(n) + 1);
    std::vector<double> model(static_cast<size_t>(n) + 1);
    for (;;) {
      // Counted down before the build: a start value of 3 gives three builds and two updates,
      // while 1 gives a single build that yields the inverse at the starting values and leaves
      // converged false.
      cycles = Sub16(cycles, 1);
      // m advances only on flagged parameters. With flags 1, 3 and 6 set, packed[1..3] go to p[1],
      // p[3] and p[6].
      for (int i = 1, m = 0; i <= 8; ++i)
        if (Flagged(f[i])) p[i] = packed[static_cast<size_t>(++m)];
      // Followers are not in packed, so they must be copied from their leader after each unpacking
      // and before the cosines and the model use them.
      if (cls == 1 || cls == 2) p[4] = p[3];
      if (cls == 1) {
        p[5] = p[3];
        p[7] = p[8] = p[6];
      }

      const double e = p[3], ff = p[4], g = p[5];
      const double ca = std::cos(p[6]), cb = std::cos(p[7]), cg = std::cos(p[8]);
      const double sa = std::sin(p[6]), sb = std::sin(p[7]), sg = std::sin(p[8]);
      for (int j = 1; j <= n; ++j) {
        const double h = H(j), k = K(j), l = L(j);
        // q is 1/d^2, and sin(theta) = p[2] * sqrt(q) because p[2] is half the wavelength. c is
        // therefore cos(theta); the absolute value keeps the root real when a trial cell pushes
        // the sine above 1.
        const double q = ParamQ(p, h, k, l);
        const double d = Div(1, Sqrt(q));
        const double c = std::sqrt(std::fabs(1 - p[2] * p[2] * q));
        // Common factor of the cell derivatives. From theta = asin(p[2] * sqrt(q)), d theta = p[2]
        // * d / (2c) * dq, and the 2 cancels against the 2 that differentiating the quadratic form
        // q brings out.
        const double v = Div(p[2] * d, c);
        double D[9] = {0,
                             1,
                             Div(1, d * c),
                             v * h * (h * e + k * ff * cg + l * g * cb),
                             v * k * (k * ff + l * g * ca + h * e * cg),
                             v * l * (l * g + h * e * cb + k * ff * ca),
                             -v * k * l * ff * g * sa,
                             -v * l * h * g * e * sb,
                             -v * h * k * e * ff * sg};
        // A tied parameter moves the ones that follow it: its derivative is
        // the sum over the whole tie.
        if (cls == 1 || cls == 2) D[3] += D[4];
        if (cls == 1) {
          D[3] += D[5];
          D[6] += D[7] + D[8];
        }
        auto& row = J[static_cast<size_t>(j)];
        // Uses the same packing order as the parameters, so column m of J belongs to packed[m].
        for (int i = 1, m = 0; i <= 8; ++i)
          if (Flagged(f[i])) row[static_cast<size_t>(++m)] = Finite(D[i]);
        model[static_cast<size_t>(j)] = ModelTheta(p, H(j), K(j), L(j));
      }

      std::array<double, 9> B{};
      for (int m = 1; m <= r; ++m) {
        // Right-hand side J'W(observed - calculated); the sign makes the solution a shift to add
        // to the parameters.
        double sum = 0;
        for (int j = 1; j <= n; ++j)
          sum += (theta(j) - model[static_cast<size_t>(j)]) * J[static_cast<size_t>(j)][static_cast<size_t>(m)] * w(j);
        B[static_cast<size_t>(m)] = Finite(sum);
      }
      N.fill(0);
      for (int m = 1; m <= r; ++m)
        for (int m2 = m; m2 <= r; ++m2) {
          double sum = 0;
          for (int j = 1; j <= n; ++j) {
            const auto& row = J[static_cast<size_t>(j)];
            sum += row[static_cast<size_t>(m)] * row[static_cast<size_t>(m2)] * w(j);
          }
          N[static_cast<size_t>(PackedIndex(m, m2, r))] = Finite(sum);
        }

      i16 flag = 0;
      InvertNormalMatrix(N, r, flag);
      if (flag > 0) notes("Error flag in matrix inversion...");
      // Leaves after the inversion but before the shift, so the returned inverse belongs to the
      // parameter values that are returned with it.
      if (cycles < 1) break;

      // A singular matrix or an empty parameter set can never count as converged.
      bool small = flag == 0 && r > 0;
      for (int m = 1; m <= r; ++m) {
        double step = 0;
        // Only the upper triangle is stored, so the indices are swapped for elements below the
        // diagonal.
        for (int m2 = 1; m2 <= r; ++m2)
          step += N[static_cast<size_t>(m <= m2 ? PackedIndex(m, m2, r) : PackedIndex(m2, m, r))] *
                  B[static_cast<size_t>(m2)];
        const double before = packed[static_cast<size_t>(m)];
        packed[static_cast<size_t>(m)] = Finite(before + step);
        // The limit is relative to the old value, plus a small absolute part so that a parameter
        // at or near zero, such as the theta shift, can pass too.
        small = small && std::fabs(step) <= kShiftTolerance * std::fabs(before) + 1e-10;
      }
      // Converged when the last shift applied was negligible.
      if (converged) *converged = small;
    }
  } catch (const Failure&) {
    notes("Unexpected error in least squares routine...");
  }
  inverse = N;
}

}  // namespace

// Reduces each tied group to its leader so that it takes one packed place. Left independent, the
// members would be shifted separately although the cycles overwrite them with the leader. In class
// 1, flags 1, 1, 1 on the lengths become 1, 0, 0; class 2 leaves f[5] as it was.
void TieLsqFlags(i16 cls, FlagVector& f) {
  // b* is never refined by itself; a* is whenever any length is.
  if ((cls == 1 || cls == 2) && (Flagged(f[3]) || Flagged(f[4]) || Flagged(f[5]))) {
    f[4] = 0;
    if (cls == 1) f[5] = 0;
    f[3] = 1;
  }
  // The same for the angles of the rhombohedral cell, which follow alpha*.
  if (cls == 1 && (Flagged(f[7]) || Flagged(f[8]))) {
    f[7] = f[8] = 0;
    f[6] = 1;
  }
}

// The flags come by value, so the caller's set keeps its untied form. Flagging all three lengths
// of a cubic cell counts as one parameter.
int RefinedParameterCount(int cellType, FlagVector f) {
  TieLsqFlags(TieClass(cellType), f);
  int r = 0;
  for (int i = 1; i <= 8; ++i) r += Flagged(f[i]) ? 1 : 0;
  return r;
}

LsqCellResult LeastSquaresCell(const Notes& notes, const LsqProblem& problem) {
  LsqCellResult out;
  const i16 n = problem.n;
  const Array1<i16>&H = problem.H, &K = problem.K, &L = problem.L;
  const Array1<double>& w = problem.w;
  i16 cls = TieClass(problem.cellType);
  // Class 3 stands for no ties, since the code below tests only for 1 and 2.
  if (cls > 3 || cls == 0) cls = 3;
  i16 cycles = problem.cycles;
  FlagVector& f = out.flags;
  f = problem.flags;
  TieLsqFlags(cls, f);
  // The cycles work in radians and on half the wavelength.
  Array1<double> theta = problem.theta;
  for (int j = 1; j <= n; ++j) theta(j) = theta(j) / deg;
  ParamVector& p = out.p;
  p = problem.start;
  p[1] = p[1] / deg;
  // With half the wavelength Bragg's law becomes sin(theta) = p[2]/d; 1.54 enters the cycles as
  // 0.77. FitLeastSquares doubles it again.
  p[2] = p[2] * 0.5;
  for (int i = 6; i <= 8; ++i) p[i] = p[i] / deg;
  double volume = 0;
  DualCell(notes, p, volume);

  std::array<double, 9> packed{};
  i16& r = out.r;
  r = 0;
  // Must follow both the tying of the flags and DualCell, so that the packed values are the
  // reciprocal ones the cycles refine.
  for (int i = 1; i <= 8; ++i)
    if (Flagged(f[i])) packed[static_cast<size_t>(++r)] = p[i];
  if (r == 8) notes("So, you want to refine all parameters in the same time ?!");
  int used = 0;
  for (int j = 1; j <= n; ++j) used += w(j) > 0 ? 1 : 0;
  // Strictly more weighted reflections than parameters are required, because the variance divides
  // by their difference: 4 parameters need 5 reflections. With nothing to refine the test does not
  // apply.
  if (r > 0 && used <= r)
    Fail(FailureKind::Other, "This refinement needs at least " + Str(r + 1) + " reflections of weight above 0 for " +
                                 Str(static_cast<int>(r)) + " parameters; the data grid holds " + Str(used) + ".");

  std::array<double, 37> inverse{};
  LsqCycles(notes, theta, p, packed, f, r, n, w, cycles, cls, H, K, L, inverse, &out.converged);
  for (int i = 1, m = 0; i <= 8; ++i)
    if (Flagged(f[i])) p[i] = packed[static_cast<size_t>(++m)];

  // Covariance of the weighted fit: S / (n - m) times the inverse normal
  // matrix, S the weighted sum of squares over the reflections that weigh.
  const double variance = ThetaVariance(theta, n, r, p, H, K, L, w);
  ParamCovariance& c = out.covariance;
  std::array<int, 9> at{};
  // Maps each parameter to its packed position, with 0 for one that was not refined; its
  // covariance row and column stay zero.
  for (int i = 1, m = 0; i <= 8; ++i) at[static_cast<size_t>(i)] = Flagged(f[i]) ? ++m : 0;
  for (size_t i = 1; i <= 8; ++i)
    for (size_t j = 1; j <= 8; ++j) {
      const int mi = at[i], mj = at[j];
      if (mi == 0 || mj == 0) continue;
      const int lo = std::min(mi, mj), hi = std::max(mi, mj);
      c[i][j] = Finite(inverse[static_cast<size_t>(PackedIndex(lo, hi, r))] * variance);
    }
  // The parameters that follow a tie share its leader's row and column.
  auto follow = [&](size_t follower, size_t leader) {
    // Copying the row and then the column also puts the leader's variance on the follower's
    // diagonal, which makes the two fully correlated. The cross terms matter later: for a cubic
    // volume 1/(a*b*c*) nine equal terms add up, where independent lengths would give only three.
    for (size_t j = 1; j <= 8; ++j) c[follower][j] = c[leader][j];
    for (size_t i = 1; i <= 8; ++i) c[i][follower] = c[i][leader];
  };
  if (cls == 1 || cls == 2) follow(4, 3);
  if (cls == 1) {
    follow(5, 3);
    if (Flagged(f[6])) {
      follow(7, 6);
      follow(8, 6);
    }
  }
  // Followers have no packed position, so a nonzero variance copied by follow also qualifies for
  // an esd.
  for (size_t i = 1; i <= 8; ++i) out.esd[i] = (at[i] > 0 || c[i][i] != 0) ? Sqrt(c[i][i]) : 0;
  for (int i = 1; i <= 3; ++i) out.recip[i] = p[i + 2];
  for (int i = 4; i <= 6; ++i) out.recip[i] = p[i + 2] * deg;
  return out;
}

// ---- The cells and their esds ----------------------------------------------

i16 TieClass(int cellType) {
  // Class 1 ties all three lengths and all three angles, class 2 only the first two lengths, and 0
  // means no tie.
  switch (cellType) {
    case 0:
    case 3:
      return 1;
    case 1:
    case 4:
      return 2;
    default:
      return 0;
  }
}

void ConstrainReciprocal(int cellType, RecipVector& v, RecipVector& e) {
  switch (cellType) {
    case 0:  // cubic
      v[2] = v[3] = v[1];
      v[4] = v[5] = v[6] = 90;
      e[2] = e[3] = e[1];
      break;
    case 1:  // tetragonal
      v[2] = v[1];
      v[4] = v[5] = v[6] = 90;
      e[2] = e[1];
      break;
    case 2:  // orthorhombic
      v[4] = v[5] = v[6] = 90;
      break;
    case 3:  // rhombohedral
      v[2] = v[3] = v[1];
      v[5] = v[6] = v[4];
      e[2] = e[3] = e[1];
      e[5] = e[6] = e[4];
      break;
    case 4:  // hexagonal
      v[2] = v[1];
      v[4] = v[5] = 90;
      // A reciprocal gamma of 60 degrees corresponds to 120 degrees in the direct hexagonal cell.
      v[6] = 60;
      e[2] = e[1];
      break;
    case 5:  // monoclinic
      v[4] = v[6] = 90;
      break;
    default:
      break;
  }
}

void RefinedReciprocal(int cellType, const ParamVector& p, const EsdVector& esd, const FlagVector& f,
                       RecipVector& recip, RecipVector& recipEsd) {
  recip = {};
  recipEsd = {};
  for (size_t i = 1; i <= 6; ++i) {
    recip[i] = p[i + 2];
    recipEsd[i] = esd[i + 2];
    if (i >= 4) {
      recip[i] *= deg;
      recipEsd[i] *= deg;
    }
    // Must come before ConstrainReciprocal: a follower's flag was cleared by the tying, so its esd
    // is zeroed here and then restored from its leader. In a tetragonal cell recipEsd[2] drops to
    // 0 and then takes recipEsd[1].
    if (!Flagged(f[i + 2])) recipEsd[i] = 0;
  }
  ConstrainReciprocal(cellType, recip, recipEsd);
}

// Drops the theta shift and the wavelength and converts to degrees: a length-angle term is scaled
// by deg once, an angle-angle term twice.
RecipCovariance ReciprocalCovariance(int cellType, const ParamCovariance& c) {
  RecipCovariance out{};
  for (size_t i = 1; i <= 6; ++i)
    for (size_t j = 1; j <= 6; ++j)
      out[i][j] = c[i + 2][j + 2] * (i >= 4 ? deg : 1) * (j >= 4 ? deg : 1);
  // What the cell type fixes has no spread, whatever was refined.
  OneBased<bool, 7> fixed{};
  switch (cellType) {
    case 0:
    case 1:
    case 2:
    case 4:
      fixed[4] = fixed[5] = fixed[6] = true;
      break;
    case 5:
      fixed[4] = fixed[6] = true;
      break;
    default:
      break;
  }
  for (size_t i = 1; i <= 6; ++i)
    for (size_t j = 1; j <= 6; ++j)
      if (fixed[i] || fixed[j]) out[i][j] = 0;
  return out;
}

namespace {

// The direct cell (1..6, angles in degrees) and its volume (7) of a
// reciprocal cell, in full precision.
std::array<double, 8> ExactDirect(const RecipVector& r) {
  const double ca = std::cos(r[4] / deg), cb = std::cos(r[5] / deg), cg = std::cos(r[6] / deg);
  const double sa = std::sin(r[4] / deg), sb = std::sin(r[5] / deg), sg = std::sin(r[6] / deg);
  // The root is the volume of a cell with unit edges and these angles, so vr is the reciprocal
  // volume.
  const double vr = r[1] * r[2] * r[3] * Sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  std::array<double, 8> d{};
  d[1] = Div(r[2] * r[3] * sa, vr);
  d[2] = Div(r[1] * r[3] * sb, vr);
  d[3] = Div(r[1] * r[2] * sg, vr);
  d[4] = deg * std::acos(std::clamp(Div(cb * cg - ca, sb * sg), -1.0, 1.0));
  d[5] = deg * std::acos(std::clamp(Div(ca * cg - cb, sa * sg), -1.0, 1.0));
  // The clamp absorbs rounding that would take the cosine just beyond 1 and make acos return NaN.
  // Reciprocal angles 90, 90, 60 give (0 - 0.5)/1 = -0.5, hence 120 degrees.
  d[6] = deg * std::acos(std::clamp(Div(ca * cb - cg, sa * sb), -1.0, 1.0));
  d[7] = Div(1, vr);
  return d;
}

}  // namespace

// Row i is a direct cell value, with 7 the volume, and column j a reciprocal one. Angles are in
// degrees on both sides, which matches the units of ReciprocalCovariance. A reciprocal length of
// 0.1 is moved by 1e-6 each way and the difference divided by 2e-6.
DirectJacobianMatrix DirectJacobian(const RecipVector& recip) {
  DirectJacobianMatrix J{};
  for (size_t j = 1; j <= 6; ++j) {
    // Central differences: a relative step for the lengths, 1e-4 degree for
    // the angles.
    const double h = j <= 3 ? 1e-5 * std::fabs(recip[j]) : 1e-4;
    RecipVector up = recip, down = recip;
    up[j] += h;
    down[j] -= h;
    const auto du = ExactDirect(up), dd = ExactDirect(down);
    for (size_t i = 1; i <= 7; ++i) J[i][j] = Finite(Div(du[i] - dd[i], 2 * h));
  }
  return J;
}

// Diagonal of J C J'. The double sum keeps the correlations between parameters, which adding up
// the separate variances would lose.
CellArray PropagatedEsds(const RecipVector& recip, const RecipCovariance& c) {
  const DirectJacobianMatrix J = DirectJacobian(recip);
  CellArray esd{};
  for (size_t i = 1; i <= 7; ++i) {
    double v = 0;
    for (size_t j = 1; j <= 6; ++j)
      for (size_t k = 1; k <= 6; ++k) v += J[i][j] * c[j][k] * J[i][k];
    // Rounding can leave a variance that should be zero slightly negative, so it is cut at 0
    // before the root.
    esd[i] = std::sqrt(std::max(0.0, Finite(v)));
  }
  return esd;
}

DirectResult DirectCellWithEsds(const Notes& notes, const RecipVector& recip, const RecipVector& esd,
                                const RecipCovariance& covariance) {
  DirectResult out;
  CellArray rc{};
  for (size_t i = 1; i <= 6; ++i) rc[i] = recip[i];
  // Element 7 carries the volume and is filled in before the cell is passed to ReciprocalCell.
  rc[7] = CellVolume(rc[1], rc[2], rc[3], rc[4], rc[5], rc[6]);
  notes(kDashLine);
  i16 err = 0;
  ReciprocalCell(notes, rc, out.direct, err);

  CellArray pc{};
  for (size_t i = 1; i <= 6; ++i) {
    if (out.direct[i] < 0) Fail(FailureKind::Other, "Fatal error; negative cell parameters ?!");
    // The reciprocal cell with each value raised by its esd; it is kept in the result, and the
    // propagated esds are used only if it converts without error.
    pc[i] = recip[i] + esd[i];
    out.perturbed[i] = pc[i];
  }
  pc[7] = CellVolume(pc[1], pc[2], pc[3], pc[4], pc[5], pc[6]);
  notes(kDashLine);
  CellArray dp{};
  ReciprocalCell(notes, pc, dp, err);
  if (err) notes("Error, can not compute the unit cell...");
  if (err == 0) {
    const CellArray e = PropagatedEsds(recip, covariance);
    for (size_t i = 1; i <= 6; ++i) out.esd[i] = e[i];
    out.volumeEsd = e[7];
  } else {
    for (size_t i = 1; i <= 6; ++i) out.esd[i] = std::fabs(out.direct[i] - dp[i]);
  }
  return out;
}

// Takes six cell values, adds the volume and derives the reciprocal cell; callers should check ok
// before using recip.
StartingCellValues ComputeStartingCell(const Notes& notes, const CellArray& cell) {
  StartingCellValues out;
  for (size_t i = 1; i <= 6; ++i) out.direct[i] = cell[i];
  out.direct[7] = CellVolume(out.direct[1], out.direct[2], out.direct[3], out.direct[4], out.direct[5], out.direct[6]);
  i16 err = 0;
  ReciprocalCell(notes, out.direct, out.recip, err);
  out.ok = err == 0;
  return out;
}

// ---- The refinement as one computation -------------------------------------

LsqFit FitLeastSquares(const Notes& notes, const LsqProblem& problem) {
  LsqFit fit;
  const i16 n = problem.n;
  const LsqCellResult result = LeastSquaresCell(notes, problem);
  fit.p = result.p;
  fit.esd = result.esd;
  fit.flags = result.flags;
  fit.r = result.r;
  fit.converged = result.converged;
  fit.covariance = result.covariance;
  const ParamVector& p = fit.p;
  // p[1] is a shift of theta in radians, while zero is in degrees 2 theta with the opposite sign,
  // hence the factor -2 * deg. A shift of 0.0005 gives about -0.0573.
  fit.zero = -2 * deg * p[1];
  fit.zeroEsd = 2 * deg * fit.esd[1];
  fit.wavelength = 2 * p[2];
  fit.wavelengthEsd = 2 * fit.esd[2];
  if (!Flagged(fit.flags[2])) fit.wavelengthEsd = 0;
  if (!Flagged(fit.flags[1])) fit.zeroEsd = 0;
  // The cell printed and used for the residuals is the constrained one in degrees, so fit.recip
  // has to be filled before the direct cell and the rows are computed.
  RefinedReciprocal(problem.cellType, p, fit.esd, fit.flags, fit.recip, fit.recipEsd);
  fit.direct = DirectCellWithEsds(notes, fit.recip, fit.recipEsd, ReciprocalCovariance(problem.cellType, fit.covariance));

  const RecipVector& rv = fit.recip;
  // Values of a reflection that cannot be evaluated stay those of the one
  // before it.
  double dObs = 0, dCalc = 0, dDiff = 0, thetaCalc = 0, thetaCorr = 0, thetaDiff = 0;
  for (int j = 1; j <= n; ++j) {
    // The angle as the cycles saw it, in radians, and back.
    const double thetaRadians = problem.theta(j) / deg;
    const double thetaObs = deg * thetaRadians;
    LsqResidual row;
    row.h = problem.H(j);
    row.k = problem.K(j);
    row.l = problem.L(j);
    // Takes the full wavelength and the zero in degrees 2 theta, not the halved and radian forms
    // in p.
    row.failed = ReflectionResiduals(rv[1], rv[2], rv[3], rv[4], rv[5], rv[6], fit.wavelength, fit.zero, row.h, row.k,
                                     row.l, dObs, dCalc, dDiff, thetaObs, thetaCalc, thetaCorr, thetaDiff);
    row.twoThetaObs = 2 * deg * thetaRadians;
    row.thetaCorr = thetaCorr;
    row.thetaCalc = thetaCalc;
    row.thetaDiff = thetaDiff;
    row.dCalc = dCalc;
    row.dObs = dObs;
    row.dDiff = dDiff;
    row.weight = problem.w(j);
    // Reflections of zero weight or with a failed evaluation get a row too, so row j - 1 belongs
    // to reflection j.
    fit.rows.push_back(row);
  }
  return fit;
}

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
#include "indexing/lattice.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace xandor::indexing {

namespace {

// Converts between direct cells and the six coefficients of the reciprocal metric, and derives
// centring rules, primitive cells and Niggli-reduced cells from them. Lattice work goes through a
// symmetric 3x3 matrix of dot products: DirectMetric builds it from lengths and angles, Invert
// switches between direct and reciprocal space, and CellOfMetric reads lengths and angles back. A
// centred cell has to pass through PrimitiveCell before NiggliReduced, which treats its input as
// primitive. The functions share no state, and the fallible conversions report failure by
// returning false.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = 180.0 / kPi;

using Mat3 = std::array<std::array<double, 3>, 3>;

// Adjugate over determinant. The negated test also turns away a NaN determinant, and a zero or
// negative one cannot belong to a positive definite metric. On failure out is left untouched.
bool Invert(const Mat3& m, Mat3& out) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (!(det > 0) || !std::isfinite(det)) return false;
  out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
  return true;
}

// The direct metric tensor of a cell.
Mat3 DirectMetric(const Cell& c) {
  const double ca = std::cos(c[3] / kDeg), cb = std::cos(c[4] / kDeg), cg = std::cos(c[5] / kDeg);
  return Mat3{{{c[0] * c[0], c[0] * c[1] * cg, c[0] * c[2] * cb},
               {c[0] * c[1] * cg, c[1] * c[1], c[1] * c[2] * ca},
               {c[0] * c[2] * cb, c[1] * c[2] * ca, c[2] * c[2]}}};
}

Cell CellOfMetric(const Mat3& g) {
  const double a = std::sqrt(g[0][0]), b = std::sqrt(g[1][1]), c = std::sqrt(g[2][2]);
  // Rounding can push a cosine just past 1 in size, where acos would give NaN, hence the clamp.
  auto angle = [](double x) { return std::acos(std::clamp(x, -1.0, 1.0)) * kDeg; };
  return Cell{a, b, c, angle(g[1][2] / (b * c)), angle(g[0][2] / (a * c)), angle(g[0][1] / (a * b))};
}

}  // namespace

const char* SystemName(CrystalSystem s) {
  switch (s) {
    case CrystalSystem::Cubic: return "cubic";
    case CrystalSystem::Tetragonal: return "tetragonal";
    case CrystalSystem::Hexagonal: return "hexagonal";
    case CrystalSystem::Orthorhombic: return "orthorhombic";
    case CrystalSystem::Monoclinic: return "monoclinic";
    case CrystalSystem::Triclinic: return "triclinic";
  }
  return "";
}

// Negative indices are fine: an odd one leaves remainder -1, which is still not 0. For R, (1 0 1)
// gives -1 + 0 + 1 = 0 and reflects, while (1 0 0) gives -1, shifted to 2, and is absent.
bool Allowed(Centring c, int h, int k, int l) {
  auto even = [](int x) { return x % 2 == 0; };
  switch (c) {
    case Centring::P: return true;
    case Centring::I: return even(h + k + l);
    case Centring::F: return even(h + k) && even(k + l) && even(h + l);
    case Centring::C: return even(h + k);
    case Centring::A: return even(k + l);
    case Centring::B: return even(h + l);
    case Centring::R: return (((-h + k + l) % 3) + 3) % 3 == 0;
  }
  return true;
}

// The result does not keep the face: orthorhombic A gives oC, which ParseBravais reads back as
// centring C.
std::string BravaisSymbol(CrystalSystem s, Centring c) {
  std::string first;
  switch (s) {
    case CrystalSystem::Cubic: first = "c"; break;
    case CrystalSystem::Tetragonal: first = "t"; break;
    case CrystalSystem::Hexagonal: first = "h"; break;
    case CrystalSystem::Orthorhombic: first = "o"; break;
    case CrystalSystem::Monoclinic: first = "m"; break;
    case CrystalSystem::Triclinic: first = "a"; break;
  }
  switch (c) {
    case Centring::P: return first + "P";
    case Centring::I: return first + "I";
    case Centring::F: return first + "F";
    case Centring::R: return first + "R";
    default: return first + "C";  // A, B and C faces: one Bravais lattice
  }
}

bool CellFromMetric(const Metric& g, Cell& cell) {
  // D, E and F each hold both symmetric cross terms, so half goes to either side of the diagonal.
  const Mat3 r{{{g[0], g[5] / 2, g[4] / 2}, {g[5] / 2, g[1], g[3] / 2}, {g[4] / 2, g[3] / 2, g[2]}}};
  if (!(g[0] > 0 && g[1] > 0 && g[2] > 0)) return false;
  Mat3 d;
  if (!Invert(r, d)) return false;
  // With g[0] and the determinant positive, d[2][2] > 0 means the leading 2x2 minor is positive
  // too, which completes the test for positive definiteness.
  if (!(d[0][0] > 0 && d[1][1] > 0 && d[2][2] > 0)) return false;
  // The cell is written before the finite check, so its content counts only when true is returned.
  cell = CellOfMetric(d);
  return std::isfinite(cell[0]) && std::isfinite(cell[3]) && std::isfinite(cell[4]) && std::isfinite(cell[5]);
}

bool MetricFromCell(const Cell& cell, Metric& g) {
  Mat3 r;
  if (!Invert(DirectMetric(cell), r)) return false;
  // The off-diagonal terms are doubled to suit MetricQ. For a = b = 2 and gamma = 120, r[0][0] =
  // 1/3 and r[0][1] = 1/6, so A = F = 1/3.
  g = Metric{r[0][0], r[1][1], r[2][2], 2 * r[1][2], 2 * r[0][2], 2 * r[0][1]};
  return true;
}

double CellVolume(const Cell& c) {
  const double ca = std::cos(c[3] / kDeg), cb = std::cos(c[4] / kDeg), cg = std::cos(c[5] / kDeg);
  const double x = 1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg;
  // Angles that cannot close a cell make x zero or negative, and the volume is then 0 instead of
  // NaN.
  return x > 0 ? c[0] * c[1] * c[2] * std::sqrt(x) : 0.0;
}

Cell PrimitiveCell(const Cell& conventional, Centring c) {
  Mat3 p{};  // rows: the primitive vectors in the conventional basis
  switch (c) {
    case Centring::P: return conventional;
    case Centring::I: p = Mat3{{{-0.5, 0.5, 0.5}, {0.5, -0.5, 0.5}, {0.5, 0.5, -0.5}}}; break;
    case Centring::F: p = Mat3{{{0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}}}; break;
    case Centring::C: p = Mat3{{{0.5, 0.5, 0}, {-0.5, 0.5, 0}, {0, 0, 1}}}; break;
    case Centring::A: p = Mat3{{{1, 0, 0}, {0, 0.5, 0.5}, {0, -0.5, 0.5}}}; break;
    case Centring::B: p = Mat3{{{0.5, 0, 0.5}, {0, 1, 0}, {-0.5, 0, 0.5}}}; break;
    case Centring::R:
      p = Mat3{{{2.0 / 3, 1.0 / 3, 1.0 / 3}, {-1.0 / 3, 1.0 / 3, 1.0 / 3}, {-1.0 / 3, -2.0 / 3, 1.0 / 3}}};
      break;
  }
  const Mat3 g = DirectMetric(conventional);
  Mat3 out{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int m = 0; m < 3; ++m)
        for (int n = 0; n < 3; ++n) s += p[i][m] * g[m][n] * p[j][n];
      out[i][j] = s;
    }
  return CellOfMetric(out);
}

Cell NiggliReduced(const Cell& primitive) {
  const Mat3 g = DirectMetric(primitive);
  double A = g[0][0], B = g[1][1], C = g[2][2];
  // Twice the dot products b.c, a.c and a.b; every step below must update them together with A, B
  // and C.
  double xi = 2 * g[1][2], eta = 2 * g[0][2], zeta = 2 * g[0][1];
  // Scaled to the mean squared length and fixed for the whole run, so that near ties cannot make
  // the steps undo one another through rounding.
  const double eps = 1e-5 * (A + B + C) / 3;
  auto sign = [](double x) { return x < 0 ? -1.0 : 1.0; };
  // The bound guarantees an end; if it is reached, the form held at that moment is returned.
  for (int cycle = 0; cycle < 1000; ++cycle) {
    if (A > B + eps || (std::abs(A - B) <= eps && std::abs(xi) > std::abs(eta) + eps)) {
      std::swap(A, B);
      std::swap(xi, eta);
    }
    if (B > C + eps || (std::abs(B - C) <= eps && std::abs(eta) > std::abs(zeta) + eps)) {
      std::swap(B, C);
      std::swap(eta, zeta);
      // The new B may be shorter than A, so the ordering starts again.
      continue;
    }
    auto s3 = [&](double x) { return x > eps ? 1 : (x < -eps ? -1 : 0); };
    // Reversing axes changes two signs at a time, so the product of the three is fixed: (-, -, +)
    // can become all positive, (+, +, -) only all negative. A term within eps counts as zero and
    // leads to the non-positive form.
    if (s3(xi) * s3(eta) * s3(zeta) == 1) {
      xi = std::abs(xi);
      eta = std::abs(eta);
      zeta = std::abs(zeta);
    } else {
      xi = -std::abs(xi);
      eta = -std::abs(eta);
      zeta = -std::abs(zeta);
    }
    if (std::abs(xi) > B + eps || (std::abs(B - xi) <= eps && 2 * eta < zeta - eps) ||
        (std::abs(B + xi) <= eps && zeta < -eps)) {
      const double s = sign(xi);
      // Replaces c by c - s b. C must come first, as it needs the old xi: B = 9, C = 16, xi = 12
      // gives C = 13, then xi = -6.
      C = B + C - xi * s;
      eta = eta - zeta * s;
      xi = xi - 2 * B * s;
      continue;
    }
    if (std::abs(eta) > A + eps || (std::abs(A - eta) <= eps && 2 * xi < zeta - eps) ||
        (std::abs(A + eta) <= eps && zeta < -eps)) {
      const double s = sign(eta);
      // The same step with a: c becomes c - s a, so the old eta is needed for C.
      C = A + C - eta * s;
      xi = xi - zeta * s;
      eta = eta - 2 * A * s;
      continue;
    }
    if (std::abs(zeta) > A + eps || (std::abs(A - zeta) <= eps && 2 * xi < eta - eps) ||
        (std::abs(A + zeta) <= eps && eta < -eps)) {
      const double s = sign(zeta);
      // Here b becomes b - s a; A and C stay as they are.
      B = A + B - zeta * s;
      xi = xi - eta * s;
      zeta = zeta - 2 * A * s;
      continue;
    }
    const double sum = xi + eta + zeta + A + B;
    // A negative sum means a + b + c is shorter than c and takes its place. The second condition
    // settles the choice when both are equally long.
    if (sum < -eps || (std::abs(sum) <= eps && 2 * (A + eta) + zeta > eps)) {
      C = A + B + C + xi + eta + zeta;
      xi = 2 * B + xi + zeta;
      eta = 2 * A + eta + zeta;
      continue;
    }
    break;
  }
  const Mat3 r{{{A, zeta / 2, eta / 2}, {zeta / 2, B, xi / 2}, {eta / 2, xi / 2, C}}};
  return CellOfMetric(r);
}

// Axes are compared in the order given, and the length tolerance is relative to y. Angles (90, 85,
// 80) match (90, 95, 100) through the flipped test; without a right angle in y, (80, 85, 75) and
// (100, 95, 105) stay different.
bool SameCell(const Cell& x, const Cell& y, double lengthTolerance, double angleTolerance) {
  for (int i = 0; i < 3; ++i)
    if (std::abs(x[i] - y[i]) > lengthTolerance * y[i]) return false;
  bool same = true, flipped = true, right = false;
  for (int i = 3; i < 6; ++i) {
    same = same && std::abs(x[i] - y[i]) <= angleTolerance;
    flipped = flipped && std::abs(x[i] - (180 - y[i])) <= angleTolerance;
    right = right || std::abs(y[i] - 90) <= angleTolerance;
  }
  // A reduced cell with a right angle reads with all three angles acute or
  // all obtuse as the noise decides: the same lattice (a -> -a).
  return same || (flipped && right);
}

}  // namespace xandor::indexing

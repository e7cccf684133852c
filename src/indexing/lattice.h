// SPDX-License-Identifier: GPL-3.0-or-later
// Lattice arithmetic of the indexing: the reciprocal metric as the six
// coefficients of Q = 1/d^2, direct cells, the crystal systems and their
// centrings, the primitive cell of a centred one and the Niggli-reduced cell.
#pragma once

#include <array>
#include <string>

namespace xandor::indexing {

// a, b, c (A), alpha, beta, gamma (degrees).
using Cell = std::array<double, 6>;

// Q(h k l) = A h^2 + B k^2 + C l^2 + D k l + E h l + F h k (1/A^2).
using Metric = std::array<double, 6>;

enum class CrystalSystem { Cubic, Tetragonal, Hexagonal, Orthorhombic, Monoclinic, Triclinic };

// "cubic", "tetragonal", ...
const char* SystemName(CrystalSystem s);

// Lattice centrings: P, I, F, C (a+b face), A, B, R (obverse, hexagonal axes).
enum class Centring { P, I, F, C, A, B, R };

// Whether the centring lets (h k l) reflect.
bool Allowed(Centring c, int h, int k, int l);

// The two-letter Bravais symbol (cP ... aP) of a system and a centring.
std::string BravaisSymbol(CrystalSystem s, Centring c);

inline double MetricQ(const Metric& g, int h, int k, int l) {
  return g[0] * h * h + g[1] * k * k + g[2] * l * l + g[3] * k * l + g[4] * h * l + g[5] * h * k;
}

// The direct cell of a reciprocal metric; false when it is not positive definite.
bool CellFromMetric(const Metric& g, Cell& cell);
// The reciprocal metric of a direct cell; false when the cell has no volume.
bool MetricFromCell(const Cell& cell, Metric& g);
double CellVolume(const Cell& cell);

// The primitive cell of a centred conventional cell (R: of the hexagonal
// cell of the obverse setting).
Cell PrimitiveCell(const Cell& conventional, Centring c);

// The Niggli-reduced cell of a primitive cell (Krivy-Gruber with a relative
// tolerance).
Cell NiggliReduced(const Cell& primitive);

// Whether two cells agree within a relative tolerance of the lengths and an
// absolute one of the angles (degrees).
bool SameCell(const Cell& x, const Cell& y, double lengthTolerance, double angleTolerance);

}  // namespace xandor::indexing

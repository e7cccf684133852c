// SPDX-License-Identifier: GPL-3.0-or-later
// The reflections of a Bravais lattice: one line a set of reflections
// equivalent under the lattice's holohedry (with its multiplicity), the
// centring's absences left out, d and 2 theta in full precision; and the
// two-letter Bravais symbols read back.
#pragma once

#include <string>
#include <vector>

#include "indexing/lattice.h"

namespace xandor::indexing {

// cP cI cF tP tI hP hR oP oC oA oB oI oF mP mC mA mI aP: its system and
// centring; false for any other text.
bool ParseBravais(const std::string& symbol, CrystalSystem& system, Centring& centring);

struct LatticeReflection {
  int h = 0, k = 0, l = 0;
  int multiplicity = 0;
  double d = 0, twoTheta = 0;
};

// Every line of the lattice up to twoThetaMax (degrees) at lambda (A), in
// order of decreasing d: its representative h k l (the fewest negative
// indices, then the largest in the order h, k, l), the number of
// reflections it stands for, d and 2 theta. hR is taken in hexagonal axes
// (obverse). Throws std::invalid_argument for a cell without a volume or a
// list too long to make.
std::vector<LatticeReflection> LatticeReflections(const Cell& cell, CrystalSystem system, Centring centring,
                                                  double lambda, double twoThetaMax);

}  // namespace xandor::indexing

// SPDX-License-Identifier: GPL-3.0-or-later
#include "indexing/reflections.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <tuple>

namespace xandor::indexing {

namespace {
constexpr double kDegrees = 57.29577951307855;
}  // namespace

bool ParseBravais(const std::string& symbol, CrystalSystem& system, Centring& centring) {
  static const std::vector<std::tuple<const char*, CrystalSystem, Centring>> table = {
      {"cP", CrystalSystem::Cubic, Centring::P},        {"cI", CrystalSystem::Cubic, Centring::I},
      {"cF", CrystalSystem::Cubic, Centring::F},        {"tP", CrystalSystem::Tetragonal, Centring::P},
      {"tI", CrystalSystem::Tetragonal, Centring::I},   {"hP", CrystalSystem::Hexagonal, Centring::P},
      {"hR", CrystalSystem::Hexagonal, Centring::R},    {"oP", CrystalSystem::Orthorhombic, Centring::P},
      {"oC", CrystalSystem::Orthorhombic, Centring::C}, {"oA", CrystalSystem::Orthorhombic, Centring::A},
      {"oB", CrystalSystem::Orthorhombic, Centring::B}, {"oI", CrystalSystem::Orthorhombic, Centring::I},
      {"oF", CrystalSystem::Orthorhombic, Centring::F}, {"mP", CrystalSystem::Monoclinic, Centring::P},
      {"mC", CrystalSystem::Monoclinic, Centring::C},   {"mA", CrystalSystem::Monoclinic, Centring::A},
      {"mI", CrystalSystem::Monoclinic, Centring::I},   {"aP", CrystalSystem::Triclinic, Centring::P}};
  for (const auto& [name, sys, cen] : table)
    if (symbol == name) {
      system = sys;
      centring = cen;
      return true;
    }
  return false;
}

// The symmetry operations of a crystal system's holohedry on h k l (hexagonal
// axes for the hexagonal and trigonal lattices; -3m for hR), by closure of
// its generators: reflections related by them are one line of a powder
// pattern.
namespace {

using Op = std::array<int, 9>;

std::vector<Op> Holohedry(CrystalSystem s, Centring c) {
  const Op inversion{-1, 0, 0, 0, -1, 0, 0, 0, -1};
  std::vector<Op> gens{inversion};
  switch (s) {
    case CrystalSystem::Cubic:
      gens.push_back({0, -1, 0, 1, 0, 0, 0, 0, 1});  // 4 along c: (h k l) -> (-k h l)
      gens.push_back({0, 0, 1, 1, 0, 0, 0, 1, 0});   // 3 along [111]: (l h k)
      break;
    case CrystalSystem::Tetragonal:
      gens.push_back({0, -1, 0, 1, 0, 0, 0, 0, 1});
      gens.push_back({1, 0, 0, 0, -1, 0, 0, 0, -1});
      break;
    case CrystalSystem::Hexagonal:
      if (c == Centring::R) {
        gens.push_back({0, 1, 0, -1, -1, 0, 0, 0, 1});  // 3: (k, -h-k, l)
        gens.push_back({0, 1, 0, 1, 0, 0, 0, 0, -1});   // 2: (k h -l)
      } else {
        gens.push_back({0, -1, 0, 1, 1, 0, 0, 0, 1});   // 6: (-k, h+k, l)
        gens.push_back({0, 1, 0, 1, 0, 0, 0, 0, 1});    // m: (k h l)
        gens.push_back({1, 0, 0, 0, 1, 0, 0, 0, -1});   // m: (h k -l)
      }
      break;
    case CrystalSystem::Orthorhombic:
      gens.push_back({1, 0, 0, 0, -1, 0, 0, 0, -1});
      gens.push_back({-1, 0, 0, 0, 1, 0, 0, 0, -1});
      break;
    case CrystalSystem::Monoclinic:
      gens.push_back({-1, 0, 0, 0, 1, 0, 0, 0, -1});  // 2 along b
      break;
    default:
      break;
  }
  auto mul = [](const Op& a, const Op& b) {
    Op r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r[3 * i + j] += a[3 * i + k] * b[3 * k + j];
    return r;
  };
  std::vector<Op> group{{1, 0, 0, 0, 1, 0, 0, 0, 1}};
  for (size_t i = 0; i < group.size(); ++i)
    for (const Op& g : gens) {
      const Op n = mul(g, group[i]);
      if (std::find(group.begin(), group.end(), n) == group.end()) group.push_back(n);
    }
  return group;
}

}  // namespace

// Every line of the lattice up to two_theta_max: one representative h k l a
// set of equivalent reflections (the fewest negative indices, then the
// largest in the order h, k, l),
// its multiplicity, d and 2 theta; in order of decreasing d.
std::vector<LatticeReflection> LatticeReflections(const Cell& c, CrystalSystem system, Centring centring,
                                                  double lambda, double twoThetaMax) {
  const double sMax = std::sin(twoThetaMax / 2 / kDegrees);
  const double dMin = lambda / (2 * sMax);
  const double qMax = 1 / (dMin * dMin);
  Metric g{};
  if (!MetricFromCell(c, g)) throw std::invalid_argument("the cell has no volume");
  // Index limits from the reciprocal lengths: |h| <= d*max / (a* sin) bounded by the direct length.
  const int hMax = static_cast<int>(std::ceil(c[0] / dMin)) + 1, kMax = static_cast<int>(std::ceil(c[1] / dMin)) + 1,
            lMax = static_cast<int>(std::ceil(c[2] / dMin)) + 1;
  if (static_cast<double>(2 * hMax + 1) * (2 * kMax + 1) * (2 * lMax + 1) > 2e8)
    throw std::invalid_argument("too many reflections: lower two_theta_max");
  const std::vector<Op> group = Holohedry(system, centring);
  std::vector<LatticeReflection> out;
  std::vector<std::array<int, 3>> seen;
  for (int h = -hMax; h <= hMax; ++h)
    for (int k = -kMax; k <= kMax; ++k)
      for (int l = -lMax; l <= lMax; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        const double q = MetricQ(g, h, k, l);
        if (q > qMax * (1 + 1e-12)) continue;
        if (!Allowed(centring, h, k, l)) continue;
        // The representative: the fewest negative indices, then the largest
        // in the order h, k, l.
        auto rank = [](const std::array<int, 3>& e) {
          return std::make_tuple(-((e[0] < 0) + (e[1] < 0) + (e[2] < 0)), e[0], e[1], e[2]);
        };
        std::array<int, 3> best{h, k, l};
        std::vector<std::array<int, 3>> orbit;
        for (const Op& o : group) {
          const std::array<int, 3> e{o[0] * h + o[1] * k + o[2] * l, o[3] * h + o[4] * k + o[5] * l,
                                     o[6] * h + o[7] * k + o[8] * l};
          if (std::find(orbit.begin(), orbit.end(), e) == orbit.end()) orbit.push_back(e);
          if (rank(e) > rank(best)) best = e;
        }
        if (best != std::array<int, 3>{h, k, l}) continue;  // met through its representative
        const double d = 1 / std::sqrt(q);
        const double s = lambda / (2 * d);
        out.push_back({h, k, l, static_cast<int>(orbit.size()), d, s <= 1 ? 2 * std::asin(s) * kDegrees : NAN});
      }
  std::sort(out.begin(), out.end(), [](const LatticeReflection& a, const LatticeReflection& b) {
    if (a.d != b.d) return a.d > b.d;
    return std::tie(a.h, a.k, a.l) > std::tie(b.h, b.k, b.l);
  });
  return out;
}

}  // namespace xandor::indexing

// SPDX-License-Identifier: GPL-3.0-or-later
// The terms of the grid search that its two evaluations share: the plain
// nested loops (search_grid.cpp) and the fast search (search_engine.cpp).
// Both files are compiled with the same floating-point options, so that
// these expressions give the same bits in each.
//
// Each type's trial form is written so that its terms come in loop order (a
// term enters as soon as the values it depends on are known) and every sum
// and product associates from the left. The reference evaluates the
// expression as written at every term; the fast search builds the same
// operations loop level by loop level.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "cell/newton.h"

namespace xandor::cell::search_terms {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

// The searched cell parameters of a type, outermost first.
inline std::vector<int> CellLoopParams(int cellType) {
  switch (cellType) {
    case 0: return {1};
    case 1: return {1, 3};
    case 2: return {1, 2, 3};
    case 3: return {1, 4};
    case 4: return {1, 3};
    case 5: return {1, 2, 3, 5};
    default: return {1, 2, 3, 4, 5, 6};
  }
}

// Whether a loop goes on to the value after x (see SearchLoop), and whether
// it has a first value at all.
inline bool Continues(double x, double next, double step, double end) {
  if (next == x) return false;
  return step > 0 ? next <= end : next >= end;
}
inline bool Admits(double start, double step, double end) { return step >= 0 ? start <= end : start >= end; }

struct Coefficients {
  // Per reflection: h², k², l², h²+k²+l², h²+k², h²+k²+hk, 2(kl+hl+hk), 2hl,
  // 2kl, 2hk; all whole numbers, exact in double.
  std::vector<double> hh, kk, ll, m1, m12, mh, mr2, m2hl, m2kl, m2hk;
  explicit Coefficients(const RefineData& d) {
    for (int k = 0; k < d.Count(); ++k) {
      const double H = d.h[k], K = d.k[k], L = d.l[k];
      hh.push_back(H * H);
      kk.push_back(K * K);
      ll.push_back(L * L);
      m1.push_back(H * H + K * K + L * L);
      m12.push_back(H * H + K * K);
      mh.push_back(H * H + K * K + H * K);
      mr2.push_back(2 * (K * L + H * L + H * K));
      m2hl.push_back(2 * H * L);
      m2kl.push_back(2 * K * L);
      m2hk.push_back(2 * H * K);
    }
  }
};

// The observed term's numerator 4 sin²((theta + z/2)/deg), and the whole
// term; a wavelength whose square is 0 or overflows gives NaN, which fails
// the point.
inline double ObservedNumerator(double theta, double z) {
  const double sn = std::sin((theta + z / 2) / deg);
  return 4 * sn * sn;
}
inline double Observed(double numerator, double lambdaSquared) {
  if (lambdaSquared == 0 || !std::isfinite(lambdaSquared)) return std::numeric_limits<double>::quiet_NaN();
  return numerator / lambdaSquared;
}

}  // namespace xandor::cell::search_terms

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/cell_ticks.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "workspace/text.h"

namespace xandor::cell {

namespace {

// The reciprocal metric G* = G^-1 of the cell; false when G is singular or
// not positive definite.
bool ReciprocalMetric(const CellConstants& c, std::array<double, 9>& gs) {
  const double r = std::numbers::pi / 180;
  const double a = c[0], b = c[1], cc = c[2];
  const double ca = std::cos(c[3] * r), cb = std::cos(c[4] * r), cg = std::cos(c[5] * r);
  const std::array<double, 9> g = {a * a, a * b * cg, a * cc * cb, a * b * cg, b * b, b * cc * ca,
                                   a * cc * cb, b * cc * ca, cc * cc};
  const double det = g[0] * (g[4] * g[8] - g[5] * g[7]) - g[1] * (g[3] * g[8] - g[5] * g[6]) +
                     g[2] * (g[3] * g[7] - g[4] * g[6]);
  // det = (abc)^2 (1 - cos^2 a - cos^2 b - cos^2 g + 2 cos a cos b cos g)
  if (!(det > 1e-12 * a * a * b * b * cc * cc) || !std::isfinite(det)) return false;
  // The inverse is the matrix of cofactors over det, stored row by row. G is symmetric, so gs is
  // too, and CellReflections reads only the diagonal (0, 4, 8) and the upper half (1, 2, 5).
  gs = {(g[4] * g[8] - g[5] * g[7]) / det, (g[2] * g[7] - g[1] * g[8]) / det, (g[1] * g[5] - g[2] * g[4]) / det,
        (g[5] * g[6] - g[3] * g[8]) / det, (g[0] * g[8] - g[2] * g[6]) / det, (g[2] * g[3] - g[0] * g[5]) / det,
        (g[3] * g[7] - g[4] * g[6]) / det, (g[1] * g[6] - g[0] * g[7]) / det, (g[0] * g[4] - g[1] * g[3]) / det};
  return true;
}

// Which h k l names a d: fewer minus signs, then larger indices in order.
bool Nicer(const CellReflection& x, const CellReflection& y) {
  const int nx = (x.h < 0) + (x.k < 0) + (x.l < 0), ny = (y.h < 0) + (y.k < 0) + (y.l < 0);
  if (nx != ny) return nx < ny;
  if (x.h != y.h) return x.h > y.h;
  if (x.k != y.k) return x.k > y.k;
  return x.l > y.l;
}

}  // namespace

std::vector<CellReflection> CellReflections(const CellConstants& cell, double dMin, size_t limit) {
  std::vector<CellReflection> out;
  for (int i = 0; i < 3; ++i)
    if (!(cell[i] > 0) || !std::isfinite(cell[i])) return out;
  // The tests are written as negated comparisons so that a NaN, which compares false with
  // everything, is refused as well.
  for (int i = 3; i < 6; ++i)
    if (!(cell[i] > 0 && cell[i] < 180)) return out;
  if (!(dMin > 0) || !std::isfinite(dMin)) return out;
  std::array<double, 9> gs{};
  if (!ReciprocalMetric(cell, gs)) return out;
  // |h| <= a / dMin, and so on; a limit on the sweep keeps a tiny dMin sane.
  double lo = dMin;
  // Captures lo by reference, so each widening of lo below also shrinks the index ranges. With a =
  // b = c = 100 and dMin = 1 the sweep would be 201^3, about 8.1 million; lo grows to 1.25 and
  // then 1.5625, where 129^3, about 2.1 million, passes.
  auto bound = [&](double len) { return static_cast<long>(std::floor(len / lo)); };
  while ((2.0 * bound(cell[0]) + 1) * (2.0 * bound(cell[1]) + 1) * (2.0 * bound(cell[2]) + 1) > 3e6) lo *= 1.25;
  const long hm = bound(cell[0]), km = bound(cell[1]), lm = bound(cell[2]);
  std::vector<CellReflection> all;
  // Taken from lo and not dMin, so that the cutoff fits the index ranges just computed; below lo
  // the sweep would be incomplete.
  const double q0 = 1 / (lo * lo);
  for (long h = -hm; h <= hm; ++h)
    for (long k = -km; k <= km; ++k)
      for (long l = -lm; l <= lm; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        const double x = static_cast<double>(h), y = static_cast<double>(k), z = static_cast<double>(l);
        const double q = x * x * gs[0] + y * y * gs[4] + z * z * gs[8] + 2 * (x * y * gs[1] + x * z * gs[2] + y * z * gs[5]);
        // q is 1/d^2. The small tolerance keeps a reflection whose d equals the limit but whose q
        // was rounded slightly upwards.
        if (!(q > 0) || q > q0 * (1 + 1e-12)) continue;
        all.push_back({static_cast<int>(h), static_cast<int>(k), static_cast<int>(l), 1 / std::sqrt(q)});
      }
  // Sorting brings equal d together, so the loop below needs to compare only with the last one
  // kept.
  std::sort(all.begin(), all.end(), [](const CellReflection& a, const CellReflection& b) { return a.d > b.d; });
  for (const CellReflection& r : all) {
    if (!out.empty() && std::abs(out.back().d - r.d) <= 1e-9 * r.d) {
      // Only the indices are replaced. The d of the first member stays, so the comparison value
      // does not drift along a run of nearly equal spacings.
      if (Nicer(r, out.back())) out.back() = {r.h, r.k, r.l, out.back().d};
      continue;
    }
    // Tested after the merge, so the last spacing kept can still get a nicer name from later
    // reflections with the same d.
    if (out.size() >= limit) break;
    out.push_back(r);
  }
  return out;
}

std::optional<CellConstants> CellInBoxes(const Workbench& w) {
  CellConstants c{};
  for (int i = 0; i < 6; ++i) c[i] = Val(w.txtRefine[static_cast<size_t>(i)].text);
  std::array<double, 9> gs{};
  for (int i = 0; i < 3; ++i)
    if (!(c[i] > 0) || !std::isfinite(c[i])) return std::nullopt;
  for (int i = 3; i < 6; ++i)
    if (!(c[i] > 0 && c[i] < 180)) return std::nullopt;
  // Angles can each be in range and still make no cell: 30, 30 and 120 degrees give a negative
  // determinant. The metric itself is not used here.
  if (!ReciprocalMetric(c, gs)) return std::nullopt;
  return c;
}

}  // namespace xandor::cell

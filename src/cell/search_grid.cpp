// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/search_grid.h"

#include <algorithm>
#include <cmath>

#include "cell/search_terms.h"

namespace xandor::cell {

using namespace search_terms;

namespace {

// The form of reflection k at the trial values t (indices of CellParams).
double TrialQ(int cellType, const Coefficients& c, size_t k, const CellParams& t) {
  // The six values are used as reciprocal-cell terms: an index squared times a length squared,
  // with angles in degrees divided by deg before the cosine. A type reads only its own entries, so
  // the other elements of t have no effect on its result.
  const double a = t[1], b = t[2], cs = t[3];
  switch (cellType) {
    case 0: return c.m1[k] * (a * a);
    case 1: return c.m12[k] * (a * a) + c.ll[k] * (cs * cs);
    case 2: return c.hh[k] * (a * a) + c.kk[k] * (b * b) + c.ll[k] * (cs * cs);
    // For h = k = l = 1, m1 is 3 and mr2 is 6; at t[4] = 60 the cosine is 0.5, giving 6a².
    case 3: return (c.m1[k] + c.mr2[k] * std::cos(t[4] / deg)) * (a * a);
    case 4: return c.mh[k] * (a * a) + c.ll[k] * (cs * cs);
    case 5:
      return c.hh[k] * (a * a) + c.kk[k] * (b * b) + c.ll[k] * (cs * cs) + c.m2hl[k] * a * cs * std::cos(t[5] / deg);
    default:
      // The full metric: the beta* term before the alpha* one.
      return c.hh[k] * (a * a) + c.kk[k] * (b * b) + c.ll[k] * (cs * cs) + c.m2hl[k] * a * cs * std::cos(t[5] / deg) +
             c.m2kl[k] * b * cs * std::cos(t[4] / deg) + c.m2hk[k] * a * b * std::cos(t[6] / deg);
  }
}

}  // namespace

// Adds step repeatedly, as the reference search does, so both get identical rounded values; start
// + i * step could differ in the last bit. Start 1, step 0.5, end 2 gives 1, 1.5, 2.
std::vector<double> SearchLoop::Values() const {
  std::vector<double> v;
  if (!Admits(start, step, end)) return v;
  double x = start;
  for (;;) {
    v.push_back(x);
    const double next = x + step;
    if (!Continues(x, next, step, end)) break;
    x = next;
  }
  return v;
}

std::vector<SearchLoop> SearchLoops(int cellType, const CellParams& p, const RefineFlags& f, int q, double r) {
  std::vector<SearchLoop> loops;
  auto relative = [&](int i, bool absolute) {
    const double P = p[static_cast<size_t>(i)];
    const double F = f[static_cast<size_t>(i)];
    SearchLoop loop;
    loop.param = i;
    loop.end = P + F * r * P;
    // P = 10, F = 1, r = 0.01, q = 5 runs from 9.9 to 10.1 by 0.02. With F = 0, start equals end
    // and a single value remains. A negative P makes the step negative too.
    loop.step = r * P / q;
    loop.start = absolute ? std::fabs(P - F * r * P) : P - F * r * P;
    return loop;
  };
  for (int i : CellLoopParams(cellType)) loops.push_back(relative(i, true));
  loops.push_back(relative(7, cellType == 0 || cellType == 1));
  SearchLoop zero;
  zero.param = 8;
  // The half-width is r itself, not a fraction of p[8], so a zero error of 0 still gets a range.
  zero.start = p[8] - f[8] * r;
  zero.end = p[8] + f[8] * r;
  // The zero's step narrows with the search as the others do (never wider
  // than 0.1 / q), so that the finer cycles still try values on both sides.
  zero.step = std::min(0.1, r) / q;
  loops.push_back(zero);
  return loops;
}

bool OnGridEdge(const std::vector<SearchLoop>& loops, const CellParams& p) {
  for (const SearchLoop& loop : loops) {
    const std::vector<double> v = loop.Values();
    // A loop held at one value would otherwise always count as being on its edge.
    if (v.size() < 3) continue;
    const double x = p[static_cast<size_t>(loop.param)];
    // Exact comparison works when p holds a value the search took from these same loops.
    if (x == v.front() || x == v.back()) return true;
  }
  return false;
}

SearchOutcome SearchGridReference(int cellType, const CellParams& p, const std::vector<SearchLoop>& loops,
                                  const RefineData& d) {
  const Coefficients c(d);
  SearchOutcome out;
  out.best = kInf;
  CellParams t = p;
  bool stopped = false;
  // One nested loop per entry of loops, outermost first.
  auto visit = [&](auto&& self, size_t level) -> void {
    if (stopped) return;
    if (level == loops.size()) {
      double sum = 0;
      for (size_t k = 0; k < d.h.size(); ++k) {
        const double qt = TrialQ(cellType, c, k, t);
        const double o = Observed(ObservedNumerator(d.theta[k], t[8]), t[7] * t[7]);
        const double r = d.w[k] * (qt - o);
        sum = sum + r * r;
        if (!std::isfinite(sum)) {
          out.failed = true;
          // The return leaves only the innermost call; this flag makes every outer loop end too,
          // keeping the best of the earlier points.
          stopped = true;
          return;
        }
      }
      out.points += 1;
      // Strictly smaller, so the earliest point wins a tie.
      if (sum < out.best) {
        out.best = sum;
        out.point = t;
        out.found = true;
      }
      return;
    }
    const SearchLoop& loop = loops[level];
    double& x = t[static_cast<size_t>(loop.param)];
    if (!Admits(loop.start, loop.step, loop.end)) return;
    // Restarts this level each time an outer value changes, since t is shared by all levels.
    x = loop.start;
    for (;;) {
      self(self, level + 1);
      if (stopped) return;
      const double next = x + loop.step;
      if (!Continues(x, next, loop.step, loop.end)) break;
      x = next;
    }
  };
  visit(visit, 0);
  return out;
}

}  // namespace xandor::cell

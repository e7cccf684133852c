// SPDX-License-Identifier: GPL-3.0-or-later
#include "pattern/result.h"

#include <algorithm>
#include <cmath>

namespace xandor::pattern {

// Names axes for display and supplies the shared groundwork for pattern operations: points in
// rising order, esds, and a new pattern built from computed points. OrderedPoints works on copies,
// so the source keeps its own direction, while WithPoints carries the source's description over to
// the result.
const char* AxisName(XAxis a) {
  switch (a) {
    case XAxis::D: return "d";
    case XAxis::Q: return "Q";
    default: return "2 theta";
  }
}

const char* AxisUnit(XAxis a) {
  switch (a) {
    case XAxis::D: return "A";
    case XAxis::Q: return "1/A";
    default: return "degrees";
  }
}

bool OrderedPoints(const PatternData& p, Ordered& out, std::string& why) {
  out = {};
  out.x = p.XValues();
  out.y = p.y;
  out.esd = p.esd;
  const size_t n = out.y.size();
  for (size_t i = 0; i < n; ++i)
    if (!std::isfinite(out.x[i])) {
      why = "the x value of point " + std::to_string(i + 1) + " is not a finite number";
      return false;
    }
  // The first two points decide the direction; the loop below then tests the whole pattern, so a
  // mixed order is still refused.
  if (n >= 2 && out.x[1] < out.x[0]) {
    std::reverse(out.x.begin(), out.x.end());
    std::reverse(out.y.begin(), out.y.end());
    std::reverse(out.esd.begin(), out.esd.end());
    out.reversed = true;
  }
  for (size_t i = 1; i < n; ++i)
    if (!(out.x[i] > out.x[i - 1])) {
      // The message counts points as the source has them: with 5 points turned round, i = 1 is
      // point 4.
      why = "the x values are not in order (point " + std::to_string(out.reversed ? n - i : i + 1) + ")";
      return false;
    }
  return true;
}

std::vector<double> EsdsOf(const PatternData& p, bool& taken) {
  taken = p.esd.size() != p.y.size();
  if (!taken) return p.esd;
  std::vector<double> e(p.y.size());
  // The floor of 1 keeps an empty channel from getting a zero esd: 100 counts give 10, 0 counts
  // give 1.
  for (size_t i = 0; i < e.size(); ++i) e[i] = std::sqrt(std::max(p.y[i], 1.0));
  return e;
}

PatternData WithPoints(const PatternData& source, std::vector<double> x, std::vector<double> y,
                       std::vector<double> esd) {
  PatternData d;
  d.title = source.title;
  d.axis = source.axis;
  d.radiation = source.radiation;
  d.metadata = source.metadata;
  d.format = source.format;
  d.x = std::move(x);
  d.y = std::move(y);
  d.esd = std::move(esd);
  return d;
}

}  // namespace xandor::pattern

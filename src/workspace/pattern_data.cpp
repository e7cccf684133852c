// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/pattern_data.h"

#include <algorithm>

#include "workspace/session.h"

namespace xandor {

std::vector<double> PatternData::XValues() const {
  if (!x.empty()) return x;
  std::vector<double> v(y.size());
  for (size_t i = 0; i < v.size(); ++i) v[i] = X(i);
  return v;
}

PatternData PatternDataOf(const Pattern& p) {
  PatternData d;
  d.title = p.Title;
  d.axis = p.Axis;
  d.radiation = {p.Wavelength, p.Wavelength2, p.Ka2Ratio};
  d.metadata = p.Metadata;
  if (p.HaveY != kTrue) return d;
  long long n = std::min<long long>(p.NPoints, p.YData.Size());
  if (p.HaveX == kTrue) n = std::min(n, p.XData.Size());
  if (p.HaveZ == kTrue) n = std::min(n, p.ZData.Size());
  if (n < 1) return d;
  const auto count = static_cast<size_t>(n);
  d.y.assign(p.YData.Values().begin(), p.YData.Values().begin() + static_cast<long>(count));
  if (p.HaveX == kTrue) d.x.assign(p.XData.Values().begin(), p.XData.Values().begin() + static_cast<long>(count));
  if (p.HaveZ == kTrue) d.esd.assign(p.ZData.Values().begin(), p.ZData.Values().begin() + static_cast<long>(count));
  if (p.HaveRange == kTrue) {
    d.hasRange = true;
    d.start = p.XStart;
    d.step = p.XStep;
    d.end = p.XEnd;
  }
  return d;
}

}  // namespace xandor

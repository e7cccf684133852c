// SPDX-License-Identifier: GPL-3.0-or-later
#include "workspace/pattern_data.h"

#include <algorithm>

namespace xandor {

// A stored x column wins over the range; otherwise start 10, step 0.5 and three y values give 10,
// 10.5, 11.
std::vector<double> PatternData::XValues() const {
  if (!x.empty()) return x;
  std::vector<double> v(y.size());
  for (size_t i = 0; i < v.size(); ++i) v[i] = X(i);
  return v;
}

}  // namespace xandor

// SPDX-License-Identifier: GPL-3.0-or-later
// A pattern as plain data: what the pure readers return and the writers,
// the pattern operations, the peak search and the Python module take. The
// session's workspace (`Pattern`) converts to and from it (`PatternToData`,
// `PutPatternData` in session.h).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace xandor {

// What the x values are.
enum class XAxis { TwoTheta, D, Q };

// The radiation of a pattern: lambda1 in angstrom (0 when unknown), and for
// a doublet lambda2 and the intensity ratio I2/I1 (both 0 for one line).
struct Radiation {
  double lambda1 = 0, lambda2 = 0, ratio = 0;
  bool Known() const { return lambda1 > 0; }
  bool Doublet() const { return lambda2 > 0 && ratio > 0; }
};

struct PatternData {
  // x holds one value a point, or is empty when the pattern has a range
  // (start, step) alone; a pattern may carry both, the x values as a file
  // wrote them and the range they follow. esd is empty when the pattern has
  // no third column.
  std::vector<double> x, y, esd;
  bool hasRange = false;
  double start = 0, step = 0, end = 0;
  std::string title;
  XAxis axis = XAxis::TwoTheta;
  Radiation radiation;
  std::vector<std::pair<std::string, std::string>> metadata;
  std::string format;  // the reader's name, where one read it

  size_t size() const { return y.size(); }
  bool empty() const { return y.empty(); }
  double X(size_t i) const { return x.empty() ? start + static_cast<double>(i) * step : x[i]; }
  // Every x value, from the range where there is no x column.
  std::vector<double> XValues() const;
};

}  // namespace xandor

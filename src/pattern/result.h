// SPDX-License-Identifier: GPL-3.0-or-later
// What a pattern operation returns: the new pattern and the lines it has to
// say about it, or the reason it refused (the pattern given is then left
// as it was by the caller).
#pragma once

#include <string>
#include <vector>

#include "workspace/pattern_data.h"

namespace xandor::pattern {

struct Result {
  PatternData pattern;
  std::vector<std::string> notes;  // for the report pad, in order
  std::string error;               // non-empty: refused, `pattern` means nothing
  bool ok() const { return error.empty(); }
};

inline Result Refused(std::string why) {
  Result r;
  r.error = std::move(why);
  return r;
}

// The name of an axis as the pad and the plot write it: "2 theta", "d", "Q";
// and its unit: "degrees", "A", "1/A".
const char* AxisName(XAxis a);
const char* AxisUnit(XAxis a);

// The x values in increasing order, with y and esd: a pattern whose x
// values fall throughout is turned round (reversed = true); false with the
// reason when they neither rise nor fall strictly, or are not finite.
struct Ordered {
  std::vector<double> x, y, esd;  // esd empty when the pattern has none
  bool reversed = false;
};
bool OrderedPoints(const PatternData& p, Ordered& out, std::string& why);

// The esds of a pattern: its own, or the square root of the counts (at
// least 1) as the writers take them; `taken` says which.
std::vector<double> EsdsOf(const PatternData& p, bool& taken);

// The pattern as `source` with these points: x values (no range), the
// title, axis, radiation, metadata and format kept.
PatternData WithPoints(const PatternData& source, std::vector<double> x, std::vector<double> y,
                       std::vector<double> esd);

}  // namespace xandor::pattern

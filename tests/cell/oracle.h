// SPDX-License-Identifier: GPL-3.0-or-later
// Independent references for the refinement tests: python3 with gemmi and
// numpy, run as a child process.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "workspace/text.h"

namespace xandor::cell::test {

// Whether /usr/bin/python3 imports gemmi and numpy.
inline bool HaveOracle() {
  static const bool ok = std::system("/usr/bin/python3 -c 'import gemmi, numpy' 2>/dev/null") == 0;
  return ok;
}

// The standard output of a python3 script (stderr joined to it); status
// receives the exit status.
inline std::string RunPython(const std::string& script, int& status, const std::string& name = "oracle") {
  return xandor::test::RunPython3(script, name, &status);
}

// The numbers of a text, in order.
inline std::vector<double> Numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

// A cell (a, b, c, alpha, beta, gamma) and the reflections to compute.
struct OracleCell {
  std::array<double, 6> cell;
  std::vector<std::array<xandor::i16, 3>> hkl;
};

// 2 theta of each cell's reflections from gemmi's d spacings at the
// wavelength, less zero: one row per cell.
inline std::vector<std::vector<double>> GemmiTwoTheta(const std::vector<OracleCell>& cells, double wavelength,
                                                      double zero, const std::string& name) {
  using xandor::Str;
  std::string script = "import gemmi, math\nw = " + Str(wavelength) + "\n";
  for (const OracleCell& c : cells) {
    script += "u = gemmi.UnitCell(" + Str(c.cell[0]) + "," + Str(c.cell[1]) + "," + Str(c.cell[2]) + "," +
              Str(c.cell[3]) + "," + Str(c.cell[4]) + "," + Str(c.cell[5]) + ")\nprint(' '.join(repr(2 * "
              "math.degrees(math.asin(w / 2 / u.calculate_d(hkl))) - " + Str(zero) + ") for hkl in [";
    for (const auto& r : c.hkl) script += "[" + Str(r[0]) + "," + Str(r[1]) + "," + Str(r[2]) + "],";
    script += "]))\n";
  }
  int status = 0;
  const std::string out = RunPython(script, status, name);
  EXPECT_EQ(status, 0) << out;
  std::vector<std::vector<double>> v;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) v.push_back(Numbers(line));
  return v;
}

}  // namespace xandor::cell::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Independent references for the refinement tests: python3 with gemmi and
// numpy, run as a child process.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace xandor::cell::test {

// Whether /usr/bin/python3 imports gemmi and numpy.
inline bool HaveOracle() {
  static const bool ok = std::system("/usr/bin/python3 -c 'import gemmi, numpy' 2>/dev/null") == 0;
  return ok;
}

// The standard output of a python3 script (stderr joined to it); status
// receives the exit status.
inline std::string RunPython(const std::string& script, int& status, const std::string& name = "oracle") {
  const std::string path = ::testing::TempDir() + "/xandor_" + name + ".py";
  xandor::test::WriteFile(path, script);
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(("/usr/bin/python3 " + path + " 2>&1").c_str(), "r"), pclose);
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p.get())) out.append(buf, n);
  status = pclose(p.release());
  return out;
}

// The numbers of a text, in order.
inline std::vector<double> Numbers(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> v;
  for (double x; in >> x;) v.push_back(x);
  return v;
}

}  // namespace xandor::cell::test

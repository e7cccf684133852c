// A session with a folder for the pattern files of the format tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace xandor::test {

struct FormatFixture {
  TempDir dir;
  TestSession t;
  Pattern& p = t.session.pattern;

  // Writes bytes to a file, chooses it in the open dialog and runs a reader.
  void Read(const std::string& command, const std::string& bytes, const std::string& name = "in.dat") {
    t.platform.Open(dir.Write(name, bytes));
    t.Run(command);
  }
  // Runs a writer that keeps the title and returns the bytes it wrote.
  std::string Write(const std::string& command, const std::string& name = "out.dat") {
    t.platform.Answer(p.Title);
    t.platform.Save(dir.File(name));
    t.Run(command);
    return ReadFile(dir.File(name));
  }
  // A pattern of intensities with a range, as a reader with a header leaves it.
  void SetY(const std::vector<double>& y, double start = 10, double step = 0.02) {
    p.NPoints = static_cast<i16>(y.size());
    p.YData.Resize(p.NPoints);
    for (size_t i = 0; i < y.size(); ++i) p.YData(static_cast<long long>(i) + 1) = y[i];
    p.XStart = start;
    p.XStep = step;
    p.XEnd = start + step * (p.NPoints - 1);
    p.HaveY = p.HaveRange = kTrue;
  }
  // The pad lines from the first separator on.
  std::vector<std::string> Lines() const { return t.PadLines(); }
  std::string LastLine() const {
    auto l = t.PadLines();
    return l.empty() ? std::string() : l.back();
  }
};

inline std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

inline std::vector<double> Values(const Array1<double>& a) { return a.Values(); }

// Reads a DBWS file with xylib's xyconv: the (x, y) rows it prints.
inline std::vector<std::pair<double, double>> XyconvRows(const std::string& path) {
  std::vector<std::pair<double, double>> rows;
  std::FILE* pipe = ::popen(("xyconv -t dbws '" + path + "' - 2>&1").c_str(), "r");
  if (!pipe) return rows;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) text.append(buf, n);
  ::pclose(pipe);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream l(line);
    double x, y;
    if (l >> x >> y) rows.emplace_back(x, y);
    else ADD_FAILURE() << "xyconv: " << line;
  }
  return rows;
}

}  // namespace xandor::test

// Helpers of the format tests: a pattern put straight into the workspace,
// readers and writers run through their dialogs, CR LF files, and the
// points an independent reader (xyconv) finds in a file.
#pragma once

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace xandor::test {

// Intensities with a range from start in steps of step; HaveRange and HaveY set.
inline void PutPattern(Pattern& p, const std::vector<double>& y, double start, double step,
                       const std::string& title = "quartz") {
  p.ClearFlags();
  p.Title = title;
  p.NPoints = static_cast<i16>(y.size());
  p.YData.Resize(static_cast<long long>(y.size()));
  for (size_t i = 0; i < y.size(); ++i) p.YData(static_cast<long long>(i) + 1) = y[i];
  p.XStart = start;
  p.XStep = step;
  p.XEnd = start + (p.NPoints - 1) * step;
  p.HaveRange = kTrue;
  p.HaveY = kTrue;
}

// Runs a writer: the title prompt keeps the pattern's title, the save
// dialog gets path.
inline void RunWriter(TestSession& t, const std::string& command, const std::string& path) {
  t.platform.Answer(t.session.pattern.Title);
  t.platform.Save(path);
  t.Run(command);
}

inline void RunReader(TestSession& t, const std::string& command, const std::string& path) {
  t.platform.Open(path);
  t.Run(command);
}

// Lines joined, each followed by CR LF.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

// 1..n as the intensities 10, 20, 30...
inline std::vector<double> Ramp(int n, double first = 10, double step = 10) {
  std::vector<double> y;
  for (int i = 0; i < n; ++i) y.push_back(first + i * step);
  return y;
}

inline std::vector<double> Values(const Array1<double>& a, i16 n) {
  std::vector<double> v;
  for (long long i = 1; i <= n && i <= a.Size(); ++i) v.push_back(a(i));
  return v;
}

// The (x, y) points xyconv reads from a file of the given type.
inline std::vector<std::pair<double, double>> XyconvPoints(const std::string& type, const std::string& path) {
  std::vector<std::pair<double, double>> points;
  std::string cmd = "xyconv -t " + type + " '" + path + "' - 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  if (!pipe) return points;
  char buf[4096];
  while (fgets(buf, sizeof buf, pipe.get())) {
    if (buf[0] == '#') continue;
    std::istringstream line(buf);
    double x, y;
    if (line >> x >> y) points.emplace_back(x, y);
  }
  return points;
}

}  // namespace xandor::test

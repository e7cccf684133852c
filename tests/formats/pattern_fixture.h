// Helpers of the format tests: a pattern put straight into the workspace,
// readers and writers run through their dialogs, CR LF files, and the
// points an independent reader (xyconv) finds in a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace xandor::test {

// Intensities with a range from start in steps of step; HaveRange and HaveY
// set, the other flags and the title as they were.
inline void FillPattern(Pattern& p, const std::vector<double>& y, double start, double step) {
  p.NPoints = static_cast<i16>(y.size());
  p.YData.Resize(static_cast<long long>(y.size()));
  for (size_t i = 0; i < y.size(); ++i) p.YData(static_cast<long long>(i) + 1) = y[i];
  p.XStart = start;
  p.XStep = step;
  p.XEnd = start + (p.NPoints - 1) * step;
  p.HaveRange = kTrue;
  p.HaveY = kTrue;
}

// FillPattern of a pattern with no other flags and the given title.
inline void PutPattern(Pattern& p, const std::vector<double>& y, double start, double step,
                       const std::string& title = "quartz") {
  p.ClearFlags();
  p.Title = title;
  FillPattern(p, y, start, step);
}

// Intensities, with x values when x is not empty; the flags of what is set.
inline void SetPattern(Pattern& p, std::vector<double> x, std::vector<double> y) {
  p.NPoints = static_cast<i16>(y.size());
  p.YData.Resize(static_cast<long long>(y.size()));
  p.YData.Values() = y;
  p.HaveY = -1;
  if (!x.empty()) {
    p.XData.Resize(static_cast<long long>(x.size()));
    p.XData.Values() = x;
    p.HaveX = -1;
  }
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

// A session with a folder for the pattern files.
struct FormatFixture {
  TempDir dir;
  TestSession t;
  Pattern& p = t.session.pattern;

  // Writes bytes to a file, chooses it in the open dialog and runs a reader.
  void Read(const std::string& command, const std::string& bytes, const std::string& name = "in.dat") {
    RunReader(t, command, dir.Write(name, bytes));
  }
  // Runs a writer that keeps the title and returns the bytes it wrote.
  std::string Write(const std::string& command, const std::string& name = "out.dat") {
    RunWriter(t, command, dir.File(name));
    return ReadFile(dir.File(name));
  }
  // A pattern of intensities with a range, as a reader with a header leaves it.
  void SetY(const std::vector<double>& y, double start = 10, double step = 0.02) { FillPattern(p, y, start, step); }
  // The pad lines from the first separator on.
  std::vector<std::string> Lines() const { return t.PadLines(); }
  std::string LastLine() const {
    auto l = t.PadLines();
    return l.empty() ? std::string() : l.back();
  }
  // A failed reader's error line: the one before the line naming the cause.
  std::string ErrorLine() const {
    auto l = t.PadLines();
    return l.size() < 2 ? std::string() : l.end()[-2];
  }
};

// Lines joined, each followed by CR LF.
inline std::string CrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

inline std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// 1..n as the intensities 10, 20, 30...
inline std::vector<double> Ramp(int n, double first = 10, double step = 10) {
  std::vector<double> y;
  for (int i = 0; i < n; ++i) y.push_back(first + i * step);
  return y;
}

inline std::vector<double> Values(const Array1<double>& a) { return a.Values(); }

// The first n values (fewer when the array is shorter).
inline std::vector<double> Values(const Array1<double>& a, i16 n) {
  std::vector<double> v;
  for (long long i = 1; i <= n && i <= a.Size(); ++i) v.push_back(a(i));
  return v;
}

// The (x, y) points xyconv reads from a file of the given type. Lines of
// xyconv's output that are neither comments nor points go to other.
inline std::vector<std::pair<double, double>> XyconvPoints(const std::string& type, const std::string& path,
                                                           std::vector<std::string>* other = nullptr) {
  std::vector<std::pair<double, double>> points;
  std::string cmd = "xyconv -t " + type + " '" + path + "' - 2>&1";
  std::istringstream in(xandor::test::CommandOutput(cmd));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream l(line);
    double x, y;
    if (l >> x >> y) points.emplace_back(x, y);
    else if (other) other->push_back(line);
  }
  return points;
}

// The (x, y) rows xyconv reads from a DBWS file; any other line of its
// output fails the test.
inline std::vector<std::pair<double, double>> XyconvRows(const std::string& path) {
  std::vector<std::string> other;
  auto rows = XyconvPoints("dbws", path, &other);
  for (const std::string& line : other) ADD_FAILURE() << "xyconv: " << line;
  return rows;
}

}  // namespace xandor::test

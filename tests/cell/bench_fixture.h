// A loaded workbench on the scripted platform for the computation tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "cell/command.h"
#include "cell/geometry.h"
#include "cell/model.h"
#include "workbench_fixture.h"

namespace xandor::cell::test {

struct LoadedBench {
  BenchSession t;
  Workbench* w = &t.w();
  Session& s = t.session;

  void Run(const std::string& command) { t.RunW(command); }
  std::vector<std::string> Lines() const { return t.PadLines(); }
  void ClearPad() { s.pad.Replace(""); }

  void CellType(int code) { w->Select(s, "CmbCellType", code); }
  void Box(int i, const std::string& text) { w->SetText(s, "txtRefine(" + std::to_string(i) + ")", text); }
  void Flag(int i, int v = 1) { w->Check(s, "chkRefine(" + std::to_string(i) + ")", v); }
  void Wave(const std::string& text) { w->txt.text = text; }
  void Row(int r, int h, int k, int l, double v, const std::string& weight = "1") {
    Row(r, std::to_string(h), std::to_string(k), std::to_string(l), Str(v), weight);
  }
  void Row(int r, const std::string& h, const std::string& k, const std::string& l, const std::string& v,
           const std::string& weight) {
    WriteRow(w->grid, r, h, k, l, v, weight);
  }
  // The first pad line starting with prefix, or "" when there is none.
  std::string LineStarting(const std::string& prefix) const {
    for (const std::string& l : Lines())
      if (l.rfind(prefix, 0) == 0) return l;
    return {};
  }
  // The line i places after the first line equal to anchor.
  std::string LineAfter(const std::string& anchor, size_t i) const {
    const auto lines = Lines();
    for (size_t j = 0; j < lines.size(); ++j)
      if (lines[j] == anchor) return j + i < lines.size() ? lines[j + i] : std::string();
    return {};
  }
};

// 2 theta of a reflection of a cubic cell.
inline double CubicTwoTheta(double a, double lambda, int h, int k, int l) {
  return 2 * deg * std::asin(lambda * std::sqrt(double(h * h + k * k + l * l)) / (2 * a));
}

}  // namespace xandor::cell::test

// Reflections for the iterative refinements: Bragg angles computed from a
// direct cell, written into the data grid of a loaded workbench.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cell/newton.h"
#include "workbench_fixture.h"

namespace xandor::cell::test {

struct Refl {
  i16 h, k, l;
  double value;
  std::string weight = "1";
};

// Reciprocal parameters of a direct cell, with the wavelength in p(7).
inline CellParams ReciprocalOf(Session& s, const std::array<double, 6>& c, double lambda) {
  CellArray direct{0, c[0], c[1], c[2], c[3], c[4], c[5], 0}, recip{};
  direct[7] = CellVolume(c[0], c[1], c[2], c[3], c[4], c[5]);
  i16 err = 0;
  ReciprocalCell(s, direct, recip, err);
  return {0, recip[1], recip[2], recip[3], recip[4], recip[5], recip[6], lambda, 0};
}

// Measured 2 theta of reflections of a cell, `low` degrees below the true
// ones.
inline std::vector<Refl> TwoThetaData(Session& s, const std::array<double, 6>& cell, double lambda,
                                      const std::vector<std::array<i16, 3>>& hkl, double low = 0) {
  const CellParams p = ReciprocalOf(s, cell, lambda);
  std::vector<Refl> v;
  for (const auto& r : hkl) {
    const double sn = std::sqrt(CellQ(p, r[0], r[1], r[2]) * lambda * lambda / 4);
    EXPECT_LT(sn, 1) << "reflection out of reach";
    v.push_back({r[0], r[1], r[2], 2 * deg * std::asin(sn) - low});
  }
  return v;
}

// Silicon's first eight reflections, 111 to 440.
inline const std::vector<std::array<i16, 3>>& CubicHkl() {
  static const std::vector<std::array<i16, 3>> v{{1, 1, 1}, {2, 2, 0}, {3, 1, 1}, {4, 0, 0},
                                                 {3, 3, 1}, {4, 2, 2}, {5, 1, 1}, {4, 4, 0}};
  return v;
}

inline const std::array<double, 6> kSilicon{5.43, 5.43, 5.43, 90, 90, 90};
inline constexpr double kCuKa1 = 1.540562;

// Silicon's 2 theta at Cu K alpha 1, measured `low` degrees below the true
// ones.
inline std::vector<Refl> SiliconData(Session& s, double low) {
  return TwoThetaData(s, kSilicon, kCuKa1, CubicHkl(), low);
}

// 2 theta of reflections for a rhombohedral reciprocal cell with alpha*
// 130: a metric that no cell has (its volume formula takes the root of a
// negative number).
inline std::vector<Refl> ImpossibleRhombohedralData(Session& s) {
  CellParams p = ReciprocalOf(s, {5.1, 5.1, 5.1, 75, 75, 75}, 1.540562);
  p[4] = p[5] = p[6] = 130;
  std::vector<test::Refl> v;
  for (const std::array<i16, 3>& r : {std::array<i16, 3>{1, 0, 0}, {1, 1, 0}, {1, -1, 0}, {2, 0, 0}, {1, -1, 1},
                                      {0, 1, -1}, {2, -1, 0}, {2, 1, 0}})
    v.push_back({r[0], r[1], r[2], 2 * deg * std::asin(std::sqrt(CellQ(p, r[0], r[1], r[2]) * 1.540562 * 1.540562 / 4))});
  return v;
}

// Rows 1.. of the data grid, column 4 in the data type "2 theta".
inline void FillGrid(Session& s, Workbench& w, const std::vector<Refl>& rows) {
  w.SetDataType(s, 0);
  for (size_t i = 0; i < rows.size(); ++i)
    WriteRow(w.grid, static_cast<int>(i) + 1, Str(rows[i].h), Str(rows[i].k), Str(rows[i].l), Str(rows[i].value),
             rows[i].weight);
}
inline void FillGrid(BenchSession& t, const std::vector<Refl>& rows) { FillGrid(t.s(), t.w(), rows); }

// Cell type, the cell boxes (types tie the others), and the flags ticked.
inline void SetCell(BenchSession& t, int type, const std::vector<std::string>& boxes, const std::vector<int>& flags) {
  Workbench& w = t.w();
  w.Select(t.s(), "CmbCellType", type);
  for (size_t i = 0; i < boxes.size(); ++i)
    if (!boxes[i].empty()) w.SetRefineText(t.s(), static_cast<int>(i), boxes[i]);
  for (int f : flags) w.chkRefine[static_cast<size_t>(f)].value = 1;
}

// A cubic run on silicon data from a = 5.40 with the given flags and the
// number in "steps/cycles".
inline void SiliconRun(BenchSession& t, double low, const std::vector<int>& flags, const std::string& steps = "10") {
  FillGrid(t, SiliconData(t.s(), low));
  SetCell(t, 0, {"5.40"}, flags);
  t.w().txtDetails[1].text = steps;
}

// The pad's lines from the first one equal to `from`.
inline std::vector<std::string> LinesFrom(const std::vector<std::string>& lines, const std::string& from) {
  for (size_t i = 0; i < lines.size(); ++i)
    if (lines[i] == from) return {lines.begin() + static_cast<long>(i), lines.end()};
  return {};
}

// The number after a prefix on the first line starting with it (NaN when
// there is none).
inline double ValueAfter(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& l : lines)
    if (l.rfind(prefix, 0) == 0) return Val(l.substr(prefix.size()));
  return std::nan("");
}

}  // namespace xandor::cell::test

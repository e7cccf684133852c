// SPDX-License-Identifier: GPL-3.0-or-later
// A refined cell as data: what a refinement command found, kept by the
// workbench for the exports, the diagnostics and the plots.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace xandor::cell {

struct FittedReflection {
  int h = 0, k = 0, l = 0;
  double observed2Theta = 0;    // as measured
  double calculated2Theta = 0;  // from the refined cell, wavelength and zero
  double weight = 1;
  // Observed minus calculated, both on the measured scale.
  double Residual() const { return observed2Theta - calculated2Theta; }
};

struct RefinedCell {
  std::string method;  // "least squares", ...
  int cellType = 6;    // 0 cubic .. 6 triclinic
  std::array<double, 6> cell{};  // a, b, c (A), alpha, beta, gamma (degrees)
  std::array<double, 6> esd{};
  double volume = 0, volumeEsd = 0;
  double wavelength = 0, wavelengthEsd = 0;
  // 2 theta real minus 2 theta measured, degrees.
  double zero = 0, zeroEsd = 0;
  std::array<bool, 6> refineCell{};
  bool refineWavelength = false, refineZero = false;
  std::vector<FittedReflection> reflections;
};

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
// A refined cell as data: what a refinement method found, in one type for
// every method (least squares, Newton, Davidon-Fletcher, the grid search,
// the energy-dispersive fit), kept by the workbench's result store
// (cell/result_store.h) for the diagnostics, the CIF export, the residual
// plot and "Refine without flagged".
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
  int row = 0;  // the data grid row it was read from (0: not from the grid)
  // Observed minus calculated, both on the measured scale.
  double Residual() const { return observed2Theta - calculated2Theta; }
};

struct RefinedCell {
  std::string method;   // "least squares", "Newton", ...: for the reader
  std::string command;  // the workbench command that ran it ("mnuCELLLSTSQ"), to run it again
  int cellType = 6;     // 0 cubic .. 6 triclinic
  std::array<double, 6> cell{};  // a, b, c (A), alpha, beta, gamma (degrees)
  // The esds, when the method gives them (hasEsds); all 0 otherwise.
  bool hasEsds = false;
  std::array<double, 6> esd{};
  double volume = 0, volumeEsd = 0;
  double wavelength = 0, wavelengthEsd = 0;
  // 2 theta real minus 2 theta measured, degrees.
  double zero = 0, zeroEsd = 0;
  std::array<bool, 6> refineCell{};
  bool refineWavelength = false, refineZero = false;
  // Energy-dispersive data: the detector's 2 theta (0 for angle-dispersive
  // data). The reflections' 2 theta then are Bragg angles at the reference
  // wavelength `wavelength`, which is no property of the measurement.
  double detector2Theta = 0;
  std::vector<FittedReflection> reflections;
  // Data grid rows that held a reflection and were left out on purpose
  // ("Refine without flagged"), in increasing order.
  std::vector<int> leftOutRows;

  bool EnergyDispersive() const { return detector2Theta > 0; }
};

}  // namespace xandor::cell

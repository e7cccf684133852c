// SPDX-License-Identifier: GPL-3.0-or-later
// Least squares of energy-dispersive data: the detector stands at a fixed
// 2 theta (held in the wavelength box) and every reflection is recorded at
// an energy; the energies or d values become Bragg angles at a reference
// wavelength at which every line has one (1.54 A when the data allow) and the
// cell is refined with the wavelength and the zero error held.
#pragma once

#include <vector>

#include "cell/geometry.h"

namespace xandor::cell {

// E d sin(theta) in keV A: h c / 2.
inline constexpr double kEnergyDConstant = kHcKeVA / 2;

// d of an energy (keV) seen by a detector at 2 theta (degrees).
double EnergyToD(double energy, double detector2Theta);
// The Bragg angle (degrees) of a d spacing at a reference wavelength
// (1.54 A unless given); fails for d <= lambda / 2.
double ReferenceTheta(double d, double lambda = 1.54);
// The reference wavelength for a set of d spacings: 1.54 A while every d
// has its Bragg angle at or below 60 degrees there, otherwise the wavelength
// that puts the smallest d at 60 degrees (sqrt 3 times it). The refined cell
// does not depend on it.
double ReferenceWavelength(const std::vector<double>& d);

}  // namespace xandor::cell

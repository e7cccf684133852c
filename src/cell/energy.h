// Least squares of energy-dispersive data: the detector stands at a fixed
// 2 theta (held in the wavelength box) and every reflection is recorded at
// an energy; the energies or d values become Bragg angles at a reference
// wavelength of 1.54 A and the cell is refined with the wavelength and the
// zero error held.
#pragma once

#include "cell/model.h"

namespace xandor::cell {

// E d sin(theta) in keV A.
inline constexpr double kEnergyDConstant = 6.199;

// d of an energy (keV) seen by a detector at 2 theta (degrees).
double EnergyToD(double energy, double detector2Theta);
// The Bragg angle (degrees) of a d spacing at the reference wavelength
// 1.54 A; fails for d <= 0.77.
double ReferenceTheta(double d);

// Compute, Unit cell parameters, "least squares, energy dispersive data";
// available only while the radiation is "other/2theta detector...".
void mnuCellDispEnergy(Session& s, Workbench& w);

}  // namespace xandor::cell

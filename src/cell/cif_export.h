// SPDX-License-Identifier: GPL-3.0-or-later
// A refined cell as a CIF data block.
#pragma once

#include <string>

#include "cell/refinement.h"

namespace xandor::cell {

// A value with its standard uncertainty in CIF notation: the uncertainty
// in one digit, or two when they read 19 or less, in the value's last
// places ("5.43118(3)", "160.209(12)"); a value without uncertainty in its
// general text form.
std::string CifValue(double value, double su);

// The data block under the names of the core and powder dictionaries:
// program and method, crystal system, cell lengths and angles and volume
// (each with its uncertainty when the method gives one), the measurement's
// temperature (a CIF number in kelvin, or "?" for unknown), the reflection
// count and theta range, wavelength and zero correction, then a loop of the
// peaks (observed 2 theta) and a loop of the reflections (indices, d from
// the cell, the peak they belong to). Energy-dispersive data have no
// wavelength and no peak loop. Lines end with LF; the writer adds the
// file's line ends.
std::string CellCif(const RefinedCell& r, const std::string& blockName, const std::string& temperature = "?");

// Whether a text is a CIF number of kelvin above 0, such as "293" or
// "293.2(5)".
bool IsCifTemperature(const std::string& text);

}  // namespace xandor::cell

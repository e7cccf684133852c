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

// The data block: program, cell lengths and angles, volume (each with its
// uncertainty), wavelength, method, reflection count and a loop of the
// reflections used with their observed and calculated 2 theta, d and
// residual. Lines end with LF; the writer adds the file's line ends.
std::string CellCif(const RefinedCell& r, const std::string& blockName);

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
// Powder CIF (CIF 1.1) files: one data block with the number of points, the
// 2 theta range of a range pattern or a loop of 2 theta values, the
// measured intensities with their s.u. and the wavelength.
#pragma once

#include <string>

#include "workspace/session.h"

namespace xandor {

void SavePdCif(Session& s);  // mnuSavePdCif

// The data block's name from a title: letters, digits, '.', '-' and '_'
// kept, other characters '_', "xandor" when nothing is left.
std::string CifBlockName(const std::string& title);

}  // namespace xandor

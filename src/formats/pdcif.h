// SPDX-License-Identifier: GPL-3.0-or-later
// Powder CIF (CIF 1.1) files: one data block with the number of points, the
// 2 theta range of a range pattern or a loop of 2 theta values, the
// measured intensities with their s.u. and the wavelength.
#pragma once

#include <string>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The bytes of a powder CIF file of the pattern: its title as a comment,
// the radiation, the number of points, the range where it rises (else a
// loop of the 2 theta values) and the intensities with their s.u.; a
// pattern without x values and range takes the options' range.
WriteResult WritePdCifData(const PatternData& pattern, const WriteOptions& options);

void SavePdCif(Session& s);  // mnuSavePdCif

// The data block's name from a title: letters, digits, '.', '-' and '_'
// kept, other characters '_', "xandor" when nothing is left.
std::string CifBlockName(const std::string& title);

}  // namespace xandor

// SPDX-License-Identifier: GPL-3.0-or-later
// GSAS FXYE files: a title line, a BANK line in centidegrees, then x
// (centidegrees), y and esd a line.
#pragma once

#include <string_view>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The title (the first line, its trailing blanks dropped), "#" comment lines
// and an instrument parameter line, the BANK line of a constant-wavelength
// FXYE bank ("BANK 1 n r CONS start step 0 0 FXYE"), then its n points: x
// in centidegrees, y and esd. A time-of-flight bank, another layout, and a
// file holding fewer or more points than the BANK line gives are refused.
ReadResult ReadFxyeData(std::string_view bytes, const ReadOptions& options);
// The writer without a session.
WriteResult WriteFxyeData(const PatternData& pattern, const WriteOptions& options);

void ReadFxye(Session& s);  // mnuFxye
void SaveFxye(Session& s);  // mnuSaveFxye

}  // namespace xandor

// SPDX-License-Identifier: GPL-3.0-or-later
// xye files: "x y esd" per line under "#" comment lines with the title and
// the wavelength.
#pragma once

#include <string_view>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The lines behind the skipped ones: "#" lines are comments (the first
// gives the title, "# wavelength: L" the wavelength), every other line that
// is not blank holds x, y and esd (or x and y on every line). The x values
// are kept as written, with the range they follow when equally spaced.
ReadResult ReadXyeData(std::string_view bytes, const ReadOptions& options);
// The writer without a session.
WriteResult WriteXyeData(const PatternData& pattern, const WriteOptions& options);

void ReadXye(Session& s);  // mnuXye
void SaveXye(Session& s);  // mnuSaveXye

}  // namespace xandor

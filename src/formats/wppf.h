// SPDX-License-Identifier: GPL-3.0-or-later
// WPPF/Profit intensity files: a title line, a parameter line (NFOR, a
// second integer, start, end, step), then the intensities ten (NFOR 0) or
// eight (NFOR 1) to a line.
#pragma once

#include <string_view>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The reader and the writers of formats 1 and 2 without a session.
ReadResult ReadWppfData(std::string_view bytes, const ReadOptions& options);
WriteResult WriteWppf1Data(const PatternData& pattern, const WriteOptions& options);
WriteResult WriteWppf2Data(const PatternData& pattern, const WriteOptions& options);

void ReadWppf(Session& s);                 // mnuWppf
void SaveWppf(Session& s, int format);     // mnuSaveWppf1 (1), mnuSaveWppf2 (2)

}  // namespace xandor

// SPDX-License-Identifier: GPL-3.0-or-later
// Fit2D chi files: four header lines (the title, the x axis's name, the
// intensity's name, the number of points), then a point a line, 2 theta and
// intensity.
#pragma once

#include <string_view>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The reader and the writer without a session. The reader takes files on 2
// theta (its x axis line names 2 theta, or no Q); without a header every line
// is a point.
ReadResult ReadChiData(std::string_view bytes, const ReadOptions& options);
WriteResult WriteChiData(const PatternData& pattern, const WriteOptions& options);

void ReadChi(Session& s);  // mnuChi
void SaveChi(Session& s);  // mnuSaveChi

}  // namespace xandor

// SPDX-License-Identifier: GPL-3.0-or-later
// CSV files: the header row "2theta,intensity" (",esd" where the pattern
// has a third column), then one point per row.
#pragma once

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The bytes of a CSV file of the pattern: x as the pattern gives it (its x
// values, else its range or the options'), the esd column where it has one.
WriteResult WriteCsvData(const PatternData& pattern, const WriteOptions& options);

void SaveCsv(Session& s);  // mnuSaveCsv

}  // namespace xandor

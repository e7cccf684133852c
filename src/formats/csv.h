// SPDX-License-Identifier: GPL-3.0-or-later
// CSV files: the header row "2theta,intensity" (",esd" where the pattern
// has a third column), then one point per row.
#pragma once

#include "workspace/session.h"

namespace xandor {

void SaveCsv(Session& s);  // mnuSaveCsv

}  // namespace xandor

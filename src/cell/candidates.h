// SPDX-License-Identifier: GPL-3.0-or-later
// The candidates of an automatic indexing as text.
#pragma once

#include <string>
#include <vector>

#include "indexing/indexing.h"

namespace xandor::cell {

// The candidates as xandor-batch prints them: a "#" header, then one
// tab-separated line per candidate.
std::string CandidatesText(const std::vector<indexing::Candidate>& candidates);

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
// Commands on the last refined cell: the CIF export, the regression
// diagnostics and the refinement without the flagged reflections.
#pragma once

#include "cell/model.h"
#include "workspace/commands.h"

namespace xandor::cell {

inline constexpr const char* kNoRefinedCell = "No refined cell yet: run Compute, Unit cell parameters, least squares first.";

// Appends the diagnostics block of a refinement to the pad.
void ReportDiagnostics(Session& s, const RefinedCell& r);

// frmRefine.mnuExportCif, mnuDiagnostics, mnuRefineWithoutFlagged.
void RegisterRefinedCellCommands(CommandTable& t);

}  // namespace xandor::cell

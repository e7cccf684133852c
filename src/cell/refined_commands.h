// SPDX-License-Identifier: GPL-3.0-or-later
// Commands on the last refined cell of the result store, whichever method
// stored it: the CIF export, the regression diagnostics and the refinement
// without the flagged reflections (by the same method).
#pragma once

#include "cell/model.h"
#include "workspace/commands.h"

namespace xandor::cell {

inline constexpr const char* kNoRefinedCell = "No refined cell yet: run a refinement of Compute, Unit cell parameters first.";

// Appends the diagnostics block of a refinement to the pad.
void ReportDiagnostics(Session& s, const RefinedCell& r);

// frmRefine.mnuExportCif, mnuDiagnostics, mnuRefineWithoutFlagged.
void RegisterRefinedCellCommands(CommandTable& t);

}  // namespace xandor::cell

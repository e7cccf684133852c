// Grid import and export of the workbench.
#pragma once

#include "cell/model.h"
#include "workspace/commands.h"

namespace xandor::cell {

// frmRefine.mnuImportascii, mnuImport5, mnuImportStd, mnuExport,
// mnuExportStdGridToAscii, mnuReadColumn, mnuInputStdData.
void RegisterTransferCommands(CommandTable& t);

}  // namespace xandor::cell

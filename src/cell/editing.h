// Editing the workbench's grids by menu command: rows, columns, column
// arithmetic, weights, the row count, clearing, and the workbench's own
// skip count for its imports.
#pragma once

#include "cell/model.h"
#include "workspace/commands.h"

namespace xandor::cell {

// Row and column routines on a grid with columns 1 to 5 (the data grid).
void insert_linie(Session& s, Grid& g);
void delete_linie(Session& s, Grid& g);
void delete_column(Session& s, Grid& g);
void AddToColumn(Session& s, Grid& g);

// frmRefine.mnuIgnore, mnuInsertRow, mnuDeleteRow, mnuDelColumn, mnuAddconst,
// mnuAddcol, mnuAddreccol, mnuAddweight1, mnuMultiplyconst, mnuMultiplycol,
// mnuMultiplyreccol, mnuErase, mnuSetDataRows, mnuClearStd.
void RegisterEditingCommands(CommandTable& t);

}  // namespace xandor::cell

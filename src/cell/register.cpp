#include "cell/register.h"

#include <memory>

#include "cell/command.h"
#include "cell/compute.h"
#include "cell/datatype.h"
#include "cell/davidon.h"
#include "cell/editing.h"
#include "cell/indexing_commands.h"
#include "cell/model.h"
#include "cell/newton.h"
#include "cell/refined_commands.h"
#include "cell/search.h"
#include "cell/transfer.h"
#include "workspace/session.h"

namespace xandor {

namespace {

// "&Unit cell" of the main window: shows the workbench, loading it afresh
// when none is loaded.
void ShowWorkbench(Session& s) {
  AddToReport(s, "Refine cell routine...");
  if (!cell::GetWorkbench(s)) {
    auto w = std::make_unique<cell::Workbench>();
    cell::Workbench& ref = *w;
    s.workbench = std::move(w);
    ref.Load(s);
  }
  s.platform.ShowWindow("frmRefine");
}

// The workbench's File "Quit": all files closed, the window unloaded.
void QuitWorkbench(Session& s, cell::Workbench&) {
  s.files.CloseAllQuietly();
  s.workbench.reset();
  s.platform.CloseWindow("frmRefine");
}

}  // namespace

void RegisterCellCommands(CommandTable& t) {
  t.Add("mnuRefine", ShowWorkbench);
  cell::AddWorkbenchCommand(t, "mnuQuit", QuitWorkbench);
  // The standard grid's row and column items are shown and chosen like the
  // others but have no action.
  for (const char* name : {"mnuInsertRowStd", "mnuDeleteStdRow", "mnuDeleteStdColumn"})
    cell::AddWorkbenchCommand(t, name, [](Session&, cell::Workbench&) {});
  cell::RegisterEditingCommands(t);
  cell::RegisterTransferCommands(t);
  cell::RegisterDataTypeCommands(t);
  cell::RegisterComputeCommands(t);
  cell::RegisterNewtonCommands(t);
  cell::RegisterSearchCommands(t);
  cell::RegisterDavidonCommands(t);
  cell::RegisterRefinedCellCommands(t);
  cell::RegisterIndexingCommands(t);
}

}  // namespace xandor

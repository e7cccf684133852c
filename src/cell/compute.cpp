/*
 * Connects the workbench's computing commands to their functions: one HKL generator sent to three
 * destinations, and two refinements that are registered both as commands and as refinement runs.
 */
#include "cell/compute.h"

#include "cell/command.h"
#include "cell/energy.h"
#include "cell/generator.h"
#include "cell/lsq.h"
#include "cell/methods.h"

namespace xandor::cell {

void RegisterComputeCommands(CommandTable& t) {
  AddWorkbenchCommand(t, "mnuGenerate", [](Session& s, Workbench& w) { putdata(s, w, HklDestination::ReportPad); });
  AddWorkbenchCommand(t, "mnuPutinGrid", [](Session& s, Workbench& w) {
    // The data type is set first, so putdata already runs with type 2.
    w.SetDataType(s, 2);
    putdata(s, w, HklDestination::DataGrid);
  });
  AddWorkbenchCommand(t, "mnuSendHKLToStd",
                      [](Session& s, Workbench& w) { putdata(s, w, HklDestination::StandardGrid); });
  AddWorkbenchCommand(t, "mnuCELLLSTSQ", mnuCELLLSTSQ);
  SetRefinementRun("mnuCELLLSTSQ", mnuCELLLSTSQ);
  SetRefinementRun("mnuCellDispEnergy", mnuCellDispEnergy);
  // Only while the radiation is "other/2theta detector...".
  AddWorkbenchCommand(t, "mnuCellDispEnergy", [](Session& s, Workbench& w) {
    // This test guards only the command; the refinement run registered above calls
    // mnuCellDispEnergy without it.
    if (w.Menu("mnuCellDispEnergy").enabled) mnuCellDispEnergy(s, w);
  });
}

}  // namespace xandor::cell

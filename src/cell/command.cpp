/*
 * Looks the workbench up each time a command runs, so commands can be registered before one is
 * loaded.
 */
#include "cell/command.h"

namespace xandor::cell {

Workbench* GetWorkbench(Session& s) { return dynamic_cast<Workbench*>(s.workbench.get()); }

void AddWorkbenchCommand(CommandTable& t, const std::string& name, WorkbenchCommand fn) {
  t.Add("frmRefine." + name, [fn = std::move(fn)](Session& s) {
    if (Workbench* w = GetWorkbench(s)) fn(s, *w);
  });
}

}  // namespace xandor::cell

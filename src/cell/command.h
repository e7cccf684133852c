// Registering the workbench's commands: each runs on the loaded workbench
// and does nothing while none is loaded.
#pragma once

#include <functional>
#include <string>

#include "cell/model.h"
#include "workspace/commands.h"

namespace xandor::cell {

using WorkbenchCommand = std::function<void(Session&, Workbench&)>;

// Registers "frmRefine." + name.
void AddWorkbenchCommand(CommandTable& t, const std::string& name, WorkbenchCommand fn);

}  // namespace xandor::cell

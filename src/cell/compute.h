// The workbench's Compute menu: the reflection generator and the least
// squares refinements.
#pragma once

#include "workspace/commands.h"

namespace xandor::cell {

void RegisterComputeCommands(CommandTable& t);

}  // namespace xandor::cell

/*
 * Declares the entry point that registers the cell workbench's menu commands.
 */
#pragma once

#include "workspace/commands.h"

namespace xandor {

void RegisterCellCommands(CommandTable& t);

}  // namespace xandor

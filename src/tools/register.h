/*
 * Declares the call that enters the tool commands in a table.
 */
#pragma once

#include "workspace/commands.h"

namespace xandor {

void RegisterToolCommands(CommandTable& t);

}  // namespace xandor

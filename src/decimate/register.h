/*
 * Declares the call that enters the list decimation commands into a command table.
 */
#pragma once

#include "workspace/commands.h"

namespace xandor {

void RegisterDecimateCommands(CommandTable& t);

}  // namespace xandor

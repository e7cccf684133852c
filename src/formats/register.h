/*
 * Declares the function that fills a command table with format commands.
 */
#pragma once

#include "workspace/commands.h"

namespace xandor {

void RegisterFormatCommands(CommandTable& t);

}  // namespace xandor

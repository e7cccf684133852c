// The command table of the whole program, built once.
#pragma once

#include "workspace/commands.h"

namespace xandor {

const CommandTable& AllCommands();

}  // namespace xandor

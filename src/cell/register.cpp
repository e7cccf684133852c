#include "cell/register.h"

namespace xandor {

void RegisterCellCommands(CommandTable& t) {}

}  // namespace xandor

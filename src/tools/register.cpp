#include "tools/register.h"

namespace xandor {

void RegisterToolCommands(CommandTable& t) {}

}  // namespace xandor

#include "formats/register.h"

namespace xandor {

void RegisterFormatCommands(CommandTable& t) {}

}  // namespace xandor

#include "decimate/register.h"

namespace xandor {

void RegisterDecimateCommands(CommandTable& t) {}

}  // namespace xandor

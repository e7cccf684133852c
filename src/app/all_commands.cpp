#include "app/all_commands.h"

#include "cell/register.h"
#include "decimate/register.h"
#include "formats/registry.h"
#include "pattern/commands.h"
#include "peaks/commands.h"
#include "tools/register.h"

namespace xandor {

const CommandTable& AllCommands() {
  static const CommandTable table = [] {
    CommandTable t;
    RegisterMainWindowCommands(t);
    RegisterFormatCommands(t);
    RegisterToolCommands(t);
    RegisterCellCommands(t);
    RegisterDecimateCommands(t);
    pattern::RegisterPatternCommands(t);
    peaks::RegisterPeakCommands(t);
    pattern::GuardTwoThetaWriters(t);
    return t;
  }();
  return table;
}

}  // namespace xandor

/*
 * Fills a single command table on the first call, area by area, and passes the save commands that
 * need two theta to a guard step last.
 */
#include "app/all_commands.h"

#include "cell/register.h"
#include "decimate/register.h"
#include "formats/registry.h"
#include "pattern/commands.h"
#include "peaks/commands.h"
#include "tools/register.h"

namespace xandor {

const CommandTable& AllCommands() {
  // Initialised once, even with concurrent first callers; later calls return the same const table.
  static const CommandTable table = [] {
    CommandTable t;
    RegisterMainWindowCommands(t);
    RegisterFormatCommands(t);
    RegisterToolCommands(t);
    RegisterCellCommands(t);
    RegisterDecimateCommands(t);
    pattern::RegisterPatternCommands(t);
    peaks::RegisterPeakCommands(t);
    // Read from the format registry; formats with an empty save name are skipped.
    std::vector<std::string> twoTheta;
    for (const FormatDescriptor* f : Formats())
      if (f->needs.twoTheta && !f->save.name.empty()) twoTheta.push_back(f->save.name);
    pattern::GuardTwoThetaWriters(t, twoTheta);
    return t;
  }();
  return table;
}

}  // namespace xandor

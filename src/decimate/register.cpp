/*
 * Ties the three list decimation command names to their handlers in the given table, one name for
 * each list format.
 */
#include "decimate/register.h"

#include "cell/command.h"
#include "decimate/decimate.h"

namespace xandor {

void RegisterDecimateCommands(CommandTable& t) {
  cell::AddWorkbenchCommand(t, "mnuOverlapFullprof", decimate::mnuOverlapFullprof);
  cell::AddWorkbenchCommand(t, "mnuOverlapGsas", decimate::mnuOverlapGsas);
  cell::AddWorkbenchCommand(t, "mnuOverlapShelx", decimate::mnuOverlapShelx);
}

}  // namespace xandor

// The command of the Davidon-Fletcher-Powell minimiser of the workbench
// ("conjugated gradients", a menu item kept hidden); the minimiser is in
// cell/davidon_compute.h.
#pragma once

#include "cell/davidon_compute.h"
#include "cell/newton.h"

namespace xandor::cell {

// Compute, Unit cell parameters, "conjugated gradients".
void mnuDavidonFletcher(Session& s, Workbench& w);

void RegisterDavidonCommands(CommandTable& t);

}  // namespace xandor::cell

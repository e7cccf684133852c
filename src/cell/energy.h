// The least-squares command of energy-dispersive data; the conversions are
// in cell/energy_compute.h.
#pragma once

#include "cell/energy_compute.h"
#include "cell/model.h"

namespace xandor::cell {

// Compute, Unit cell parameters, "least squares, energy dispersive data";
// available only while the radiation is "other/2theta detector...".
void mnuCellDispEnergy(Session& s, Workbench& w);

}  // namespace xandor::cell

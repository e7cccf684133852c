// DPLOT data files (written only).
#pragma once

#include "workspace/session.h"

namespace xandor {

// "a DPLOT file" (mnuExportDplot).
void WriteDplot(Session& s);

}  // namespace xandor

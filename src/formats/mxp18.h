// MXP18 binary scan files (read only).
#pragma once

#include "workspace/session.h"

namespace xandor {

// "&MXP18, binary" (mnumxp18).
void ReadMxp18(Session& s);

}  // namespace xandor

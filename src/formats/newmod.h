// Newmod PLT files (written only).
#pragma once

#include "workspace/session.h"

namespace xandor {

// "Newmod-PLT" (mnuNewmodPLT).
void WriteNewmodPlt(Session& s);

}  // namespace xandor

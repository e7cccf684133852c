// SPDX-License-Identifier: GPL-3.0-or-later
// GSAS FXYE files: the title line, the BANK line of a constant step in
// centidegrees, then x (centidegrees), y and esd per line, every line of 80
// characters.
#pragma once

#include "workspace/session.h"

namespace xandor {

void SaveFxye(Session& s);  // mnuSaveFxye

}  // namespace xandor

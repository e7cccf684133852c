// SPDX-License-Identifier: GPL-3.0-or-later
// xye files: "x y esd" per line under "#" comment lines with the title and
// the wavelength.
#pragma once

#include "workspace/session.h"

namespace xandor {

void SaveXye(Session& s);  // mnuSaveXye

}  // namespace xandor

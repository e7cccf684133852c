// Siemens ASCII pattern files: "_KEYWORD=value" header lines and ";"
// comments up to "_COUNTS", then the intensities eight to a line in fields
// of 8 characters.
#pragma once

#include "workspace/session.h"

namespace xandor {

void ReadSiemens(Session& s);  // mnuSiemens
void SaveSiemens(Session& s);  // mnuSaveSiemens

}  // namespace xandor

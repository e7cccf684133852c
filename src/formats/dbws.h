// DBWS pattern files: a header line with start, step, end and title, then
// the intensities eight to a line in fields of 8 characters.
#pragma once

#include "workspace/session.h"

namespace xandor {

void ReadDbws(Session& s);  // mnuDbws
void SaveDbws(Session& s);  // mnuSaveDbws

}  // namespace xandor

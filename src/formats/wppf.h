// WPPF/Profit intensity files: a title line, a parameter line (NFOR, a
// second integer, start, end, step), then the intensities ten (NFOR 0) or
// eight (NFOR 1) to a line.
#pragma once

#include "workspace/session.h"

namespace xandor {

void ReadWppf(Session& s);                 // mnuWppf
void SaveWppf(Session& s, int format);     // mnuSaveWppf1 (1), mnuSaveWppf2 (2)

}  // namespace xandor

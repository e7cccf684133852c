// Scintag ASCII pattern files: a seven-line header (title, range, count,
// date, time, statistics, zeros), then one point per line: x, intensity and
// a third value.
#pragma once

#include "workspace/session.h"

namespace xandor {

void ReadScintag(Session& s);  // mnuScintag
void SaveScintag(Session& s);  // mnuSaveScintag

}  // namespace xandor

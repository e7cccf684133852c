// DPLOT data files (written only).
#pragma once

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The bytes of a DPLOT file of the pattern (at most 32767 points): the
// header, the count, "x,y" a point, the title and the plot settings.
WriteResult WriteDplotData(const PatternData& pattern, const WriteOptions& options);

// "a DPLOT file" (mnuExportDplot).
void WriteDplot(Session& s);

}  // namespace xandor

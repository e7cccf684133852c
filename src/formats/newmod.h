// Newmod PLT files (written only).
#pragma once

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The bytes of a Newmod PLT file of the pattern (a range of at most 32767
// points): the placeholder header, start, end and step, an intensity a line
// with one decimal; the warning of intensities that decimal rounds, the
// refusal of a pattern whose intensities it writes as 0 every one.
WriteResult WriteNewmodPltData(const PatternData& pattern, const WriteOptions& options);

// "Newmod-PLT" (mnuNewmodPLT).
void WriteNewmodPlt(Session& s);

}  // namespace xandor

// DBWS pattern files: a header line with start, step, end and title, then
// the intensities eight to a line in fields of 8 characters.
#pragma once

#include <string_view>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The reader and the writer without a session: the Header menu's options
// in, the pattern with the report lines out.
ReadResult ReadDbwsData(std::string_view bytes, const ReadOptions& options);
WriteResult WriteDbwsData(const PatternData& pattern, const WriteOptions& options);

void ReadDbws(Session& s);  // mnuDbws
void SaveDbws(Session& s);  // mnuSaveDbws

}  // namespace xandor

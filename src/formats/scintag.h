// Scintag ASCII pattern files: a seven-line header (title, range, count,
// date, time, statistics, zeros), then one point per line: x, intensity and
// a third value.
#pragma once

#include <string_view>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The reader and the writer without a session (the writer's date and time
// from the options).
ReadResult ReadScintagData(std::string_view bytes, const ReadOptions& options);
WriteResult WriteScintagData(const PatternData& pattern, const WriteOptions& options);

void ReadScintag(Session& s);  // mnuScintag
void SaveScintag(Session& s);  // mnuSaveScintag

}  // namespace xandor

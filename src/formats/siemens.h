// Siemens ASCII pattern files: "_KEYWORD=value" header lines and ";"
// comments up to "_COUNTS", then the intensities eight to a line in fields
// of 8 characters.
#pragma once

#include <string_view>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The reader as a function of the file's bytes: the header's sample name as
// the title, its wavelengths (_WL1, and _WL2 with _WLRATIO) as the
// radiation, its "_KEY=value" lines as the metadata.
ReadResult ReadSiemensData(std::string_view bytes, const ReadOptions& options);
// The writer as a function of the pattern: the file's bytes, its notes and
// warnings (the header's wavelengths are Cu's, as they always were).
WriteResult WriteSiemensData(const PatternData& pattern, const WriteOptions& options);

void ReadSiemens(Session& s);  // mnuSiemens
void SaveSiemens(Session& s);  // mnuSaveSiemens

}  // namespace xandor

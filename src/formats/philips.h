// Philips PC-UDF pattern files: a header of "Keyword,value,/" lines ending
// with "RawScan", then the intensities separated by commas, eight to a line,
// and a closing "/".
#pragma once

#include <string_view>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The reader as a function of the file's bytes: SampleIdent as the title,
// LabdaAlpha1 (and LabdaAlpha2 with RatioAlpha21) as the radiation, the
// header's "Keyword,value,/" lines as the metadata.
ReadResult ReadPhilipsData(std::string_view bytes, const ReadOptions& options);
// The writer as a function of the pattern: the file's bytes and its
// warnings (the header's wavelengths are Cu's, as they always were).
WriteResult WritePhilipsData(const PatternData& pattern, const WriteOptions& options);

void ReadPhilips(Session& s);  // mnuPhilips
void SavePhilips(Session& s);  // mnuSavePhilips

}  // namespace xandor

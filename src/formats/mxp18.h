// MXP18 binary scan files (read only).
#pragma once

#include <string_view>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The reader without a session: the header's range, the point records
// behind it (a file cut short gives the records it holds, none an empty
// pattern).
ReadResult ReadMxp18Data(std::string_view bytes, const ReadOptions& options);

// "&MXP18, binary" (mnumxp18).
void ReadMxp18(Session& s);

}  // namespace xandor

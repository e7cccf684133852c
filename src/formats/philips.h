// Philips PC-UDF pattern files: a header of "Keyword,value,/" lines ending
// with "RawScan", then the intensities separated by commas, eight to a line,
// and a closing "/".
#pragma once

#include "workspace/session.h"

namespace xandor {

void ReadPhilips(Session& s);  // mnuPhilips
void SavePhilips(Session& s);  // mnuSavePhilips

}  // namespace xandor

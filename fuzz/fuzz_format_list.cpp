// SPDX-License-Identifier: GPL-3.0-or-later
// Prints the formats' fuzz targets from the format registry for run.sh: with
// "readers", one reader's control name a line; with "writers", WRITER READER
// a line ("-" where the written file is not read back).
#include <cstdio>
#include <cstring>

#include "formats/registry.h"

int main(int argc, char** argv) {
  using namespace xandor;
  const bool writers = argc > 1 && std::strcmp(argv[1], "writers") == 0;
  for (const FormatDescriptor* f : Formats()) {
    if (!writers && !f->open.name.empty()) std::printf("%s\n", f->open.name.c_str());
    if (writers && !f->save.name.empty())
      std::printf("%s %s\n", f->save.name.c_str(), f->readBack.empty() ? "-" : f->readBack.c_str());
  }
  return 0;
}

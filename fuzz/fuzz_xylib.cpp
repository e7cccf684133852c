// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the xylib wrapper with the fuzzed bytes: the first byte picks the
// format (0 the guess from the content, else one of xylib's formats), the
// rest is the file. Every block, column, value and metadata item is visited;
// only the program's Failure may come out.
#include <cstdint>
#include <string>

#include "formats/xylib_file.h"

using namespace xandor;

// xylib 1.6 lets what it had read go when a read fails; that is xylib's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libxy.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const std::vector<XyFormat> formats = XyFormats();
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  try {
    std::string format;
    if (data[0] == 0 || formats.empty()) format = XyFile::Guess(bytes, "input.dat").name;
    else format = formats[(data[0] - 1) % formats.size()].name;
    const XyFile f = XyFile::Load(bytes, format);
    volatile size_t seen = f.Meta().size();
    for (int b = 0; b < f.Blocks(); ++b) {
      seen = seen + f.BlockName(b).size() + f.BlockMeta(b).size();
      const long long n = f.Points(b);
      for (int c = 0; c <= f.Columns(b); ++c) {
        seen = seen + f.ColumnName(b, c).size();
        for (double v : f.Values(b, c, n)) seen = seen + (v == v);
      }
    }
  } catch (const Failure&) {
  }
  return 0;
}

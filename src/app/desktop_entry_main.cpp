// SPDX-License-Identifier: GPL-3.0-or-later
// Writes what the desktop learns about the formats from the format
// registry: "desktop TEMPLATE OUT" writes the desktop entry with its
// MimeType line, "mime OUT" the shared-mime-info package that names those
// types and their file name patterns.
#include <fstream>
#include <iostream>
#include <sstream>
#include <set>
#include <string>

#include "formats/registry.h"
#include "workspace/textfile.h"

namespace {

using namespace xandor;

// Extensions that name no format of their own (any text, any data file).
const std::set<std::string>& AnyFile() {
  static const std::set<std::string> s = {"txt", "dat", "raw", "csv", "xy", "cif", "tsv", "asc"};
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  std::ostringstream out;
  if (what == "desktop" && argc > 3) {
    std::string entry = ReadWholeFile(argv[2]);
    std::set<std::string> seen;
    std::string types;
    for (const FormatDescriptor* f : Formats())
      if (!f->open.name.empty())
        for (const std::string& t : f->mimeTypes)
          if (seen.insert(t).second) types += t + ";";
    out << entry << "MimeType=" << types << "\n";
  } else if (what == "mime" && argc > 2) {
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    std::set<std::string> seen;
    for (const FormatDescriptor* f : Formats()) {
      if (f->open.name.empty()) continue;
      for (const std::string& t : f->mimeTypes) {
        if (!seen.insert(t).second) continue;
        out << "  <mime-type type=\"" << t << "\">\n    <comment>" << f->description << " pattern</comment>\n";
        if (!f->binary) out << "    <sub-class-of type=\"text/plain\"/>\n";
        for (const std::string& e : f->extensions)
          if (!AnyFile().count(e)) out << "    <glob pattern=\"*." << e << "\"/>\n";
        out << "  </mime-type>\n";
      }
    }
    out << "</mime-info>\n";
  } else {
    std::cerr << "usage: xandor-desktop-entry desktop TEMPLATE OUT | mime OUT\n";
    return 2;
  }
  std::ofstream file(argv[argc - 1], std::ios::binary);
  file << out.str();
  return file.good() ? 0 : 1;
}

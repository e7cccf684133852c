// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that read a file the user chooses: the one list the bad-input
// tests and the reader tests take their readers from. The formats' readers
// come from the format registry; the others are listed here as in
// fuzz/CMakeLists.txt (checked by tests/app/reader_commands_test.cpp).
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "formats/registry.h"

namespace xandor::test {

enum class ReaderKind {
  Pattern,     // a text pattern reader of the main window
  Binary,      // a binary pattern reader of the main window
  AnyFormat,   // the reader that finds the format from the content
  FileTool,    // a file tool that reads one file and writes another
  Workbench,   // a workbench importer
  Decimation,  // a workbench reflection list decimation
};

struct ReaderCommand {
  const char* name;  // the control name in the command table
  ReaderKind kind;
};

// The readers that are no format's, in the order of the fuzz list.
inline const std::vector<ReaderCommand>& OtherReaderCommands() {
  static const std::vector<ReaderCommand> kReaders = {
      {"mnuHstdmpold", ReaderKind::FileTool},
      {"mnu_reflist", ReaderKind::FileTool},
      {"mnuRemovechars", ReaderKind::FileTool},
      {"frmRefine.mnuImportascii", ReaderKind::Workbench},
      {"frmRefine.mnuImport5", ReaderKind::Workbench},
      {"frmRefine.mnuImportStd", ReaderKind::Workbench},
      {"frmRefine.mnuReadColumn", ReaderKind::Workbench},
      {"frmRefine.mnuInputStdData", ReaderKind::Workbench},
      {"frmRefine.mnuOverlapFullprof", ReaderKind::Decimation},
      {"frmRefine.mnuOverlapGsas", ReaderKind::Decimation},
      {"frmRefine.mnuOverlapShelx", ReaderKind::Decimation},
  };
  return kReaders;
}

// Every reader: the formats' in the registry's order (the text readers as
// Pattern, a binary format's as Binary, the xylib reader as AnyFormat), then
// the others.
inline const std::vector<ReaderCommand>& ReaderCommands() {
  static const std::vector<ReaderCommand> kReaders = [] {
    std::vector<ReaderCommand> v;
    for (const FormatDescriptor* f : Formats())
      if (!f->open.name.empty())
        v.push_back({f->open.name.c_str(), f->name == "xylib" ? ReaderKind::AnyFormat
                                           : f->binary        ? ReaderKind::Binary
                                                              : ReaderKind::Pattern});
    for (const ReaderCommand& r : OtherReaderCommands()) v.push_back(r);
    return v;
  }();
  return kReaders;
}

// The names of the readers of the given kinds, in the table's order.
inline std::vector<std::string> ReaderNames(std::initializer_list<ReaderKind> kinds) {
  std::vector<std::string> names;
  for (const ReaderCommand& r : ReaderCommands())
    for (ReaderKind k : kinds)
      if (r.kind == k) names.push_back(r.name);
  return names;
}

}  // namespace xandor::test

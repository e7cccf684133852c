// SPDX-License-Identifier: GPL-3.0-or-later
// The commands that read a file the user chooses: the one list the bad-input
// tests, the reader tests and the fuzz targets (fuzz/CMakeLists.txt, checked
// against it by tests/app/reader_commands_test.cpp) take their readers from.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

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

// In the order of the fuzz list.
inline const std::vector<ReaderCommand>& ReaderCommands() {
  static const std::vector<ReaderCommand> kReaders = {
      {"mnuY", ReaderKind::Pattern},
      {"mnuXY", ReaderKind::Pattern},
      {"mnuXYZ", ReaderKind::Pattern},
      {"mnuAscii1", ReaderKind::Pattern},
      {"mnuAscii2", ReaderKind::Pattern},
      {"mnuAscii3", ReaderKind::Pattern},
      {"mnuDbws", ReaderKind::Pattern},
      {"mnuGsasESD", ReaderKind::Pattern},
      {"mnuGsasSTD", ReaderKind::Pattern},
      {"mnuPhilips", ReaderKind::Pattern},
      {"mnuScintag", ReaderKind::Pattern},
      {"mnuSiemens", ReaderKind::Pattern},
      {"mnuWppf", ReaderKind::Pattern},
      {"mnumxp18", ReaderKind::Binary},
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
      {"mnuOpenAny", ReaderKind::AnyFormat},
  };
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

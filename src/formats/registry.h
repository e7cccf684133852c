// SPDX-License-Identifier: GPL-3.0-or-later
// The format registry: one descriptor a format, registered once in the
// format's own unit (a `FormatRegistration` at namespace scope). The main
// window's Open and Save as items, their dialog filters, the desktop's choice
// of a reader for a dropped file, xandor-convert's --list, --from and --to,
// the desktop entry's MIME types, the fuzz targets and the tests' lists of
// readers and writers are all made from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/commands.h"
#include "workspace/pattern_data.h"
#include "workspace/text.h"

namespace xandor {

// A format's item in File > Open or File > Save as.
struct FormatMenuItem {
  std::string name;     // control name ("mnuDbws"); empty: the format has no such item
  std::string caption;  // "&Dbws file"
  int rank = 0;         // its place among the format items of its menu
  bool separatorBefore = false;
  // A submenu of the menu that holds the item ("mnuLine", "&Line"), made
  // before its first item; empty: the item stands in the menu itself.
  std::string submenu, submenuCaption;
  bool submenuSeparatorBefore = false;
};

// The lines of a file (split at CR LF, CR or LF) behind the lines the
// Header menu ignores, and its whole bytes.
using ContentCheck = bool (*)(const std::vector<std::string>& lines, const std::string& bytes);

// What a format's writer needs of the pattern beyond its intensities: a
// range (start and step), x values (made from the range when there is
// none), and whether it carries the title and a third column (sigma);
// twoTheta: its x values are 2 theta, so it refuses a pattern on d or Q.
struct WriterNeeds {
  bool range = false, x = false, title = true, sigma = false;
  bool twoTheta = false;
};

// What a pure reader is given: the file's bytes and the reading options of
// the Header menu; for a reader of files of several blocks and columns
// (xylib's), the block (1-based), the columns ("x y sigma") and the file's
// name, whose extension may name its format.
struct ReadOptions {
  int skipLines = 0;
  bool withoutHeader = false;
  std::optional<int> block;
  std::optional<std::string> columns;
  std::string path;
};

// What a pure reader hands back: the pattern, the report lines it writes
// between its heading and its closing line (notes), and on a refusal the
// reason (error: the line that names the cause, as the menu command writes
// it behind its error line; errorLine: that error line of the command; at
// least one of them is not empty, and the pattern then holds nothing).
struct ReadResult {
  PatternData pattern;
  std::vector<std::string> notes;
  std::string error;
  std::string errorLine;
  // The file ended before the points its header announces: the pattern
  // holds the points before its end (a note says how many).
  bool cutShort = false;
  // A file of several blocks: how many (0 where the reader does not tell).
  int blocks = 0;
  bool ok() const { return error.empty() && errorLine.empty(); }
};
using PureReader = ReadResult (*)(std::string_view bytes, const ReadOptions& options);

// What a pure writer is given besides the pattern: what the menu command
// asks the user for. title replaces the pattern's title ("Set a title for
// this datafile"); start and step give a pattern without a range one, where
// the writer needs it (the range dialogue); now is the date and time a
// format writes into its header (the session's clock).
struct WriteOptions {
  std::optional<std::string> title;
  std::optional<double> start, step;
  DateTime now;
};

// Why a pure writer wrote nothing.
enum class WriteRefusal {
  None,
  NoData,    // no intensities
  NoRange,   // the writer needs a range, the pattern and the options give none
  BadRange,  // the range of the options: a start below 0 or a step of 0
  Refused,   // the pattern does not fit the format (error says why)
  Failed,    // a run-time failure while writing (error: the writer's error line)
};

// What a pure writer hands back: the bytes of the file, the report lines it
// writes (notes), the warnings of what will not read back; error not empty
// (and refusal not None) when it writes nothing.
struct WriteResult {
  std::string bytes;
  std::vector<std::string> notes;
  std::vector<std::string> warnings;
  std::string error;
  WriteRefusal refusal = WriteRefusal::None;
  // The error line the writer's menu command ends in when its save fails.
  std::string errorLine;
  bool ok() const { return refusal == WriteRefusal::None && error.empty(); }
};
using PureWriter = WriteResult (*)(const PatternData& pattern, const WriteOptions& options);

struct FormatDescriptor {
  std::string name;         // the converter's name ("gsas-esd")
  std::string description;  // the converter's --list text ("GSAS CW ESD")
  int rank = 0;             // its place in --list and in the order content checks are tried
  std::vector<std::string> extensions;  // the first is given to converted files
  // The open dialog's filter ("DBWS files (*.dbw *.dat)") and its patterns
  // ("*.dbw;*.dat"); empty: the reader's dialog offers all files.
  std::string filter, filterPatterns;
  // The MIME types the desktop entry offers the program for.
  std::vector<std::string> mimeTypes;
  FormatMenuItem open, save;
  CommandFn read, write;  // the menu commands of open.name and save.name
  ContentCheck looksLike = nullptr;  // null: never chosen from content
  bool binary = false;               // its files are not text
  WriterNeeds needs;
  long long maxPoints = 32767;  // the most points the reader or writer takes
  // The reader and writer as functions of bytes and patterns, where the
  // format has them: xandor-convert and the fuzz targets call these.
  PureReader readData = nullptr;
  PureWriter writeData = nullptr;
  // The reader the writer's fuzz target reads its file back with (empty:
  // none, for a format whose reader does not take every file it writes).
  std::string readBack;
};

// Registers a descriptor while the program starts; a second format under a
// name or control name already taken stops the program with the name.
struct FormatRegistration {
  explicit FormatRegistration(FormatDescriptor d);
};

// Every registered format in rank order.
const std::vector<const FormatDescriptor*>& Formats();
// By converter name, or by the control name of its reader or writer.
const FormatDescriptor* FindFormat(std::string_view name);
const FormatDescriptor* FormatOfCommand(std::string_view controlName);

// Adds every format's read and write command under its control name.
void RegisterFormatCommands(CommandTable& t);

// The note of a reader's result that says the file ended before the
// points its header announces (cutShort); empty when there is none.
std::string CutShortNote(const ReadResult& r);

// The lines of a file, split at CR LF, CR or LF.
std::vector<std::string> SplitLines(std::string_view bytes);

// The formats whose content check takes the file (behind its first skip
// lines), in rank order; the first whose extensions hold the path's comes
// first.
std::vector<const FormatDescriptor*> FormatsByContent(const std::string& bytes, std::string_view path, int skip);

}  // namespace xandor

// SPDX-License-Identifier: GPL-3.0-or-later
// Batch conversion: many pattern files from one format into another, each
// through the pure reader and writer that the menus' commands wrap, given
// the options as data (title, range, block, the Header menu's settings);
// their refusals and warnings come back as data.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/registry.h"
#include "pattern/steps.h"
#include "workspace/text.h"

namespace xandor {

// The formats are the registry's (formats/registry.h): a format's name is
// its --from and --to name, its pure reader and writer (readData,
// writeData) what converts.
using ConvertFormat = FormatDescriptor;

// Every format, in the order content checks are tried.
const std::vector<const ConvertFormat*>& ConvertFormats();
const ConvertFormat* FindConvertFormat(const std::string& name);
// Whether the format has a reader or a writer in the command table of this build.
bool CanRead(const ConvertFormat& f);
bool CanWrite(const ConvertFormat& f);
// The reader used for what no native reader recognises.
inline constexpr const char* kFallbackFormat = "xylib";

// The --list text: one line per format with its direction and extensions.
std::string FormatListText();

// The format chosen from the content of a file (its lines behind the first
// skip lines), and its extension where several contents fit; none when no
// native reader recognises it.
const ConvertFormat* DetectFormat(const std::string& bytes, const std::string& path, int skip);

struct ConvertOptions {
  std::string to;               // target format name
  std::string from = "auto";    // reader name, or auto
  std::string outputFolder;     // empty: beside each input
  std::optional<std::string> title;
  std::optional<int> skip;      // the Header menu's "Ignore first" lines
  bool noHeader = false;        // the Header menu's "I don't have a header"
  bool force = false;
  bool exact = false;           // a write that will not read back fails the file
  std::optional<int> block;     // block of a multi-block file (xylib reader)
  // What a file of several blocks without `block` is told to do.
  std::string blockAdvice = "add --block N";
  std::optional<std::string> start, step;  // range of a pattern without one
  int jobs = 1;
  DateTime clock;               // one clock for the whole run
  std::string programFolder;
  // The pattern operations between reading and writing.
  pattern::Steps steps;
  // Called with the pattern after the steps, before the writer: it may
  // change the pattern; a reason returned stops the file there (failed,
  // with that reason, nothing written).
  std::function<std::string(PatternData&)> beforeWriting;
};

enum class Outcome { Converted, Skipped, Failed };

struct FileResult {
  std::string input;   // as given
  std::string output;  // full path of the output (empty when none was planned)
  std::string reader;  // format name of the reader used
  Outcome outcome = Outcome::Failed;
  std::string reason;  // in words, for skipped and failed files
  // What the writer found will not read back as the pattern, a line each.
  std::vector<std::string> warnings;
};

struct Progress {
  int done = 0, total = 0;
  std::string current;  // a file being converted now
};

// Converts the files; results in the order of the inputs. progress is
// called from the calling thread now and then; cancel (when given) is
// looked at between files: files not started are skipped ("cancelled").
// Runs the files in jobs worker processes when jobs > 1, in this process
// otherwise; outputs are the same either way.
std::vector<FileResult> ConvertFiles(const std::vector<std::string>& inputs, const ConvertOptions& options,
                                     const std::function<void(const Progress&)>& progress = {},
                                     const std::atomic<bool>* cancel = nullptr);

// One file read, through the steps and beforeWriting, then written to
// `output` (an absolute path; written in place, or through a scratch file
// with --exact), in this process.
FileResult ConvertFile(const std::string& input, const std::string& output, const ConvertOptions& options);

// Summary line: "converted C of N files[, S skipped][, F failed]".
std::string SummaryText(const std::vector<FileResult>& results);

}  // namespace xandor

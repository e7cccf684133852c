// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing pattern files for the Python module: the format's
// pure reader or writer where it has one, else its menu command run in a
// session of its own whose platform gives the file's path at the file
// dialog and each prompt's proposed answer (the options are put into the
// workspace first, so that nothing needs asking). Failures and warnings
// come back as data.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "workspace/pattern_data.h"

namespace xandor::python {

struct ReadRequest {
  std::string path;
  std::string format = "auto";  // a converter name (xandor-convert --list), "xylib", or auto
  std::optional<int> block;     // of a file of several blocks (1 by default)
};

struct ReadOutcome {
  PatternData pattern;
  std::string format;               // the reader's converter name
  std::vector<std::string> notes;   // what the reader said
  std::string error;                // empty on success
};

ReadOutcome ReadPattern(const ReadRequest& request);

struct WriteRequest {
  std::string path;
  std::string format;
  std::optional<std::string> title;
  std::optional<double> start, step;  // the range for a writer that needs one
};

struct WriteOutcome {
  std::vector<std::string> warnings;  // lossy writes: what will not read back
  std::string error;
};

WriteOutcome WritePattern(const PatternData& pattern, const WriteRequest& request);

// The formats: converter name, whether read and written, extensions, description.
struct FormatInfo {
  std::string name, description;
  bool read = false, write = false;
  std::vector<std::string> extensions;
};
std::vector<FormatInfo> FormatList();

}  // namespace xandor::python

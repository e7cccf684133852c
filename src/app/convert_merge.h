// SPDX-License-Identifier: GPL-3.0-or-later
// xandor-convert --merge: many files into one pattern. Each file is read as
// a conversion reads it (its reader, the Header options, the steps between
// reading and writing); the patterns are merged on the points of the first
// (pattern::Merge: summed, or their mean, esds combined) and the result is
// written to one output by the target format's writer.
#pragma once

#include <string>
#include <vector>

#include "app/convert.h"
#include "pattern/rebin.h"

namespace xandor {

struct MergeOutcome {
  // Each input as given, Converted when it was read, else why not.
  std::vector<FileResult> inputs;
  // The merged file, when the inputs were merged.
  FileResult output;
  std::vector<std::string> notes;  // what the merge says of the patterns
  // Why nothing was written ("not merged: the patterns do not overlap");
  // empty when the output was written or its writer failed (output says why).
  std::string refusal;
  bool skipped = false;  // the output exists and --force is not given
};

// `output` is a file's path; it must not be one of the inputs, and an
// existing one is replaced only with options.force. Reads one file at a
// time in this process (options.jobs is not used).
MergeOutcome MergeFiles(const std::vector<std::string>& inputs, const std::string& output, pattern::MergeMode mode,
                        const ConvertOptions& options);

}  // namespace xandor

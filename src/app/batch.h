// xandor-batch: runs the program's commands from a script, with the scripted
// platform standing in for the user.
#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "workspace/text.h"

namespace xandor {

struct BatchOptions {
  std::optional<DateTime> clock;
  // Folder relative script paths are taken from (the runner's start folder).
  std::string baseFolder;
  // Folder of the program (help document, "_wwwauthor.page").
  std::string programFolder;
  // Exit with kBatchFailed when a command ended through its failure path.
  bool strict = false;
};

// Exit statuses.
inline constexpr int kBatchOk = 0;
inline constexpr int kBatchScriptError = 2;
inline constexpr int kBatchUnanswered = 3;
inline constexpr int kBatchUnusedAnswers = 4;
// With --strict only, when the script ran otherwise cleanly.
inline constexpr int kBatchFailed = 5;
// The runner's own output (the pad, print lines) could not be written.
inline constexpr int kBatchOutputFailed = 6;

int RunBatch(std::istream& script, std::ostream& out, std::ostream& err, const BatchOptions& options);

// Parses "YYYY-MM-DD HH:MM:SS".
std::optional<DateTime> ParseClock(const std::string& text);

// The verbs of a script, in the order of the batch runner's table.
std::vector<std::string> BatchVerbNames();

}  // namespace xandor

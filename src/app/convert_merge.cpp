// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/convert_merge.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

namespace xandor {

namespace fs = std::filesystem;

namespace {

// Merges pattern files by running the ordinary single-file conversion with hooks in front of its
// writer. The output path is checked first, so a bad one costs no reading. Each input then goes
// through ConvertFile with a hook that copies the pattern out and stops the file; after the merge,
// the first input goes through again with a hook that puts the merged pattern in its place. Paths
// are made absolute for this work, while the results carry the inputs as given.
std::string Absolute(const std::string& path) {
  std::error_code ec;
  return fs::absolute(path, ec).lexically_normal().string();
}

// Device and inode together identify a file, so links and different spellings of one path are
// recognised.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Why the merged file cannot be written there, or empty.
std::string OutputFault(const std::string& output, const std::vector<std::string>& inputs, bool force, bool& skipped) {
  const fs::path out(output);
  // A path ending in a slash, such as "/data/", has an empty file name.
  if (out.filename().empty()) return "the output names no file: " + output;
  struct stat st {};
  const std::string folder = out.parent_path().string();
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "output folder missing: " + folder;
  if (access(folder.c_str(), W_OK) != 0) return "output folder is not writable (" + std::string(std::strerror(errno)) + "): " + folder;
  if (stat(output.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode)) return "the output is a folder: " + output + " (--merge writes one file: -o FILE)";
  // Tested ahead of force, so --force cannot replace an input either.
  for (const std::string& in : inputs) {
    struct stat ist {};
    if (stat(in.c_str(), &ist) == 0 && SameFile(st, ist)) return "would write over an input: " + output;
  }
  if (!S_ISREG(st.st_mode)) return "output is not a regular file: " + output;
  if (!force) {
    skipped = true;
    return "exists: use --force: " + output;
  }
  return {};
}

}  // namespace

MergeOutcome MergeFiles(const std::vector<std::string>& inputs, const std::string& output, pattern::MergeMode mode,
                        const ConvertOptions& options) {
  MergeOutcome m;
  const std::string out = Absolute(output);
  m.output.input = inputs.empty() ? std::string() : inputs.front();
  m.output.output = out;
  std::vector<std::string> absolute;
  for (const std::string& in : inputs) absolute.push_back(Absolute(in));
  if (std::string fault = OutputFault(out, absolute, options.force, m.skipped); !fault.empty()) {
    m.refusal = fault;
    return m;
  }
  // Each file read as a conversion reads it, and stopped before its writer.
  std::vector<PatternData> patterns;
  size_t unread = 0;
  for (size_t k = 0; k < inputs.size(); ++k) {
    std::optional<PatternData> read;
    // A fresh copy for each file, since the hook refers to this turn's read.
    ConvertOptions o = options;
    o.beforeWriting = [&read](PatternData& d) {
      read = d;
      return std::string("read");
    };
    FileResult r = ConvertFile(absolute[k], out, o);
    r.input = inputs[k];
    r.output.clear();
    // The hook's non-empty reason makes ConvertFile report a failure even for a good read, so a
    // filled read is what tells success.
    if (read) {
      r.outcome = Outcome::Converted;
      r.reason.clear();
      patterns.push_back(std::move(*read));
    } else {
      ++unread;
    }
    m.inputs.push_back(std::move(r));
  }
  // One unread file stops the merge, but only after all were tried, so each failure is reported.
  if (unread) {
    m.refusal = "nothing merged: " + std::to_string(unread) + " of " + std::to_string(inputs.size()) +
                (inputs.size() == 1 ? " file" : " files") + " could not be read";
    return m;
  }
  const pattern::Result merged = pattern::Merge(patterns, mode);
  if (!merged.ok()) {
    m.refusal = "not merged: " + merged.error;
    return m;
  }
  m.notes = merged.notes;
  // The writer: the first file read once more, its pattern replaced by the
  // merged one (the steps are behind it).
  ConvertOptions o = options;
  // beforeWriting runs after the steps, so repeating them would only work on a pattern about to be
  // replaced.
  o.steps = {};
  o.beforeWriting = [&merged](PatternData& d) {
    d = merged.pattern;
    return std::string();
  };
  m.output = ConvertFile(absolute.front(), out, o);
  m.output.input = inputs.front();
  return m;
}

}  // namespace xandor

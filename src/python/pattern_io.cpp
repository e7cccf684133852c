// SPDX-License-Identifier: GPL-3.0-or-later
#include "python/pattern_io.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/all_commands.h"
#include "formats/registry.h"
#include "formats/xylib_file.h"
#include "workspace/commands.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace xandor::python {

namespace {

// Loads and saves patterns with no user at the screen. ReadPattern fetches the bytes, picks a
// format descriptor and then either calls its readData or runs its open command in a fresh
// Session; WritePattern places the data in such a session and runs the save command. FilePlatform
// answers the dialogs during a run, and the text added to the session's pad becomes the notes or
// the error. Both judge a command by whether the session's counts of failures and refusals moved.
constexpr const char* kXylib = "xylib";

// Gives the path at the file dialog, and at every prompt its proposed answer
// (the block asked for, where one is, at the first prompt); message boxes
// are kept, and answered with their default button.
class FilePlatform : public ScriptedPlatform {
 public:
  FilePlatform(std::string path, std::optional<int> block) : path_(std::move(path)), block_(block) {}

  // Texts in the order shown. ReadPattern takes the first as its error; WritePattern returns them
  // all as warnings, but only when the save succeeded.
  std::vector<std::string> boxes;

  std::string InputBox(const std::string&, const std::string&, const std::string& proposed) override {
    // The block answers one prompt only: with block 3 the first prompt gets "3" and later ones get
    // what they propose.
    if (block_) {
      const int b = *block_;
      block_.reset();
      return std::to_string(b);
    }
    return proposed;
  }
  MsgResult MsgBox(const std::string& text, MsgButtons, const std::string&, MsgResult defaultButton) override {
    boxes.push_back(text);
    return defaultButton;
  }
  // Sessions of the module may run side by side: the process's folder stays.
  void SetCurrentFolder(const std::string&) override {}
  std::optional<std::string> FileDialog(const FileDialogRequest&, std::string& fileName) override {
    // A second request is answered like a cancelled dialog, so a command cannot be handed the same
    // path twice.
    if (asked_) return std::nullopt;
    asked_ = true;
    fileName = path_;
    return path_;
  }

 private:
  std::string path_;
  std::optional<int> block_;
  bool asked_ = false;
};

std::vector<std::string> LinesSince(const std::string& pad, size_t from) {
  std::vector<std::string> out;
  std::string line;
  for (size_t i = from; i < pad.size(); ++i) {
    if (pad[i] == '\r') continue;
    if (pad[i] == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += pad[i];
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

// What a command said after its heading (the dash line and its title).
std::vector<std::string> Account(const std::string& pad, size_t from) {
  std::vector<std::string> lines = LinesSince(pad, from);
  // skip ends as the smaller of 2 and the line count, so the iterator below cannot pass the end:
  // five lines leave three, one line leaves none.
  size_t skip = 0;
  while (skip < lines.size() && skip < 2) ++skip;
  return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(skip), lines.end());
}

// The end of a failed command's account: its last lines, which hold its
// error line and the cause.
std::string FailureText(const std::vector<std::string>& account) {
  std::string out;
  // With five lines this starts at index 2. Blank lines among the last three are dropped, not made
  // up for by earlier ones.
  size_t from = account.size() > 3 ? account.size() - 3 : 0;
  for (size_t i = from; i < account.size(); ++i) {
    if (account[i].empty()) continue;
    if (!out.empty()) out += " ";
    out += account[i];
  }
  // An empty error means success to the caller, so a failure must have some text.
  return out.empty() ? "the command failed" : out;
}

bool ReadFile(const std::string& path, std::string& bytes, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot read " + path;
    return false;
  }
  return true;
}

bool HasCommand(const std::string& name) { return !name.empty() && AllCommands().Has(name); }

}  // namespace

std::vector<FormatInfo> FormatList() {
  std::vector<FormatInfo> out;
  for (const FormatDescriptor* f : Formats())
    out.push_back({f->name, f->description, HasCommand(f->open.name) || f->readData != nullptr,
                   HasCommand(f->save.name), f->extensions});
  return out;
}

ReadOutcome ReadPattern(const ReadRequest& q) {
  ReadOutcome out;
  std::string bytes;
  if (!ReadFile(q.path, bytes, out.error)) return out;
  if (bytes.empty()) {
    out.error = q.path + " is empty";
    return out;
  }
  const FormatDescriptor* f = nullptr;
  if (q.format == "auto") {
    const std::vector<const FormatDescriptor*> found = FormatsByContent(bytes, q.path, 0);
    // A format can be recognised without being readable here; the first in the order found that
    // has a reader wins.
    for (const FormatDescriptor* c : found)
      if (HasCommand(c->open.name) || c->readData) {
        f = c;
        break;
      }
    if (!f) {
      bool placed = false;
      try {
        // A fallback guess counts as not recognised, so the automatic choice refuses the file;
        // naming "xylib" skips this test.
        placed = !XyFile::Guess(bytes, q.path).fallback;
      } catch (const Failure& e) {
        out.error = e.what();
        return out;
      }
      if (!placed) {
        out.error = "not a known format: no reader recognises the content of " + q.path +
                    " (format=\"xylib\" reads text columns)";
        return out;
      }
      f = FindFormat(kXylib);
    }
  } else {
    f = FindFormat(q.format);
    if (!f || !(HasCommand(f->open.name) || f->readData)) {
      out.error = "unknown format to read: '" + q.format + "' (xandor.formats() lists them)";
      return out;
    }
  }
  // Only the automatic choice can arrive here with null, since a named format was checked above.
  if (!f) {
    out.error = "the xylib reader is not in this build";
    return out;
  }
  out.format = f->name;
  // readData below gets default options and could not receive the block, and another open command
  // might ask something else at its first prompt.
  if (q.block && f->name != kXylib) {
    out.error = "block= goes with the xylib reader only";
    return out;
  }
  if (f->readData && f->name != kXylib) {
    ReadResult r = f->readData(bytes, ReadOptions{});
    if (!r.ok()) {
      out.error = r.error.empty() ? r.errorLine : r.error;
      return out;
    }
    out.pattern = std::move(r.pattern);
    out.pattern.format = f->name;
    out.notes = std::move(r.notes);
    return out;
  }
  FilePlatform platform(std::filesystem::absolute(q.path).string(), q.block);
  Session session(platform);
  CommandRunner runner(AllCommands(), session);
  // Marks taken before the run: only text and counts added after them belong to the command.
  const size_t from = session.pad.Text().size();
  const int failures = session.failureReports + session.refusals;
  runner.Run(f->open.name);
  const std::vector<std::string> account = Account(session.pad.Text(), from);
  // A quiet end is not enough: a command that stops without complaint but leaves no intensities or
  // no points is a failed read too.
  if (runner.LastEscaped() || session.failureReports + session.refusals != failures ||
      session.pattern.HaveY != kTrue || session.pattern.NPoints < 1) {
    out.error = platform.boxes.empty() ? FailureText(account) : platform.boxes.front();
    return out;
  }
  out.pattern = PatternToData(session.pattern);
  out.pattern.format = f->name;
  out.notes = account;
  return out;
}

WriteOutcome WritePattern(const PatternData& pattern, const WriteRequest& q) {
  WriteOutcome out;
  const FormatDescriptor* f = FindFormat(q.format);
  if (!f || !HasCommand(f->save.name)) {
    out.error = "unknown format to write: '" + q.format + "' (xandor.formats() lists them)";
    return out;
  }
  if (pattern.empty()) {
    out.error = "the pattern holds no points";
    return out;
  }
  // Title and range are overridden in a copy, so the caller's pattern stays as it is.
  PatternData d = pattern;
  if (q.title) d.title = *q.title;
  if (q.start || q.step) {
    if (!q.start || !q.step) {
      out.error = "give start and step together";
      return out;
    }
    // A NaN step passes the comparison with 0 and is caught by isfinite; a negative step is
    // accepted.
    if (!(*q.step != 0) || !std::isfinite(*q.start) || !std::isfinite(*q.step)) {
      out.error = "start and step must be numbers, step not 0";
      return out;
    }
    d.hasRange = true;
    d.start = *q.start;
    d.step = *q.step;
    // Five points from 10 with step 0.5 end at 10 + 4 * 0.5 = 12. The empty pattern was refused
    // above, so size() - 1 cannot wrap.
    d.end = *q.start + static_cast<double>(d.size() - 1) * *q.step;
  }
  if (f->needs.range && !d.hasRange) {
    out.error = "the " + f->name + " writer needs an equal step: give start= and step= (or rebin the pattern)";
    return out;
  }
  FilePlatform platform(std::filesystem::absolute(q.path).string(), std::nullopt);
  Session session(platform);
  CommandRunner runner(AllCommands(), session);
  try {
    PutPatternData(session.pattern, d);
  } catch (const Failure& e) {
    out.error = std::string("the pattern does not fit the workspace: ") + e.what();
    return out;
  }
  const size_t from = session.pad.Text().size();
  const int failures = session.failureReports + session.refusals;
  runner.Run(f->save.name);
  const std::vector<std::string> account = Account(session.pad.Text(), from);
  if (runner.LastEscaped() || session.failureReports + session.refusals != failures) {
    out.error = FailureText(account);
    return out;
  }
  out.warnings = platform.boxes;
  return out;
}

}  // namespace xandor::python

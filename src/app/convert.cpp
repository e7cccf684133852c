// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/convert.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "app/all_commands.h"
#include "formats/xylib_file.h"
#include "workspace/commands.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace xandor {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// ---- The format table -------------------------------------------------------

const std::vector<const ConvertFormat*>& ConvertFormats() { return Formats(); }

const ConvertFormat* FindConvertFormat(const std::string& name) { return FindFormat(name); }

bool CanRead(const ConvertFormat& f) { return !f.open.name.empty() && AllCommands().Has(f.open.name); }
bool CanWrite(const ConvertFormat& f) { return !f.save.name.empty() && AllCommands().Has(f.save.name); }

std::string FormatListText() {
  std::string out;
  for (const ConvertFormat* format : ConvertFormats()) {
    const ConvertFormat& f = *format;
    const bool r = CanRead(f), w = CanWrite(f);
    if (!r && !w) continue;
    std::string line = f.name;
    line.resize(std::max<size_t>(line.size() + 1, 10), ' ');
    line += r && w ? "read, write" : r ? "read       " : "      write";
    line += "  ";
    std::string ext;
    for (const std::string& e : f.extensions) ext += (ext.empty() ? "." : " .") + e;
    if (ext.empty()) ext = "-";
    ext.resize(std::max<size_t>(ext.size() + 1, 18), ' ');
    out += line + ext + f.description + "\n";
  }
  return out;
}

const ConvertFormat* DetectFormat(const std::string& bytes, const std::string& path, int skip) {
  for (const ConvertFormat* f : FormatsByContent(bytes, path, skip))
    if (CanRead(*f)) return f;
  return nullptr;
}

std::string SummaryText(const std::vector<FileResult>& results) {
  int converted = 0, skipped = 0, failed = 0;
  for (const FileResult& r : results)
    (r.outcome == Outcome::Converted ? converted : r.outcome == Outcome::Skipped ? skipped : failed)++;
  std::string s = "converted " + std::to_string(converted) + " of " + std::to_string(results.size()) + " files";
  if (skipped) s += ", " + std::to_string(skipped) + " skipped";
  if (failed) s += ", " + std::to_string(failed) + " failed";
  return s;
}

namespace {

// ---- One file -----------------------------------------------------------------

inline constexpr const char* kTitlePrompt = "Set a title for this datafile: ";
inline constexpr const char* kIgnorePrompt = "How many lines want to ignore ?";
inline constexpr const char* kRangeBox = "I don't have the x data range. ";
inline constexpr const char* kBlocksPrompt = "This file holds ";
inline constexpr const char* kNoRange = "the file has no x range: add --start X --step S";

// Answers what the reader and the writer ask from the file and the options.
class ConvertPlatform : public ScriptedPlatform {
 public:
  ConvertPlatform(const ConvertOptions& o, std::string input, std::string output, bool anyFormat)
      : o_(o), input_(std::move(input)), output_(std::move(output)), anyFormat_(anyFormat) {
    SetClock(o.clock);
    SetProgramFolder(o.programFolder);
  }

  bool reading = true;
  bool saveAsked = false;
  std::string reason;                 // why the command stopped, where a prompt told
  std::vector<std::string> messages;  // OK-only boxes shown
  bool blockAsked = false;            // the reader asked which block

  std::string InputBox(const std::string& prompt, const std::string& title, const std::string& proposed) override {
    if (prompt == kIgnorePrompt) return std::to_string(o_.skip.value_or(0));
    if (prompt == kTitlePrompt) return o_.title ? *o_.title : proposed;
    if (prompt == "Enter initial 2 theta" || prompt == "Enter step 2 theta") {
      const auto& v = prompt == "Enter initial 2 theta" ? o_.start : o_.step;
      if (!v) Stop(kNoRange);
      return *v;
    }
    if (anyFormat_ && reading && prompt.rfind(kBlocksPrompt, 0) == 0) {
      // "This file holds 3 blocks (1, 2, 3). Which block ...": the count.
      const size_t from = std::strlen(kBlocksPrompt);
      if (!o_.block) Stop("the file holds " + prompt.substr(from, prompt.find(" (") - from) + ": add --block N");
      blockAsked = true;
      return std::to_string(*o_.block);
    }
    // The columns of a block of more than two: those chosen by their names.
    if (anyFormat_ && reading) return proposed;
    Stop("the command asked \"" + prompt + "\", which no option answers");
  }

  MsgResult MsgBox(const std::string& text, MsgButtons buttons, const std::string& title,
                   MsgResult defaultButton) override {
    if (text.rfind(kRangeBox, 0) == 0) {
      if (o_.start && o_.step) return MsgResult::OK;
      reason = kNoRange;
      return MsgResult::Cancel;
    }
    if (text == "Incorrect values") {
      reason = "incorrect range: --start must not be negative and --step not 0";
      return MsgResult::OK;
    }
    if (buttons == MsgButtons::OK) {
      messages.push_back(text);
      return MsgResult::OK;
    }
    Stop("the command asked \"" + text + "\", which no option answers");
  }

  std::optional<std::string> FileDialog(const FileDialogRequest& request, std::string& fileName) override {
    if (request.save) {
      if (saveAsked) Stop("the writer asked for a second output file");
      saveAsked = true;
      fileName = output_;
      return output_;
    }
    if (!reading) Stop("the writer asked for an input file");
    if (opened_) Stop("the reader asked for a second input file");
    opened_ = true;
    fileName = input_;
    return input_;
  }

 private:
  [[noreturn]] void Stop(const std::string& why) { throw ScriptAbort{why}; }
  const ConvertOptions& o_;
  std::string input_, output_;
  bool anyFormat_;
  bool opened_ = false;
};

// The first failure line a command appended to the pad since `from`.
std::string FailureLine(const std::string& pad, size_t from) {
  static const char* const kHeads[] = {"An error", "Another error", "Something is wrong", "Fatal error",
                                       "Error in", "I don't have any data"};
  size_t i = from;
  while (i < pad.size()) {
    size_t e = pad.find("\r\n", i);
    if (e == std::string::npos) e = pad.size();
    const std::string line = pad.substr(i, e - i);
    if (line != "An error has occured; still trying...")
      for (const char* h : kHeads)
        if (line.rfind(h, 0) == 0) return line;
    i = e + 2;
  }
  return {};
}

bool HasLine(const std::string& pad, size_t from, const std::string& prefix) {
  size_t i = from;
  while (i < pad.size()) {
    size_t e = pad.find("\r\n", i);
    if (e == std::string::npos) e = pad.size();
    if (pad.compare(i, prefix.size(), prefix) == 0) return true;
    i = e + 2;
  }
  return false;
}

// The first line since `from` that holds `part`.
std::string LineWith(const std::string& pad, size_t from, const std::string& part) {
  size_t i = from;
  while (i < pad.size()) {
    size_t e = pad.find("\r\n", i);
    if (e == std::string::npos) e = pad.size();
    const std::string line = pad.substr(i, e - i);
    if (line.find(part) != std::string::npos) return line;
    i = e + 2;
  }
  return {};
}

// The lines of a writer's warnings since `from`: what will not read back.
std::vector<std::string> WarningLines(const std::string& pad, size_t from) {
  static const std::string kTail = "; the file will not read back as this pattern.";
  std::vector<std::string> out;
  size_t i = from;
  while (i < pad.size()) {
    size_t e = pad.find("\r\n", i);
    if (e == std::string::npos) e = pad.size();
    const std::string line = pad.substr(i, e - i);
    if (line.size() >= kTail.size() && line.compare(line.size() - kTail.size(), kTail.size(), kTail) == 0)
      out.push_back(line);
    i = e + 2;
  }
  return out;
}

// Where an --exact write goes first: a hidden file beside the output, put
// in its place only when the writer found nothing lossy.
std::string ExactScratch(const std::string& output) {
  const fs::path p(output);
  return (p.parent_path() / ("." + p.filename().string() + ".exact-" + std::to_string(getpid()) + ".tmp")).string();
}

// The line of a reader that kept the points before the end of a short file.
inline constexpr const char* kCutShort = "The file ends before the last point; points read: ";
inline constexpr const char* kCountGuessed = "the number of points is set to maximum possible";

std::string ReadBytes(const std::string& path, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::string("unreadable: ") + std::strerror(errno);
    return {};
  }
  std::ostringstream o;
  o << in.rdbuf();
  if (in.bad()) error = "unreadable: read error";
  return o.str();
}

// A planned file: absolute paths and what the plan already decided.
struct Task {
  std::string input, output;
  bool run = true;
  FileResult result;
};

std::string WriteFailureWords(const std::string& output) {
  struct statvfs v {};
  const std::string folder = fs::path(output).parent_path().string();
  if (statvfs(folder.c_str(), &v) == 0 && v.f_blocks > 0 && v.f_bavail == 0) return "disk full";
  if (access(folder.c_str(), W_OK) != 0) return "output folder is not writable";
  return "could not be written";
}

FileResult ConvertOne(const Task& task, const ConvertOptions& o) {
  FileResult r = task.result;
  std::string error;
  const std::string bytes = ReadBytes(task.input, error);
  if (!error.empty()) {
    r.reason = error;
    return r;
  }
  if (bytes.empty()) {
    r.reason = "empty file";
    return r;
  }
  const ConvertFormat* reader = nullptr;
  if (o.from == "auto") {
    reader = DetectFormat(bytes, task.input, o.skip.value_or(0));
    if (!reader) {
      const ConvertFormat* any = FindConvertFormat(kFallbackFormat);
      if (!any || !CanRead(*any)) {
        r.reason = "not a known format: no reader recognises its content (the xylib reader is not in this build)";
        return r;
      }
      // xylib takes whatever it does not recognise for text columns: that
      // is a guess, which only --from xylib asks for.
      bool placed = false;
      try {
        placed = !XyFile::Guess(bytes, task.input).fallback;
      } catch (const XyStopped& e) {
        r.reason = e.what();
        return r;
      } catch (const Failure&) {
        placed = false;
      }
      if (!placed) {
        r.reason = "not a known format: no reader recognises its content (--from xylib reads text columns)";
        return r;
      }
      reader = any;
    }
  } else {
    reader = FindConvertFormat(o.from);
    if (!reader || !CanRead(*reader)) {
      r.reason = std::string("the ") + o.from + " reader (" + (reader ? reader->open.name : std::string("?")) +
                 ") is not in this build";
      return r;
    }
  }
  r.reader = reader->name;
  const ConvertFormat* writer = FindConvertFormat(o.to);
  if (!writer || !CanWrite(*writer)) {
    r.reason = "the " + o.to + " writer is not in this build";
    return r;
  }

  const std::string written = o.exact ? ExactScratch(task.output) : task.output;
  ConvertPlatform platform(o, task.input, written, std::string(reader->name) == kFallbackFormat);
  Session session(platform);
  CommandRunner runner(AllCommands(), session);
  std::error_code cleanup;
  try {
    session.Load();
    if (o.noHeader) runner.Run("mnuWithout");
    if (o.skip) runner.Run("mnuIgnore");
    const size_t readFrom = session.pad.Text().size();
    const int failuresBefore = session.failureReports + session.files.Failures();
    runner.Run(reader->open.name);
    const bool anyFormat = std::string(reader->name) == kFallbackFormat;
    const std::string& pad = session.pad.Text();
    std::string failed = FailureLine(pad, readFrom);
    if (failed.empty() && !platform.messages.empty()) failed = platform.messages.front();
    // The xylib reader says why it read nothing.
    if (failed.empty() && anyFormat) failed = LineWith(pad, readFrom, "nothing read.");
    if (failed.empty() && anyFormat) failed = LineWith(pad, readFrom, "This file is of no known format");
    if (failed.empty() && anyFormat) failed = LineWith(pad, readFrom, "xylib cannot read");
    if (failed.empty() && (runner.LastEscaped() || session.failureReports + session.files.Failures() != failuresBefore))
      failed = "the reader failed";
    // Every reader but the GSAS STD one ends with a "Done" line.
    const bool reportsDone = std::string(reader->name) != "gsas-std";
    if (failed.empty() && reportsDone && !HasLine(pad, readFrom, "Done")) failed = "the reader stopped";
    if (failed.empty() && (session.pattern.HaveY != kTrue || session.pattern.NPoints < 1))
      failed = "no data points";
    // A child of the xylib reader that died or overran says so itself.
    if (const std::string stopped = LineWith(pad, readFrom, "xylib could not read this file"); anyFormat && !stopped.empty()) {
      r.reason = stopped;
      return r;
    }
    if (!failed.empty()) {
      r.reason = std::string("not a valid ") + reader->description + " file (" + failed + ")";
      return r;
    }
    // A file cut short keeps the points before its end in the workspace; a
    // converted file would pass them off as the whole pattern. Without a
    // header the count is only the most the file could hold.
    const std::string cut = LineWith(pad, readFrom, kCutShort);
    const bool countAnnounced = !o.noHeader && LineWith(pad, readFrom, kCountGuessed).empty();
    if (!cut.empty() && countAnnounced) {
      r.reason = "truncated: " + Lower(cut.substr(0, 1)) + cut.substr(1) + "; nothing written";
      return r;
    }
    if (anyFormat && o.block && *o.block != 1 && !platform.blockAsked) {
      r.reason = "there is no block " + std::to_string(*o.block) + ": the file holds one block";
      return r;
    }
    platform.reading = false;
    const size_t writeFrom = session.pad.Text().size();
    const size_t boxesBefore = platform.messages.size();
    runner.Run(writer->save.name);
    failed = FailureLine(session.pad.Text(), writeFrom);
    if (!platform.reason.empty()) {
      r.reason = platform.reason;
      return r;
    }
    // A writer that refuses the pattern says why in its box.
    if (failed.empty() && !platform.saveAsked && platform.messages.size() > boxesBefore) {
      r.reason = platform.messages[boxesBefore];
      return r;
    }
    if (!failed.empty() || !platform.saveAsked) {
      r.reason = WriteFailureWords(task.output) + (failed.empty() ? "" : " (" + failed + ")");
      return r;
    }
    std::error_code ec;
    if (!fs::is_regular_file(written, ec)) {
      r.reason = WriteFailureWords(task.output);
      return r;
    }
    r.warnings = WarningLines(session.pad.Text(), writeFrom);
    if (o.exact) {
      if (!r.warnings.empty()) {
        fs::remove(written, ec);
        r.reason = "lossy write (--exact): nothing written";
        return r;
      }
      // The output keeps the permission bits it had.
      struct stat old {};
      if (stat(task.output.c_str(), &old) == 0) chmod(written.c_str(), old.st_mode & 07777);
      if (std::rename(written.c_str(), task.output.c_str()) != 0) {
        r.reason = WriteFailureWords(task.output);
        fs::remove(written, ec);
        return r;
      }
    }
  } catch (const ScriptAbort& a) {
    r.reason = a.message;
    if (o.exact) fs::remove(written, cleanup);
    return r;
  } catch (const std::exception& e) {
    r.reason = std::string("stopped: ") + e.what();
    if (o.exact) fs::remove(written, cleanup);
    return r;
  }
  r.outcome = Outcome::Converted;
  r.reason.clear();
  return r;
}

// ---- The plan -------------------------------------------------------------------

struct Identity {
  dev_t dev;
  ino_t ino;
  bool operator<(const Identity& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// Empty when a file can be created in the folder, else the reason.
std::string ProbeFolder(const std::string& folder) {
  std::string probe = folder + "/.xandor-convert-probe-" + std::to_string(getpid());
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  unlink(probe.c_str());
  return {};
}

std::vector<Task> Plan(const std::vector<std::string>& inputs, const ConvertOptions& o) {
  std::vector<Task> tasks(inputs.size());
  const ConvertFormat* target = FindConvertFormat(o.to);
  const std::string ext = target && !target->extensions.empty() ? "." + target->extensions.front() : ".out";
  std::set<Identity> identities;
  for (const std::string& in : inputs) {
    struct stat st {};
    if (stat(in.c_str(), &st) == 0) identities.insert({st.st_dev, st.st_ino});
  }
  std::map<std::string, size_t> taken;
  std::map<std::string, std::string> writable;  // folder -> why not
  std::error_code ec;
  for (size_t i = 0; i < inputs.size(); ++i) {
    Task& t = tasks[i];
    t.result.input = inputs[i];
    auto fail = [&](Outcome outcome, std::string why) {
      t.run = false;
      t.result.outcome = outcome;
      t.result.reason = std::move(why);
    };
    fs::path abs = fs::absolute(inputs[i], ec).lexically_normal();
    t.input = abs.string();
    fs::path folder = o.outputFolder.empty() ? abs.parent_path() : fs::absolute(o.outputFolder, ec).lexically_normal();
    t.output = (folder / abs.stem()).string() + ext;
    if (abs.filename().empty()) t.output.clear();
    t.result.output = t.output;
    struct stat st {};
    if (stat(t.input.c_str(), &st) != 0) {
      fail(Outcome::Failed, std::string("unreadable: ") + std::strerror(errno));
      continue;
    }
    if (S_ISDIR(st.st_mode)) {
      fail(Outcome::Failed, "is a directory");
      continue;
    }
    if (access(t.input.c_str(), R_OK) != 0) {
      fail(Outcome::Failed, std::string("unreadable: ") + std::strerror(errno));
      continue;
    }
    struct stat fst {};
    if (stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode)) {
      fail(Outcome::Failed, "output folder missing: " + folder.string());
      continue;
    }
    auto probed = writable.find(folder.string());
    if (probed == writable.end()) probed = writable.emplace(folder.string(), ProbeFolder(folder.string())).first;
    if (!probed->second.empty()) {
      fail(Outcome::Failed, "output folder is not writable (" + probed->second + "): " + folder.string());
      continue;
    }
    auto [it, fresh] = taken.emplace(t.output, i);
    if (!fresh) {
      fail(Outcome::Failed, "same output name as " + inputs[it->second] + ": " + t.output);
      continue;
    }
    struct stat ost {};
    if (stat(t.output.c_str(), &ost) == 0) {
      if (identities.count({ost.st_dev, ost.st_ino})) {
        fail(Outcome::Failed, "would write over an input: " + t.output);
        continue;
      }
      if (!S_ISREG(ost.st_mode)) {
        fail(Outcome::Failed, "output is not a regular file: " + t.output);
        continue;
      }
      if (!o.force) {
        fail(Outcome::Skipped, "exists: use --force: " + t.output);
        continue;
      }
    }
  }
  return tasks;
}

// ---- Worker processes -------------------------------------------------------------

// Results travel through shared memory: one slot per file.
struct Slot {
  std::atomic<int> state;  // 0 waiting, 1 running, 2 done
  int outcome;
  char reader[24];
  char reason[470];
  char warnings[1536];  // the writer's warnings, a line each
};

struct Shared {
  std::atomic<int> next;
  std::atomic<int> done;
  std::atomic<int> cancelled;
};

void Copy(char* to, size_t size, const std::string& from) {
  const size_t n = std::min(size - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

}  // namespace

std::vector<FileResult> ConvertFiles(const std::vector<std::string>& inputs, const ConvertOptions& options,
                                     const std::function<void(const Progress&)>& progress,
                                     const std::atomic<bool>* cancel) {
  std::vector<Task> tasks = Plan(inputs, options);
  std::vector<size_t> runnable;
  for (size_t i = 0; i < tasks.size(); ++i)
    if (tasks[i].run) runnable.push_back(i);
  Progress p;
  p.total = static_cast<int>(tasks.size());
  p.done = p.total - static_cast<int>(runnable.size());
  const int jobs = std::max(1, std::min<int>(options.jobs, static_cast<int>(runnable.size())));
  // The commands change the current folder; the caller's is put back.
  std::error_code ec;
  const fs::path home = fs::current_path(ec);

  if (jobs == 1) {
    for (size_t k = 0; k < runnable.size(); ++k) {
      Task& t = tasks[runnable[k]];
      if (cancel && cancel->load()) {
        t.result.outcome = Outcome::Skipped;
        t.result.reason = "cancelled";
      } else {
        p.current = t.result.input;
        if (progress) progress(p);
        t.result = ConvertOne(t, options);
      }
      ++p.done;
    }
    p.current.clear();
    if (progress) progress(p);
    if (!home.empty()) fs::current_path(home, ec);
    std::vector<FileResult> out;
    for (Task& t : tasks) out.push_back(std::move(t.result));
    return out;
  }

  const size_t n = runnable.size();
  const size_t bytes = sizeof(Shared) + n * sizeof(Slot);
  void* mem = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    ConvertOptions serial = options;
    serial.jobs = 1;
    return ConvertFiles(inputs, serial, progress, cancel);
  }
  auto* shared = new (mem) Shared{};
  auto* slots = reinterpret_cast<Slot*>(static_cast<char*>(mem) + sizeof(Shared));
  for (size_t k = 0; k < n; ++k) new (&slots[k]) Slot{};

  std::vector<pid_t> workers;
  for (int w = 0; w < jobs; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      for (;;) {
        if (shared->cancelled.load()) break;
        const int k = shared->next.fetch_add(1);
        if (k >= static_cast<int>(n)) break;
        Slot& s = slots[k];
        s.state.store(1);
        FileResult r = ConvertOne(tasks[runnable[k]], options);
        s.outcome = static_cast<int>(r.outcome);
        Copy(s.reader, sizeof s.reader, r.reader);
        Copy(s.reason, sizeof s.reason, r.reason);
        std::string joined;
        for (const std::string& w : r.warnings) joined += (joined.empty() ? "" : "\n") + w;
        Copy(s.warnings, sizeof s.warnings, joined);
        s.state.store(2);
        shared->done.fetch_add(1);
      }
      _exit(0);
    }
    if (pid > 0) workers.push_back(pid);
  }
  if (workers.empty()) {
    munmap(mem, bytes);
    ConvertOptions serial = options;
    serial.jobs = 1;
    return ConvertFiles(inputs, serial, progress, cancel);
  }

  const int already = p.done;
  size_t alive = workers.size();
  while (alive > 0) {
    for (pid_t& pid : workers) {
      if (pid <= 0) continue;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        --alive;
      }
    }
    if (cancel && cancel->load()) shared->cancelled.store(1);
    p.done = already + shared->done.load();
    p.current.clear();
    for (size_t k = 0; k < n; ++k)
      if (slots[k].state.load() == 1) {
        p.current = tasks[runnable[k]].result.input;
        break;
      }
    if (progress) progress(p);
    if (alive > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (size_t k = 0; k < n; ++k) {
    FileResult& r = tasks[runnable[k]].result;
    const Slot& s = slots[k];
    const int state = s.state.load();
    if (state == 2) {
      r.outcome = static_cast<Outcome>(s.outcome);
      r.reader = s.reader;
      r.reason = s.reason;
      std::istringstream lines(s.warnings);
      for (std::string w; std::getline(lines, w);) r.warnings.push_back(w);
    } else if (state == 1) {
      r.outcome = Outcome::Failed;
      r.reason = "the worker converting this file stopped unexpectedly";
    } else {
      r.outcome = Outcome::Skipped;
      r.reason = "cancelled";
    }
  }
  munmap(mem, bytes);
  p.done = p.total;
  if (progress) progress(p);
  std::vector<FileResult> out;
  for (Task& t : tasks) out.push_back(std::move(t.result));
  return out;
}

}  // namespace xandor

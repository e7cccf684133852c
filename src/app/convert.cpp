// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/convert.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "app/all_commands.h"
#include "pattern/commands.h"
#include "formats/xylib_file.h"
#include "workspace/commands.h"
#include "workspace/text.h"
#include "workspace/textfile.h"

namespace xandor {

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char is needed: tolower is undefined for the negative values a plain char
  // can hold.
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
  // The conditional picks the counter to raise, and an outcome that is neither Converted nor
  // Skipped counts as failed. Five results may thus read "converted 3 of 5 files, 1 skipped, 1
  // failed".
  for (const FileResult& r : results)
    (r.outcome == Outcome::Converted ? converted : r.outcome == Outcome::Skipped ? skipped : failed)++;
  std::string s = "converted " + std::to_string(converted) + " of " + std::to_string(results.size()) + " files";
  if (skipped) s += ", " + std::to_string(skipped) + " skipped";
  if (failed) s += ", " + std::to_string(failed) + " failed";
  return s;
}

namespace {

// ---- One file -----------------------------------------------------------------

inline constexpr const char* kNoRange = "the file has no x range: add --start X --step S";

// Sets error on failure and leaves it alone otherwise, so the caller must pass it in empty. An
// empty file is no error here: it gives an empty string, which ConvertOne reports in its own
// words.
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
  // When run is false, result is already final and ConvertFiles hands it on as it is.
  std::string input, output;
  bool run = true;
  FileResult result;
};

// Works out the likely cause afterwards from the state of the output folder. File systems
// reporting no blocks at all are exempt from the full-disk test, as their zero free blocks say
// nothing.
std::string WriteFailureWords(const std::string& output) {
  struct statvfs v {};
  const std::string folder = fs::path(output).parent_path().string();
  if (statvfs(folder.c_str(), &v) == 0 && v.f_blocks > 0 && v.f_bavail == 0) return "disk full";
  if (access(folder.c_str(), W_OK) != 0) return "output folder is not writable";
  return "could not be written";
}

// A number of the options as the range dialogue reads its answers (CDbl);
// not a number: NaN, which the writer refuses.
double OptionNumber(const std::string& text) {
  try {
    return CDbl(text);
  } catch (const Failure&) {
    return std::numeric_limits<double>::quiet_NaN();
  }
}

// Reads the file with its format's pure reader: empty and the pattern in d,
// or why the file is not converted.
std::string ReadPattern(const ConvertFormat& reader, const std::string& bytes, const std::string& path,
                        const ConvertOptions& o, PatternData& d) {
  ReadOptions options;
  options.skipLines = o.skip.value_or(0);
  options.withoutHeader = o.noHeader;
  options.block = o.block;
  options.path = path;
  ReadResult read = reader.readData(bytes, options);
  if (!read.ok()) {
    if (read.blocks > 1 && !o.block)
      return "the file holds " + std::to_string(read.blocks) + " blocks: " + o.blockAdvice;
    // A reader stopped from outside (xylib's child) says so itself.
    if (read.errorLine.empty()) return read.error;
    return std::string("not a valid ") + reader.description + " file (" + read.errorLine + ")" +
           (read.error.empty() ? std::string() : ": " + read.error);
  }
  if (read.pattern.empty()) return "no data points";
  // A file cut short holds the points before its end; a converted file
  // would pass them off as the whole pattern. Without a header the count is
  // only the most the file could hold.
  if (const std::string cut = CutShortNote(read); !cut.empty() && !o.noHeader)
    return "truncated: " + Lower(cut.substr(0, 1)) + cut.substr(1) + "; nothing written";
  if (std::string(reader.name) == kFallbackFormat && o.block && *o.block != 1 && read.blocks <= 1)
    return "there is no block " + std::to_string(*o.block) + ": the file holds one block";
  d = std::move(read.pattern);
  return {};
}

// Converts one file through the pure reader and writer of its formats.
FileResult ConvertData(const Task& task, const ConvertOptions& o, const ConvertFormat& reader,
                       const ConvertFormat& writer, const std::string& bytes, DeferredSaves* batch,
                       std::optional<DeferredSaves::Pending>& pending, FileResult r) {
  PatternData d;
  if (std::string why = ReadPattern(reader, bytes, task.input, o, d); !why.empty()) {
    r.reason = std::move(why);
    return r;
  }
  if (o.steps.Any()) {
    pattern::Result done = pattern::ApplySteps(d, o.steps, pattern::MaxWorkspacePoints());
    if (!done.ok()) {
      r.reason = "not converted: " + done.error;
      return r;
    }
    d = std::move(done.pattern);
  }
  if (o.beforeWriting) {
    if (std::string stop = o.beforeWriting(d); !stop.empty()) {
      r.reason = std::move(stop);
      return r;
    }
  }
  WriteOptions options;
  options.title = o.title;
  if (o.start) options.start = OptionNumber(*o.start);
  if (o.step) options.step = OptionNumber(*o.step);
  options.now = o.clock;
  const WriteResult w = writer.writeData(d, options);
  if (!w.ok()) {
    switch (w.refusal) {
      case WriteRefusal::NoRange: r.reason = kNoRange; break;
      case WriteRefusal::BadRange: r.reason = "incorrect range: --start must not be negative and --step not 0"; break;
      case WriteRefusal::Failed: r.reason = WriteFailureWords(task.output) + " (" + w.error + ")"; break;
      default: r.reason = w.error; break;
    }
    return r;
  }
  r.warnings = w.warnings;
  if (o.exact && !r.warnings.empty()) {
    r.reason = "lossy write (--exact): nothing written";
    return r;
  }
  try {
    OutputFile out(task.output, false, false);
    out.Print(w.bytes);
    out.Close();
  } catch (const Failure& f) {
    // The writer's error line, then the line that names the fault.
    r.reason = WriteFailureWords(task.output) + (w.errorLine.empty() ? std::string() : " (" + w.errorLine + ")") +
               (f.cause().empty() ? std::string() : ": " + f.cause());
    return r;
  }
  if (batch) {
    std::vector<DeferredSaves::Pending> saved = batch->Take();
    if (saved.size() != 1 || saved.front().target != fs::path(task.output).lexically_normal().string()) {
      for (const DeferredSaves::Pending& s : saved) ::unlink(s.temp.c_str());
      r.reason = WriteFailureWords(task.output);
      return r;
    }
    pending = std::move(saved.front());
  }
  r.outcome = Outcome::Converted;
  r.reason.clear();
  return r;
}

// Converts one file. With a batch (batch conversions always have one), the
// output is left under its temporary name and handed back in pending; the
// batch puts it in place.
FileResult ConvertOne(const Task& task, const ConvertOptions& o, DeferredSaves* batch,
                      std::optional<DeferredSaves::Pending>& pending) {
  FileResult r = task.result;
  // A save the command made but this file does not keep is removed.
  struct Unclaimed {
    DeferredSaves* batch;
    ~Unclaimed() {
      if (batch)
        for (const DeferredSaves::Pending& p : batch->Take()) ::unlink(p.temp.c_str());
    }
  } unclaimed{batch};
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
  if (!reader->readData || !writer->writeData) {
    r.reason = "the " + std::string(reader->readData ? writer->name : reader->name) + " format has no " +
               (reader->readData ? "writer" : "reader") + " of data in this build";
    return r;
  }
  return ConvertData(task, o, *reader, *writer, bytes, batch, pending, r);
}

// ---- The plan -------------------------------------------------------------------

struct Identity {
  // Device and inode together name a file whatever path leads to it, so links and different
  // spellings are recognised as the same file. The ordering is there for std::set.
  dev_t dev;
  ino_t ino;
  bool operator<(const Identity& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};

// Empty when a file can be created in the folder, else the reason.
std::string ProbeFolder(const std::string& folder) {
  // Creates a real file, as that is what the writer will have to do. The process number keeps
  // parallel runs apart, and O_EXCL makes the call fail rather than touch a file that already has
  // the name.
  std::string probe = folder + "/.xandor-convert-probe-" + std::to_string(getpid());
  const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  unlink(probe.c_str());
  return {};
}

// Settles before any conversion what can't or must not run. Tasks keep the order and number of the
// inputs, which lets ConvertFiles address them by index and return one result per input.
std::vector<Task> Plan(const std::vector<std::string>& inputs, const ConvertOptions& o) {
  std::vector<Task> tasks(inputs.size());
  const ConvertFormat* target = FindConvertFormat(o.to);
  const std::string ext = target && !target->extensions.empty() ? "." + target->extensions.front() : ".out";
  // Filled from all inputs before the first output is judged, so an output can't land on an input
  // that comes later in the list either.
  std::set<Identity> identities;
  for (const std::string& in : inputs) {
    struct stat st {};
    if (stat(in.c_str(), &st) == 0) identities.insert({st.st_dev, st.st_ino});
  }
  // Maps an output path to the index of the input that claimed it first.
  std::map<std::string, size_t> taken;
  std::map<std::string, std::string> writable;  // folder -> why not
  std::error_code ec;
  for (size_t i = 0; i < inputs.size(); ++i) {
    Task& t = tasks[i];
    t.result.input = inputs[i];
    // Takes the task out of the run. Each use is followed by continue, so the first reason found
    // is the one reported.
    auto fail = [&](Outcome outcome, std::string why) {
      t.run = false;
      t.result.outcome = outcome;
      t.result.reason = std::move(why);
    };
    // The commands change the current folder, so relative paths must be made absolute now, while
    // they still mean what the caller meant.
    fs::path abs = fs::absolute(inputs[i], ec).lexically_normal();
    t.input = abs.string();
    fs::path folder = o.outputFolder.empty() ? abs.parent_path() : fs::absolute(o.outputFolder, ec).lexically_normal();
    // The stem loses only the last extension: for xy, "/data/a.raw" becomes "/data/a.xy" and
    // "/data/a.b.raw" becomes "/data/a.b.xy".
    t.output = (folder / abs.stem()).string() + ext;
    // A path ending in a slash has no file name to build an output from.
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
    // The answer is kept per folder, so a long list of files in one folder makes a single probe
    // file.
    if (probed == writable.end()) probed = writable.emplace(folder.string(), ProbeFolder(folder.string())).first;
    if (!probed->second.empty()) {
      fail(Outcome::Failed, "output folder is not writable (" + probed->second + "): " + folder.string());
      continue;
    }
    // The first input to claim a name keeps it. With a.raw and a.uxd both going to a.xy, the
    // second fails instead of overwriting the first one's result.
    auto [it, fresh] = taken.emplace(t.output, i);
    if (!fresh) {
      fail(Outcome::Failed, "same output name as " + inputs[it->second] + ": " + t.output);
      continue;
    }
    struct stat ost {};
    if (stat(t.output.c_str(), &ost) == 0) {
      // Stands before the force test on purpose: --force permits replacing an older output, but
      // not one of the inputs.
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
  char temp[256];       // the output's temporary name (in the output's folder), to be put in place
};

struct Shared {
  // The index of the next slot to hand out. It runs past the number of files when the workers find
  // nothing left.
  std::atomic<int> next;
  std::atomic<int> done;
  std::atomic<int> cancelled;
};

// Cuts a text that is too long and ends it with a zero byte in either case; the 24 bytes of reader
// hold up to 23 characters. The size must be at least 1.
void Copy(char* to, size_t size, const std::string& from) {
  const size_t n = std::min(size - 1, from.size());
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

std::string FolderOfOutput(const std::string& output) { return fs::path(output).parent_path().string(); }

// Outputs written and not yet in place: they are put on the disk and
// renamed into place as they come in, in the background, in rounds (one
// write-out of the file system for all that came during the last), while
// the conversions still run; a commit waits for the last of them and
// flushes each folder once. A commit every so many files or seconds keeps
// what a killed run loses small.
class Outputs {
 public:
  static constexpr size_t kBatch = 256;
  static constexpr auto kEvery = std::chrono::seconds(2);

  void Add(FileResult* result, DeferredSaves::Pending p) {
    if (waiting_.empty()) since_ = std::chrono::steady_clock::now();
    p.ticket = started_.Start(p);
    waiting_.emplace_back(result, std::move(p));
  }
  bool Due() const {
    return waiting_.size() >= kBatch || (!waiting_.empty() && std::chrono::steady_clock::now() - since_ >= kEvery);
  }
  void Commit() {
    if (waiting_.empty()) return;
    std::vector<DeferredSaves::Pending> files;
    for (auto& w : waiting_) files.push_back(std::move(w.second));
    const std::vector<std::string> causes = DeferredSaves::Commit(std::move(files), &started_);
    for (size_t i = 0; i < causes.size(); ++i) {
      if (causes[i].empty()) continue;
      FileResult& r = *waiting_[i].first;
      r.outcome = Outcome::Failed;
      r.reason = "could not be written: " + causes[i];
    }
    waiting_.clear();
  }
  // Removes what was not put in place.
  ~Outputs() {
    for (auto& w : waiting_) ::unlink(w.second.temp.c_str());
  }

 private:
  BackgroundSaves started_;
  std::vector<std::pair<FileResult*, DeferredSaves::Pending>> waiting_;
  std::chrono::steady_clock::time_point since_;
};

// Set by the signal handler of a worker: stop after the current file.
volatile sig_atomic_t workerStop = 0;
extern "C" void WorkerSignal(int) { workerStop = 1; }

// A worker's life: it takes the next file until none is left, the run is
// cancelled, it is told to stop (SIGTERM, SIGINT, SIGHUP) or its converter
// is gone; a file it has begun it finishes. Outputs it wrote go back to the
// converter under their temporary names; when the converter is gone, the
// worker removes them.
// lifeline: the reading end of a pipe whose writing end only the converter
// holds; it reads as ended when the converter's last thread is gone. news:
// the writing end of a pipe the converter waits on, a byte for each file
// done.
[[noreturn]] void WorkerMain(pid_t parent, int lifeline, int news, Shared* shared, Slot* slots, size_t n,
                             const std::vector<Task>& tasks, const std::vector<size_t>& runnable,
                             const ConvertOptions& options) {
  struct sigaction sa {};
  sa.sa_handler = WorkerSignal;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
  // News for a converter that is gone fails as an error, not as a death
  // before the temporary files are removed.
  signal(SIGPIPE, SIG_IGN);
  // The converter's death (even by SIGKILL) is a SIGTERM here; it may have
  // died before this was set.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(0);
  // Outputs wait for the converter: their temporary files are its.
  SetTemporaryFileOwner(parent);
  DeferredSaves batch;
  std::vector<std::string> mine;  // temporary files handed back
  // The parent's death signal comes when the thread that started this
  // worker ends, which may be before the converter's other threads; the
  // lifeline ends with the last of them.
  auto parentGone = [&](int waitMs = 0) {
    if (getppid() != parent) return true;
    pollfd p{lifeline, POLLIN, 0};
    return ::poll(&p, 1, waitMs) > 0;
  };
  while (!workerStop && !shared->cancelled.load() && !parentGone()) {
    const int k = shared->next.fetch_add(1);
    if (k >= static_cast<int>(n)) break;
    Slot& s = slots[k];
    s.state.store(1);
    std::optional<DeferredSaves::Pending> pending;
    FileResult r = ConvertOne(tasks[runnable[k]], options, &batch, pending);
    s.outcome = static_cast<int>(r.outcome);
    Copy(s.reader, sizeof s.reader, r.reader);
    Copy(s.reason, sizeof s.reason, r.reason);
    std::string joined;
    for (const std::string& w : r.warnings) joined += (joined.empty() ? "" : "\n") + w;
    Copy(s.warnings, sizeof s.warnings, joined);
    if (pending) {
      Copy(s.temp, sizeof s.temp, fs::path(pending->temp).filename().string());
      mine.push_back(pending->temp);
    }
    s.state.store(2);
    shared->done.fetch_add(1);
    if (news >= 0) {
      const char byte = 1;
      [[maybe_unused]] const ssize_t sent = ::write(news, &byte, 1);  // a full pipe is news enough
    }
  }
  // Stopped by a signal that the converter did not send as a stop of its
  // own (its death, or a signal to the whole group): when the converter is
  // going, its end of the lifeline closes as its last thread ends, which
  // may wait for a flush to the disk; when it is not, it says so by
  // cancelling the run, or it takes the outputs back as they are.
  bool gone = parentGone();
  if (workerStop && !gone) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!gone && !shared->cancelled.load() && std::chrono::steady_clock::now() < until) gone = parentGone(50);
  }
  if (gone)
    for (const std::string& t : mine) ::unlink(t.c_str());
  _exit(0);
}

}  // namespace

FileResult ConvertFile(const std::string& input, const std::string& output, const ConvertOptions& options) {
  Task task;
  task.input = input;
  task.output = output;
  task.result.input = input;
  task.result.output = output;
  std::optional<DeferredSaves::Pending> pending;
  std::error_code ec;
  const fs::path home = fs::current_path(ec);
  FileResult r = ConvertOne(task, options, nullptr, pending);
  if (!home.empty()) fs::current_path(home, ec);
  return r;
}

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
  // What killed conversions left in the output folders goes first.
  std::set<std::string> folders;
  for (size_t k : runnable) folders.insert(FolderOfOutput(tasks[k].output));
  for (const std::string& folder : folders) RemoveStaleTemporaryFiles(folder);

  if (jobs == 1) {
    // xylib's reads are forked from a process of their own, started now,
    // before this process has threads (a fork beside a thread that is being
    // started may copy a lock that is never released).
    XyStartChildServer();
    DeferredSaves batch;
    Outputs outputs;
    for (size_t k = 0; k < runnable.size(); ++k) {
      Task& t = tasks[runnable[k]];
      if (cancel && cancel->load()) {
        t.result.outcome = Outcome::Skipped;
        t.result.reason = "cancelled";
      } else {
        p.current = t.result.input;
        if (progress) progress(p);
        std::optional<DeferredSaves::Pending> pending;
        t.result = ConvertOne(t, options, &batch, pending);
        if (pending) outputs.Add(&t.result, std::move(*pending));
        if (outputs.Due()) outputs.Commit();
      }
      ++p.done;
    }
    outputs.Commit();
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

  const pid_t self = getpid();
  int lifeline[2] = {-1, -1}, news[2] = {-1, -1};
  if (::pipe2(lifeline, O_CLOEXEC) != 0) lifeline[0] = lifeline[1] = -1;
  if (::pipe2(news, O_CLOEXEC | O_NONBLOCK) != 0) news[0] = news[1] = -1;
  std::vector<pid_t> workers;
  for (int w = 0; w < jobs; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      if (lifeline[1] >= 0) ::close(lifeline[1]);
      if (news[0] >= 0) ::close(news[0]);
      WorkerMain(self, lifeline[0], news[1], shared, slots, n, tasks, runnable, options);
    }
    if (pid > 0) workers.push_back(pid);
  }
  if (lifeline[0] >= 0) ::close(lifeline[0]);
  if (news[1] >= 0) ::close(news[1]);
  // Waits up to ms for news of the workers (a file done, or all gone).
  bool newsEnded = news[0] < 0;
  auto waitForNews = [&](int ms) {
    if (newsEnded) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 2)));
      return;
    }
    pollfd pfd{news[0], POLLIN, 0};
    if (::poll(&pfd, 1, ms) <= 0) return;
    char buf[512];
    ssize_t got;
    while ((got = ::read(news[0], buf, sizeof buf)) > 0) {
    }
    if (got == 0) newsEnded = true;
  };
  if (workers.empty()) {
    if (lifeline[1] >= 0) ::close(lifeline[1]);
    if (news[0] >= 0) ::close(news[0]);
    munmap(mem, bytes);
    ConvertOptions serial = options;
    serial.jobs = 1;
    return ConvertFiles(inputs, serial, progress, cancel);
  }

  // Files done whose output waits to be put in place.
  Outputs outputs;
  std::vector<char> taken(n, 0);
  auto gather = [&] {
    for (size_t k = 0; k < n; ++k) {
      if (taken[k] || slots[k].state.load() != 2) continue;
      taken[k] = 1;
      FileResult& r = tasks[runnable[k]].result;
      const Slot& s = slots[k];
      r.outcome = static_cast<Outcome>(s.outcome);
      r.reader = s.reader;
      r.reason = s.reason;
      std::istringstream lines(s.warnings);
      for (std::string w; std::getline(lines, w);) r.warnings.push_back(w);
      if (s.temp[0] == '\0') continue;
      DeferredSaves::Pending pending;
      pending.temp = FolderOfOutput(tasks[runnable[k]].output) + "/" + s.temp;
      pending.target = tasks[runnable[k]].output;
      pending.path = tasks[runnable[k]].output;
      outputs.Add(&r, std::move(pending));
    }
  };

  const int already = p.done;
  size_t alive = workers.size();
  std::optional<std::chrono::steady_clock::time_point> stopping;
  while (alive > 0) {
    for (pid_t& pid : workers) {
      if (pid <= 0) continue;
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        pid = 0;
        --alive;
      }
    }
    if (cancel && cancel->load() && !stopping) {
      // Stopped: the workers finish the files they have begun; those that
      // do not within a few seconds are killed, and their temporary files
      // removed below.
      shared->cancelled.store(1);
      for (pid_t pid : workers)
        if (pid > 0) kill(pid, SIGTERM);
      stopping = std::chrono::steady_clock::now();
    }
    if (stopping && std::chrono::steady_clock::now() - *stopping > std::chrono::seconds(5))
      for (pid_t pid : workers)
        if (pid > 0) kill(pid, SIGKILL);
    gather();
    if (outputs.Due()) outputs.Commit();
    p.done = already + shared->done.load();
    p.current.clear();
    for (size_t k = 0; k < n; ++k)
      if (slots[k].state.load() == 1) {
        p.current = tasks[runnable[k]].result.input;
        break;
      }
    if (progress) progress(p);
    if (alive > 0) waitForNews(20);
  }
  gather();
  outputs.Commit();
  bool lost = false;
  for (size_t k = 0; k < n; ++k) {
    if (taken[k]) continue;
    FileResult& r = tasks[runnable[k]].result;
    if (slots[k].state.load() == 1) {
      lost = true;
      r.outcome = Outcome::Failed;
      r.reason = stopping ? "stopped before it was converted" : "the worker converting this file stopped unexpectedly";
    } else {
      r.outcome = Outcome::Skipped;
      r.reason = "cancelled";
    }
  }
  // A worker that died mid-file left its temporary file, in this process's
  // name.
  if (lost)
    for (const std::string& folder : folders) RemoveStaleTemporaryFiles(folder, self);
  if (lifeline[1] >= 0) ::close(lifeline[1]);
  if (news[0] >= 0) ::close(news[0]);
  munmap(mem, bytes);
  p.done = p.total;
  if (progress) progress(p);
  std::vector<FileResult> out;
  for (Task& t : tasks) out.push_back(std::move(t.result));
  return out;
}

}  // namespace xandor

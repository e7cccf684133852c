// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/xylib_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xylib/xylib.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <sstream>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define XANDOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define XANDOR_ASAN 1
#endif
#endif
#ifdef XANDOR_ASAN
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));
#endif

namespace xandor {

namespace {

// xylib reads numbers with the C library, which follows LC_NUMERIC; the
// desktop may have set a locale whose decimal mark is a comma. (The child
// is a process of its own: it need not set the old locale back.)
void UseCNumbers() { std::setlocale(LC_NUMERIC, "C"); }

// Runs f and turns whatever xylib throws into a Failure with its message.
template <class F>
auto Guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const Failure&) {
    throw;
  } catch (const std::bad_alloc&) {
    Fail(FailureKind::Other, "out of memory");
  } catch (const std::exception& e) {
    Fail(FailureKind::Other, e.what());
  } catch (...) {
    Fail(FailureKind::Other, "unknown error");
  }
}

XyMeta MetaOf(const xylib::MetaData& m) {
  XyMeta out;
  for (size_t i = 0; i < m.size(); ++i) {
    const std::string& key = m.get_key(i);
    out.emplace_back(key, m.get(key));
  }
  return out;
}

std::string Text(const char* s) { return s ? s : ""; }

bool Declined(const std::string& format) { return format == "canberra_cnf"; }

// xylib 1.6's ChiPLOT reader makes every column that line 4 declares before
// it reads a point, so a few bytes can ask for millions of columns. Each
// column needs at least two bytes ("1 ") in a point line: a count beyond
// that is refused before xylib sees the file.
void CheckChiPlotColumns(const std::string& bytes) {
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    start = bytes.find('\n', start);
    if (start == std::string::npos) return;
    ++start;
  }
  std::string line = bytes.substr(start, bytes.find('\n', start) - start);
  if (const size_t comma = line.find(','); comma != std::string::npos) line[comma] = ' ';
  // Read as xylib's sscanf("%d %d") reads them: a long cut to an int.
  char* end = nullptr;
  std::strtol(line.c_str(), &end, 10);
  const char* rest = end;
  const int curves = static_cast<int>(std::strtol(rest, &end, 10));
  if (end == rest || curves <= 0) return;
  if (static_cast<size_t>(curves) >= bytes.size() / 2)
    Fail(FailureKind::Other, "line 4 declares " + std::to_string(curves) + " curves, more than a file of " +
                                 std::to_string(bytes.size()) + " bytes can hold");
}

// --- What the child hands back: a tag byte, then lengths and values. ---

class Writer {
 public:
  void Byte(char c) { s_.push_back(c); }
  void U64(std::uint64_t v) { s_.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void I64(long long v) { U64(static_cast<std::uint64_t>(v)); }
  void Str(const std::string& t) {
    U64(t.size());
    s_ += t;
  }
  void Meta(const XyMeta& m) {
    U64(m.size());
    for (const auto& [k, v] : m) {
      Str(k);
      Str(v);
    }
  }
  void Doubles(const std::vector<double>& v) {
    U64(v.size());
    s_.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(double));
  }
  std::string& Bytes() { return s_; }

 private:
  std::string s_;
};

class Reader {
 public:
  explicit Reader(const std::string& s) : s_(s) {}
  char Byte() {
    Need(1);
    return s_[pos_++];
  }
  std::uint64_t U64() {
    std::uint64_t v;
    Need(sizeof v);
    std::memcpy(&v, s_.data() + pos_, sizeof v);
    pos_ += sizeof v;
    return v;
  }
  long long I64() { return static_cast<long long>(U64()); }
  std::string Str() {
    const std::uint64_t n = U64();
    Need(n);
    std::string t = s_.substr(pos_, n);
    pos_ += n;
    return t;
  }
  XyMeta Meta() {
    XyMeta m;
    const std::uint64_t n = U64();
    Need(n);  // at least a byte an item
    for (std::uint64_t i = 0; i < n; ++i) {
      std::string k = Str();
      m.emplace_back(std::move(k), Str());
    }
    return m;
  }
  std::vector<double> Doubles() {
    const std::uint64_t n = U64();
    if (n > (s_.size() - pos_) / sizeof(double)) Short();
    std::vector<double> v(n);
    std::memcpy(v.data(), s_.data() + pos_, n * sizeof(double));
    pos_ += n * sizeof(double);
    return v;
  }

 private:
  void Need(std::uint64_t n) const {
    if (n > s_.size() - pos_) Short();
  }
  [[noreturn]] static void Short() { throw XyStopped("xylib could not read this file (it handed back a damaged result)"); }
  const std::string& s_;
  size_t pos_ = 0;
};

}  // namespace

struct XyFile::Impl {
  struct ColumnData {
    std::string name;
    long long count = 0;  // xylib's count; -1 for a generated column without end
    std::vector<double> values;  // count values, or the block's points for a generated column
  };
  struct BlockData {
    std::string name;
    XyMeta meta;
    long long points = 0;
    std::vector<ColumnData> columns;  // [0] is the point number
  };
  XyMeta meta;
  std::vector<BlockData> blocks;

  const BlockData& Block(int block) const {
    if (block < 0 || block >= static_cast<int>(blocks.size())) Fail(FailureKind::Subscript, "no such block");
    return blocks[static_cast<size_t>(block)];
  }
  const ColumnData& Column(int block, int column) const {
    const BlockData& b = Block(block);
    if (column < 0 || column >= static_cast<int>(b.columns.size())) Fail(FailureKind::Subscript, "no such column");
    return b.columns[static_cast<size_t>(column)];
  }
};

namespace {

// In the child: reads the data set and writes it as plain values.
void PutDataSet(Writer& w, const xylib::DataSet& d) {
  w.Meta(MetaOf(d.meta));
  const int blocks = d.get_block_count();
  w.U64(static_cast<std::uint64_t>(blocks < 0 ? 0 : blocks));
  for (int k = 0; k < blocks; ++k) {
    const xylib::Block& b = *d.get_block(k);
    w.Str(b.get_name());
    w.Meta(MetaOf(b.meta));
    const int columns = b.get_column_count();
    long long points = 0;
    if (columns >= 1) points = std::max(0, b.get_point_count());
    w.I64(points);
    w.U64(static_cast<std::uint64_t>(columns < 0 ? 0 : columns) + 1);
    for (int c = 0; c <= std::max(columns, 0); ++c) {
      const xylib::Column& col = b.get_column(c);
      w.Str(col.get_name());
      const long long count = col.get_point_count();
      w.I64(count);
      const long long take = count >= 0 ? count : points;
      std::vector<double> v;
      v.reserve(static_cast<size_t>(take));
      for (long long i = 0; i < take; ++i) v.push_back(col.get_value(static_cast<int>(i)));
      w.Doubles(v);
    }
  }
}

XyFile::Impl GetDataSet(Reader& r) {
  XyFile::Impl impl;
  impl.meta = r.Meta();
  const std::uint64_t blocks = r.U64();
  for (std::uint64_t k = 0; k < blocks; ++k) {
    XyFile::Impl::BlockData b;
    b.name = r.Str();
    b.meta = r.Meta();
    b.points = r.I64();
    const std::uint64_t columns = r.U64();
    for (std::uint64_t c = 0; c < columns; ++c) {
      XyFile::Impl::ColumnData col;
      col.name = r.Str();
      col.count = r.I64();
      col.values = r.Doubles();
      b.columns.push_back(std::move(col));
    }
    impl.blocks.push_back(std::move(b));
  }
  return impl;
}

bool MemoryLimited() {
#ifdef XANDOR_ASAN
  return false;
#else
  return true;
#endif
}

#ifdef XANDOR_ASAN
// A sanitizer's report in the child ends it by SIGABRT, as glibc's does.
[[noreturn]] void DieOnAbort() {
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
  _exit(134);
}
#endif

// The child's set-up: its faults end it by their signal (no handler of the
// parent's, no sanitizer report that ends in an exit status, no core file),
// it dies with its parent, and its address space is limited.
void BecomeChild(const XyLimits& limits) {
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGPIPE, SIGALRM, SIGTERM})
    std::signal(sig, SIG_DFL);
  sigset_t all;
  sigemptyset(&all);
  sigprocmask(SIG_SETMASK, &all, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
#ifdef XANDOR_ASAN
  __sanitizer_set_death_callback([] { DieOnAbort(); });
#endif
  if (MemoryLimited()) {
    rlimit as{static_cast<rlim_t>(limits.memoryBytes), static_cast<rlim_t>(limits.memoryBytes)};
    setrlimit(RLIMIT_AS, &as);
  }
  UseCNumbers();
}

// For the tests: XANDOR_XYLIB_FAULT makes the child hang, die on a signal,
// or ask for more memory than its limit allows.
void ChildFault() {
  const char* fault = std::getenv("XANDOR_XYLIB_FAULT");
  if (!fault) return;
  const std::string f = fault;
  if (f == "hang")
    for (;;) pause();
  if (f == "signal") std::raise(SIGBUS);
  if (f == "memory") {
    // A call of operator new, which (unlike a new expression) is not left out.
    ::operator delete(::operator new(static_cast<size_t>(XyChildLimits().memoryBytes) * 2));
    Fail(FailureKind::Other, "the memory limit does not hold");
  }
}

bool WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t k = write(fd, s.data() + done, s.size() - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += static_cast<size_t>(k);
  }
  return true;
}

std::string Stopped(const std::string& why) { return "xylib could not read this file (" + why + ")"; }

// Runs work (which fills the writer) in a child process and returns what it
// wrote; a Failure in the child comes back as a Failure with its text.
template <class Work>
std::string InChild(Work&& work) {
  const XyLimits limits = XyChildLimits();
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw XyStopped(Stopped(std::string("no pipe: ") + std::strerror(errno)));
  const pid_t pid = fork();
  if (pid < 0) {
    const int e = errno;
    close(fds[0]);
    close(fds[1]);
    throw XyStopped(Stopped(std::string("no child process: ") + std::strerror(e)));
  }
  if (pid == 0) {
    close(fds[0]);
    BecomeChild(limits);
    Writer w;
    try {
      Guarded([&] {
        ChildFault();
        w.Byte('R');
        work(w);
      });
    } catch (const Failure& e) {
      w.Bytes().clear();
      w.Byte('E');
      w.Str(e.what());
    }
    _exit(WriteAll(fds[1], w.Bytes()) ? 0 : 3);
  }
  close(fds[1]);
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(limits.seconds);
  std::string got;
  bool overran = false;
  char buf[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      overran = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) continue;
    const ssize_t k = read(fds[0], buf, sizeof buf);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    got.append(buf, static_cast<size_t>(k));
  }
  close(fds[0]);
  int status = 0;
  if (!overran) {
    // The pipe is closed: the child is ending; it has until the deadline.
    for (;;) {
      const pid_t w = waitpid(pid, &status, WNOHANG);
      if (w == pid) break;
      if (w < 0 && errno != EINTR) break;
      if (Clock::now() >= deadline) {
        overran = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (overran) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    throw XyStopped(Stopped("it took longer than " + std::to_string(limits.seconds) + " s"));
  }
  if (WIFSIGNALED(status)) throw XyStopped(Stopped("it stopped on signal " + std::to_string(WTERMSIG(status))));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw XyStopped(Stopped("it ended with exit status " + std::to_string(WEXITSTATUS(status))));
  Reader r(got);
  const char tag = r.Byte();
  if (tag == 'E') Fail(FailureKind::Other, r.Str());
  if (tag != 'R') throw XyStopped(Stopped("it handed back a damaged result"));
  return got.substr(1);
}

}  // namespace

XyLimits XyChildLimits() {
  XyLimits l;
  if (const char* s = std::getenv("XANDOR_XYLIB_SECONDS")) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end != s && *end == '\0' && v >= 1 && v <= 86400) l.seconds = static_cast<int>(v);
  }
  return l;
}

bool XyMemoryLimited() { return MemoryLimited(); }

std::vector<XyFormat> XyFormats() {
  std::vector<XyFormat> out;
  for (int i = 0; const xylibFormat* f = xylib_get_format(i); ++i) {
    XyFormat x;
    x.name = Text(f->name);
    x.description = Text(f->desc);
    std::istringstream exts(Text(f->exts));
    for (std::string e; exts >> e;) x.extensions.push_back(e);
    x.binary = f->binary != 0;
    x.multiblock = f->multiblock != 0;
    x.declined = Declined(x.name);
    out.push_back(std::move(x));
  }
  return out;
}

std::string XyVersion() { return Text(xylib_get_version()); }

XyGuess XyFile::Guess(const std::string& bytes, const std::string& path) {
  const std::string got = InChild([&](Writer& w) {
    std::istringstream in(bytes);
    std::string details;
    const xylib::FormatInfo* fi = xylib::guess_filetype(path, in, &details);
    if (!fi) Fail(FailureKind::Other, "no format found");
    w.Str(Text(fi->name));
    w.Str(Text(fi->desc));
    w.Str(details);
  });
  Reader r(got);
  XyGuess g;
  g.name = r.Str();
  g.description = r.Str();
  g.details = r.Str();
  // xylib falls back on its text columns when nothing else matches.
  g.fallback = g.name == "text";
  return g;
}

XyFile XyFile::Load(const std::string& bytes, const std::string& format) {
  // The guards that refuse a file before xylib sees it, with a better line
  // than a stopped child's.
  const auto* fi = static_cast<const xylib::FormatInfo*>(xylib_get_format_by_name(format.c_str()));
  if (!fi || !fi->ctor) Fail(FailureKind::Other, "unknown format " + format);
  if (Declined(format)) Fail(FailureKind::Other, std::string(fi->desc) + " files are not read here");
  // xylib 1.6's text reader never ends on a file with a line that opens
  // a LAMMPS log.
  if (format == "text" && (bytes.rfind("LAMMPS", 0) == 0 || bytes.find("\nLAMMPS") != std::string::npos ||
                           bytes.find("\rLAMMPS") != std::string::npos))
    Fail(FailureKind::Other, "a LAMMPS log, which xylib's text reader cannot read");
  if (format == "chiplot") CheckChiPlotColumns(bytes);
  const std::string got = InChild([&](Writer& w) {
    // xylib's own load functions let the data set go when reading fails;
    // here it is owned from its construction on.
    std::unique_ptr<xylib::DataSet> data(fi->ctor());
    if (!data) Fail(FailureKind::Other, "nothing read");
    std::istringstream in(bytes);
    data->load_data(in, "");
    PutDataSet(w, *data);
  });
  Reader r(got);
  return XyFile(std::make_unique<Impl>(GetDataSet(r)));
}

XyFile::XyFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
XyFile::XyFile(XyFile&&) noexcept = default;
XyFile& XyFile::operator=(XyFile&&) noexcept = default;
XyFile::~XyFile() = default;

XyMeta XyFile::Meta() const { return impl_->meta; }

int XyFile::Blocks() const { return static_cast<int>(impl_->blocks.size()); }

std::string XyFile::BlockName(int block) const { return impl_->Block(block).name; }

XyMeta XyFile::BlockMeta(int block) const { return impl_->Block(block).meta; }

int XyFile::Columns(int block) const { return static_cast<int>(impl_->Block(block).columns.size()) - 1; }

std::string XyFile::ColumnName(int block, int column) const { return impl_->Column(block, column).name; }

long long XyFile::Points(int block) const { return impl_->Block(block).points; }

std::vector<double> XyFile::Values(int block, int column, long long n) const {
  const Impl::ColumnData& c = impl_->Column(block, column);
  if (c.count >= 0 && n > c.count) Fail(FailureKind::Subscript, "column shorter than its block");
  if (n < 0 || n > static_cast<long long>(c.values.size())) Fail(FailureKind::Subscript, "column shorter than its block");
  return std::vector<double>(c.values.begin(), c.values.begin() + n);
}

}  // namespace xandor

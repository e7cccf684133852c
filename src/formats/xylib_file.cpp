// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/xylib_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xylib/xylib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <istream>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string_view>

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

// --- What the child hands back over its pipe: a tag byte ('R' its result,
// 'E' a failure with its text), then lengths and values. The child writes
// as it goes, and the parent reads the values straight into the vectors
// that keep them: neither side holds the whole stream. ---

// In the child: writes through a small buffer; a pipe that takes no more
// (the parent gave up) ends the child.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) { buf_.reserve(kSize); }
  void Byte(char c) { Put(&c, 1); }
  void U64(std::uint64_t v) { Put(&v, sizeof v); }
  void I64(long long v) { U64(static_cast<std::uint64_t>(v)); }
  void Str(const std::string& t) {
    U64(t.size());
    Put(t.data(), t.size());
  }
  void Meta(const XyMeta& m) {
    U64(m.size());
    for (const auto& [k, v] : m) {
      Str(k);
      Str(v);
    }
  }
  void Double(double v) { Put(&v, sizeof v); }
  void Flush() {
    Out(buf_.data(), buf_.size());
    buf_.clear();
  }

 private:
  static constexpr size_t kSize = 1 << 16;
  void Put(const void* p, size_t n) {
    const char* c = static_cast<const char*>(p);
    if (buf_.size() + n > kSize) {
      Flush();
      if (n > kSize) return Out(c, n);
    }
    buf_.append(c, n);
  }
  void Out(const char* p, size_t n) const {
    while (n > 0) {
      const ssize_t k = write(fd_, p, n);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) _exit(3);
      p += k;
      n -= static_cast<size_t>(k);
    }
  }
  int fd_;
  std::string buf_;
};

// In the parent: the pipe ended before the result did, or the time ran out.
struct PipeEnded {};
struct PipeOverran {};

using Clock = std::chrono::steady_clock;

// Waits until fd can be read; false when the deadline passed first.
bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return true;  // the read that follows says what is wrong
  }
}

// In the parent: reads what the child writes, by the deadline.
class Reader {
 public:
  Reader(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}
  char Byte() {
    char c;
    Read(&c, 1);
    return c;
  }
  std::uint64_t U64() {
    std::uint64_t v;
    Read(&v, sizeof v);
    return v;
  }
  long long I64() { return static_cast<long long>(U64()); }
  std::string Str() {
    const std::uint64_t n = U64();
    if (n > (1ULL << 30)) throw PipeEnded{};
    std::string t(n, '\0');
    Read(t.data(), n);
    return t;
  }
  XyMeta Meta() {
    XyMeta m;
    const std::uint64_t n = U64();
    if (n > (1ULL << 24)) throw PipeEnded{};
    m.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      std::string k = Str();
      m.emplace_back(std::move(k), Str());
    }
    return m;
  }
  // Exactly as many as the child sends, read into the vector's own memory.
  std::vector<double> Doubles() {
    const std::uint64_t n = U64();
    if (n > static_cast<std::uint64_t>(kXyMaxValues)) throw PipeEnded{};
    std::vector<double> v(n);
    Read(v.data(), n * sizeof(double));
    return v;
  }

 private:
  void Read(void* to, size_t n) {
    char* out = static_cast<char*>(to);
    while (n > 0) {
      if (at_ < end_) {
        const size_t k = std::min(n, end_ - at_);
        std::memcpy(out, buf_ + at_, k);
        at_ += k;
        out += k;
        n -= k;
        continue;
      }
      if (!WaitReadable(fd_, deadline_)) throw PipeOverran{};
      // A long run goes straight to its place, a short one through the buffer.
      const bool direct = n >= sizeof buf_;
      const ssize_t k = read(fd_, direct ? out : buf_, direct ? n : sizeof buf_);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) throw PipeEnded{};
      if (direct) {
        out += k;
        n -= static_cast<size_t>(k);
      } else {
        at_ = 0;
        end_ = static_cast<size_t>(k);
      }
    }
  }
  int fd_;
  Clock::time_point deadline_;
  char buf_[65536];
  size_t at_ = 0, end_ = 0;
};

// The file's bytes as a stream for xylib, without a copy of them.
class BytesBuf : public std::streambuf {
 public:
  explicit BytesBuf(std::string_view bytes) {
    char* p = const_cast<char*>(bytes.data());
    setg(p, p, p + bytes.size());
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    const off_type size = egptr() - eback();
    const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback() : size;
    if ((off < 0 && -off > base) || (off > 0 && off > size - base)) return pos_type(off_type(-1));
    setg(eback(), eback() + base + off, egptr());
    return pos_type(base + off);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

}  // namespace

struct XyFile::Impl {
  struct ColumnData {
    std::string name;
    long long count = 0;  // xylib's count; -1 for a generated column without end
    std::vector<double> values;  // count values, or the block's points for a generated column; none for column 0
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

// In the child: writes the data set as plain values.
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
      // A block longer than a pattern may be goes back without its values;
      // the point numbers (column 0) go back without theirs, made again by
      // the parent.
      const long long take = c == 0 || points > kXyMaxValues ? 0
                             : count >= 0                    ? std::min<long long>(count, kXyMaxValues)
                                                             : points;
      w.U64(static_cast<std::uint64_t>(take));
      for (long long i = 0; i < take; ++i) w.Double(col.get_value(static_cast<int>(i)));
    }
  }
}

XyFile::Impl GetDataSet(Reader& r) {
  XyFile::Impl impl;
  impl.meta = r.Meta();
  const std::uint64_t blocks = r.U64();
  if (blocks > (1ULL << 24)) throw PipeEnded{};
  impl.blocks.reserve(blocks);
  for (std::uint64_t k = 0; k < blocks; ++k) {
    XyFile::Impl::BlockData b;
    b.name = r.Str();
    b.meta = r.Meta();
    b.points = r.I64();
    const std::uint64_t columns = r.U64();
    if (columns > (1ULL << 24)) throw PipeEnded{};
    b.columns.reserve(columns);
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

// What a child is asked to do: guess the format of the bytes (named path)
// or read them as a format, within a memory limit, with the test fault the
// caller's environment names.
struct Request {
  char kind = 'G';  // 'G' guess, 'L' load
  unsigned long long memoryBytes = 0;
  std::string name;   // the path (guess) or the format (load)
  std::string fault;  // XANDOR_XYLIB_FAULT
  std::string_view bytes;
};

// The child's set-up: its faults end it by their signal (no handler of the
// parent's, no sanitizer report that ends in an exit status, no core file),
// it dies with its parent, and its address space is limited.
void BecomeChild(unsigned long long memoryBytes) {
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGPIPE, SIGALRM, SIGTERM,
                  SIGINT, SIGQUIT, SIGHUP, SIGCHLD})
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
    rlimit as{static_cast<rlim_t>(memoryBytes), static_cast<rlim_t>(memoryBytes)};
    setrlimit(RLIMIT_AS, &as);
  }
  UseCNumbers();
}

// For the tests: XANDOR_XYLIB_FAULT makes the child hang, die on a signal,
// or ask for more memory than its limit allows.
void ChildFault(const Request& q) {
  const std::string& f = q.fault;
  if (f.empty()) return;
  if (f == "hang")
    for (;;) pause();
  if (f == "signal") std::raise(SIGBUS);
  if (f == "memory") {
    // A call of operator new, which (unlike a new expression) is not left out.
    ::operator delete(::operator new(static_cast<size_t>(q.memoryBytes) * 2));
    Fail(FailureKind::Other, "the memory limit does not hold");
  }
}

// The child's work: what can fail (xylib's guess, xylib's reading) comes
// before the first byte written, so a failure goes back as 'E' and its text;
// then the result goes out as it is read from xylib's data set, and the data
// set is let go.
[[noreturn]] void Work(const Request& q, int fd) {
  BecomeChild(q.memoryBytes);
  Writer w(fd);
  BytesBuf buf(q.bytes);
  std::istream in(&buf);
  std::unique_ptr<xylib::DataSet> data;
  XyGuess guess;
  try {
    Guarded([&] {
      ChildFault(q);
      if (q.kind == 'G') {
        const xylib::FormatInfo* fi = xylib::guess_filetype(q.name, in, &guess.details);
        if (!fi) Fail(FailureKind::Other, "no format found");
        guess.name = Text(fi->name);
        guess.description = Text(fi->desc);
      } else {
        const auto* fi = static_cast<const xylib::FormatInfo*>(xylib_get_format_by_name(q.name.c_str()));
        if (!fi || !fi->ctor) Fail(FailureKind::Other, "unknown format " + q.name);
        // xylib's own load functions let the data set go when reading fails;
        // here it is owned from its construction on.
        data.reset(fi->ctor());
        if (!data) Fail(FailureKind::Other, "nothing read");
        data->load_data(in, "");
      }
    });
  } catch (const Failure& e) {
    w.Byte('E');
    w.Str(e.what());
    w.Flush();
    _exit(0);
  }
  try {
    w.Byte('R');
    if (q.kind == 'G') {
      w.Str(guess.name);
      w.Str(guess.description);
      w.Str(guess.details);
    } else {
      PutDataSet(w, *data);
    }
    w.Flush();
    // The data set goes as xylib lets it go: a reader that broke its own
    // memory may fault here, which the parent learns as it learns any fault.
    data.reset();
  } catch (...) {
    _exit(4);
  }
  _exit(0);
}

std::string Stopped(const std::string& why) { return "xylib could not read this file (" + why + ")"; }

// --- The children come from a small process of their own, forked once
// while the program is small (at the first read, or where a program starts
// it early): a fork of a large process (a fuzzer's, one built with
// AddressSanitizer, a window's) copies its page tables, a fork of this one
// little. It takes requests over a socket, with the two pipes of each (the
// child's result, and its own status lines: the child's pid, then how it
// ended), forks a child for each, and ends when its parent closes the
// socket (when the program ends). ---

struct RequestHead {
  char kind = 'G';  // 'G', 'L': a child for the request; 'K': end the child pid
  std::uint64_t memoryBytes = 0;
  std::int64_t pid = 0;
  std::uint64_t nameSize = 0, faultSize = 0, bytesSize = 0;
};

// A status line of the server: 'P' and the child's pid; 'S', the wait
// status and the child's peak resident memory (kB); 'F' and errno when no
// child could be made.
struct StatusLine {
  char kind = 0;
  std::int64_t value = 0, peak = 0;
};

bool ReadFull(int fd, void* to, size_t n) {
  char* p = static_cast<char*>(to);
  while (n > 0) {
    const ssize_t k = read(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool WriteFull(int fd, const void* from, size_t n, int flags = 0) {
  const char* p = static_cast<const char*>(from);
  while (n > 0) {
    const ssize_t k = flags ? send(fd, p, n, flags) : write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

void SendStatus(int fd, StatusLine line) { WriteFull(fd, &line, sizeof line); }

// Receives a head and, with a request for a child, its two pipes.
bool ReceiveHead(int sock, RequestHead& head, int fds[2]) {
  fds[0] = fds[1] = -1;
  alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))];
  iovec io{&head, sizeof head};
  msghdr msg{};
  msg.msg_iov = &io;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t k;
  do k = recvmsg(sock, &msg, MSG_WAITALL | MSG_CMSG_CLOEXEC);
  while (k < 0 && errno == EINTR);
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(2 * sizeof(int)))
      std::memcpy(fds, CMSG_DATA(c), 2 * sizeof(int));
  if (k == static_cast<ssize_t>(sizeof head)) return true;
  for (int i = 0; i < 2; ++i)
    if (fds[i] >= 0) close(fds[i]);
  return false;
}

[[noreturn]] void Serve(int sock) {
  // Only the socket is kept of what the program had open: a pipe of the
  // program's held open here would never see its end.
  if (sock != 3) {
    dup2(sock, 3);
    sock = 3;
  }
  close_range(4, ~0U, 0);
  for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGXCPU, SIGALRM, SIGTERM})
    std::signal(sig, SIG_DFL);
  // Ctrl+C in a terminal reaches the whole group: the program decides.
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGPIPE}) std::signal(sig, SIG_IGN);
  prctl(PR_SET_NAME, "xandor-xylib");
  sigset_t chld;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_SETMASK, &chld, nullptr);
  const int sfd = signalfd(-1, &chld, SFD_CLOEXEC);
  std::vector<std::pair<pid_t, int>> pending;  // a child and its status pipe
  auto reap = [&] {
    for (;;) {
      int status = 0;
      rusage use{};
      const pid_t pid = wait4(-1, &status, WNOHANG, &use);
      if (pid <= 0) return;
      for (size_t i = 0; i < pending.size(); ++i)
        if (pending[i].first == pid) {
          SendStatus(pending[i].second, {'S', status, use.ru_maxrss});
          close(pending[i].second);
          pending.erase(pending.begin() + static_cast<std::ptrdiff_t>(i));
          break;
        }
    }
  };
  auto end = [&]() -> void {
    for (const auto& [pid, fd] : pending) kill(pid, SIGKILL);
    _exit(0);
  };
  for (;;) {
    pollfd p[2] = {{sock, POLLIN, 0}, {sfd, POLLIN, 0}};
    const int ready = poll(p, sfd >= 0 ? 2 : 1, sfd >= 0 ? -1 : 10);
    if (ready < 0 && errno != EINTR) end();
    if (sfd >= 0 && (p[1].revents & POLLIN)) {
      signalfd_siginfo info;
      while (read(sfd, &info, sizeof info) < 0 && errno == EINTR) {
      }
    }
    reap();
    if (!(p[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    RequestHead head;
    int fds[2];
    if (!ReceiveHead(sock, head, fds)) end();
    if (head.kind == 'K') {
      for (const auto& [pid, fd] : pending)
        if (pid == head.pid) kill(pid, SIGKILL);
      continue;
    }
    Request q;
    q.kind = head.kind;
    q.memoryBytes = head.memoryBytes;
    q.name.resize(head.nameSize);
    q.fault.resize(head.faultSize);
    // The file's bytes in a mapping of their own, given back whole after
    // the fork.
    const size_t size = head.bytesSize, mapped = std::max<size_t>(size, 1);
    void* bytes = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool got = bytes != MAP_FAILED && ReadFull(sock, q.name.data(), q.name.size()) &&
                     ReadFull(sock, q.fault.data(), q.fault.size()) && ReadFull(sock, bytes, size);
    if (!got || fds[0] < 0 || fds[1] < 0) end();
    q.bytes = std::string_view(static_cast<const char*>(bytes), size);
    const pid_t pid = fork();
    const int forkError = errno;
    if (pid == 0) {
      close(sock);
      if (sfd >= 0) close(sfd);
      for (const auto& [other, fd] : pending) close(fd);
      close(fds[1]);
      Work(q, fds[0]);
    }
    close(fds[0]);
    munmap(bytes, mapped);
    if (pid < 0) {
      SendStatus(fds[1], {'F', forkError, 0});
      close(fds[1]);
      continue;
    }
    SendStatus(fds[1], {'P', pid, 0});
    pending.emplace_back(pid, fds[1]);
  }
}

// The program's side of the server: started at the first request of this
// process (a process forked from the program starts its own), started again
// when it was lost.
class ForkServer {
 public:
  static ForkServer& Get() {
    static ForkServer* server = new ForkServer;  // lives to the end, for the last reads
    return *server;
  }

  void Start() {
    std::lock_guard<std::mutex> lock(m_);
    Ready();
  }

  // Asks for a child for the request: the read ends of its result pipe and
  // of the server's status pipe. Fails with XyStopped when there is no
  // child.
  std::pair<int, int> Launch(const Request& q) {
    int result[2], status[2];
    if (pipe2(result, O_CLOEXEC) != 0) throw XyStopped(Stopped(std::string("no pipe: ") + std::strerror(errno)));
    if (pipe2(status, O_CLOEXEC) != 0) {
      const int e = errno;
      close(result[0]);
      close(result[1]);
      throw XyStopped(Stopped(std::string("no pipe: ") + std::strerror(e)));
    }
    RequestHead head;
    head.kind = q.kind;
    head.memoryBytes = q.memoryBytes;
    head.nameSize = q.name.size();
    head.faultSize = q.fault.size();
    head.bytesSize = q.bytes.size();
    bool sent = false;
    std::string why = "no child process";
    {
      std::lock_guard<std::mutex> lock(m_);
      for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        if (attempt > 0) Lost();
        if (!Ready()) {
          why = "no child process: " + why_;
          break;
        }
        sent = SendHead(head, result[1], status[1]) && WriteFull(sock_, q.name.data(), q.name.size(), MSG_NOSIGNAL) &&
               WriteFull(sock_, q.fault.data(), q.fault.size(), MSG_NOSIGNAL) &&
               WriteFull(sock_, q.bytes.data(), q.bytes.size(), MSG_NOSIGNAL);
        // A request sent in part leaves the socket out of step: a new server.
        if (!sent) Lost();
      }
    }
    close(result[1]);
    close(status[1]);
    if (!sent) {
      close(result[0]);
      close(status[0]);
      throw XyStopped(Stopped(why));
    }
    return {result[0], status[0]};
  }

  // A server whose child overran its time is started afresh for the next
  // read: a server forked while another thread of the program held a lock
  // (of the allocator, say) would leave every child it forks waiting on it.
  void Renew() {
    std::lock_guard<std::mutex> lock(m_);
    if (owner_ == getpid()) Lost();
  }

  // Ends a child that overran its time.
  void End(pid_t child) {
    std::lock_guard<std::mutex> lock(m_);
    if (sock_ < 0 || owner_ != getpid()) return;
    RequestHead head;
    head.kind = 'K';
    head.pid = child;
    if (!SendHead(head, -1, -1)) Lost();
  }

 private:
  bool SendHead(const RequestHead& head, int fd0, int fd1) {
    iovec io{const_cast<RequestHead*>(&head), sizeof head};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (fd0 >= 0) {
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      cmsghdr* c = CMSG_FIRSTHDR(&msg);
      c->cmsg_level = SOL_SOCKET;
      c->cmsg_type = SCM_RIGHTS;
      c->cmsg_len = CMSG_LEN(2 * sizeof(int));
      const int fds[2] = {fd0, fd1};
      std::memcpy(CMSG_DATA(c), fds, sizeof fds);
    }
    ssize_t k;
    do k = sendmsg(sock_, &msg, MSG_NOSIGNAL);
    while (k < 0 && errno == EINTR);
    if (k == static_cast<ssize_t>(sizeof head)) return true;
    // What the first call left unsent follows without the pipes.
    return k > 0 && WriteFull(sock_, reinterpret_cast<const char*>(&head) + k, sizeof head - static_cast<size_t>(k),
                              MSG_NOSIGNAL);
  }

  // The server of this process, started when there is none.
  bool Ready() {
    if (owner_ != getpid()) {
      // Inherited from the process this one was forked from: its server,
      // not ours. The copy of its socket goes.
      if (sock_ >= 0) close(sock_);
      sock_ = -1;
      server_ = -1;
      owner_ = getpid();
    }
    if (sock_ >= 0) return true;
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
      why_ = std::strerror(errno);
      return false;
    }
    const pid_t pid = fork();
    if (pid == 0) {
      close(sv[0]);
      Serve(sv[1]);
    }
    close(sv[1]);
    if (pid < 0) {
      why_ = std::strerror(errno);
      close(sv[0]);
      return false;
    }
    sock_ = sv[0];
    server_ = pid;
    return true;
  }

  void Lost() {
    if (sock_ >= 0) close(sock_);
    sock_ = -1;
    if (server_ > 0) {
      kill(server_, SIGKILL);
      while (waitpid(server_, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    server_ = -1;
  }

  std::mutex m_;
  int sock_ = -1;
  pid_t owner_ = -1, server_ = -1;
  std::string why_;
};

// Reads a status line by the deadline: false when it did not come (the
// server was lost, or the time ran out).
bool ReadStatus(int fd, Clock::time_point deadline, StatusLine& line) {
  if (!WaitReadable(fd, deadline)) return false;
  return ReadFull(fd, &line, sizeof line);
}

thread_local long long lastChildPeak = 0;

// Runs a request in a child and hands what it wrote to parse; a Failure in
// the child comes back as a Failure with its text.
template <class Parse>
auto InChild(Request q, Parse&& parse) -> decltype(parse(std::declval<Reader&>())) {
  const XyLimits limits = XyChildLimits();
  q.memoryBytes = limits.memoryBytes;
  if (const char* fault = std::getenv("XANDOR_XYLIB_FAULT")) q.fault = fault;
  const auto deadline = Clock::now() + std::chrono::seconds(limits.seconds);
  ForkServer& server = ForkServer::Get();
  const auto [resultFd, statusFd] = server.Launch(q);
  struct Closer {
    int a, b;
    ~Closer() {
      close(a);
      close(b);
    }
  } closer{resultFd, statusFd};
  StatusLine started;
  if (!ReadStatus(statusFd, deadline, started)) throw XyStopped(Stopped("its process was lost"));
  if (started.kind == 'F') throw XyStopped(Stopped(std::string("no child process: ") + std::strerror(static_cast<int>(started.value))));
  const pid_t pid = static_cast<pid_t>(started.value);
  bool overran = false, damaged = false;
  std::string failure;
  std::optional<decltype(parse(std::declval<Reader&>()))> result;
  {
    Reader r(resultFd, deadline);
    try {
      const char tag = r.Byte();
      if (tag == 'E') failure = r.Str();
      else if (tag == 'R') result.emplace(parse(r));
      else damaged = true;
    } catch (const PipeEnded&) {
      damaged = true;
    } catch (const PipeOverran&) {
      overran = true;
    }
  }
  StatusLine ended;
  if (overran || !ReadStatus(statusFd, deadline, ended)) {
    overran = true;
    server.End(pid);
    // The server reaps it at once; a lost server says nothing.
    ReadStatus(statusFd, Clock::now() + std::chrono::seconds(5), ended);
  }
  lastChildPeak = ended.kind == 'S' ? ended.peak * 1024 : 0;
  if (overran) {
    server.Renew();
    throw XyStopped(Stopped("it took longer than " + std::to_string(limits.seconds) + " s"));
  }
  if (ended.kind != 'S') throw XyStopped(Stopped("its process was lost"));
  const int status = static_cast<int>(ended.value);
  if (WIFSIGNALED(status)) throw XyStopped(Stopped("it stopped on signal " + std::to_string(WTERMSIG(status))));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw XyStopped(Stopped("it ended with exit status " + std::to_string(WEXITSTATUS(status))));
  if (damaged) throw XyStopped(Stopped("it handed back a damaged result"));
  if (!result) Fail(FailureKind::Other, failure);
  return std::move(*result);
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

void XyStartChildServer() { ForkServer::Get().Start(); }

long long XyLastChildPeakBytes() { return lastChildPeak; }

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
  Request q;
  q.kind = 'G';
  q.name = path;
  q.bytes = bytes;
  XyGuess g = InChild(q, [](Reader& r) {
    XyGuess got;
    got.name = r.Str();
    got.description = r.Str();
    got.details = r.Str();
    return got;
  });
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
  Request q;
  q.kind = 'L';
  q.name = format;
  q.bytes = bytes;
  return XyFile(std::make_unique<Impl>(InChild(q, [](Reader& r) { return GetDataSet(r); })));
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
  if (column == 0) {
    // The point numbers, as xylib's column 0 gives them.
    if (n < 0 || n > std::min(impl_->Block(block).points, kXyMaxValues))
      Fail(FailureKind::Subscript, "column shorter than its block");
    std::vector<double> v(static_cast<size_t>(n));
    for (long long i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<double>(i);
    return v;
  }
  if (c.count >= 0 && n > c.count) Fail(FailureKind::Subscript, "column shorter than its block");
  if (n < 0 || n > static_cast<long long>(c.values.size())) Fail(FailureKind::Subscript, "column shorter than its block");
  return std::vector<double>(c.values.begin(), c.values.begin() + n);
}

}  // namespace xandor

#include "workspace/textfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "workspace/text.h"

namespace xandor {

namespace {

constexpr int kMaxFileNumber = 511;

// The comma is left out on purpose: it separates items, so for ",5" the first InputNumber stops at
// the comma, reads an empty text as 0, and the second one reads 5.
bool IsSpaceOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

[[noreturn]] void BadNumber() { Fail(FailureKind::Other, "Bad file name or number"); }

}  // namespace

// ---- InputFile ------------------------------------------------------------

bool InputFile::OnlyBlanksLeft() const {
  for (size_t i = pos_; i < data_.size(); ++i)
    if (!IsSpaceOrLineEnd(data_[i])) return false;
  return true;
}

// For "ab\r\ncd" from 0 the result is 2 and next is 4. Without a line end both are data.size(),
// which a caller sees as end of file.
size_t LineEnd(std::string_view data, size_t from, size_t& next) {
  const size_t n = data.size();
  size_t i = from;
  // Eight bytes at a time up to the word that holds a CR or LF: the high
  // bit of each byte equal to one (exact, no borrow between bytes).
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7F7F7F7F7F7F7F7Full;
  auto equal = [&](std::uint64_t w, char c) {
    const std::uint64_t v = w ^ (kOnes * static_cast<unsigned char>(c));
    // A byte of v is zero just where w holds c. Zero gives 7F + 0, so only its high bit survives
    // the complement; 01 to 7F carry into the high bit in the sum, and 80 to FF have it set in v
    // itself. A byte's sum is at most FE, so nothing spills into its neighbour.
    return ~(((v & kLow7) + kLow7) | v | kLow7);
  };
  static_assert(std::endian::native == std::endian::little, "the first byte of a word is its lowest");
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, data.data() + i, 8);
    const std::uint64_t hits = equal(w, '\r') | equal(w, '\n');
    if (hits != 0) {
      // The lowest set bit belongs to the earliest match: a CR in the third byte sets bit 23, and
      // 23 / 8 = 2. The byte loop below then stops at once; it has work to do only in the last,
      // fewer than eight bytes.
      i += static_cast<size_t>(__builtin_ctzll(hits)) / 8;
      break;
    }
  }
  while (i < n && data[i] != '\r' && data[i] != '\n') ++i;
  next = i;
  if (i < n) {
    next = i + 1;
    // CR LF counts as one end, while LF CR counts as two, with an empty line between them.
    if (data[i] == '\r' && next < n && data[next] == '\n') ++next;
  }
  return i;
}

// An empty line gives an empty string. A line end that closes the file leaves the position at the
// end, so no extra empty line follows it.
std::string InputFile::LineInput() {
  if (Eof()) Fail(FailureKind::PastEnd, "Input past end of file");
  size_t next = 0;
  const size_t end = LineEnd(data_, pos_, next);
  std::string line = data_.substr(pos_, end - pos_);
  pos_ = next;
  return line;
}

// On return the position is on a real character, which lets the callers look at data_[pos_]
// without a bounds check. If only blanks and line ends were left, it fails with the position at
// the end; OnlyBlanksLeft tells this beforehand without moving.
void InputFile::SkipLeading() {
  // Runs of blanks (the fields of fixed-width columns) eight at a time.
  constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
  for (std::uint64_t w; pos_ + 8 <= data_.size(); pos_ += 8) {
    std::memcpy(&w, data_.data() + pos_, 8);
    if (w != kBlanks) break;
  }
  while (pos_ < data_.size() && IsSpaceOrLineEnd(data_[pos_])) ++pos_;
  if (Eof()) Fail(FailureKind::PastEnd, "Input past end of file");
}

// Takes at most one separator, so that empty items keep their place. Behind 12 in "12 , 34" it
// passes the blank and the comma; in "12 34" it passes the blank and stops at the 3.
void InputFile::ConsumeTrailing() {
  while (pos_ < data_.size() && (data_[pos_] == ' ' || data_[pos_] == '\t')) ++pos_;
  if (pos_ >= data_.size()) return;
  const char c = data_[pos_];
  if (c == ',' || c == '\n') {
    ++pos_;
  } else if (c == '\r') {
    ++pos_;
    if (pos_ < data_.size() && data_[pos_] == '\n') ++pos_;
  }
}

double InputFile::InputNumber() {
  SkipLeading();
  // A quoted number is read as a text item. InputText consumes the separator itself, so consuming
  // again here would swallow the next empty item.
  if (data_[pos_] == '"') return Val(InputText());
  const size_t begin = pos_;
  PassNumberText();
  const double v = ValOfItem(std::string_view(data_).substr(begin, pos_ - begin));
  ConsumeTrailing();
  return v;
}

// Must move the position exactly as InputNumber does, quoted items included, or a reader that
// mixes the two gets out of step.
void InputFile::SkipNumber() {
  SkipLeading();
  if (data_[pos_] == '"') {
    InputText();
    return;
  }
  PassNumberText();
  ConsumeTrailing();
}

// Stopping at blanks and tabs is what allows InputNumber to use ValOfItem, which requires a text
// free of blanks, tabs and LF.
void InputFile::PassNumberText() {
  while (pos_ < data_.size()) {
    const char c = data_[pos_];
    if (c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n') break;
    ++pos_;
  }
}

std::string InputFile::InputText() {
  SkipLeading();
  std::string item;
  if (data_[pos_] == '"') {
    const size_t begin = ++pos_;
    // Commas and line ends inside quotes belong to the text. Without a closing quote the item runs
    // to the end of the data.
    const void* q = std::memchr(data_.data() + begin, '"', data_.size() - begin);
    const size_t end = q ? static_cast<size_t>(static_cast<const char*>(q) - data_.data()) : data_.size();
    item = data_.substr(begin, end - begin);
    pos_ = q ? end + 1 : end;
  } else {
    const size_t begin = pos_;
    while (pos_ < data_.size()) {
      const char c = data_[pos_];
      if (c == ',' || c == '\r' || c == '\n') break;
      ++pos_;
    }
    // Blanks inside an unquoted text stay and those behind it go: "a b , c" gives "a b".
    size_t end = pos_;
    while (end > begin && (data_[end - 1] == ' ' || data_[end - 1] == '\t')) --end;
    item = data_.substr(begin, end - begin);
  }
  ConsumeTrailing();
  return item;
}

// ---- OutputFile -----------------------------------------------------------

namespace {

[[noreturn]] void CannotOpen(const std::string& path) { Fail(FailureKind::FileOpen, "Cannot open " + path); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names once the symbolic links of its last part are
// followed (a dangling link names the file it would create).
std::string FollowLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size());
    // A result that fills the buffer may have been cut short, so it is refused rather than
    // followed to a wrong name.
    if (n <= 0 || static_cast<size_t>(n) >= buf.size()) CannotOpen(path);
    buf.resize(static_cast<size_t>(n));
    // A relative link counts from the folder that holds the link, not from the working folder:
    // out/a pointing to b leads to out/b.
    p = buf[0] == '/' ? buf : FolderOf(p) + "/" + buf;
  }
  CannotOpen(path);  // a loop of links
}

// Test switch: which step of a save fails.
void ReadFault(long long& failAfter, bool& failFsync, bool& failRename) {
  const char* v = std::getenv("XANDOR_OUTPUT_FAULT");
  if (v == nullptr) return;
  const std::string f = v;
  if (f.rfind("write:", 0) == 0) failAfter = std::atoll(f.c_str() + 6);
  failFsync = f == "fsync";
  failRename = f == "rename";
}

// The error a fault of the test switch stands for.
constexpr int kInjected = EIO;

unsigned TempCounter() {
  static std::atomic<unsigned> counter{0};
  return ++counter;
}

// What an error number means for a save, in the words users look for.
std::string FaultWords(int err) {
  switch (err) {
    case ENOSPC:
    case EDQUOT: return "No space left on device";
    case EFBIG: return "File too large (the file-size limit)";
    case EACCES:
    case EPERM: return "Permission denied";
    case EROFS: return "Read-only file system";
    case 0: return "Input/output error";
    default: return std::strerror(err);
  }
}

// The permission bits a new file gets: 0666 less the process's mask.
mode_t NewFileMode() {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (f != nullptr) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned mask = 0;
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        std::fclose(f);
        return 0666 & ~static_cast<mode_t>(mask);
      }
    }
    std::fclose(f);
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

// ---- Temporary files ----

constexpr std::string_view kTempMark = ".xandor-";
constexpr std::string_view kTempEnd = ".tmp";
constexpr size_t kNameMax = 255;

// Six hex digits of the host's name: a temporary file of a process on
// another machine sharing the folder is never taken for one of a process
// gone here.
std::string HostTag() {
  static const std::string tag = [] {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::uint32_t h = 2166136261u;
    for (const char* c = host; *c; ++c) h = (h ^ static_cast<unsigned char>(*c)) * 16777619u;
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06x", static_cast<unsigned>(h & 0xFFFFFF));
    return std::string(buf);
  }();
  return tag;
}

// The process whose life a temporary file's name ties it to (0: this one).
std::atomic<long> tempOwner{0};

// ".NAME.xandor-HOST-OWNER-PID-N.tmp", NAME cut (at a character boundary)
// so that the whole stays within the 255 bytes a file name may take.
std::string TempName(const std::string& base) {
  const long owner = tempOwner.load() != 0 ? tempOwner.load() : static_cast<long>(::getpid());
  const std::string tail = std::string(kTempMark) + HostTag() + "-" + std::to_string(owner) + "-" +
                           std::to_string(::getpid()) + "-" + std::to_string(TempCounter()) +
                           std::string(kTempEnd);
  std::string name = base;
  const size_t room = kNameMax - 1 - tail.size();
  if (name.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return "." + name + tail;
}

struct TempParts {
  std::string host;
  long pid = 0;
};

// The host and process of a temporary file of this program, from its name.
std::optional<TempParts> ParseTempName(std::string_view name) {
  if (name.size() < 2 || name[0] != '.' || name.size() < kTempEnd.size() ||
      name.substr(name.size() - kTempEnd.size()) != kTempEnd)
    return std::nullopt;
  const size_t mark = name.rfind(kTempMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  std::string_view rest = name.substr(mark + kTempMark.size());
  rest.remove_suffix(kTempEnd.size());
  // HOST-OWNER-PID-N
  const size_t d1 = rest.find('-');
  const size_t d2 = d1 == std::string_view::npos ? d1 : rest.find('-', d1 + 1);
  if (d1 != 6 || d2 == std::string_view::npos) return std::nullopt;
  for (char c : rest.substr(d2 + 1))
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-')) return std::nullopt;
  auto digits = [](std::string_view t, bool hex) {
    if (t.empty()) return false;
    for (char c : t)
      if (!(std::isdigit(static_cast<unsigned char>(c)) || (hex && c >= 'a' && c <= 'f'))) return false;
    return true;
  };
  const std::string_view host = rest.substr(0, d1), pid = rest.substr(d1 + 1, d2 - d1 - 1);
  if (!digits(host, true) || !digits(pid, false) || pid.size() > 9) return std::nullopt;
  TempParts p;
  p.host = std::string(host);
  p.pid = std::atol(std::string(pid).c_str());
  return p;
}

constexpr std::time_t kStaleAge = 24 * 60 * 60;

// Folders swept lately, so that many saves into one folder do not read it
// again and again.
std::mutex sweptMutex;
std::map<std::string, std::chrono::steady_clock::time_point>& Swept() {
  static std::map<std::string, std::chrono::steady_clock::time_point> swept;
  return swept;
}

void SweepOnce(const std::string& folder) {
  const auto now = std::chrono::steady_clock::now();
  {
    std::lock_guard<std::mutex> lock(sweptMutex);
    auto& swept = Swept();
    auto it = swept.find(folder);
    if (it != swept.end() && now - it->second < std::chrono::seconds(60)) return;
    swept[folder] = now;
  }
  RemoveStaleTemporaryFiles(folder);
}

}  // namespace

void SetTemporaryFileOwner(long pid) { tempOwner.store(pid); }

int RemoveStaleTemporaryFiles(const std::string& folder, long ownedBy) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  const int dfd = ::dirfd(dir);
  const std::time_t now = std::time(nullptr);
  auto alive = [](long pid) {
    if (pid <= 0) return 1;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH ? 1 : 0;
  };
  int removed = 0;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    const auto parts = ParseTempName(name);
    if (!parts) continue;
    struct stat st;
    if (::fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    // Of a process of this machine that is gone (or the one named), or a
    // day old.
    const bool gone = parts->host == HostTag() && (parts->pid == ownedBy || alive(parts->pid) == 0);
    if (!gone && now - st.st_mtime < kStaleAge) continue;
    if (::unlinkat(dfd, name.c_str(), 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

std::string LinkRefusedText(const std::string& path) {
  return path + " is a symbolic link; it was not written";
}

std::string CannotWriteInFolderText(const std::string& path) {
  return "cannot write in the folder of " + path + "; the file is kept as it was";
}

std::string SaveCauseText(const std::string& path, int err, bool existed) {
  return path + " was not saved: " + FaultWords(err) +
         (existed ? "; the old file is kept as it was." : "; nothing was written.");
}

std::string NotAFileText(const std::string& path, const char* what) {
  return path + " is " + what + ", not a file: nothing was written.";
}

OutputFile::OutputFile(const std::string& path, bool append, bool refuseLink) : path_(path) {
  if (path.empty()) CannotOpen(path);
  struct stat lst;
  const bool named = ::lstat(path.c_str(), &lst) == 0;
  if (named && S_ISLNK(lst.st_mode) && refuseLink) Fail(FailureKind::FileOpen, LinkRefusedText(path));
  if (path.back() == '/') FailSave(FailureKind::FileOpen, "Cannot open " + path, NotAFileText(path, "a folder"));
  target_ = FollowLinks(path);
  struct stat st;
  existed_ = ::stat(target_.c_str(), &st) == 0;
  if (existed_ && !S_ISREG(st.st_mode)) {
    const char* what = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISFIFO(st.st_mode) ? "a named pipe (FIFO)"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                                              : nullptr;
    if (what != nullptr) FailSave(FailureKind::FileOpen, "Cannot open " + path, NotAFileText(path, what));
    // A character device (/dev/null, a terminal) cannot be replaced: it is
    // written as it is.
    inPlace_ = true;
    f_ = std::fopen(target_.c_str(), append ? "ab" : "wb");
    if (f_ == nullptr) FailSave(FailureKind::FileOpen, "Cannot open " + path, path + " could not be written: " + FaultWords(errno) + ".");
    return;
  }
  // The target itself must be writable, as an in-place save would need.
  if (existed_ && ::access(target_.c_str(), W_OK) != 0)
    FailSave(FailureKind::FileOpen, "Cannot open " + path, SaveCauseText(path, errno, true));
  ReadFault(failAfter_, failFsync_, failRename_);

  const std::string folder = FolderOf(target_);
  // What killed saves left in this folder goes first.
  SweepOnce(folder);
  // Created private; the target's owner, group and mode are set before the
  // first byte is written.
  const mode_t mode = existed_ ? (st.st_mode & 07777) : NewFileMode();
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp_ = folder + "/" + TempName(BaseOf(target_));
    fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600 & mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int err = errno;
    temp_.clear();
    // A writable file in a folder that takes no new names is not written in
    // place: a save failing half-way would cost the old content.
    if (existed_ && (err == EACCES || err == EPERM))
      FailSave(FailureKind::FileOpen, "Cannot open " + path, CannotWriteInFolderText(path));
    FailSave(FailureKind::FileOpen, "Cannot open " + path, SaveCauseText(path, err, existed_));
  }
  mode_t keep = mode;
  if (existed_) {
    // The owner and group where this process may set them; the group's
    // bits are dropped where the group cannot be kept.
    if (::fchown(fd, st.st_uid, st.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0)
      keep &= ~static_cast<mode_t>(070);
  }
  ::fchmod(fd, keep);
  f_ = ::fdopen(fd, "wb");
  if (f_ == nullptr) {
    const int err = errno;
    ::close(fd);
    Abandon();
    FailSave(FailureKind::FileOpen, "Cannot open " + path, SaveCauseText(path, err, existed_));
  }
  if (append && existed_) {
    // The old content first, so that a failed append leaves it whole.
    std::string old;
    try {
      old = ReadWholeFile(target_);
    } catch (const Failure&) {
      Abandon();
      FailSave(FailureKind::FileOpen, "Cannot open " + path, SaveCauseText(path, EACCES, true));
    }
    try {
      Print(old);
    } catch (const Failure&) {
      Abandon();
      throw;
    }
    column_ = 1;
  }
}

OutputFile::~OutputFile() { CloseQuietly(); }

namespace {
constexpr size_t kOutputBuffer = 1 << 16;
}  // namespace

void OutputFile::Failed(int err) {
  if (error_ == 0) error_ = err == 0 ? EIO : err;
  FailSave(FailureKind::FileIO, "Cannot write " + path_,
           inPlace_ ? path_ + " could not be written: " + FaultWords(error_) + "."
                         : SaveCauseText(path_, error_, existed_));
}

void OutputFile::Write(const char* data, size_t n) {
  if (error_ != 0) Failed(error_);
  errno = 0;
  if (std::fwrite(data, 1, n, f_) != n) Failed(errno);
}

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  std::string bytes;
  bytes.swap(buffer_);
  buffer_.reserve(kOutputBuffer);
  Write(bytes.data(), bytes.size());
}

void OutputFile::Print(std::string_view s) {
  if (f_ == nullptr) Fail(FailureKind::FileIO, "File not open: " + path_);
  if (error_ != 0) Failed(error_);
  if (failAfter_ >= 0 && written_ + static_cast<long long>(s.size()) > failAfter_) {
    const size_t room = static_cast<size_t>(failAfter_ - written_);
    buffer_.append(s.data(), room);
    written_ += static_cast<long long>(room);
    Flush();
    Failed(kInjected);
  }
  if (buffer_.capacity() < kOutputBuffer) buffer_.reserve(kOutputBuffer);
  if (buffer_.size() + s.size() > kOutputBuffer) Flush();
  if (s.size() >= kOutputBuffer) Write(s.data(), s.size());
  else buffer_.append(s);
  written_ += static_cast<long long>(s.size());
  const size_t nl = s.rfind('\n');
  if (nl == std::string_view::npos) column_ += static_cast<int>(s.size());
  else column_ = 1 + static_cast<int>(s.size() - nl - 1);
}

void OutputFile::PrintLn(std::string_view s) {
  if (f_ == nullptr || failAfter_ >= 0 || error_ != 0 || buffer_.size() + s.size() + 2 > kOutputBuffer) {
    Print(s);
    Print("\r\n");
    return;
  }
  // The common case in one step: the line and its end into the buffer.
  buffer_.append(s);
  buffer_.append("\r\n", 2);
  written_ += static_cast<long long>(s.size()) + 2;
  column_ = 1;
}

void OutputFile::Abandon() noexcept {
  if (f_ != nullptr) {
    // What a device written in place was given still reaches it.
    if (inPlace_ && !buffer_.empty() && error_ == 0) std::fwrite(buffer_.data(), 1, buffer_.size(), f_);
    std::fclose(f_);
  }
  buffer_.clear();
  f_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

namespace {

DeferredSaves* deferred = nullptr;

// Flushes a folder, so that the names renamed into it are on the disk.
void SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

void OutputFile::Close() {
  if (f_ == nullptr) return;
  try {
    Flush();
  } catch (const Failure&) {
    Abandon();
    throw;
  }
  errno = 0;
  const bool flushed = std::fflush(f_) == 0 && std::ferror(f_) == 0;
  if (!flushed) {
    const int err = errno;
    Abandon();
    Failed(err);
  }
  if (inPlace_) {
    std::FILE* f = f_;
    f_ = nullptr;
    errno = 0;
    if (std::fclose(f) != 0) Failed(errno);
    return;
  }
  if (deferred != nullptr) {
    // Its bytes set out for the disk now, without waiting for them: the
    // batch waits until they are there (its flush, side by side with those
    // of other files), then renames it into place with the others and
    // flushes the folder once for all.
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(::fileno(f_), 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
    errno = 0;
    const bool closed = std::fclose(f_) == 0;
    f_ = nullptr;
    if (!closed) {
      const int err = errno;
      Abandon();
      Failed(err);
    }
    DeferredSaves::Pending p{temp_, target_, path_, existed_};
    p.failFsync = failFsync_;
    p.failRename = failRename_;
    deferred->Add(std::move(p));
    temp_.clear();
    return;
  }
  errno = 0;
  if (failFsync_ || ::fsync(::fileno(f_)) != 0) {
    const int err = failFsync_ ? kInjected : errno;
    Abandon();
    Failed(err);
  }
  errno = 0;
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  if (!closed || failRename_ || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int err = failRename_ ? kInjected : errno;
    Abandon();
    Failed(err);
  }
  temp_.clear();
  // The rename itself reaches the disk with the folder.
  SyncFolder(FolderOf(target_));
}

void OutputFile::CloseQuietly() noexcept { Abandon(); }

// ---- DeferredSaves --------------------------------------------------------

DeferredSaves::DeferredSaves() : previous_(deferred) { deferred = this; }

DeferredSaves::~DeferredSaves() {
  for (const Pending& p : pending_) ::unlink(p.temp.c_str());
  deferred = previous_;
}

void DeferredSaves::Add(Pending p) { pending_.push_back(std::move(p)); }

std::vector<DeferredSaves::Pending> DeferredSaves::Take() {
  std::vector<Pending> out;
  out.swap(pending_);
  return out;
}

// ---- Putting saves in place ----------------------------------------------

namespace {

// Puts deferred saves in place together: each file system they are on
// written out to the disk at once (one syncfs: one commit of its journal
// and one flush of the disk's cache for all the files, where an fsync of
// each would be one of each a file), then each file's own write error, if
// any, asked for (its writeback waited for, which is over), and then the
// renames. Where a file system's write-out fails, its files are flushed one
// by one, so that only the files whose own bytes failed are lost. The
// error number of each save, 0 when it is in place; on an error its
// temporary file is removed and its target is as it was.
std::vector<int> PutInPlace(const std::vector<const DeferredSaves::Pending*>& saves) {
  // The test switch as set when a file was written, or where it is put in
  // place.
  long long failAfter = -1;
  bool envFsync = false, envRename = false;
  ReadFault(failAfter, envFsync, envRename);
  const char* fault = std::getenv("XANDOR_OUTPUT_FAULT");
  const bool failWriteOut = fault != nullptr && std::strcmp(fault, "syncfs") == 0;
  std::vector<int> err(saves.size(), 0);
  std::map<dev_t, bool> written;  // file system, written out whole
  std::vector<dev_t> device(saves.size(), 0);
  for (size_t i = 0; i < saves.size(); ++i) {
    struct stat st {};
    if (saves[i]->failFsync || envFsync) {
      err[i] = kInjected;
      continue;
    }
    if (::stat(saves[i]->temp.c_str(), &st) != 0) {
      err[i] = errno == 0 ? EIO : errno;
      continue;
    }
    device[i] = st.st_dev;
    if (written.count(st.st_dev) != 0) continue;
    bool ok = false;
    // One file is flushed alone: a write-out would also wait for what other
    // programs have written there.
    if (saves.size() > 1) {
      const int fd = ::open(FolderOf(saves[i]->temp).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        ok = !failWriteOut && ::syncfs(fd) == 0;
        ::close(fd);
      }
    }
    written[st.st_dev] = ok;
  }
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < saves.size();) {
      const DeferredSaves::Pending& p = *saves[i];
      if (err[i] == 0) {
        const int fd = ::open(p.temp.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
          err[i] = errno == 0 ? EIO : errno;
        else if (written.at(device[i])
                     ? ::sync_file_range(fd, 0, 0,
                                         SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                                             SYNC_FILE_RANGE_WAIT_AFTER) != 0
                     : ::fsync(fd) != 0)
          err[i] = errno == 0 ? EIO : errno;
        if (fd >= 0) ::close(fd);
      }
      if (err[i] == 0 && (p.failRename || envRename)) err[i] = kInjected;
      if (err[i] == 0 && ::rename(p.temp.c_str(), p.target.c_str()) != 0) err[i] = errno == 0 ? EIO : errno;
      if (err[i] != 0) ::unlink(p.temp.c_str());
    }
  };
  std::vector<std::thread> pool;
  const size_t threads = std::min<size_t>(saves.size(), 16);
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  return err;
}

}  // namespace

// One thread puts the saves in place, in rounds: all that came while the
// last round was on its way go together in the next.
struct BackgroundSaves::State {
  std::mutex m;
  std::condition_variable work, done;
  std::vector<std::pair<long, DeferredSaves::Pending>> queue;  // ticket, save
  std::map<long, int> results;                                 // ticket, error number
  long next = 0;
  bool stop = false;
  std::thread thread;

  void Run() {
    std::unique_lock lock(m);
    for (;;) {
      work.wait(lock, [&] { return stop || !queue.empty(); });
      if (queue.empty()) return;
      std::vector<std::pair<long, DeferredSaves::Pending>> round;
      round.swap(queue);
      lock.unlock();
      std::vector<const DeferredSaves::Pending*> saves;
      for (const auto& r : round) saves.push_back(&r.second);
      const std::vector<int> err = PutInPlace(saves);
      lock.lock();
      for (size_t i = 0; i < round.size(); ++i) results[round[i].first] = err[i];
      done.notify_all();
    }
  }
};

BackgroundSaves::BackgroundSaves() : state_(std::make_unique<State>()) {}

BackgroundSaves::~BackgroundSaves() {
  {
    std::lock_guard lock(state_->m);
    state_->stop = true;
  }
  state_->work.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

long BackgroundSaves::Start(const DeferredSaves::Pending& save) {
  // The thread starts with the first save, not before: a program that has
  // made a BackgroundSaves may still fork before it saves anything.
  if (!state_->thread.joinable()) state_->thread = std::thread([s = state_.get()] { s->Run(); });
  std::lock_guard lock(state_->m);
  const long ticket = state_->next++;
  state_->queue.emplace_back(ticket, save);
  state_->work.notify_one();
  return ticket;
}

int BackgroundSaves::Wait(long ticket) {
  std::unique_lock lock(state_->m);
  state_->done.wait(lock, [&] { return state_->results.count(ticket) != 0; });
  const int err = state_->results[ticket];
  state_->results.erase(ticket);
  return err;
}

std::vector<std::string> DeferredSaves::Commit(std::vector<Pending> files, BackgroundSaves* started) {
  std::vector<std::string> causes(files.size());
  // Each file on the disk and renamed into place (all those not begun in the
  // background together), or, when that was begun in the background,
  // waited for. Only the files whose flush or rename fails are lost.
  std::vector<char> placed(files.size(), 0);
  auto settle = [&](size_t i, int err) {
    if (err == 0)
      placed[i] = 1;
    else
      causes[i] = SaveCauseText(files[i].path, err, files[i].existed);
  };
  std::vector<size_t> left;  // not begun in the background
  std::vector<const Pending*> leftSaves;
  for (size_t i = 0; i < files.size(); ++i)
    if (started != nullptr && files[i].ticket >= 0)
      settle(i, started->Wait(files[i].ticket));
    else {
      left.push_back(i);
      leftSaves.push_back(&files[i]);
    }
  const std::vector<int> err = PutInPlace(leftSaves);
  for (size_t k = 0; k < left.size(); ++k) settle(left[k], err[k]);
  // The renames reach the disk with their folders, each flushed once.
  std::set<std::string> folders;
  for (size_t i = 0; i < files.size(); ++i)
    if (placed[i]) folders.insert(FolderOf(files[i].target));
  for (const std::string& folder : folders) SyncFolder(folder);
  return causes;
}

// ---- FileTable ------------------------------------------------------------

int FileTable::FreeFile() const {
  int n = 1;
  while (inputs_.count(n) || outputs_.count(n)) ++n;
  return n;
}

// Input and output files share one range of numbers. The Open methods call this before they touch
// the disk, so a bad number creates or empties nothing.
int FileTable::Number(int requested) const {
  if (requested == 0) return FreeFile();
  if (requested < 0 || requested > kMaxFileNumber) BadNumber();
  if (inputs_.count(requested) || outputs_.count(requested)) Fail(FailureKind::FileOpen, "File already open");
  return requested;
}

InputFile& FileTable::OpenInput(const std::string& path, int number) {
  const int n = Number(number);
  auto file = std::make_unique<InputFile>(ReadWholeFile(path));
  InputFile& ref = *file;
  inputs_[n] = std::move(file);
  return ref;
}

OutputFile& FileTable::Add(int n, std::unique_ptr<OutputFile> file) {
  OutputFile& ref = *file;
  outputs_[n] = std::move(file);
  return ref;
}

OutputFile& FileTable::OpenOutput(const std::string& path, int number) {
  const int n = Number(number);
  return Add(n, std::make_unique<OutputFile>(path, false, false));
}

OutputFile& FileTable::OpenAppend(const std::string& path, int number) {
  const int n = Number(number);
  return Add(n, std::make_unique<OutputFile>(path, true, false));
}

OutputFile& FileTable::OpenOutputNoLink(const std::string& path, int number) {
  const int n = Number(number);
  return Add(n, std::make_unique<OutputFile>(path, false, true));
}

InputFile& FileTable::Input(int number) {
  auto it = inputs_.find(number);
  if (it == inputs_.end()) BadNumber();
  return *it->second;
}

OutputFile& FileTable::Output(int number) {
  auto it = outputs_.find(number);
  if (it == outputs_.end()) BadNumber();
  return *it->second;
}

// A number that is not open is passed over silently. The file leaves the table before it is
// closed, so its number is free again even when the close fails.
void FileTable::Close(int number) {
  inputs_.erase(number);
  auto it = outputs_.find(number);
  if (it == outputs_.end()) return;
  std::unique_ptr<OutputFile> file = std::move(it->second);
  outputs_.erase(it);
  try {
    file->Close();
  } catch (const Failure&) {
    ++failures_;
    throw;
  }
}

void FileTable::CloseAll() {
  inputs_.clear();
  std::optional<Failure> first;
  auto outputs = std::move(outputs_);
  outputs_.clear();
  for (auto& [n, file] : outputs) {
    try {
      file->Close();
    } catch (const Failure& f) {
      if (!first) first = Failure(FailureKind::FileIO, f.what(), f.cause());
    }
  }
  if (first) {
    ++failures_;
    throw *first;
  }
}

void FileTable::CloseAllQuietly() noexcept {
  // current_exception is set only while a catch block is handling something, so an ordinary quiet
  // close adds nothing to the count.
  if (std::current_exception()) ++failures_;
  inputs_.clear();
  for (auto& [n, file] : outputs_) file->CloseQuietly();
  outputs_.clear();
}

std::string ReadWholeFile(const std::string& path) {
  std::error_code ec;
  // Checked apart because fopen can open a folder for reading on Linux.
  if (std::filesystem::is_directory(path, ec)) Fail(FailureKind::FileOpen, "Cannot open " + path);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) Fail(FailureKind::FileOpen, "Cannot open " + path);
  std::string data;
  // A regular file is read in one piece into room of its size; what else
  // there is (a pipe, a file that grew) in pieces behind it.
  struct stat st;
  size_t got = 0;
  if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    data.resize(static_cast<size_t>(st.st_size));
    got = std::fread(data.data(), 1, data.size(), f);
  }
  // Equal also when both are 0, as for a pipe or an empty file. If 100 bytes were expected and 130
  // are there, the loop appends the other 30; a short first read means the end or an error, and
  // the text is cut to what came.
  if (got == data.size()) {
    char buf[1 << 16];
    for (;;) {
      const size_t n = std::fread(buf, 1, sizeof buf, f);
      data.append(buf, n);
      if (n < sizeof buf) break;
    }
  } else {
    data.resize(got);
  }
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) Fail(FailureKind::FileOpen, "Cannot read " + path);
  return data;
}

}  // namespace xandor

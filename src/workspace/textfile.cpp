/*
 * Reads input files whole into memory and parses them by position, writes output through a buffer,
 * and keeps the open files of both kinds in one table under shared numbers. An input item is read
 * in three steps: skip what leads, take the item, consume one separator behind it; a single
 * position carries the state between calls. A regular output file is written under a temporary
 * name beside its target and takes the target's place only when Close succeeds; Abandon, which
 * failures and the destructor go through, removes the temporary file instead. The table opens,
 * finds and closes files by number and counts failures.
 */
#include "workspace/textfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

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
[[noreturn]] void CannotWrite(const std::string& path) { Fail(FailureKind::FileIO, "Cannot write " + path); }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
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

// Together with the process id this makes each temporary name differ from the earlier ones of the
// same process.
unsigned TempCounter() {
  static unsigned counter = 0;
  return ++counter;
}

}  // namespace

std::string LinkRefusedText(const std::string& path) {
  return path + " is a symbolic link; it was not written";
}

// Settles the target first, then opens either the target in place or a temporary file; an empty
// temp_ marks the in-place case for Abandon and Close. The destructor does not run when a
// constructor throws, so failures after the temporary file exists call Abandon themselves.
OutputFile::OutputFile(const std::string& path, bool append, bool refuseLink) : path_(path) {
  if (path.empty() || path.back() == '/') CannotOpen(path);
  struct stat lst;
  const bool named = ::lstat(path.c_str(), &lst) == 0;
  if (named && S_ISLNK(lst.st_mode) && refuseLink) Fail(FailureKind::FileOpen, LinkRefusedText(path));
  target_ = FollowLinks(path);
  struct stat st;
  const bool exists = ::stat(target_.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) CannotOpen(path);
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe cannot be replaced: write to it as it is.
    f_ = std::fopen(target_.c_str(), append ? "ab" : "wb");
    if (f_ == nullptr) CannotOpen(path);
    return;
  }
  // The target itself must be writable, as an in-place save would need.
  if (exists && ::access(target_.c_str(), W_OK) != 0) CannotOpen(path);
  ReadFault(failAfter_, failFsync_, failRename_);

  // The temporary file has to be in the target's own folder, because rename cannot move a file
  // between file systems.
  const std::string folder = FolderOf(target_);
  const std::string base = target_.substr(target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1);
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp_ = folder + "/." + base + "." + std::to_string(::getpid()) + "-" + std::to_string(TempCounter()) +
            ".tmp";
    // O_EXCL makes open fail on a name already taken, so no existing file is overwritten. Only
    // that failure is worth another name; others end the loop with errno kept for the test below.
    fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    temp_.clear();
    // A writable file in a folder that takes no new names: saved in place,
    // as it always could be.
    if (exists && (errno == EACCES || errno == EPERM)) {
      f_ = std::fopen(target_.c_str(), append ? "ab" : "wb");
      if (f_ != nullptr) return;
    }
    CannotOpen(path);
  }
  // The mode given to open is narrowed by the process's umask, and the rename would put that mode
  // in place of the target's.
  if (exists) ::fchmod(fd, st.st_mode & 07777);
  f_ = ::fdopen(fd, "wb");
  // No stream owns the descriptor yet, so it is closed by hand; Abandon then removes the file.
  if (f_ == nullptr) {
    ::close(fd);
    Abandon();
    CannotOpen(path);
  }
  if (append && exists) {
    // The old content first, so that a failed append leaves it whole.
    std::string old;
    try {
      old = ReadWholeFile(target_);
    } catch (const Failure&) {
      Abandon();
      CannotOpen(path);
    }
    try {
      Print(old);
    } catch (const Failure&) {
      Abandon();
      throw;
    }
    // Printing the old content moved the column; new output counts from 1.
    column_ = 1;
  }
}

OutputFile::~OutputFile() { CloseQuietly(); }

namespace {
constexpr size_t kOutputBuffer = 1 << 16;
}  // namespace

void OutputFile::Flush() {
  if (buffer_.empty()) return;
  const size_t n = buffer_.size();
  const bool ok = std::fwrite(buffer_.data(), 1, n, f_) == n;
  // Cleared before the failure is raised, so that Abandon does not hand the same bytes to an
  // in-place stream a second time.
  buffer_.clear();
  if (!ok) CannotWrite(path_);
}

void OutputFile::Print(std::string_view s) {
  if (f_ == nullptr) Fail(FailureKind::FileIO, "File not open: " + path_);
  // With a limit of 10 and 8 bytes written, a text of 5 puts 2 more in the file and then fails.
  // written_ thus never passes the limit, and room cannot be negative.
  if (failAfter_ >= 0 && written_ + static_cast<long long>(s.size()) > failAfter_) {
    const size_t room = static_cast<size_t>(failAfter_ - written_);
    buffer_.append(s.data(), room);
    written_ += static_cast<long long>(room);
    Flush();
    CannotWrite(path_);
  }
  if (buffer_.capacity() < kOutputBuffer) buffer_.reserve(kOutputBuffer);
  // Held bytes go out before a large text is written directly, which keeps the order. A text of at
  // least the buffer's size always empties the buffer here first if it held something.
  if (buffer_.size() + s.size() > kOutputBuffer) Flush();
  if (s.size() >= kOutputBuffer) {
    if (std::fwrite(s.data(), 1, s.size(), f_) != s.size()) CannotWrite(path_);
  } else {
    buffer_.append(s);
  }
  written_ += static_cast<long long>(s.size());
  const size_t nl = s.rfind('\n');
  // For "ab\ncd" the size is 5 and the LF is at 2, so the next column is 1 + 5 - 2 - 1 = 3.
  // Without an LF the column just moves on.
  if (nl == std::string_view::npos) column_ += static_cast<int>(s.size());
  else column_ = 1 + static_cast<int>(s.size() - nl - 1);
}

void OutputFile::PrintLn(std::string_view s) {
  // A closed file, an injected limit or a full buffer needs the checks in Print; the short way
  // below has none of them.
  if (f_ == nullptr || failAfter_ >= 0 || buffer_.size() + s.size() + 2 > kOutputBuffer) {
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

// Leaves the object closed, with no stream and no temporary name, so calling it again does
// nothing.
void OutputFile::Abandon() noexcept {
  if (f_ != nullptr) {
    // What a device or pipe written in place was given still reaches it.
    if (temp_.empty() && !buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), f_);
    std::fclose(f_);
  }
  buffer_.clear();
  f_ = nullptr;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

// The order matters: flush, sync, close, then rename. The target's name moves to the new file only
// after its bytes are on the disk. A second call finds no stream and returns.
void OutputFile::Close() {
  if (f_ == nullptr) return;
  try {
    Flush();
  } catch (const Failure&) {
    Abandon();
    throw;
  }
  bool ok = std::fflush(f_) == 0;
  ok = std::ferror(f_) == 0 && ok;
  if (!temp_.empty()) {
    ok = ok && !failFsync_ && ::fsync(::fileno(f_)) == 0;
    if (!ok) {
      Abandon();
      CannotWrite(path_);
    }
    ok = std::fclose(f_) == 0;
    // fclose gives up the stream even when it fails, so the pointer is dropped before Abandon
    // could close it again.
    f_ = nullptr;
    ok = ok && !failRename_ && ::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok) {
      Abandon();
      CannotWrite(path_);
    }
    temp_.clear();
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return;
  }
  std::FILE* f = f_;
  f_ = nullptr;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) CannotWrite(path_);
}

void OutputFile::CloseQuietly() noexcept { Abandon(); }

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

// One failed file does not stop the others from closing. The first failure's text is reported, and
// the whole call counts as one failure.
void FileTable::CloseAll() {
  inputs_.clear();
  bool failed = false;
  std::string what;
  auto outputs = std::move(outputs_);
  outputs_.clear();
  for (auto& [n, file] : outputs) {
    try {
      file->Close();
    } catch (const Failure& f) {
      if (!failed) what = f.what();
      failed = true;
    }
  }
  if (failed) {
    ++failures_;
    Fail(FailureKind::FileIO, what);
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

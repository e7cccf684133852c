#include "workspace/textfile.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "workspace/text.h"

namespace xandor {

namespace {

constexpr int kMaxFileNumber = 511;

bool IsSpaceOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

[[noreturn]] void BadNumber() { Fail(FailureKind::Other, "Bad file name or number"); }

}  // namespace

// ---- InputFile ------------------------------------------------------------

bool InputFile::OnlyBlanksLeft() const {
  for (size_t i = pos_; i < data_.size(); ++i)
    if (!IsSpaceOrLineEnd(data_[i])) return false;
  return true;
}

size_t LineEnd(std::string_view data, size_t from, size_t& next) {
  const size_t n = data.size();
  size_t i = from;
  while (i < n && data[i] != '\r' && data[i] != '\n') ++i;
  next = i;
  if (i < n) {
    next = i + 1;
    if (data[i] == '\r' && next < n && data[next] == '\n') ++next;
  }
  return i;
}

std::string InputFile::LineInput() {
  if (Eof()) Fail(FailureKind::PastEnd, "Input past end of file");
  size_t next = 0;
  const size_t end = LineEnd(data_, pos_, next);
  std::string line = data_.substr(pos_, end - pos_);
  pos_ = next;
  return line;
}

void InputFile::SkipLeading() {
  while (pos_ < data_.size() && IsSpaceOrLineEnd(data_[pos_])) ++pos_;
  if (Eof()) Fail(FailureKind::PastEnd, "Input past end of file");
}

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
  if (data_[pos_] == '"') return Val(InputText());
  const size_t begin = pos_;
  while (pos_ < data_.size()) {
    const char c = data_[pos_];
    if (c == ' ' || c == '\t' || c == ',' || c == '\r' || c == '\n') break;
    ++pos_;
  }
  const double v = Val(std::string_view(data_).substr(begin, pos_ - begin));
  ConsumeTrailing();
  return v;
}

std::string InputFile::InputText() {
  SkipLeading();
  std::string item;
  if (data_[pos_] == '"') {
    const size_t begin = ++pos_;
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
    size_t end = pos_;
    while (end > begin && (data_[end - 1] == ' ' || data_[end - 1] == '\t')) --end;
    item = data_.substr(begin, end - begin);
  }
  ConsumeTrailing();
  return item;
}

// ---- OutputFile -----------------------------------------------------------

OutputFile::~OutputFile() { CloseQuietly(); }

void OutputFile::Print(std::string_view s) {
  if (f_ == nullptr) Fail(FailureKind::FileIO, "File not open: " + path_);
  if (!s.empty() && std::fwrite(s.data(), 1, s.size(), f_) != s.size())
    Fail(FailureKind::FileIO, "Cannot write " + path_);
  const size_t nl = s.rfind('\n');
  if (nl == std::string_view::npos) column_ += static_cast<int>(s.size());
  else column_ = 1 + static_cast<int>(s.size() - nl - 1);
}

void OutputFile::PrintLn(std::string_view s) {
  Print(s);
  Print("\r\n");
}

void OutputFile::Close() {
  if (f_ == nullptr) return;
  std::FILE* f = f_;
  f_ = nullptr;
  bool ok = std::fflush(f) == 0;
  ok = std::ferror(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) Fail(FailureKind::FileIO, "Cannot write " + path_);
}

void OutputFile::CloseQuietly() noexcept {
  if (f_ == nullptr) return;
  std::fclose(f_);
  f_ = nullptr;
}

// ---- FileTable ------------------------------------------------------------

int FileTable::FreeFile() const {
  int n = 1;
  while (inputs_.count(n) || outputs_.count(n)) ++n;
  return n;
}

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

OutputFile& FileTable::OpenOutput(const std::string& path, int number) {
  const int n = Number(number);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) Fail(FailureKind::FileOpen, "Cannot open " + path);
  auto file = std::make_unique<OutputFile>(f, path);
  OutputFile& ref = *file;
  outputs_[n] = std::move(file);
  return ref;
}

OutputFile& FileTable::OpenAppend(const std::string& path, int number) {
  const int n = Number(number);
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (f == nullptr) Fail(FailureKind::FileOpen, "Cannot open " + path);
  auto file = std::make_unique<OutputFile>(f, path);
  OutputFile& ref = *file;
  outputs_[n] = std::move(file);
  return ref;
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

void FileTable::Close(int number) {
  inputs_.erase(number);
  auto it = outputs_.find(number);
  if (it == outputs_.end()) return;
  std::unique_ptr<OutputFile> file = std::move(it->second);
  outputs_.erase(it);
  file->Close();
}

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
  if (failed) Fail(FailureKind::FileIO, what);
}

void FileTable::CloseAllQuietly() noexcept {
  inputs_.clear();
  for (auto& [n, file] : outputs_) file->CloseQuietly();
  outputs_.clear();
}

std::string ReadWholeFile(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) Fail(FailureKind::FileOpen, "Cannot open " + path);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) Fail(FailureKind::FileOpen, "Cannot open " + path);
  std::string data;
  char buf[1 << 16];
  for (;;) {
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    data.append(buf, n);
    if (n < sizeof buf) break;
  }
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) Fail(FailureKind::FileOpen, "Cannot read " + path);
  return data;
}

}  // namespace xandor

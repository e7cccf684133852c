// Files opened under free numbers, free-format item reading, whole-line
// reading, and closing all files at once.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "workspace/failure.h"

namespace xandor {

// A file opened for reading. The whole file is read when it is opened.
class InputFile {
 public:
  explicit InputFile(std::string bytes) : data_(std::move(bytes)) {}

  // Nothing left.
  bool Eof() const { return pos_ >= data_.size(); }
  // Only blanks, tabs, CR and LF are left (or nothing).
  bool OnlyBlanksLeft() const;

  // Whole line: up to LF, CR LF or CR, the line end consumed. Reading at
  // the end fails with PastEnd.
  std::string LineInput();

  // Free-format items: blanks, tabs, CR and LF before the item are skipped;
  // a number ends at blank, tab, comma or line end and is read by the
  // leading-number rule (text gives 0); a text item ends at comma or line
  // end (a quoted one at its closing quote). Blanks behind, then one comma
  // or line end, are consumed. Reading past the end fails with PastEnd.
  double InputNumber();
  std::string InputText();

  size_t Position() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }
  const std::string& Bytes() const { return data_; }
  size_t Size() const { return data_.size(); }

 private:
  void SkipLeading();
  void ConsumeTrailing();
  std::string data_;
  size_t pos_ = 0;
};

// A file opened for writing or appending. Write errors fail with FileIO.
class OutputFile {
 public:
  OutputFile(std::FILE* f, std::string path) : f_(f), path_(std::move(path)) {}
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Text as it stands (a print statement ending in ';').
  void Print(std::string_view s);
  // Text and CR LF.
  void PrintLn(std::string_view s = {});
  // Raw bytes.
  void WriteBytes(std::string_view s) { Print(s); }
  // 1-based column where the next character goes.
  int Column() const { return column_; }
  // Flush and close; fails with FileIO when the data could not be written.
  void Close();
  // Close ignoring errors.
  void CloseQuietly() noexcept;

 private:
  std::FILE* f_;
  std::string path_;
  int column_ = 1;
};

enum class OpenMode { Input, Output, Append };

// The program's open files under their numbers.
class FileTable {
 public:
  FileTable() = default;
  ~FileTable() { CloseAllQuietly(); }
  FileTable(const FileTable&) = delete;
  FileTable& operator=(const FileTable&) = delete;

  // Lowest number not in use, from 1.
  int FreeFile() const;
  // Open under a number (0 = a free one). A path that cannot be opened (a
  // folder, missing, no permission) fails with FileOpen.
  InputFile& OpenInput(const std::string& path, int number = 0);
  // Created or emptied.
  OutputFile& OpenOutput(const std::string& path, int number = 0);
  // Created if missing.
  OutputFile& OpenAppend(const std::string& path, int number = 0);

  InputFile& Input(int number);
  OutputFile& Output(int number);
  void Close(int number);
  // Closes every open file; fails with FileIO after all are closed if
  // writing any of them failed.
  void CloseAll();
  void CloseAllQuietly() noexcept;
  bool AnyOpen() const { return !inputs_.empty() || !outputs_.empty(); }

 private:
  int Number(int requested) const;
  std::map<int, std::unique_ptr<InputFile>> inputs_;
  std::map<int, std::unique_ptr<OutputFile>> outputs_;
};

// The one rule for line ends: the end of the line that starts at from (the
// position of its LF, CR LF or CR, or data.size()); next is where the
// following line starts.
size_t LineEnd(std::string_view data, size_t from, size_t& next);

// Whole file into memory; fails with FileOpen.
std::string ReadWholeFile(const std::string& path);

}  // namespace xandor

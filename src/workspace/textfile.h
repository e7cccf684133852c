// Files opened under free numbers, free-format item reading, whole-line
// reading, and closing all files at once.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
  // Passes over the next number item as InputNumber reads it, without
  // converting it.
  void SkipNumber();
  std::string InputText();

  size_t Position() const { return pos_; }
  void Seek(size_t pos) { pos_ = pos; }
  const std::string& Bytes() const { return data_; }
  size_t Size() const { return data_.size(); }

 private:
  void SkipLeading();
  // Up to the blank, tab, comma or line end behind a number's text.
  void PassNumberText();
  void ConsumeTrailing();
  std::string data_;
  size_t pos_ = 0;
};

// A file opened for writing or appending. Write errors fail with FileIO.
//
// A save to a regular file (or to a name not yet taken) is atomic: the bytes
// go to a temporary file beside the target, created exclusively and private
// (0600), given the target's owner and group (where the process may) and
// mode before the first byte; Close flushes it to the disk and renames it
// over the target, then flushes the folder. Appending copies the target's
// old content into the temporary file first. Closing quietly, a failure or
// the destructor remove the temporary file and leave the target as it was.
// A target that is a symbolic link is followed: the link's final target is
// replaced, not the link. A character device is written in place; folders,
// FIFOs, sockets and block devices are refused. A target that is writable
// in a folder that takes no new names is refused too: it is never written
// in place. Every failure of a save carries its cause line (Failure::cause).
//
// Temporary files are named ".NAME.xandor-HOST-OWNER-PID-N.tmp" (NAME cut
// so that the whole fits in 255 bytes; OWNER is the process they belong to,
// PID the one that made them); the first save into a folder (again after a
// minute) removes those whose owner, on this machine, is gone, and any older
// than a day.
//
// For tests, XANDOR_OUTPUT_FAULT in the environment makes saves opened
// while it is set fail: "write:N" once N bytes are in the temporary file,
// "fsync" when the file is flushed to the disk, "rename" when it is put in
// place.
class OutputFile {
 public:
  // Writes in place to an open stream (no temporary file).
  OutputFile(std::FILE* f, std::string path) : f_(f), path_(std::move(path)), inPlace_(true) {}
  // Opens a save of path. refuseLink: a path that is a symbolic link fails
  // with FileOpen and a text that says so (for files of fixed names, where a
  // planted link must not redirect the write).
  OutputFile(const std::string& path, bool append, bool refuseLink);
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
  // Flush and close, putting the file in place; fails with FileIO when the
  // data could not be written (the target is then left as it was). While a
  // DeferredSaves is active, the file is left closed under its temporary
  // name and handed to it instead.
  void Close();
  // Close ignoring errors; an unfinished save is abandoned.
  void CloseQuietly() noexcept;
  const std::string& Path() const { return path_; }

 private:
  void Abandon() noexcept;
  // Hands the bytes held in buffer_ to the stream; fails with FileIO when
  // the stream takes fewer.
  void Flush();
  void Write(const char* data, size_t n);
  // Fails with FileIO and the cause line of error err (the first error
  // stays: every later write fails with it).
  [[noreturn]] void Failed(int err);
  std::FILE* f_ = nullptr;
  // Bytes printed and not yet handed to the stream: one call to it per
  // buffer-full instead of one per print.
  std::string buffer_;
  std::string path_;    // as the caller named it (for messages)
  std::string target_;  // the file replaced at Close (links resolved)
  std::string temp_;    // empty when written in place or put in place
  bool inPlace_ = false;
  bool existed_ = false;
  int error_ = 0;
  int column_ = 1;
  long long written_ = 0;
  long long failAfter_ = -1;  // injected: bytes before a write fails
  bool failFsync_ = false, failRename_ = false;
};

// Saves put in place together, for a batch of many files: while one is
// alive (one at a time a process), every save that closes whole is left
// under its temporary name and listed here, its bytes on their way to the
// disk. Commit puts them in place: their bytes on the disk (one write-out of
// their file system, then each file's flush), then their renames, then one
// flush of each folder for all: no file is renamed before its bytes are on
// the disk.
class DeferredSaves {
 public:
  struct Pending {
    std::string temp, target, path;
    bool existed = false;
    long ticket = -1;      // its ticket in BackgroundSaves, when put in place there
    bool failFsync = false, failRename = false;  // the test switch
  };
  DeferredSaves();
  // Removes the temporary files of saves not taken.
  ~DeferredSaves();
  DeferredSaves(const DeferredSaves&) = delete;
  DeferredSaves& operator=(const DeferredSaves&) = delete;

  void Add(Pending p);
  // The saves closed since the last call.
  std::vector<Pending> Take();
  // Puts each file's bytes on the disk and renames it into place (or waits
  // for that, when it was started in the background), then flushes each
  // folder once. The cause line of each file that failed (its temporary file
  // removed), empty for those put in place.
  static std::vector<std::string> Commit(std::vector<Pending> files, class BackgroundSaves* started = nullptr);

 private:
  std::vector<Pending> pending_;
  DeferredSaves* previous_;
};

// Deferred saves put in place in the background, while other files are still
// converted: the files handed over while one round is on its way to the disk
// go together in the next, one write-out of their file system for all. A
// batch waits only for the last round and for one flush of each folder
// (DeferredSaves::Commit).
class BackgroundSaves {
 public:
  BackgroundSaves();
  // Waits for the saves begun.
  ~BackgroundSaves();
  BackgroundSaves(const BackgroundSaves&) = delete;
  BackgroundSaves& operator=(const BackgroundSaves&) = delete;

  // Starts putting save in place (the first call starts the thread); the
  // ticket to wait for it with. Called from one thread.
  long Start(const DeferredSaves::Pending& save);
  // The error number of that save, 0 when it is in place.
  int Wait(long ticket);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Removes the temporary files of this program in folder whose owning
// process (of this machine) is gone or is ownedBy, or older than a day. The
// number removed.
int RemoveStaleTemporaryFiles(const std::string& folder, long ownedBy = 0);
// The process the temporary files of this one belong to from now on (a
// converter's, for its workers: their outputs wait for it to put them in
// place).
void SetTemporaryFileOwner(long pid);

// The text of the failure for a fixed-name file that is a symbolic link.
std::string LinkRefusedText(const std::string& path);
// The cause lines of a save: a writable file in a folder that takes no new
// names; a fault (error number) of a file that existed or not; a target
// that is not a file (what: "a named pipe (FIFO)").
std::string CannotWriteInFolderText(const std::string& path);
std::string SaveCauseText(const std::string& path, int err, bool existed);
std::string NotAFileText(const std::string& path, const char* what);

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
  // Either, for a file of a fixed name: a name that is a symbolic link is
  // refused (FileOpen) instead of followed.
  OutputFile& OpenOutputNoLink(const std::string& path, int number = 0);

  InputFile& Input(int number);
  OutputFile& Output(int number);
  void Close(int number);
  // Closes every open file; fails with FileIO after all are closed if
  // writing any of them failed.
  void CloseAll();
  // Closes every open file; unfinished saves are abandoned. Called while a
  // failure is being handled (a command's failure path), it counts that
  // failure.
  void CloseAllQuietly() noexcept;
  bool AnyOpen() const { return !inputs_.empty() || !outputs_.empty(); }
  // Failure paths seen (see CloseAllQuietly) and saves that failed to close.
  int Failures() const { return failures_; }

 private:
  OutputFile& Add(int n, std::unique_ptr<OutputFile> file);
  int failures_ = 0;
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

// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one door to xylib, the field's library of instrument file
// formats. Nothing else includes xylib's header: callers see plain values,
// and every exception xylib throws arrives as a Failure with xylib's own
// message.
//
// xylib runs in a child process of its own: a fault of one of its readers
// (a double free, a read past its buffer, a loop that never ends, an
// allocation of all memory) ends the child, never the program. The child
// hands back what it read over a pipe; a child that dies or overruns its
// limits ends in an XyStopped failure. The children are forked by a small
// process of the program's own (started at the first read, or early by
// XyStartChildServer), so that a read costs the fork of a small process
// however large the program has grown.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "workspace/failure.h"

namespace xandor {

struct XyFormat {
  std::string name;         // xylib's short name ("bruker_raw")
  std::string description;  // "Siemens/Bruker RAW"
  std::vector<std::string> extensions;
  bool binary = false;
  bool multiblock = false;
  // Not read here: xylib 1.6's reader of it runs off its buffer on a damaged
  // file (Canberra CNF, a gamma spectrometry format).
  bool declined = false;
};

// The formats xylib reads, in xylib's order, and its version.
std::vector<XyFormat> XyFormats();
std::string XyVersion();

using XyMeta = std::vector<std::pair<std::string, std::string>>;

// The most values of a column the child hands back: a block of more points
// comes back with its count alone.
inline constexpr long long kXyMaxValues = 10'000'000;

// The limits of the child that reads with xylib: its wall-clock time and its
// address space (RLIMIT_AS; not set in a build with AddressSanitizer, whose
// shadow memory alone reserves far more).
struct XyLimits {
  int seconds = 20;
  unsigned long long memoryBytes = 2ULL << 30;
};
// The limits in force: the defaults, or XANDOR_XYLIB_SECONDS (a whole number
// of seconds, at least 1) from the environment.
XyLimits XyChildLimits();
// Whether the child's address space is limited in this build.
bool XyMemoryLimited();
// Starts the process that forks the children, while the program is small
// (a program's start); the first read starts it otherwise.
void XyStartChildServer();
// The peak resident memory of the last child of this thread, in bytes (0
// when it was not learnt): for the benchmarks.
long long XyLastChildPeakBytes();

// The child died (a signal, an exit without its result) or overran its time.
// what() is the line that ends the command: "xylib could not read this file
// (it stopped on signal 7)", "... (it took longer than 20 s)".
class XyStopped : public Failure {
 public:
  explicit XyStopped(const std::string& what) : Failure(FailureKind::Other, what) {}
};

// The format xylib finds by the content (and the name's extension).
struct XyGuess {
  std::string name, description;
  std::string details;    // such as "ver. 3"; may be empty
  bool fallback = false;  // nothing matched: xylib's plain text columns
};

// A file read by xylib. Blocks are numbered from 0, columns from 1; column 0
// is the point number. It holds what the child read, as plain values.
class XyFile {
 public:
  // Guesses the format of bytes (named path). Fails when xylib does, or with
  // XyStopped.
  static XyGuess Guess(const std::string& bytes, const std::string& path);
  // Reads bytes as the format named; fails with xylib's message, or with
  // XyStopped.
  static XyFile Load(const std::string& bytes, const std::string& format);

  XyFile(XyFile&&) noexcept;
  XyFile& operator=(XyFile&&) noexcept;
  ~XyFile();

  XyMeta Meta() const;
  int Blocks() const;
  std::string BlockName(int block) const;
  XyMeta BlockMeta(int block) const;
  int Columns(int block) const;
  std::string ColumnName(int block, int column) const;
  // Points of the block; 0 when it has none or only generated columns.
  long long Points(int block) const;
  // The first n values of a column.
  std::vector<double> Values(int block, int column, long long n) const;

  struct Impl;

 private:
  explicit XyFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace xandor

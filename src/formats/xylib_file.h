// SPDX-License-Identifier: GPL-3.0-or-later
// The program's one door to xylib, the field's library of instrument file
// formats. Nothing else includes xylib's header: callers see plain values,
// and every exception xylib throws arrives as a Failure with xylib's own
// message.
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

// The format xylib finds by the content (and the name's extension).
struct XyGuess {
  std::string name, description;
  std::string details;    // such as "ver. 3"; may be empty
  bool fallback = false;  // nothing matched: xylib's plain text columns
};

// A file read by xylib. Blocks are numbered from 0, columns from 1; column 0
// is the point number.
class XyFile {
 public:
  // Guesses the format of bytes (named path). Fails only when xylib does.
  static XyGuess Guess(const std::string& bytes, const std::string& path);
  // Reads bytes as the format named; fails with xylib's message.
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

 private:
  struct Impl;
  explicit XyFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace xandor

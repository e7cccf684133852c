// The one run-time failure of the program. Every command catches it at its
// edge and turns it into its own report line; nothing else is thrown by the
// core for bad input, arithmetic or files.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

namespace xandor {

enum class FailureKind {
  Overflow,        // a 16-bit count, index or product beyond -32768..32767
  PastEnd,         // reading past the end of a file
  TypeMismatch,    // strict conversion of a text that is not a number
  DivisionByZero,  // division by zero
  InvalidCall,     // root of a negative, log of a non-positive, and the like
  BadResize,       // resizing an array to fewer than one element
  Subscript,       // an index outside an array or a grid
  FileOpen,        // a file that cannot be opened
  FileIO,          // a file that cannot be read or written
  Other,
};

class Failure : public std::runtime_error {
 public:
  Failure(FailureKind kind, const std::string& what, std::string cause = {})
      : std::runtime_error(what), kind_(kind), cause_(std::move(cause)) {}
  FailureKind kind() const { return kind_; }
  // For a save that failed: the line that names the fault and says what
  // became of the file ("... No space left on device; the old file is kept
  // as it was."). The failure ending of every command puts it behind the
  // command's own lines. Empty for every other failure.
  const std::string& cause() const { return cause_; }

 private:
  FailureKind kind_;
  std::string cause_;
};

[[noreturn]] void Fail(FailureKind kind, const std::string& what = {});
// A save that failed, with its cause line.
[[noreturn]] void FailSave(FailureKind kind, const std::string& what, const std::string& cause);

// 16-bit signed arithmetic with the overflow failure.
using i16 = std::int16_t;
i16 ToI16(long long v);  // fails with Overflow outside -32768..32767
inline i16 Add16(i16 a, long long b) { return ToI16(static_cast<long long>(a) + b); }
inline i16 Sub16(i16 a, long long b) { return ToI16(static_cast<long long>(a) - b); }
inline i16 Mul16(i16 a, long long b) { return ToI16(static_cast<long long>(a) * b); }

// Checked real arithmetic: division by zero and roots of negatives fail.
double Div(double a, double b);
double Sqrt(double a);
// A real result that is infinite or not a number is an overflow.
double Finite(double v);

// Flags of the program: -1 true, 0 false.
constexpr i16 kTrue = -1;
constexpr i16 kFalse = 0;
inline i16 Flag(bool b) { return b ? kTrue : kFalse; }

}  // namespace xandor

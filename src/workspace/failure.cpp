/*
 * Turns bad arithmetic and out-of-range narrowing into a thrown Failure, so a command body stops
 * at the first bad value instead of carrying it on.
 */
#include "workspace/failure.h"

#include <cmath>

namespace xandor {

void Fail(FailureKind kind, const std::string& what) { throw Failure(kind, what); }

void FailSave(FailureKind kind, const std::string& what, const std::string& cause) {
  throw Failure(kind, what, cause);
}

i16 ToI16(long long v) {
  if (v < -32768 || v > 32767) Fail(FailureKind::Overflow, "Overflow");
  return static_cast<i16>(v);
}

double Div(double a, double b) {
  if (b == 0) Fail(FailureKind::DivisionByZero, "Division by zero");
  // Finite operands can still overflow, as 1e308 / 1e-10 does.
  return Finite(a / b);
}

double Sqrt(double a) {
  if (a < 0 || std::isnan(a)) Fail(FailureKind::InvalidCall, "Invalid procedure call");
  return std::sqrt(a);
}

double Finite(double v) {
  if (!std::isfinite(v)) Fail(FailureKind::Overflow, "Overflow");
  return v;
}

}  // namespace xandor

// Arrays indexed from 1 to n, as the pattern workspace and the workbench use
// them. An index outside 1..n and a resize to fewer than one element fail.
#pragma once

#include <vector>

#include "workspace/failure.h"

namespace xandor {

template <class T>
class Array1 {
 public:
  Array1() = default;

  // Resize to indices 1..n; old contents are discarded.
  void Resize(long long n) {
    if (n < 1) Fail(FailureKind::BadResize, "Subscript out of range");
    v_.assign(static_cast<size_t>(n), T{});
  }
  // Resize to 1..n keeping the values of the indices that remain.
  void ResizePreserve(long long n) {
    if (n < 1) Fail(FailureKind::BadResize, "Subscript out of range");
    v_.resize(static_cast<size_t>(n));
  }
  void Clear() { v_.clear(); }

  T& operator()(long long i) {
    if (i < 1 || i > static_cast<long long>(v_.size())) Fail(FailureKind::Subscript, "Subscript out of range");
    return v_[static_cast<size_t>(i - 1)];
  }
  const T& operator()(long long i) const {
    if (i < 1 || i > static_cast<long long>(v_.size())) Fail(FailureKind::Subscript, "Subscript out of range");
    return v_[static_cast<size_t>(i - 1)];
  }

  long long Size() const { return static_cast<long long>(v_.size()); }
  bool Empty() const { return v_.empty(); }
  const std::vector<T>& Values() const { return v_; }
  std::vector<T>& Values() { return v_; }

 private:
  std::vector<T> v_;
};

}  // namespace xandor

// SPDX-License-Identifier: GPL-3.0-or-later
// Where a workbench computation sends the lines of its account as they
// arise (a warning between cycles, the note of a failure it recovers from),
// so that the numeric code needs no session: the command that runs it hands
// in the report pad, a test may collect the lines or drop them.
#pragma once

#include <functional>
#include <string_view>
#include <utility>

namespace xandor {
class Session;
}

namespace xandor::cell {

class Notes {
 public:
  using Sink = std::function<void(std::string_view)>;
  // Drops every line.
  Notes() = default;
  explicit Notes(Sink sink) : sink_(std::move(sink)) {}
  // Appends every line to the report pad of the session: the command's edge.
  Notes(Session& s);  // NOLINT(google-explicit-constructor): a command passes its session
  void operator()(std::string_view line) const {
    if (sink_) sink_(line);
  }

 private:
  Sink sink_;
};

}  // namespace xandor::cell

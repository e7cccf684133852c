// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/notes.h"

#include "workspace/session.h"

namespace xandor::cell {

// Captures the session by reference, so the session must outlive the sink.
Notes::Notes(Session& s) : sink_([&s](std::string_view line) { AddToReport(s, line); }) {}

}  // namespace xandor::cell

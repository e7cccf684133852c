// Every command of the program under its control name: the main window's
// ("mnuDbws") and the workbench's ("frmRefine.mnuCELLLSTSQ"). The menus and
// xandor-batch run commands only through this table.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "workspace/failure.h"

namespace xandor {

class Session;

// How a command ends on a run-time failure: the files are closed quietly,
// then `first` runs (the busy pointer, the pattern's flags), then the line
// goes to the report pad (unless quiet), then the cause line of a save that
// failed (Failure::cause; behind `then` when quiet), then `then` adds what
// follows (a reader's cause line).
struct FailureEnding {
  FailureEnding() = default;
  explicit FailureEnding(std::string l, bool behind = false) : line(std::move(l)), textBehind(behind) {}

  std::string line;            // empty: the failure's own text ("Error" when it has none)
  bool textBehind = false;     // the failure's own text on the same line, right behind `line`
  bool closeFiles = true;      // false: the files stay as they are (nothing was open)
  bool quiet = false;          // true: no line of its own (the hooks still run)
  std::function<void(Session&, const Failure&)> first;
  std::function<void(Session&, const Failure&)> then;
};

// Ends the command on a failure caught from its body; the catch block of
// every command.
void EndOnFailure(Session& s, const FailureEnding& ending, const Failure& e);

// Runs the command's body; a Failure ends it as `ending` says.
template <class F>
void RunOrReport(Session& s, const FailureEnding& ending, F&& body) {
  try {
    body();
  } catch (const Failure& e) {
    EndOnFailure(s, ending, e);
  }
}

// Runs the command's body; on a Failure the files are closed quietly and
// failureLine (or, when it is empty, the failure's own text) ends the report.
template <class F>
void RunOrReport(Session& s, const std::string& failureLine, F&& body) {
  RunOrReport(s, FailureEnding{failureLine}, std::forward<F>(body));
}

using CommandFn = std::function<void(Session&)>;

class CommandTable {
 public:
  // A name registered before, an empty name or an empty body is a mistake
  // of the program: std::logic_error.
  void Add(const std::string& name, CommandFn fn);
  // Puts another body under a name registered before (a test's stand-in);
  // a name not registered is a mistake too.
  void Replace(const std::string& name, CommandFn fn);
  const CommandFn* Find(const std::string& name) const;
  bool Has(const std::string& name) const { return Find(name) != nullptr; }
  std::vector<std::string> Names() const;

 private:
  std::map<std::string, CommandFn> table_;
};

// Runs commands one at a time: a command asked for while another runs (from
// a menu chosen during its pending events) is ignored.
class CommandRunner {
 public:
  CommandRunner(const CommandTable& table, Session& s) : table_(table), s_(s) {}
  // false when the name is unknown or a command is already running.
  bool Run(const std::string& name);
  bool Running() const { return running_; }
  // Whether the last command let a run-time failure escape its own failure
  // path (the runner then reported it). A command should never do so.
  bool LastEscaped() const { return escaped_; }

 private:
  const CommandTable& table_;
  Session& s_;
  bool running_ = false;
  bool escaped_ = false;
};

// The main window's own commands (mnuQuit, mnuWithout, mnuIgnore, mnuReport,
// mnuClearReport, mnuwordpad, mnuContents, mnuWWW, mnuAbout).
void RegisterMainWindowCommands(CommandTable& t);

}  // namespace xandor

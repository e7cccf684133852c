// Every command of the program under its control name: the main window's
// ("mnuDbws") and the workbench's ("frmRefine.mnuCELLLSTSQ"). The menus and
// xandor-batch run commands only through this table.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace xandor {

class Session;

using CommandFn = std::function<void(Session&)>;

class CommandTable {
 public:
  void Add(const std::string& name, CommandFn fn);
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

#include "workspace/commands.h"

#include <stdexcept>

#include "workspace/session.h"

namespace xandor {

void CommandTable::Add(const std::string& name, CommandFn fn) {
  if (name.empty() || !fn) throw std::logic_error("a command without a name or a body: \"" + name + "\"");
  if (!table_.emplace(name, std::move(fn)).second) throw std::logic_error("a command registered twice: " + name);
}

void CommandTable::Replace(const std::string& name, CommandFn fn) {
  auto it = table_.find(name);
  if (it == table_.end() || !fn) throw std::logic_error("no command to replace: " + name);
  it->second = std::move(fn);
}

const CommandFn* CommandTable::Find(const std::string& name) const {
  auto it = table_.find(name);
  return it == table_.end() ? nullptr : &it->second;
}

void EndOnFailure(Session& s, const FailureEnding& ending, const Failure& e) {
  // Called inside the catch block: a quiet close counts the failure.
  if (ending.closeFiles) s.files.CloseAllQuietly();
  if (ending.first) ending.first(s, e);
  const std::string what = e.what();
  if (ending.quiet) {
    // The command ends without a line of its own.
  } else if (ending.line.empty()) {
    AddToReport(s, what.empty() ? "Error" : what);
  } else {
    AddToReport(s, ending.textBehind ? ending.line + what : ending.line);
  }
  // A save that failed says why, and what became of the file: right behind
  // the error line, or, where the command's own hook writes that line,
  // behind the hook's.
  if (!e.cause().empty() && !ending.quiet) AddToReport(s, e.cause());
  if (ending.then) ending.then(s, e);
  if (!e.cause().empty() && ending.quiet) AddToReport(s, e.cause());
}

std::vector<std::string> CommandTable::Names() const {
  std::vector<std::string> names;
  for (const auto& [name, fn] : table_) names.push_back(name);
  return names;
}

bool CommandRunner::Run(const std::string& name) {
  const CommandFn* fn = table_.Find(name);
  if (!fn || running_) return false;
  running_ = true;
  escaped_ = false;
  struct Reset {
    bool& r;
    ~Reset() { r = false; }
  } reset{running_};
  try {
    (*fn)(s_);
  } catch (const Failure& e) {
    escaped_ = true;
    // Commands turn their failures into their own report lines; one that
    // slips through still must not end the program.
    s_.files.CloseAllQuietly();
    AddToReport(s_, "An error has occured.");
    if (!e.cause().empty()) AddToReport(s_, e.cause());
  } catch (const std::exception&) {
    escaped_ = true;
    s_.files.CloseAllQuietly();
    AddToReport(s_, "An error has occured.");
  }
  return true;
}

}  // namespace xandor

/*
 * Stands in for the desktop by taking answers from the front of a queue, strictly in order.
 * Prompts, dialogs and message boxes first record what they show in the history, then check that
 * the front reply fits, and take it. A reply that does not fit stays queued and the call throws
 * ScriptAbort; a box with only OK goes on without one. Starting programs, opening documents and
 * window calls use no replies: they are recorded and, where a result is due, return a preset one.
 */
#include "workspace/scripted.h"

#include <ctime>

namespace xandor {

const char* MsgResultName(MsgResult r) {
  switch (r) {
    case MsgResult::OK: return "OK";
    case MsgResult::Cancel: return "Cancel";
    case MsgResult::Yes: return "Yes";
    case MsgResult::No: return "No";
  }
  return "OK";
}

namespace {

const char* ButtonsName(MsgButtons b) {
  switch (b) {
    case MsgButtons::OK: return "OK";
    case MsgButtons::OKCancel: return "OK, Cancel";
    case MsgButtons::YesNo: return "Yes, No";
    case MsgButtons::YesNoCancel: return "Yes, No, Cancel";
  }
  return "OK";
}

bool Offers(MsgButtons b, MsgResult r) {
  switch (b) {
    case MsgButtons::OK: return r == MsgResult::OK;
    case MsgButtons::OKCancel: return r == MsgResult::OK || r == MsgResult::Cancel;
    case MsgButtons::YesNo: return r == MsgResult::Yes || r == MsgResult::No;
    // OK is the one button this box lacks.
    case MsgButtons::YesNoCancel: return r != MsgResult::OK;
  }
  return false;
}

// The names must match exactly, capitals included: "yes" gives nothing, and a box that needs a
// choice then aborts.
std::optional<MsgResult> ParseButton(const std::string& name) {
  for (MsgResult r : {MsgResult::OK, MsgResult::Cancel, MsgResult::Yes, MsgResult::No})
    if (name == MsgResultName(r)) return r;
  return std::nullopt;
}

}  // namespace

ScriptedPlatform::ScriptedPlatform() = default;

// Throws a ScriptAbort, which is not a Failure, so the commands' catch blocks let it through and
// the script stops. A line number of 0 means unknown and is left out of the message.
void ScriptedPlatform::Abort(const std::string& what, const std::string& text) {
  std::string m = "no scripted answer for the " + what + " \"" + text + "\"";
  if (commandLine_ > 0) m += " (command on script line " + std::to_string(commandLine_) + ")";
  if (!queue_.empty()) {
    m += "; the next queued answer";
    if (queue_.front().line > 0) m += " (line " + std::to_string(queue_.front().line) + ")";
    m += " is of another kind";
  }
  throw ScriptAbort{m};
}

std::string ScriptedPlatform::InputBox(const std::string& prompt, const std::string& title,
                                       const std::string& proposed) {
  Shown sh;
  sh.what = "prompt";
  sh.text = prompt;
  sh.title = title;
  sh.proposed = proposed;
  history_.push_back(sh);
  // A queued Cancel is a valid reply here and returns the empty text, so the caller cannot tell it
  // from an empty answer.
  if (queue_.empty() || (queue_.front().kind != Kind::Answer && queue_.front().kind != Kind::Cancel))
    Abort("prompt", prompt);
  // Copied before the pop, which destroys the front element.
  Reply r = queue_.front();
  queue_.pop_front();
  return r.kind == Kind::Answer ? r.text : std::string();
}

MsgResult ScriptedPlatform::MsgBox(const std::string& text, MsgButtons buttons, const std::string& title,
                                   MsgResult defaultButton) {
  Shown sh;
  sh.what = "message";
  sh.text = text;
  sh.title = title;
  sh.buttons = buttons;
  sh.defaultButton = defaultButton;
  history_.push_back(sh);
  if (echo_) *echo_ << "message: " << text << "\n" << std::flush;
  std::optional<MsgResult> next;
  // Only looked at, not yet taken: whether the reply leaves the queue depends on the buttons
  // below.
  if (!queue_.empty() && queue_.front().kind == Kind::Button) next = ParseButton(queue_.front().text);
  // A queued Yes, or a reply meant for a later prompt, stays in place for what comes next.
  if (buttons == MsgButtons::OK) {
    // A box with only OK needs no answer; a queued OK is taken.
    if (next && *next == MsgResult::OK) queue_.pop_front();
    return MsgResult::OK;
  }
  if (!next || !Offers(buttons, *next)) Abort(std::string("message box (") + ButtonsName(buttons) + ")", text);
  queue_.pop_front();
  return *next;
}

std::optional<std::string> ScriptedPlatform::FileDialog(const FileDialogRequest& request, std::string& fileName) {
  Shown sh;
  sh.what = request.save ? "save" : "open";
  sh.text = request.title;
  sh.dialog = request;
  sh.dialogName = fileName;
  history_.push_back(sh);
  Kind want = request.save ? Kind::Save : Kind::Open;
  // Open and save replies are not interchangeable: a queued Open does not serve a save dialog.
  // Dismiss fits both.
  if (queue_.empty() || (queue_.front().kind != want && queue_.front().kind != Kind::Dismiss))
    Abort(request.save ? "save dialog" : "open dialog", request.title);
  Reply r = queue_.front();
  queue_.pop_front();
  // Returns before fileName is touched, so a dismissed dialog keeps the name it was given.
  if (r.kind == Kind::Dismiss) return std::nullopt;
  fileName = r.text;
  return r.text;
}

DateTime ScriptedPlatform::Now() {
  if (clock_) return *clock_;
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // The C library counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return DateTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool ScriptedPlatform::StartProgram(const std::string& program, const std::vector<std::string>& args) {
  Shown sh;
  sh.what = "start";
  sh.text = program;
  sh.args = args;
  history_.push_back(sh);
  return startOk_;
}

bool ScriptedPlatform::OpenDocument(const std::string& target, const std::string& workingFolder) {
  Shown sh;
  sh.what = "document";
  sh.text = target;
  sh.title = workingFolder;
  history_.push_back(sh);
  // Without a function set for it, each opening counts as a success.
  return openDoc_ ? openDoc_(target) : true;
}

void ScriptedPlatform::ShowWindow(const std::string& name) {
  Shown sh;
  sh.what = "window";
  sh.text = name;
  history_.push_back(sh);
}

void ScriptedPlatform::CloseWindow(const std::string& name) {
  Shown sh;
  sh.what = "close";
  sh.text = name;
  history_.push_back(sh);
}

void ScriptedPlatform::Quit() {
  Shown sh;
  sh.what = "quit";
  history_.push_back(sh);
  // Nothing ends here: the call returns to the command, and the driver learns of the request
  // through QuitRequested.
  quit_ = true;
}

}  // namespace xandor

// The scripted platform: answers prompts, dialogs and message boxes from a
// queue, keeps a fixed or real clock, and records what was shown. The tests
// and xandor-batch use it.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "workspace/platform.h"

namespace xandor {

// Thrown when what the program shows has no scripted answer, or the next
// answer is of another kind. Not a run-time failure: commands let it pass.
struct ScriptAbort {
  std::string message;
};

class ScriptedPlatform : public Platform {
 public:
  enum class Kind { Answer, Cancel, Open, Save, Dismiss, Button };
  struct Reply {
    Kind kind;
    std::string text;  // answer text, path, or button name
    int line = 0;      // script line that queued it
  };

  ScriptedPlatform();

  // Queueing.
  void Answer(std::string text, int line = 0) { queue_.push_back({Kind::Answer, std::move(text), line}); }
  void Cancel(int line = 0) { queue_.push_back({Kind::Cancel, {}, line}); }
  void Open(std::string path, int line = 0) { queue_.push_back({Kind::Open, std::move(path), line}); }
  void Save(std::string path, int line = 0) { queue_.push_back({Kind::Save, std::move(path), line}); }
  void Dismiss(int line = 0) { queue_.push_back({Kind::Dismiss, {}, line}); }
  // OK, Cancel, Yes or No.
  void Button(std::string name, int line = 0) { queue_.push_back({Kind::Button, std::move(name), line}); }
  const std::deque<Reply>& Pending() const { return queue_; }

  // Fixed clock; without one the machine's local time is used.
  void SetClock(DateTime t) { clock_ = t; }
  void SetProgramFolder(std::string f) { programFolder_ = std::move(f); }
  // Where message boxes are echoed as "message: TEXT" (none by default).
  void EchoMessagesTo(std::ostream* os) { echo_ = os; }
  // The script line of the command running now, for abort messages.
  void SetCommandLine(int line) { commandLine_ = line; }
  // Outcome of StartProgram and OpenDocument.
  void SetStartProgramResult(bool ok) { startOk_ = ok; }
  void SetOpenDocumentResult(std::function<bool(const std::string&)> f) { openDoc_ = std::move(f); }

  // What was shown, for the tests.
  struct Shown {
    std::string what;   // "prompt", "message", "open", "save", "start", "document", "window", "close", "quit"
    std::string text;   // prompt or message text, dialog title, program, target, window name
    std::string title;  // title, or the proposed answer for prompts ("proposed" below)
    std::string proposed;
    std::vector<std::string> args;
    MsgButtons buttons = MsgButtons::OK;
    MsgResult defaultButton = MsgResult::OK;
    FileDialogRequest dialog;
    std::string dialogName;  // file name shown in the dialog
  };
  const std::vector<Shown>& History() const { return history_; }
  void ClearHistory() { history_.clear(); }
  bool QuitRequested() const { return quit_; }
  int BusyDepth() const { return busy_; }

  std::string InputBox(const std::string& prompt, const std::string& title, const std::string& proposed) override;
  MsgResult MsgBox(const std::string& text, MsgButtons buttons, const std::string& title,
                   MsgResult defaultButton) override;
  std::optional<std::string> FileDialog(const FileDialogRequest& request, std::string& fileName) override;
  void SetBusy(bool busy) override { busy_ += busy ? 1 : -1; }
  void DoEvents() override {}
  DateTime Now() override;
  std::string ProgramFolder() override { return programFolder_; }
  bool StartProgram(const std::string& program, const std::vector<std::string>& args) override;
  bool OpenDocument(const std::string& target, const std::string& workingFolder) override;
  void ShowWindow(const std::string& name) override;
  void CloseWindow(const std::string& name) override;
  void Quit() override;

 private:
  [[noreturn]] void Abort(const std::string& what, const std::string& text);
  std::deque<Reply> queue_;
  std::optional<DateTime> clock_;
  std::string programFolder_;
  std::ostream* echo_ = nullptr;
  int commandLine_ = 0;
  bool startOk_ = true;
  std::function<bool(const std::string&)> openDoc_;
  std::vector<Shown> history_;
  bool quit_ = false;
  int busy_ = 0;
};

}  // namespace xandor

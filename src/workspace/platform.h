// Everything the program asks of the desktop goes through this interface:
// prompts, message boxes, file dialogs, the busy pointer, pending events,
// the clock, the program's folder, starting programs and opening documents,
// and showing or closing windows. The Qt desktop implements it; the scripted
// platform serves the tests and xandor-batch.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "workspace/text.h"

namespace xandor {

enum class MsgButtons { OK, OKCancel, YesNo, YesNoCancel };
enum class MsgResult { OK, Cancel, Yes, No };

const char* MsgResultName(MsgResult r);  // "OK", "Cancel", "Yes", "No"

struct FileDialogRequest {
  bool save = false;
  // Filter list in the form "text file (*.txt) |*.txt|show all (*.*) |*.*".
  std::string filter;
  int filterIndex = 1;  // 1-based preselected entry
  std::string title;
  int flags = 0;  // platform flag word (6148 for open, 2055 for save)
  // What a save dialog proposes behind the name of the file read last,
  // without its extension: the extension of the file it saves (".cif"), or
  // a mark and the extension ("_clean.dat") where the file read is the
  // source of this one and of its kind. Empty: the platform's own choice.
  std::string nameEnd;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Prompt with a text, a title and a proposed answer; the typed text, or
  // the empty text when cancelled.
  virtual std::string InputBox(const std::string& prompt, const std::string& title,
                               const std::string& proposed) = 0;
  // Message box; the button chosen.
  virtual MsgResult MsgBox(const std::string& text, MsgButtons buttons, const std::string& title,
                           MsgResult defaultButton) = 0;
  // Open or save dialog. fileName is the dialog's persistent file name: it is
  // shown as the starting name and receives the chosen one. The chosen full
  // path, or nothing when the user cancelled.
  virtual std::optional<std::string> FileDialog(const FileDialogRequest& request, std::string& fileName) = 0;

  // The folder of a file chosen in a dialog becomes the current folder. A
  // platform that must not change the process's folder (the Python module,
  // whose sessions may run side by side) overrides it.
  virtual void SetCurrentFolder(const std::string& folder);

  virtual void SetBusy(bool busy) = 0;
  // Lets pending window events run (repaint in particular).
  virtual void DoEvents() = 0;
  // A long computation's progress (0..1) with what it is doing; false when
  // the user asked to cancel it. A fraction of 1 ends the display.
  virtual bool Progress(const std::string& text, double fraction) {
    (void)text;
    (void)fraction;
    DoEvents();
    return true;
  }
  virtual DateTime Now() = 0;
  // Folder of the program's executable.
  virtual std::string ProgramFolder() = 0;
  // Starts a program with an argument list (never through a shell); false
  // when it could not be started.
  virtual bool StartProgram(const std::string& program, const std::vector<std::string>& args) = 0;
  // Asks the desktop to open a document or an address with its default
  // handler; false when that failed.
  virtual bool OpenDocument(const std::string& target, const std::string& workingFolder) = 0;

  // Windows: "frmRefine" and "About" shown (or brought to the front) without
  // blocking; "frmRefine" unloaded; the program ended.
  virtual void ShowWindow(const std::string& name) = 0;
  virtual void CloseWindow(const std::string& name) = 0;
  virtual void Quit() = 0;
};

}  // namespace xandor

// The desktop behind Platform: Qt's dialogs, the busy pointer, the event
// loop, the clock, starting programs, opening documents and the program's
// windows.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QElapsedTimer>
#include <functional>
#include <map>
#include <string>

#include "workspace/platform.h"

class QWidget;
class QProgressDialog;

namespace xandor::ui {

// "text file (*.txt) |*.txt|show all (*.*) |*.*" as Qt's name filters
// ("text file (*.txt)", "show all (*.*)"). A pattern list "*.a;*.b" becomes
// "*.a *.b"; the description's own parenthesis, if any, gives way to the
// pattern that really filters.
QStringList QtNameFilters(const std::string& filter);

// True once Quit() has started: windows then close without asking.
bool QuitInProgress();

class QtPlatform : public Platform {
 public:
  // Makes a window: the caller shows it. It is deleted when it closes.
  using WindowFactory = std::function<QWidget*()>;

  QtPlatform();
  ~QtPlatform() override;

  // The main window, shown again when the About window is dismissed.
  void SetMainWindow(QWidget* w) { mainWindow_ = w; }
  // Registers (or replaces) the factory of a named window; "About" has a
  // built-in one.
  void RegisterWindow(const std::string& name, WindowFactory factory);
  // The open window of that name, or null.
  QWidget* Window(const std::string& name) const;

  std::string InputBox(const std::string& prompt, const std::string& title, const std::string& proposed) override;
  MsgResult MsgBox(const std::string& text, MsgButtons buttons, const std::string& title,
                   MsgResult defaultButton) override;
  std::optional<std::string> FileDialog(const FileDialogRequest& request, std::string& fileName) override;
  void SetBusy(bool busy) override;
  void DoEvents() override;
  bool Progress(const std::string& text, double fraction) override;
  DateTime Now() override;
  std::string ProgramFolder() override;
  bool StartProgram(const std::string& program, const std::vector<std::string>& args) override;
  bool OpenDocument(const std::string& target, const std::string& workingFolder) override;
  void ShowWindow(const std::string& name) override;
  void CloseWindow(const std::string& name) override;
  void Quit() override;

 private:
  QPointer<QWidget> mainWindow_;
  std::map<std::string, WindowFactory> factories_;
  std::map<std::string, QPointer<QWidget>> open_;
  int busyDepth_ = 0;
  QElapsedTimer sinceEvents_;
  // The progress window of a long computation, while one runs.
  QPointer<QProgressDialog> progress_;
  bool progressCancelled_ = false;
};

}  // namespace xandor::ui

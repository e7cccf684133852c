// SPDX-License-Identifier: GPL-3.0-or-later
// The Qt platform as the desktop program uses it: open dialogs with the
// filters of the reader that asks, starting in the folder chosen last (also
// in an earlier run), a file given beforehand (dropped, from the recent
// files or the command line) taken instead of the open dialog, and local
// HTML documents shown in the program's help window.
#pragma once

#include <QPointer>
#include <QStringList>
#include <optional>
#include <string>

#include "ui/help_window.h"
#include "ui/qt_platform.h"

namespace xandor::ui {

class HelpWindow;

class DesktopPlatform : public QtPlatform {
 public:
  // documentFolders: where a help document missing from the program's
  // folder is looked for (by default the installed share/xandor beside the
  // program's bin folder).
  explicit DesktopPlatform(QStringList documentFolders = {});
  ~DesktopPlatform() override;

  // The command about to run, whose open dialog gets its filters; empty
  // for none.
  void SetCommand(const std::string& command) { command_ = command; }
  // The next open dialog is not shown: it answers with path. Cleared by
  // that dialog or by ClearPresetFile.
  void PresetFile(const std::string& path) { preset_ = path; }
  void ClearPresetFile() { preset_.reset(); }
  bool HasPresetFile() const { return preset_.has_value(); }

  // The help window, if one is open.
  HelpWindow* Help() const { return help_; }
  // Shows a local document in the help window; false when it cannot be
  // read.
  bool ShowHelp(const QString& path);

  std::optional<std::string> FileDialog(const FileDialogRequest& request, std::string& fileName) override;
  bool OpenDocument(const std::string& target, const std::string& workingFolder) override;
  void Quit() override;

 private:
  QStringList documentFolders_;
  std::string command_;
  std::optional<std::string> preset_;
  std::string lastInput_;  // the file chosen in the last open dialog
  QPointer<HelpWindow> help_;
};

// The folder of the file chosen last in a dialog, kept between runs.
QString LastFolder();
void SetLastFolder(const QString& folder);

}  // namespace xandor::ui

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/desktop_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

#include "formats/registry.h"
#include "ui/file_kinds.h"
#include "ui/help_window.h"

namespace xandor::ui {

// Gives an empty text until a first folder has been stored; FileDialog takes that as having no
// folder to propose.
QString LastFolder() { return QSettings().value("dialogs/lastFolder").toString(); }

void SetLastFolder(const QString& folder) { QSettings().setValue("dialogs/lastFolder", folder); }

DesktopPlatform::DesktopPlatform(QStringList documentFolders) : documentFolders_(std::move(documentFolders)) {
  if (documentFolders_.isEmpty())
    documentFolders_ << QDir(QCoreApplication::applicationDirPath()).filePath("../share/xandor");
}

// The help window is made without a parent, so it is deleted here. Once it has been closed and has
// deleted itself, the guarded pointer is null and the delete does nothing.
DesktopPlatform::~DesktopPlatform() { delete help_.data(); }

std::optional<std::string> DesktopPlatform::FileDialog(const FileDialogRequest& request, std::string& fileName) {
  // A preset file answers one open dialog: it is cleared before returning, so the next one is
  // shown. Save dialogs leave it in place.
  if (!request.save && preset_) {
    std::string path = *preset_;
    preset_.reset();
    fileName = path;
    lastInput_ = path;
    return path;
  }
  FileDialogRequest r = request;
  // A writer's dialog proposes the file read last under the name of the
  // writer's format ("scan.raw" saved as xye: "scan.xye"), another save
  // dialog under the end its command gives ("scan.cif", "scan_clean.raw").
  if (request.save && fileName.empty() && !lastInput_.empty()) {
    const FormatDescriptor* format = FormatOfCommand(command_);
    // completeBaseName drops the last suffix alone: "a.b.raw" saved as xye proposes "a.b.xye" in
    // the input's folder.
    const QFileInfo input(QString::fromStdString(lastInput_));
    QString end;
    if (format && !format->extensions.empty() && format->save.name == command_)
      end = "." + QString::fromStdString(format->extensions.front());
    else
      end = QString::fromStdString(request.nameEnd);
    if (!end.isEmpty()) fileName = input.dir().filePath(input.completeBaseName() + end).toStdString();
  }
  std::string readerFilter = request.save ? std::string() : ReaderFilter(command_);
  if (!readerFilter.empty()) {
    r.filter = readerFilter;
    r.filterIndex = 1;
  } else {
    r.filter = WidenShowAll(request.filter);
  }
  // Without a full path of this run, the dialog starts in the folder chosen
  // last (with the name it was given, if any).
  const std::string given = fileName;
  const QString last = LastFolder();
  // With "/data" as the last folder, "scan.cif" becomes "/data/scan.cif" and an empty name
  // "/data/". A name proposed from an absolute input path is left alone.
  if (!QFileInfo(QString::fromStdString(fileName)).isAbsolute() && !last.isEmpty() && QDir(last).exists())
    fileName = QDir(last).absolutePath().toStdString() + "/" + QFileInfo(QString::fromStdString(given)).fileName().toStdString();
  auto chosen = QtPlatform::FileDialog(r, fileName);
  if (!chosen) {
    // A cancelled dialog must not leave the folder put in above in the caller's name.
    fileName = given;
    return chosen;
  }
  SetLastFolder(QFileInfo(QString::fromStdString(*chosen)).absolutePath());
  if (!request.save) lastInput_ = *chosen;
  return chosen;
}

bool DesktopPlatform::ShowHelp(const QString& path) {
  if (!help_) {
    // The window deletes itself on closing, which clears help_, so the next call makes a new one.
    help_ = new HelpWindow;
    help_->setAttribute(Qt::WA_DeleteOnClose);
  }
  if (!help_->Open(path)) return false;
  help_->show();
  help_->raise();
  help_->activateWindow();
  return true;
}

bool DesktopPlatform::OpenDocument(const std::string& target, const std::string& workingFolder) {
  const QString t = QString::fromStdString(target).trimmed();
  // At least two characters must stand before the colon, so "https:" is a scheme but the drive in
  // "C:/a.html" is not.
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  static const QRegularExpression html(QStringLiteral("\\.html?$"), QRegularExpression::CaseInsensitiveOption);
  if (t.isEmpty() || scheme.match(t).hasMatch() || !html.match(t).hasMatch())
    return QtPlatform::OpenDocument(target, workingFolder);
  QFileInfo info(t);
  if (info.isRelative() && !workingFolder.empty()) info = QFileInfo(QDir(QString::fromStdString(workingFolder)), t);
  // The fallback looks for the bare file name in each folder, and the first hit wins. Without a
  // hit the original path goes to ShowHelp, whose result is returned.
  if (!info.isFile()) {
    for (const QString& folder : documentFolders_) {
      QFileInfo there(QDir(folder), info.fileName());
      if (there.isFile()) {
        info = there;
        break;
      }
    }
  }
  return ShowHelp(info.absoluteFilePath());
}

void DesktopPlatform::Quit() {
  if (help_) help_->close();
  QtPlatform::Quit();
}

}  // namespace xandor::ui

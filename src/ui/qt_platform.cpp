/*
 * Carries out the Platform calls with Qt: modal dialogs, a nested busy pointer, throttled event
 * processing, a progress window, launching programs and documents, and a registry of named
 * windows. A named window is made by its factory when it is first shown and is then held by a
 * guarded pointer, so one the user has closed reads as null and is made again on the next request.
 * Text crosses the interface as std::string and is turned into QString inside. Busy calls must be
 * paired, and a run of Progress calls must end with a fraction of 1 or more, which removes the
 * progress window and resets the cancelled mark. Quitting raises a flag shared by the whole
 * program before the windows are closed.
 */
#include "ui/qt_platform.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QProgressDialog>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QWidget>

#include "ui/about_window.h"

namespace xandor::ui {

namespace {

// Set by Quit() and never cleared. It lies outside the class so that QuitInProgress() can be asked
// without a platform object at hand.
bool g_quitting = false;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Lets pending events run at most this often; commands call DoEvents once
// per report line, far more often than a repaint is worth.
constexpr qint64 kEventsIntervalMs = 30;

QMessageBox::StandardButton ToQt(MsgResult r) {
  switch (r) {
    case MsgResult::OK: return QMessageBox::Ok;
    case MsgResult::Cancel: return QMessageBox::Cancel;
    case MsgResult::Yes: return QMessageBox::Yes;
    case MsgResult::No: return QMessageBox::No;
  }
  // Reached only by a value outside the four cases. NoButton is in none of MsgBox's sets, so no
  // default button is set then.
  return QMessageBox::NoButton;
}

}  // namespace

// Reads the filter as pairs of description and pattern: "data|*.a;*.b" gives "data (*.a *.b)", and
// "|*.c" gives "*.c (*.c)" because an empty description takes the pattern's place.
QStringList QtNameFilters(const std::string& filter) {
  QStringList parts = Q(filter).split('|');
  QStringList out;
  // The bound i + 1 drops a last description that has no pattern. An empty filter splits into one
  // empty part and so gives an empty list, which FileDialog takes as no filters at all.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString desc = parts[i].trimmed();
    QString patterns = parts[i + 1].trimmed();
    patterns.replace(';', ' ');
    // Matches just the last parenthesis, at the very end: "scan (raw) (*.x)" keeps "scan (raw)".
    // Being static, it is compiled once.
    static const QRegularExpression trailingParen(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    desc.remove(trailingParen);
    if (desc.isEmpty()) desc = patterns;
    out << desc + " (" + patterns + ")";
  }
  return out;
}

bool QuitInProgress() { return g_quitting; }

QtPlatform::QtPlatform() {
  // The timer must run before DoEvents first asks for the elapsed time, which is undefined for a
  // timer never started.
  sinceEvents_.start();
  // The lambda reads mainWindow_ when the window is made, not now, so SetMainWindow may be called
  // later.
  RegisterWindow("About", [this]() -> QWidget* { return new About(mainWindow_); });
}

// Override cursors belong to the application and outlive this object, so those still pushed are
// taken off here.
QtPlatform::~QtPlatform() {
  while (busyDepth_ > 0) SetBusy(false);
}

// A replaced factory takes effect the next time the window is made; one already open stays as it
// is.
void QtPlatform::RegisterWindow(const std::string& name, WindowFactory factory) {
  factories_[name] = std::move(factory);
}

// An entry may outlast its window: the QPointer in it turns null when the widget is deleted, so a
// closed window gives null here just as an unknown name does.
QWidget* QtPlatform::Window(const std::string& name) const {
  auto it = open_.find(name);
  return it == open_.end() ? nullptr : it->second.data();
}

// Cancelling gives an empty string, the same result as accepting an empty field.
std::string QtPlatform::InputBox(const std::string& prompt, const std::string& title, const std::string& proposed) {
  QInputDialog dialog(QApplication::activeWindow());
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setWindowTitle(Q(title));
  dialog.setLabelText(Q(prompt));
  dialog.setTextValue(Q(proposed));
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.textValue().toStdString();
}

MsgResult QtPlatform::MsgBox(const std::string& text, MsgButtons buttons, const std::string& title,
                             MsgResult defaultButton) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(Q(title));
  box.setText(Q(text));
  QMessageBox::StandardButtons set;
  switch (buttons) {
    case MsgButtons::OK: set = QMessageBox::Ok; break;
    case MsgButtons::OKCancel: set = QMessageBox::Ok | QMessageBox::Cancel; break;
    case MsgButtons::YesNo: set = QMessageBox::Yes | QMessageBox::No; break;
    case MsgButtons::YesNoCancel: set = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel; break;
  }
  box.setStandardButtons(set);
  QMessageBox::StandardButton def = ToQt(defaultButton);
  // A default that is not among the buttons shown is ignored, for instance Yes with OKCancel.
  if (set.testFlag(def)) box.setDefaultButton(def);
  // The close box or Escape picks Cancel, or No where there is no Cancel.
  if (set.testFlag(QMessageBox::Cancel)) box.setEscapeButton(QMessageBox::Cancel);
  else if (set.testFlag(QMessageBox::No)) box.setEscapeButton(QMessageBox::No);
  box.exec();
  switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok: return MsgResult::OK;
    case QMessageBox::Yes: return MsgResult::Yes;
    case QMessageBox::No: return MsgResult::No;
    case QMessageBox::Cancel: return MsgResult::Cancel;
    default: break;
  }
  // Closed some other way: the safe answer of the set.
  if (set.testFlag(QMessageBox::Cancel)) return MsgResult::Cancel;
  if (set.testFlag(QMessageBox::No)) return MsgResult::No;
  return MsgResult::OK;
}

// fileName goes both ways: it proposes the starting folder and name, and is overwritten with the
// chosen path only when the dialog is accepted.
std::optional<std::string> QtPlatform::FileDialog(const FileDialogRequest& request, std::string& fileName) {
  QFileDialog dialog(QApplication::activeWindow(), Q(request.title));
  QStringList filters = QtNameFilters(request.filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // filterIndex counts from 1, so 2 selects filters[1]; 0 or an index past the end leaves the
    // dialog's own choice.
    int index = request.filterIndex - 1;
    if (index >= 0 && index < filters.size()) dialog.selectNameFilter(filters[index]);
  }
  if (request.save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
  }
  QFileInfo start(Q(fileName));
  // Only an absolute name sets the folder. A relative "sub/a.txt" starts in the current folder
  // with "a.txt" proposed, since selectFile gets the last component alone.
  if (!fileName.empty() && start.isAbsolute()) dialog.setDirectory(start.absolutePath());
  else dialog.setDirectory(QDir::currentPath());
  if (!fileName.empty()) dialog.selectFile(start.fileName());
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  std::string path = QDir::toNativeSeparators(chosen.front()).toStdString();
  fileName = path;
  return path;
}

// Qt keeps override cursors on a stack, so nested commands each push one and the pointer returns
// to normal after the last pop. A surplus false is ignored, which keeps the depth from going
// negative.
void QtPlatform::SetBusy(bool busy) {
  if (busy) {
    ++busyDepth_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (busyDepth_ > 0) {
    --busyDepth_;
    QApplication::restoreOverrideCursor();
  }
}

// Returns false once the user has pressed Cancel; stopping the computation is up to the caller.
// The window is made by the first call with a fraction below 1 and reused until the final call.
bool QtPlatform::Progress(const std::string& text, double fraction) {
  if (fraction >= 1) {
    if (progress_) progress_->deleteLater();
    // deleteLater acts only in a later event round, so the pointer is cleared now and a new
    // computation gets its own window.
    progress_ = nullptr;
    const bool cancelled = progressCancelled_;
    progressCancelled_ = false;
    return !cancelled;
  }
  if (!progress_) {
    progress_ = new QProgressDialog(QString::fromStdString(text), QStringLiteral("Cancel"), 0, 1000, mainWindow_);
    progress_->setWindowTitle(QStringLiteral("Xandor"));
    progress_->setWindowModality(Qt::WindowModal);
    // A computation expected to finish within about 300 ms shows no window.
    progress_->setMinimumDuration(300);
    progressCancelled_ = false;
    QObject::connect(progress_, &QProgressDialog::canceled, [this] { progressCancelled_ = true; });
  }
  progress_->setLabelText(QString::fromStdString(text));
  // Capped below the maximum of 1000, because a progress dialog that reaches its maximum resets
  // and closes itself. A fraction of 0.4567 sets 456, and a negative one sets 0.
  progress_->setValue(static_cast<int>(std::clamp(fraction, 0.0, 0.999) * 1000));
  // Lets a click on Cancel arrive before the mark is returned.
  QCoreApplication::processEvents();
  return !progressCancelled_;
}

void QtPlatform::DoEvents() {
  if (sinceEvents_.elapsed() < kEventsIntervalMs) return;
  QCoreApplication::processEvents();
  // Restarted after the events have run, so the interval counts from the end of one round to the
  // start of the next.
  sinceEvents_.restart();
}

DateTime QtPlatform::Now() {
  QDateTime now = QDateTime::currentDateTime();
  QDate d = now.date();
  QTime t = now.time();
  return DateTime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second()};
}

std::string QtPlatform::ProgramFolder() { return QCoreApplication::applicationDirPath().toStdString(); }

// With an empty program the first argument is a document for the desktop to open, and further
// arguments are ignored. Otherwise the program runs detached: true means it was started, not that
// it finished.
bool QtPlatform::StartProgram(const std::string& program, const std::vector<std::string>& args) {
  QStringList list;
  for (const auto& a : args) list << Q(a);
  if (program.empty()) {
    if (list.isEmpty() || list.front().isEmpty()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(list.front()));
  }
  return QProcess::startDetached(Q(program), list);
}

bool QtPlatform::OpenDocument(const std::string& target, const std::string& workingFolder) {
  QString t = Q(target).trimmed();
  if (t.isEmpty()) return false;
  // An address has a scheme of two or more letters ("C:" is a drive).
  static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
  if (scheme.match(t).hasMatch()) {
    QUrl url(t, QUrl::StrictMode);
    QString s = url.scheme().toLower();
    // Web addresses with a host are the only ones passed on; "mailto:" or "file:" also matches the
    // pattern above and is refused here.
    if (!url.isValid() || (s != "http" && s != "https") || url.host().isEmpty()) return false;
    return QDesktopServices::openUrl(url);
  }
  QFileInfo info(t);
  // Without a working folder, a relative path is resolved against the current folder by
  // absoluteFilePath below.
  if (info.isRelative() && !workingFolder.empty()) info = QFileInfo(QDir(Q(workingFolder)), t);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

void QtPlatform::ShowWindow(const std::string& name) {
  QWidget* w = Window(name);
  if (!w) {
    auto it = factories_.find(name);
    if (it == factories_.end() || !it->second) return;
    w = it->second();
    if (!w) return;
    // Deletion on close is what empties the QPointer in open_, so that the next call makes a new
    // window.
    w->setAttribute(Qt::WA_DeleteOnClose);
    open_[name] = w;
  }
  // An open window comes to the front, out of the task bar if need be.
  if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  w->show();
  w->raise();
  w->activateWindow();
}

void QtPlatform::CloseWindow(const std::string& name) {
  if (QWidget* w = Window(name)) w->close();
  // The deletion that follows a close is deferred, so the entry is erased at once; a ShowWindow
  // right after would otherwise find the closing window.
  open_.erase(name);
}

void QtPlatform::Quit() {
  // Must come before closeAllWindows, as windows consult QuitInProgress() while they close.
  g_quitting = true;
  QApplication::closeAllWindows();
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) w->hide();
  // Asks the event loop to end; the code after the call to Quit() still runs until control returns
  // to that loop.
  QCoreApplication::quit();
}

}  // namespace xandor::ui

// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's desktop habits: recent files, standard shortcuts,
// saving and searching the report pad, dropped files, the title.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QTextCursor>
#include <QToolBar>
#include <QUrl>
#include <functional>

#include "ui/desktop_platform.h"
#include "ui/file_kinds.h"
#include "ui/main_window.h"
#include "ui/recent_files.h"
#include "ui/report_view.h"
#include "workspace/session.h"

namespace xandor::ui {

namespace {

// The command items of a menu and its submenus.
void CommandsIn(QMenu* menu, std::vector<QAction*>& out) {
  // Callers pass the result of findChild directly, which is null when the menu does not exist; the
  // list then stays as it was.
  if (!menu) return;
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    // A submenu's items take its place in the list, so the result keeps menu order and holds no
    // submenu entries.
    if (a->menu()) CommandsIn(a->menu(), out);
    else out.push_back(a);
  }
}

QString PlainCaption(QString caption) {
  // Removes each ampersand not followed by another: "&Quit" becomes "Quit", and "A && B" becomes
  // "A & B", because only the second of the pair matches.
  caption.remove(QRegularExpression(QStringLiteral("&(?!&)")));
  return caption.trimmed();
}

// The reader's control name is appended to this key, giving one use counter per reader.
// AfterCommand raises the counters and UpdateShortcuts compares them.
const char* kReaderUse = "usage/readers/";
const char* kLastWriter = "usage/lastWriter";

}  // namespace

// Null when the session runs on another kind of platform; RunCommand and OpenFileWith both test
// for that.
DesktopPlatform* Convert3Main::Desktop() const { return dynamic_cast<DesktopPlatform*>(&session_.platform); }

QMenu* Convert3Main::ViewMenu() {
  // Returns the menu if it is already there, so it can be called from several places without
  // making a second one.
  if (auto* m = menuBar()->findChild<QMenu*>("mnuView", Qt::FindDirectChildrenOnly)) return m;
  auto* m = new QMenu("&View", menuBar());
  m->setObjectName("mnuView");
  m->menuAction()->setObjectName("mnuView");
  QAction* before = nullptr;
  if (auto* help = menuBar()->findChild<QMenu*>("mnuHelp")) before = help->menuAction();
  // Goes in front of Help; with no Help menu the null action makes insertMenu append it at the
  // end.
  menuBar()->insertMenu(before, m);
  return m;
}

void Convert3Main::BuildDesktopItems() {
  // File: the recent files and saving the report, before Quit.
  QMenu* file = menuBar()->findChild<QMenu*>("mnuFile");
  QAction* quit = Action("mnuQuit");
  // Without the File menu or Quit, recent_ stays null and RebuildRecent does nothing.
  if (file && quit) {
    recent_ = new QMenu("&Recent files", file);
    recent_->setObjectName("mnuRecent");
    recent_->menuAction()->setObjectName("mnuRecent");
    // Each insertion lands directly before Quit, so the items appear in the order of these calls.
    file->insertMenu(quit, recent_);
    QAction* save = new QAction("Save re&port...", file);
    save->setObjectName("mnuSaveReport");
    save->setStatusTip("Writes the report pad to a text file");
    connect(save, &QAction::triggered, this, &Convert3Main::SaveReport);
    file->insertAction(quit, save);
    actions_["mnuSaveReport"] = save;
    // The separator from the menu table now stands above the recent files, so Quit needs a new one
    // of its own.
    file->insertSeparator(quit);
    RebuildRecent();
  }

  // View: the report pad's own commands.
  QMenu* view = ViewMenu();
  editReport_ = view->addAction("&Edit report");
  editReport_->setObjectName("mnuEditReport");
  editReport_->setCheckable(true);
  editReport_->setStatusTip("Lets you type into the report pad");
  // Connected to toggled, so the pad also follows when the check mark is set by code.
  connect(editReport_, &QAction::toggled, this, [this](bool on) {
    pad_->SetReadOnly(!on);
  });
  actions_["mnuEditReport"] = editReport_;
  view->addSeparator();
  QAction* copy = view->addAction("&Copy", pad_, &ReportView::Copy);
  copy->setObjectName("mnuCopy");
  copy->setShortcut(QKeySequence::Copy);
  actions_["mnuCopy"] = copy;
  QAction* all = view->addAction("Select &all", pad_, &ReportView::SelectAll);
  all->setObjectName("mnuSelectAll");
  all->setShortcut(QKeySequence::SelectAll);
  actions_["mnuSelectAll"] = all;
  QAction* find = view->addAction("&Find in report...", this, &Convert3Main::ShowFindBar);
  find->setObjectName("mnuFind");
  find->setShortcut(QKeySequence::Find);
  actions_["mnuFind"] = find;
  QAction* next = view->addAction("Find &next", this, [this] { FindInPad(); });
  next->setObjectName("mnuFindNext");
  next->setShortcut(QKeySequence::FindNext);
  actions_["mnuFindNext"] = next;
  // These work wherever the focus is in the window, not just in the pad.
  for (QAction* a : {copy, all, find, next}) a->setShortcutContext(Qt::WindowShortcut);

  // The find bar under the pad.
  findBar_ = new QToolBar("Find", this);
  findBar_->setObjectName("findBar");
  findBar_->setMovable(false);
  auto* label = new QLabel("F&ind: ", findBar_);
  findField_ = new QLineEdit(findBar_);
  findField_->setObjectName("findField");
  findField_->setClearButtonEnabled(true);
  findField_->setMaximumWidth(360);
  label->setBuddy(findField_);
  findBar_->addWidget(label);
  findBar_->addWidget(findField_);
  findBar_->addAction("Next", this, [this] { FindInPad(); });
  findBar_->addAction("Previous", this, [this] { FindInPad(true); });
  QAction* hide = findBar_->addAction("Close", findBar_, &QWidget::hide);
  hide->setShortcut(Qt::Key_Escape);
  // Escape closes the bar only while the focus is inside it, which leaves the key free elsewhere
  // in the window.
  hide->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(findField_, &QLineEdit::returnPressed, this, [this] { FindInPad(); });
  addToolBar(Qt::BottomToolBarArea, findBar_);
  findBar_->hide();

  // The pad: read-only unless asked for; files dropped on it are opened.
  pad_->SetReadOnly(true);
  // Drags over the pad are delivered to its viewport and not to the window, so eventFilter has to
  // pick them up there.
  pad_->viewport()->installEventFilter(this);
  setAcceptDrops(true);

  if (QAction* q = Action("mnuQuit")) q->setShortcut(QKeySequence::Quit);
  if (QAction* h = Action("mnuContents")) h->setShortcut(QKeySequence::HelpContents);
  // Needs the finished Open and Save as menus, since it picks its actions from them.
  UpdateShortcuts();
  ShowTitle();
}

void Convert3Main::ApplyPadColours() {
  // The scroll-bar colour behind, the window-frame colour for the text; both
  // from the window's palette, so that a dark theme stays dark.
  QPalette pal = palette();
  pal.setColor(QPalette::Base, pal.color(QPalette::Button));
  pal.setColor(QPalette::Text, pal.color(QPalette::WindowText));
  // Only the pad's palette is set. The window's own stays as it was, so this does not set off
  // another palette change in changeEvent.
  pad_->setPalette(pal);
}

void Convert3Main::changeEvent(QEvent* event) {
  // The pad is tested because a palette change may arrive before the constructor has made it.
  if (event->type() == QEvent::PaletteChange && pad_) ApplyPadColours();
  QMainWindow::changeEvent(event);
}

// Gives the standard Open and Save shortcuts to one reader and one writer, chosen from the stored
// usage. It runs at start and after each command that ran, so the choice follows the user's
// habits.
void Convert3Main::UpdateShortcuts() {
  std::vector<QAction*> readers, writers;
  CommandsIn(menuBar()->findChild<QMenu*>("mnuOpen"), readers);
  CommandsIn(menuBar()->findChild<QMenu*>("mnuSave"), writers);
  QSettings settings;
  // Open: "Any format" where there is one, else the reader used most.
  QAction* open = Action("mnuOpenAny");
  if (!open || !open->isEnabled()) {
    open = Action("mnuXY");
    int best = 0;
    for (QAction* a : readers) {
      int n = settings.value(kReaderUse + a->objectName()).toInt();
      // The comparison is strict and starts from 0: a reader never used cannot displace mnuXY, and
      // on a tie the earlier item in the menu wins. Counts of 3, 5 and 5 choose the second reader.
      if (n > best && a->isEnabled()) {
        best = n;
        open = a;
      }
    }
  }
  // Save: the writer used last.
  QAction* save = Action(settings.value(kLastWriter).toString().toStdString());
  // Reached when no writer has been stored yet or the stored one has no menu item.
  if (!save) save = Action("mnuSaveXY");
  // Old shortcuts are cleared before the new ones are set, because Qt treats a key sequence shared
  // by two enabled actions as ambiguous and triggers neither.
  for (auto* list : {&readers, &writers})
    for (QAction* a : *list)
      if (a != open && a != save && !a->shortcut().isEmpty()) a->setShortcut({});
  if (QAction* any = Action("mnuOpenAny"); any && any != open) any->setShortcut({});
  if (open) open->setShortcut(QKeySequence::Open);
  if (save) save->setShortcut(QKeySequence::Save);
}

// Records what a finished command means for the desktop: a successful read updates the recent
// files, the reader's counter and the title, and a write to a new path updates the last writer.
// Other commands only pass through to the refresh at the end.
void Convert3Main::AfterCommand(const std::string& name, const std::string& outputBefore, bool failed) {
  std::vector<QAction*> readers, writers;
  CommandsIn(menuBar()->findChild<QMenu*>("mnuOpen"), readers);
  CommandsIn(menuBar()->findChild<QMenu*>("mnuSave"), writers);
  auto holds = [&](const std::vector<QAction*>& list) {
    for (QAction* a : list)
      if (a->objectName().toStdString() == name) return true;
    return false;
  };
  const Pattern& p = session_.pattern;
  QSettings settings;
  if (holds(readers) || name == "mnuOpenAny") {
    // After a refused file the earlier pattern is still in the session; without the test for
    // failure it would be listed under this reader.
    if (!failed && !p.InputPath.empty() && p.NPoints > 0 && (p.HaveY || p.HaveX)) {
      const QString path = QFileInfo(QString::fromStdString(p.InputPath)).absoluteFilePath();
      RecentFiles::Add({path, QString::fromStdString(name)});
      QString key = kReaderUse + QString::fromStdString(name);
      // A missing counter reads as 0, so the first successful use stores 1.
      settings.setValue(key, settings.value(key).toInt() + 1);
      currentFile_ = path;
      RebuildRecent();
    }
  } else if (holds(writers) && !p.OutputPath.empty() && p.OutputPath != outputBefore) {
    // Reached only when the output path changed: going from a.xy to b.xy stores this writer, while
    // writing to the same path again leaves the stored one.
    settings.setValue(kLastWriter, QString::fromStdString(name));
  }
  // Comes after the settings are written, so the new counter or writer already takes part in the
  // choice.
  UpdateShortcuts();
  ShowTitle();
}

void Convert3Main::ShowTitle() {
  if (currentFile_.isEmpty()) setWindowTitle("Xandor");
  else setWindowTitle(QFileInfo(currentFile_).fileName() + " - Xandor");
}

void Convert3Main::RebuildRecent() {
  if (!recent_) return;
  // Drops the old entries, as the menu is always rebuilt whole from the stored list.
  recent_->clear();
  const QList<RecentFile> list = RecentFiles::Load();
  int i = 0;
  for (const RecentFile& f : list) {
    QString reader = f.command;
    // Shows the reader's menu caption; an entry whose command has no menu item keeps the stored
    // control name.
    if (QAction* r = Action(f.command.toStdString())) reader = PlainCaption(r->text());
    ++i;
    // Entries 1 to 9 get their digit as the access key, and the tenth reads "10" with 0 as its
    // key.
    QString key = i < 10 ? QString("&%1 ").arg(i) : QStringLiteral("1&0 ");
    // Ampersands in a file name are doubled so that the menu shows them instead of taking them as
    // access keys.
    QString name = QFileInfo(f.path).fileName().replace('&', "&&");
    QAction* a = recent_->addAction(key + name + "  [" + reader.replace('&', "&&") + "]");
    // Object names count from 0, so the entry labelled 1 is mnuRecent(0).
    a->setObjectName(QString("mnuRecent(%1)").arg(i - 1));
    a->setToolTip(f.path);
    a->setStatusTip(f.path);
    // The entry is captured by value because the list is local to this method.
    connect(a, &QAction::triggered, this, [this, f] { OpenRecent(f.path, f.command); });
  }
  if (list.isEmpty()) recent_->addAction("(none)")->setEnabled(false);
  recent_->addSeparator();
  QAction* clear = recent_->addAction("&Clear the list", this, [this] {
    RecentFiles::Clear();
    RebuildRecent();
  });
  clear->setObjectName("mnuClearRecent");
  clear->setEnabled(!list.isEmpty());
}

void Convert3Main::OpenRecent(const QString& path, const QString& reader) {
  // Checked before the file test, so that the list and the report are left alone while a command
  // runs.
  if (runner_.Running()) return;
  if (!QFileInfo(path).isFile()) {
    RecentFiles::Remove(path);
    RebuildRecent();
    AddToReport(session_, "The file " + path.toStdString() + " is gone; it has been taken off the recent files.");
    return;
  }
  std::string r = reader.toStdString();
  // The stored reader may be missing from this window's command table; the reader is then guessed
  // from the file.
  if (!commands_.Has(r)) r = GuessReader(path);
  OpenFileWith(r, path);
}

bool Convert3Main::OpenFileWith(const std::string& reader, const QString& path) {
  DesktopPlatform* desktop = Desktop();
  // Everything that would keep the command from starting is tested before the file is preset.
  if (!desktop || runner_.Running() || !commands_.Has(reader)) return false;
  desktop->PresetFile(QFileInfo(path).absoluteFilePath().toStdString());
  bool ran = RunCommand(reader);
  // Cleared whether or not the reader used it, so that a later file dialog does not receive this
  // path.
  desktop->ClearPresetFile();
  return ran;
}

bool Convert3Main::OpenDropped(const QString& path) {
  // The general reader is preferred when the table has it; otherwise one specific reader is
  // guessed.
  std::string reader = commands_.Has("mnuOpenAny") ? "mnuOpenAny" : GuessReader(path);
  return OpenFileWith(reader, path);
}

QString Convert3Main::DroppedFile(const QMimeData* mime) const {
  if (!mime || !mime->hasUrls()) return {};
  // Takes the first URL that is an existing local file. Folders and web links are passed over, and
  // further files in the same drop are not opened.
  for (const QUrl& u : mime->urls())
    if (u.isLocalFile() && QFileInfo(u.toLocalFile()).isFile()) return u.toLocalFile();
  return {};
}

void Convert3Main::dragEnterEvent(QDragEnterEvent* event) {
  // While a command runs the drop is not offered, since OpenFileWith would turn it down anyway.
  if (!DroppedFile(event->mimeData()).isEmpty() && !runner_.Running()) event->acceptProposedAction();
  else QMainWindow::dragEnterEvent(event);
}

void Convert3Main::dropEvent(QDropEvent* event) {
  const QString path = DroppedFile(event->mimeData());
  if (path.isEmpty()) return QMainWindow::dropEvent(event);
  event->acceptProposedAction();
  OpenDropped(path);
}

bool Convert3Main::eventFilter(QObject* watched, QEvent* event) {
  if (pad_ && watched == pad_->viewport()) {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // One cast serves both cases because QDragEnterEvent derives from QDragMoveEvent.
        auto* e = static_cast<QDragMoveEvent*>(event);
        // Drags without a file, such as selected text, go on to the pad's own handling.
        if (DroppedFile(e->mimeData()).isEmpty()) break;
        if (!runner_.Running()) e->acceptProposedAction();
        else e->ignore();
        // Consumed even when refused, so the pad does not treat a dragged file as text to insert.
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const QString path = DroppedFile(e->mimeData());
        if (path.isEmpty()) break;
        e->acceptProposedAction();
        OpenDropped(path);
        return true;
      }
      default: break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

bool Convert3Main::SaveReportTo(const QString& path) {
  // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed save
  // leaves an existing report intact.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  // The text comes from the session's pad and not from the view, as that is the copy that takes
  // over the user's edits.
  const std::string text = session_.pad.Text();
  // The result is not tested here because QSaveFile remembers a write error and commit then
  // returns false.
  f.write(text.data(), static_cast<qint64>(text.size()));
  return f.commit();
}

void Convert3Main::SaveReport() {
  if (runner_.Running()) return;
  FileDialogRequest r;
  r.save = true;
  r.filter = "Text files (*.txt) |*.txt|All files (*) |*";
  r.title = std::string(kAppTitle) + " - Save report";
  r.flags = 2055;
  static std::string name;
  if (name.empty()) name = "report.txt";
  auto chosen = session_.platform.FileDialog(r, name);
  // No value means that no file was chosen, and nothing is reported.
  if (!chosen) return;
  QString path = QString::fromStdString(*chosen);
  // The message is added after the file is written, so the saved report does not contain its own
  // notice.
  if (SaveReportTo(path)) AddToReport(session_, "Report saved to " + *chosen);
  else AddToReport(session_, "The report could not be written to " + *chosen);
}

void Convert3Main::ShowFindBar() {
  findBar_->show();
  findField_->setFocus(Qt::ShortcutFocusReason);
  // With the old text selected, typing replaces it at once.
  findField_->selectAll();
}

bool Convert3Main::FindInPad(bool backward) {
  const QString text = findField_->text();
  // Find next may be used before anything has been typed; the bar is then opened instead.
  if (text.isEmpty()) {
    ShowFindBar();
    return false;
  }
  if (pad_->Find(text, backward)) return true;
  // Wraps round by jumping to the far end, the start when searching forwards and the end when
  // searching backwards, and tries once more. If that fails too, the cursor has already left the
  // user's place.
  pad_->MoveCursor(backward ? QTextCursor::End : QTextCursor::Start);
  return pad_->Find(text, backward);
}

}  // namespace xandor::ui

/*
 * Builds the main window round a session, runs its menu commands and keeps the widgets in step
 * with the session. Menu items come from table rows, and a command item's trigger ends in
 * RunCommand with its control name, which runs the command and then refreshes plot, desktop items
 * and menu states. The report text belongs to the session's pad: as its observer the window passes
 * new text to the view, while typed edits go back through a callback that reads the view.
 * Construction order matters, since later steps look up widgets and actions made earlier, and the
 * destructor has to undo the links to the session.
 */
#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScreen>
#include <QSettings>
#include <QToolBar>
#include <fstream>

#include "app/all_commands.h"
#include "ui/convert_dialog.h"
#include "ui/desktop_platform.h"
#include "ui/file_kinds.h"
#include "ui/main_menu_rows.h"
#include "ui/program_icon.h"
#include "ui/recent_files.h"
#include "ui/qt_platform.h"
#include "ui/report_view.h"
#include "workspace/session.h"

namespace xandor::ui {

Convert3Main::Convert3Main(Session& session, QWidget* parent) : Convert3Main(session, AllCommands(), parent) {}

// The session and the command table are held by reference, so both must outlive the window.
Convert3Main::Convert3Main(Session& session, const CommandTable& commands, QWidget* parent)
    : QMainWindow(parent), session_(session), commands_(commands), runner_(commands, session) {
  setObjectName("Convert3Main");
  setWindowTitle("Xandor");
  setWindowIcon(ProgramIcon());
  // 570, 1140 twips from the screen's corner; a size to work in, within
  // the screen; the last size and place when there is one.
  move(570 / 15, 1140 / 15);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QSize room = screen ? screen->availableGeometry().size() : QSize(1280, 800);
  // On a 1024 x 600 desktop this gives 921 x 540; from 1067 x 712 upwards it stays at 960 x 640.
  resize(std::min(960, room.width() * 9 / 10), std::min(640, room.height() * 9 / 10));
  // Comes after the default size: without stored geometry restoreGeometry changes nothing and the
  // default stands.
  restoreGeometry(QSettings().value("mainWindow/geometry").toByteArray());

  pad_ = new ReportView(this);
  pad_->setObjectName("txtraport");
  QFont font("Courier");
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSizeF(9.75);
  // QFontInfo describes the font really found, which may be a proportional substitute for the one
  // asked for.
  if (!QFontInfo(font).fixedPitch()) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(9.75);
    font = fixed;
  }
  pad_->setFont(font);
  pad_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ApplyPadColours();
  setCentralWidget(PlotAndPad(pad_));

  // BuildDesktopItems looks up the File and Help menus and the Quit action by name, so BuildMenus
  // has to run first.
  BuildMenus();
  AddPlotMenus();
  BuildDesktopItems();

  // Show what the pad already holds, then follow it.
  Replaced(session_.pad.Text());
  // Set only now because the observer calls reach pad_ and the menu actions, and before Load so
  // that text added while loading is shown.
  session_.pad.SetObserver(this);
  connect(pad_, &ReportView::EditedByUser, this, &Convert3Main::PadTextChanged);
  connect(pad_, &ReportView::Flushed, this, &Convert3Main::RefreshFromSession);

  session_.Load();
  AddToReport(session_, "To begin, choose File > Open (" +
                            QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText).toStdString() +
                            ") or drop a pattern file here; F1 shows the help.");
  RefreshFromSession();
  RefreshPlot();
}

Convert3Main::~Convert3Main() {
  // Take over the user's edits before the pad goes away.
  session_.pad.Text();
  // The callback and the observer both point into this window, while the session lives on. They
  // are cleared after Text(), which still needs the callback to fetch the edits.
  session_.pad.MarkEditedByUser(nullptr);
  session_.pad.SetObserver(nullptr);
}

// The parent must be the menu bar or a QMenu, because whatever is not a menu bar is cast to QMenu
// unchecked. The menu and its action share one object name.
QMenu* Convert3Main::AddMenu(QWidget* parent, const char* caption, const char* name) {
  QMenu* m = new QMenu(QString::fromUtf8(caption), parent);
  m->setObjectName(name);
  m->menuAction()->setObjectName(name);
  if (auto* bar = qobject_cast<QMenuBar*>(parent)) bar->addMenu(m);
  else static_cast<QMenu*>(parent)->addMenu(m);
  return m;
}

void Convert3Main::AddItem(QMenu* menu, const char* caption, const char* name, bool checkable) {
  QAction* a = menu->addAction(QString::fromUtf8(caption));
  a->setObjectName(name);
  a->setCheckable(checkable);
  a->setEnabled(commands_.Has(name));
  // The lambda keeps its own copy of the name and so does not depend on the caller's pointer.
  std::string n = name;
  connect(a, &QAction::triggered, this, [this, n] { RunCommand(n); });
  actions_[n] = a;
}

void Convert3Main::BuildMenus() {
  std::map<std::string, QMenu*> menus;
  for (const MainMenuRow& row : MainMenuRows()) {
    const std::string parentName = row.parent;
    // A parent's row must come before its children's rows; at() throws for a menu not made yet.
    QWidget* parent = parentName.empty() ? static_cast<QWidget*>(menuBar()) : menus.at(parentName);
    // Rows of the menu bar itself must not ask for a separator, since this cast holds only for a
    // QMenu parent.
    if (row.separatorBefore) static_cast<QMenu*>(parent)->addSeparator();
    switch (row.kind) {
      case MainMenuKind::Menu: menus[row.name] = AddMenu(parent, row.caption, row.name); break;
      case MainMenuKind::Command:
      case MainMenuKind::Checkable:
        AddItem(static_cast<QMenu*>(parent), row.caption, row.name, row.kind == MainMenuKind::Checkable);
        break;
      case MainMenuKind::ConvertMany: {
        QAction* many = static_cast<QMenu*>(parent)->addAction(QString::fromUtf8(row.caption));
        many->setObjectName(row.name);
        // Opens the dialog directly instead of going through RunCommand, so the steps after a
        // command do not run for it.
        connect(many, &QAction::triggered, this, [this] { ShowConvertDialog(this, session_); });
        actions_[row.name] = many;
        break;
      }
    }
  }
}

QAction* Convert3Main::Action(const std::string& controlName) const {
  auto it = actions_.find(controlName);
  return it == actions_.end() ? nullptr : it->second;
}

bool Convert3Main::RunCommand(const std::string& name) {
  DesktopPlatform* desktop = Desktop();
  // A call made while a command is running is not the first; only the outermost call sets and
  // clears the platform's command name.
  const bool first = !runner_.Running();
  if (desktop && first) desktop->SetCommand(name);
  const std::string outputBefore = session_.pattern.OutputPath;
  // Only a change in the sum matters: 2 failures and 1 refusal before, 2 and 2 after, gives 3
  // against 4 and counts as failed.
  const int failuresBefore = session_.failureReports + session_.refusals;
  bool ran = runner_.Run(name);
  RefreshPlot();
  if (ran) AfterCommand(name, outputBefore, session_.failureReports + session_.refusals != failuresBefore);
  if (desktop && first) desktop->SetCommand({});
  // Also after an ignored choice: Qt has already toggled a checkable item.
  RefreshFromSession();
  return ran;
}

void Convert3Main::RefreshFromSession() {
  const MainMenuState& m = session_.menu;
  // setChecked emits toggled but not triggered, so showing the state does not run the command
  // again.
  if (QAction* a = Action("mnuWithout")) a->setChecked(m.withoutChecked);
  if (QAction* a = Action("mnuReport")) a->setChecked(m.reportChecked);
  if (QAction* a = Action("mnuIgnore")) a->setText(QString::fromStdString(m.ignoreCaption));
  // isVisibleTo ignores whether the window itself is shown yet; isVisible would be false for the
  // pad throughout construction.
  if (pad_->isVisibleTo(this) != m.reportChecked) pad_->setVisible(m.reportChecked);
}

std::string Convert3Main::PadText() const { return pad_->Text(); }

ReportView* Convert3Main::Pad() const {
  // Appended text waits for the next round of events, so it is brought in before a caller looks at
  // the view.
  pad_->Flush();
  return pad_;
}

void Convert3Main::PadTextChanged() {
  QPointer<ReportView> pad = pad_;
  // Hands over a way to read the text instead of the text itself, so typing does not copy the
  // whole report each time.
  session_.pad.MarkEditedByUser([this, pad]() -> std::string { return pad ? PadText() : std::string(); });
}

void Convert3Main::Appended(std::string_view text) {
  // Shown with the next round of pending events (the menu states with it).
  pad_->Append(text);
}

void Convert3Main::Replaced(const std::string& text) {
  pad_->Replace(text);
  RefreshFromSession();
}

void Convert3Main::closeEvent(QCloseEvent* event) {
  QSettings().setValue("mainWindow/geometry", saveGeometry());
  // When the program is already quitting, the window closes without asking a second time.
  if (QuitInProgress()) {
    event->accept();
    return;
  }
  // The close box asks as "&Quit" does; the command ends the program on OK.
  RunCommand("mnuQuit");
  // If the user declined, or the command was ignored because another one is running, no quit is in
  // progress and the window stays open.
  if (QuitInProgress()) event->accept();
  else event->ignore();
}

}  // namespace xandor::ui

#include "ui/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSplitter>
#include <QTextCursor>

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
#include "ui/program_icon.h"
#include "ui/recent_files.h"
#include "ui/qt_platform.h"
#include "ui/report_view.h"
#include "workspace/session.h"

namespace xandor::ui {

Convert3Main::Convert3Main(Session& session, QWidget* parent) : Convert3Main(session, AllCommands(), parent) {}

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
  resize(std::min(960, room.width() * 9 / 10), std::min(640, room.height() * 9 / 10));
  restoreGeometry(QSettings().value("mainWindow/geometry").toByteArray());

  pad_ = new ReportView(this);
  pad_->setObjectName("txtraport");
  QFont font("Courier");
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setPointSizeF(9.75);
  if (!QFontInfo(font).fixedPitch()) {
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixed.setPointSizeF(9.75);
    font = fixed;
  }
  pad_->setFont(font);
  pad_->setLineWrapMode(QPlainTextEdit::NoWrap);
  pad_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  ApplyPadColours();
  setCentralWidget(PlotAndPad(pad_));

  BuildMenus();
  AddPlotMenus();
  BuildDesktopItems();

  // Show what the pad already holds, then follow it.
  Replaced(session_.pad.Text());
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
  session_.pad.MarkEditedByUser(nullptr);
  session_.pad.SetObserver(nullptr);
}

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
  std::string n = name;
  connect(a, &QAction::triggered, this, [this, n] { RunCommand(n); });
  actions_[n] = a;
}

void Convert3Main::BuildMenus() {
  QMenuBar* bar = menuBar();

  QMenu* file = AddMenu(bar, "&File", "mnuFile");
  QMenu* open = AddMenu(file, "&Open", "mnuOpen");
  AddItem(open, "&Dbws file", "mnuDbws");
  AddItem(open, "Gsas - CW &ESD", "mnuGsasESD");
  AddItem(open, "&Gsas - CW STD", "mnuGsasSTD");
  AddItem(open, "&Philips PC-UDF", "mnuPhilips");
  AddItem(open, "Scintag data", "mnuScintag");
  AddItem(open, "&Siemens, ascii", "mnuSiemens");
  AddItem(open, "&Wppf/Profit", "mnuWppf");
  open->addSeparator();
  QMenu* line = AddMenu(open, "&Line", "mnuLine");
  AddItem(line, "the first value, as Y", "mnuAscii1");
  AddItem(line, "the first 2 values, as XY", "mnuAscii2");
  AddItem(line, "the first 3 values, as XYZ", "mnuAscii3");
  AddItem(open, "&Y - free ascii", "mnuY");
  AddItem(open, "&X, Y - free ascii", "mnuXY");
  AddItem(open, "X, Y, &Z - free ascii", "mnuXYZ");
  open->addSeparator();
  AddItem(open, "&MXP18, binary", "mnumxp18");
  open->addSeparator();
  AddItem(open, "Any format (auto-detect)...", "mnuOpenAny");
  file->addSeparator();
  QMenu* save = AddMenu(file, "&Save as", "mnuSave");
  AddItem(save, "&Dbws file", "mnuSaveDbws");
  AddItem(save, "Gsas - CW &ESD", "mnuSaveGsasESD");
  AddItem(save, "&Gsas - CW STD", "mnuSaveGsasSTD");
  AddItem(save, "&Philips UDF", "mnuSavePhilips");
  AddItem(save, "Newmod-PLT", "mnuNewmodPLT");
  AddItem(save, "Scintag", "mnuSaveScintag");
  AddItem(save, "&Siemens", "mnuSaveSiemens");
  AddItem(save, "Wppf/Profit &1", "mnuSaveWppf1");
  AddItem(save, "Wppf/Profit &2", "mnuSaveWppf2");
  AddItem(save, "&Y - ascii", "mnuSaveY");
  AddItem(save, "&X, Y - ascii", "mnuSaveXY");
  AddItem(save, "X, Y, &Z - ascii", "mnuSaveXYZ");
  save->addSeparator();
  AddItem(save, "a DPLOT file", "mnuExportDplot");
  save->addSeparator();
  AddItem(save, "xye (x, y, esd)", "mnuSaveXye");
  AddItem(save, "GSAS FXYE", "mnuSaveFxye");
  AddItem(save, "Powder CIF", "mnuSavePdCif");
  AddItem(save, "CSV", "mnuSaveCsv");
  QAction* many = file->addAction(QStringLiteral("Convert many files..."));
  many->setObjectName("mnuConvertMany");
  connect(many, &QAction::triggered, this, [this] { ShowConvertDialog(this, session_); });
  actions_["mnuConvertMany"] = many;
  file->addSeparator();
  AddItem(file, "&Quit", "mnuQuit");

  QMenu* header = AddMenu(bar, "H&eader", "mnuHeader");
  AddItem(header, "I &don't have a header", "mnuWithout", true);
  header->addSeparator();
  AddItem(header, "&Ignore first: none", "mnuIgnore");

  QMenu* tools = AddMenu(bar, "&Tools", "mnuTools");
  AddItem(tools, "&Unit cell", "mnuRefine");
  tools->addSeparator();
  AddItem(tools, "Read &HSTDMP from GSAS lst file", "mnuHstdmpold");
  AddItem(tools, "Read REFLIST from &GSAS/rfl file ", "mnu_reflist");
  tools->addSeparator();
  AddItem(tools, "Remove strange characters", "mnuRemovechars");
  AddItem(tools, "&Swap X, Y", "mnuSwap");
  tools->addSeparator();
  AddItem(tools, "Show &report ", "mnuReport", true);
  AddItem(tools, "&Clear report", "mnuClearReport");
  tools->addSeparator();
  AddItem(tools, "&Open file in Wordpad", "mnuwordpad");

  QMenu* help = AddMenu(bar, "&Help", "mnuHelp");
  AddItem(help, "&About", "mnuAbout");
  help->addSeparator();
  AddItem(help, "&Contents - html file", "mnuContents");
  AddItem(help, "Author &WWW page", "mnuWWW");
}

QAction* Convert3Main::Action(const std::string& controlName) const {
  auto it = actions_.find(controlName);
  return it == actions_.end() ? nullptr : it->second;
}

bool Convert3Main::RunCommand(const std::string& name) {
  DesktopPlatform* desktop = Desktop();
  const bool first = !runner_.Running();
  if (desktop && first) desktop->SetCommand(name);
  const std::string outputBefore = session_.pattern.OutputPath;
  bool ran = runner_.Run(name);
  RefreshPlot();
  if (ran) AfterCommand(name, outputBefore);
  if (desktop && first) desktop->SetCommand({});
  // Also after an ignored choice: Qt has already toggled a checkable item.
  RefreshFromSession();
  return ran;
}

void Convert3Main::RefreshFromSession() {
  const MainMenuState& m = session_.menu;
  if (QAction* a = Action("mnuWithout")) a->setChecked(m.withoutChecked);
  if (QAction* a = Action("mnuReport")) a->setChecked(m.reportChecked);
  if (QAction* a = Action("mnuIgnore")) a->setText(QString::fromStdString(m.ignoreCaption));
  if (pad_->isVisibleTo(this) != m.reportChecked) pad_->setVisible(m.reportChecked);
}

std::string Convert3Main::PadText() const { return pad_->Text(); }

QPlainTextEdit* Convert3Main::Pad() const {
  pad_->Flush();
  return pad_;
}

void Convert3Main::PadTextChanged() {
  QPointer<ReportView> pad = pad_;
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
  if (QuitInProgress()) {
    event->accept();
    return;
  }
  // The close box asks as "&Quit" does; the command ends the program on OK.
  RunCommand("mnuQuit");
  if (QuitInProgress()) event->accept();
  else event->ignore();
}

}  // namespace xandor::ui

// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' desktop habits: access keys and shortcuts, recent files,
// dropped files, the read-only pad and Save report, the help window, a dark
// palette and layouts that grow.
#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDialog>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <map>
#include <memory>

#include "app/all_commands.h"
#include "app/batch.h"
#include "cell/model.h"
#include "support/test_support.h"
#include "ui/ui_support.h"
#include "ui/access_keys.h"
#include "ui/desktop_platform.h"
#include "ui/file_kinds.h"
#include "ui/grid_view.h"
#include "ui/help_window.h"
#include "ui/main_window.h"
#include "ui/report_view.h"
#include "ui/pattern_plot.h"
#include "ui/recent_files.h"
#include "ui/workbench_window.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace xandor {
namespace {

using ui::Convert3Main;
using ui::FrmRefine;

// Settings of an earlier test are not this test's habits.
void ForgetSettings() { QSettings().clear(); }

// The desktop program over the real platform, its help looked for in the
// sources' docs folder.
struct Desktop {
  Desktop() : platform(QStringList{QString(XANDOR_SOURCE_DIR) + "/docs"}) {
    ui::RegisterWorkbenchWindow(platform, session, main);
    main.show();
  }
  ~Desktop() {
    if (auto* help = platform.Help()) help->close();
  }
  ui::DesktopPlatform platform;
  Session session{platform};
  Convert3Main main{session};
  FrmRefine* Workbench() {
    if (!platform.Window("frmRefine")) main.RunCommand("mnuRefine");
    return qobject_cast<FrmRefine*>(platform.Window("frmRefine"));
  }
  std::string LastPadLine() const { return test::SplitCrLf(session.pad.Text()).back(); }
};

// An x, y file for the free-format reader.
QString WriteXY(const QTemporaryDir& dir, const QString& name) {
  QString path = dir.filePath(name);
  test::WriteFile(path.toStdString(), "10 1\r\n10.5 4\r\n11 9\r\n");
  return path;
}

void Drop(QWidget* target, const QString& path) {
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(path)});
  const QPoint at = target->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  EXPECT_TRUE(drop.isAccepted());
}

// Every menu of a menu bar, the bar included, as its actions.
void Menus(const QList<QAction*>& actions, const QString& where, std::vector<std::pair<QString, QList<QAction*>>>& out) {
  out.push_back({where, actions});
  for (QAction* a : actions)
    if (a->menu()) Menus(a->menu()->actions(), where + " > " + a->text(), out);
}

// No access key twice in one menu; in the workbench (whose captions come
// without keys) every item has one.
void ExpectUniqueAccessKeys(QMenuBar* bar, bool everyItem) {
  std::vector<std::pair<QString, QList<QAction*>>> menus;
  Menus(bar->actions(), "bar", menus);
  for (const auto& [where, actions] : menus) {
    std::map<QChar, QString> seen;
    for (QAction* a : actions) {
      if (a->isSeparator()) continue;
      QChar key = ui::AccessKey(a->text());
      if (key.isNull()) {
        if (everyItem) ADD_FAILURE() << where.toStdString() << ": no access key in " << a->text().toStdString();
        continue;
      }
      auto [it, fresh] = seen.emplace(key, a->text());
      EXPECT_TRUE(fresh) << where.toStdString() << ": '" << QString(key).toStdString() << "' in "
                         << it->second.toStdString() << " and " << a->text().toStdString();
    }
  }
}

TEST(Desktop, AccessKeysUniqueInEveryMenu) {
  ForgetSettings();
  Desktop d;
  ExpectUniqueAccessKeys(d.main.menuBar(), false);
  FrmRefine* w = d.Workbench();
  ASSERT_NE(w, nullptr);
  ExpectUniqueAccessKeys(w->menuBar(), true);
  // A caption the model changes keeps a key of its own.
  EXPECT_EQ(w->Action("mnuIgnore")->text(), "&Ignore: none");

  struct Case {
    const char* caption;
    const char* taken;
    const char* expected;
  } cases[] = {
      {"Quit", "", "&Quit"},
      {"Quit", "q", "Q&uit"},
      {"Delete column", "d", "Delete &column"},  // a word start before inner letters
      {"2 theta", "", "&2 theta"},
      {"&Ignore: none", "i", "&Ignore: none"},   // a key of its own is kept
      {"ab", "ab", "ab"},                        // nothing left
  };
  for (const auto& c : cases) {
    QSet<QChar> taken;
    for (char ch : std::string(c.taken)) taken.insert(QChar(ch));
    EXPECT_EQ(ui::WithAccessKey(c.caption, taken).toStdString(), c.expected) << c.caption << " / " << c.taken;
  }
}

TEST(Desktop, StandardShortcuts) {
  ForgetSettings();
  Desktop d;
  auto keys = [&](const char* name) { return d.main.Action(name)->shortcut(); };
  EXPECT_EQ(keys("mnuQuit"), QKeySequence(QKeySequence::Quit));
  EXPECT_EQ(keys("mnuContents"), QKeySequence(QKeySequence::HelpContents));
  EXPECT_EQ(keys("mnuCopy"), QKeySequence(QKeySequence::Copy));
  EXPECT_EQ(keys("mnuFind"), QKeySequence(QKeySequence::Find));
  // Open is "Any format", which reads whatever xylib knows; Save before any
  // use the free-format x, y writer.
  EXPECT_EQ(keys("mnuOpenAny"), QKeySequence(QKeySequence::Open));
  EXPECT_TRUE(keys("mnuXY").isEmpty());
  EXPECT_EQ(keys("mnuSaveXY"), QKeySequence(QKeySequence::Save));

  // Open stays there however often a reader of its own is used; Save
  // follows the writer used last; each key is on one item only.
  QTemporaryDir dir;
  const QString one = WriteXY(dir, "one.dat");
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(d.main.OpenFileWith("mnuAscii2", one));
  EXPECT_EQ(keys("mnuOpenAny"), QKeySequence(QKeySequence::Open));
  EXPECT_TRUE(keys("mnuAscii2").isEmpty());
  QSettings().setValue("usage/lastWriter", "mnuSaveDbws");
  ASSERT_TRUE(d.main.OpenFileWith("mnuXY", one));
  EXPECT_EQ(keys("mnuOpenAny"), QKeySequence(QKeySequence::Open));
  EXPECT_TRUE(keys("mnuAscii2").isEmpty());
  EXPECT_EQ(keys("mnuSaveDbws"), QKeySequence(QKeySequence::Save));
  EXPECT_TRUE(keys("mnuSaveXY").isEmpty());

  // The keys work: Ctrl+F opens the find bar, and Enter there finds in the
  // pad.
  d.main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&d.main));
  QTest::keyClick(&d.main, Qt::Key_F, Qt::ControlModifier);
  QLineEdit* find = d.main.FindField();
  EXPECT_TRUE(find->isVisible());
  EXPECT_TRUE(find->hasFocus());
  QTest::keyClicks(find, "version");
  QTest::keyClick(find, Qt::Key_Return);
  EXPECT_EQ(d.main.Pad()->SelectedText(), "version");
  EXPECT_EQ(d.main.Pad()->Cursor().line, 1);
}

// The About window, which has no close button, goes with Escape.
TEST(Desktop, AboutClosesFromTheKeyboard) {
  ForgetSettings();
  Desktop d;
  d.main.RunCommand("mnuAbout");
  QWidget* about = d.platform.Window("About");
  ASSERT_NE(about, nullptr);
  about->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(about));
  QPointer<QWidget> alive = about;
  QTest::keyClick(about, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_TRUE(!alive || !alive->isVisible());
  EXPECT_TRUE(d.main.isVisible());
}

TEST(Desktop, RecentFiles) {
  ForgetSettings();
  Desktop d;
  QTemporaryDir dir;
  QMenu* recent = d.main.RecentMenu();
  ASSERT_NE(recent, nullptr);
  EXPECT_FALSE(d.main.findChild<QAction*>("mnuClearRecent")->isEnabled());

  // Each file read, newest first, with its reader; at most ten.
  for (int i = 0; i < 11; ++i) ASSERT_TRUE(d.main.OpenFileWith("mnuXY", WriteXY(dir, QString("p%1.dat").arg(i))));
  QList<ui::RecentFile> list = ui::RecentFiles::Load();
  ASSERT_EQ(list.size(), 10);
  EXPECT_EQ(list.front().path, dir.filePath("p10.dat"));
  EXPECT_EQ(list.back().path, dir.filePath("p1.dat"));
  QAction* first = d.main.findChild<QAction*>("mnuRecent(0)");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->text(), "&1 p10.dat  [X, Y - free ascii]");
  EXPECT_NE(d.main.findChild<QAction*>("mnuRecent(9)"), nullptr);
  EXPECT_EQ(d.main.windowTitle(), "p10.dat - Xandor");

  // An entry reads its file again with its reader, and comes first.
  QAction* fifth = d.main.findChild<QAction*>("mnuRecent(4)");
  ASSERT_TRUE(fifth->text().contains("p6.dat"));
  fifth->trigger();
  EXPECT_EQ(d.session.pattern.InputPath, dir.filePath("p6.dat").toStdString());
  EXPECT_EQ(d.session.pattern.NPoints, 3);
  EXPECT_EQ(ui::RecentFiles::Load().front().path, dir.filePath("p6.dat"));
  EXPECT_EQ(d.main.windowTitle(), "p6.dat - Xandor");

  // A file that has gone is taken off, with a note in the pad; nothing is
  // read.
  const std::string before = d.session.pattern.InputPath;
  QFile::remove(dir.filePath("p10.dat"));
  QAction* gone = nullptr;
  for (QAction* a : recent->actions())
    if (a->text().contains("p10.dat")) gone = a;
  ASSERT_NE(gone, nullptr);
  gone->trigger();
  EXPECT_EQ(d.LastPadLine(),
            "The file " + dir.filePath("p10.dat").toStdString() + " is gone; it has been taken off the recent files.");
  EXPECT_EQ(d.session.pattern.InputPath, before);
  EXPECT_EQ(ui::RecentFiles::Load().size(), 9);

  // A file that gave no pattern is not a recent file.
  const QString empty = dir.filePath("empty.dat");
  test::WriteFile(empty.toStdString(), "");
  d.main.OpenFileWith("mnuXY", empty);
  EXPECT_NE(ui::RecentFiles::Load().front().path, empty);

  // Cleared from the menu; kept between runs otherwise.
  d.main.findChild<QAction*>("mnuClearRecent")->trigger();
  EXPECT_TRUE(ui::RecentFiles::Load().isEmpty());
  EXPECT_EQ(d.main.findChild<QAction*>("mnuRecent(0)"), nullptr);
}

TEST(Desktop, DroppedFilesOpen) {
  ForgetSettings();
  Desktop d;
  QTemporaryDir dir;
  // On the main window (its pad takes the drop): "Any format" reads it,
  // two columns asking nothing; the equal steps become a range.
  Drop(d.main.Pad()->viewport(), WriteXY(dir, "scan.xy"));
  EXPECT_EQ(d.session.pattern.InputPath, dir.filePath("scan.xy").toStdString());
  EXPECT_EQ(d.session.pattern.HaveY, -1);
  EXPECT_EQ(d.session.pattern.NPoints, 3);
  EXPECT_EQ(d.session.pattern.XStart, 10);
  EXPECT_EQ(d.session.pattern.XStep, 0.5);
  EXPECT_EQ(d.session.pattern.YData(3), 9);
  EXPECT_EQ(d.main.windowTitle(), "scan.xy - Xandor");
  EXPECT_EQ(ui::RecentFiles::Load().front().command, "mnuOpenAny");

  // On the workbench's data grid: reflections, four or five values a line.
  FrmRefine* w = d.Workbench();
  ASSERT_NE(w, nullptr);
  const QString refl = dir.filePath("si.txt");
  test::WriteFile(refl.toStdString(), "1 1 1 3.1355 1\r\n2 2 0 1.9201 2\r\n");
  Drop(w->DataGrid()->viewport(), refl);
  const cell::Grid& g = cell::GetWorkbench(d.session)->grid;
  EXPECT_EQ(g.Text(1, 1), "1");
  EXPECT_EQ(g.Text(2, 4), "1.9201");
  EXPECT_EQ(g.Text(2, 5), "2");
  // A calibration pair file on the standard grid.
  const QString pairs = dir.filePath("std.txt");
  test::WriteFile(pairs.toStdString(), "28.44 28.47\r\n47.30 47.34\r\n");
  Drop(w->StandardGrid()->viewport(), pairs);
  const cell::Grid& g1 = cell::GetWorkbench(d.session)->grid1;
  EXPECT_EQ(g1.Text(2, 0), "47.3");
  EXPECT_EQ(g1.Text(2, 1), "47.34");

  // The reader chosen by content and name, and the grid import by values.
  struct Case {
    const char* name;
    std::string content;
    const char* reader;
  } cases[] = {
      {"a.gsa", "title\r\nBANK 1 3 1 CONST 1000 5 0 0 STD\r\n", "mnuGsasSTD"},
      {"a.raw", "title\r\nBANK 1 3 1 CONST 1000 5 0 0 ESD\r\n", "mnuGsasESD"},
      {"a.uxd", "; comment\r\n_FILEVERSION=1\r\n", "mnuSiemens"},
      {"a.udf", "SampleIdent,x ,/\r\n", "mnuPhilips"},
      {"a.bin", std::string("\x01\x00\x02", 3), "mnumxp18"},
      // The DBWS header in the reader's fields of eight characters.
      {"a.dat", "   10.00    0.02   10.14 quartz\r\n 1 2 3 4 5 6 7 8\r\n", "mnuDbws"},
      // Blank-separated numbers in other columns are not its header.
      {"c.dat", "  10.00  0.02  10.14 quartz\r\n 1 2 3 4 5 6 7 8\r\n", "mnuXY"},
      {"a.gss", "title\r\nBANK 1 3 1 CONST 1000 5 0 0\r\n", "mnuGsasSTD"},
      {"a.fxye", "title\r\nBANK 1 3 3 CONS 1000 5 0 0 FXYE\r\n", "mnuFxye"},
      {"b.dat", "  10.00  0.03  10.14 not a whole number of steps\r\n 1 2 3 4 5 6 7 8\r\n", "mnuXY"},
      {"a.txt", "1 2\r\n", "mnuXY"},
  };
  for (const auto& c : cases) {
    const QString path = dir.filePath(c.name);
    test::WriteFile(path.toStdString(), c.content);
    EXPECT_EQ(ui::GuessReader(path), c.reader) << c.name;
  }
  EXPECT_EQ(ui::GuessGridImport(refl), "mnuImport5");
  test::WriteFile(refl.toStdString(), "H K L d\r\n1 1 1 3.1355\r\n");
  EXPECT_EQ(ui::GuessGridImport(refl), "mnuImportascii");
}

// A reader's open dialog offers its own file names first and all files,
// and starts in the folder chosen last, also in a later run; the other
// dialogs show every file under "show all".
// A file on which xylib's reader crashes, chosen in the open dialog of the
// desktop program: the program goes on and keeps its pattern.
TEST(Desktop, AReaderThatCrashesInXylibLeavesTheProgramAndItsPattern) {
  ForgetSettings();
  Desktop d;
  QTemporaryDir dir;
  Drop(d.main.Pad()->viewport(), WriteXY(dir, "scan.xy"));
  ASSERT_EQ(d.session.pattern.NPoints, 3);
  const QString damaged = dir.filePath("damaged.uxd");
  test::WriteFile(damaged.toStdString(), "_FILEVERSION=2\n_DRIVE=COUPLED\n_2THETACOUNTS\n10 5\n_2THETACOUNTS\n");
  test::WhenModal([&](QWidget* w) {
    auto* dialog = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText(damaged);
    QMetaObject::invokeMethod(dialog, "accept");
  });
  d.main.RunCommand("mnuOpenAny");
  EXPECT_EQ(d.LastPadLine().rfind("xylib could not read this file (it stopped on signal ", 0), 0u) << d.session.pad.Text();
  EXPECT_EQ(d.session.pattern.NPoints, 3);
  EXPECT_EQ(d.session.pattern.YData(3), 9);
}

// The name a save dialog of command (with the name's end) proposes.
QString ProposedName(ui::DesktopPlatform& p, const std::string& command, const std::string& end) {
  QString name;
  test::WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    name = d->findChild<QLineEdit*>("fileNameEdit")->text();
    d->reject();
  });
  FileDialogRequest r;
  r.save = true;
  r.filter = "show all (*.*) |*.*";
  r.nameEnd = end;
  p.SetCommand(command);
  std::string fileName;
  p.FileDialog(r, fileName);
  return name;
}

// A file written at path and chosen in an open dialog: the file read last.
bool OpenFirst(ui::DesktopPlatform& p, const std::string& path) {
  test::WriteFile(path, "x");
  p.PresetFile(path);
  FileDialogRequest open;
  std::string name;
  return p.FileDialog(open, name).has_value();
}

// A writer's save dialog proposes the file read last with the writer's
// extension; other save dialogs and a first save propose nothing.
TEST(Desktop, SaveDialogsProposeTheTargetsExtension) {
  ForgetSettings();
  QTemporaryDir dir;
  ui::DesktopPlatform p;
  auto proposed = [&](const std::string& command) { return ProposedName(p, command, ""); };
  EXPECT_EQ(proposed("mnuSaveXye"), "");
  ASSERT_TRUE(OpenFirst(p, dir.filePath("scan.v2.raw").toStdString()));
  EXPECT_EQ(proposed("mnuSaveXye"), "scan.v2.xye");
  EXPECT_EQ(proposed("mnuSaveGsasESD"), "scan.v2.gsa");
  EXPECT_EQ(proposed("mnuSavePdCif"), "scan.v2.cif");
  EXPECT_EQ(proposed("mnuSaveReport"), "");
}

// The other save dialogs propose the file read last with the end their
// command gives (the pad's own name aside).
TEST(Desktop, OtherSaveDialogsProposeTheEndTheirCommandGives) {
  ForgetSettings();
  QTemporaryDir dir;
  ui::DesktopPlatform p;
  auto proposed = [&](const std::string& command, const std::string& end) { return ProposedName(p, command, end); };
  EXPECT_EQ(proposed("frmRefine.mnuExportCif", ".cif"), "");
  ASSERT_TRUE(OpenFirst(p, dir.filePath("scan.v2.raw").toStdString()));
  EXPECT_EQ(proposed("frmRefine.mnuExportCif", ".cif"), "scan.v2.cif");
  EXPECT_EQ(proposed("mnuRemovechars", "_clean.raw"), "scan.v2_clean.raw");
  EXPECT_EQ(proposed("mnuExportPeaks", ".csv"), "scan.v2.csv");
  // A pattern writer's extension is the registry's.
  EXPECT_EQ(proposed("mnuSaveXye", ".txt"), "scan.v2.xye");
}

TEST(Desktop, OpenDialogFiltersAndLastFolder) {
  ForgetSettings();
  QTemporaryDir dir;
  const QString file = WriteXY(dir, "scan.dbw");
  struct Seen {
    QStringList filters;
    QString selected, folder;
  };
  auto show = [](ui::DesktopPlatform& p, const std::string& command, bool save, std::string& name, const char* type) {
    Seen seen;
    test::WhenModal([&](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      ASSERT_NE(d, nullptr);
      seen = {d->nameFilters(), d->selectedNameFilter(), d->directory().absolutePath()};
      if (type) {
        d->findChild<QLineEdit*>("fileNameEdit")->setText(type);
        QMetaObject::invokeMethod(d, "accept");
      } else {
        d->reject();
      }
    });
    FileDialogRequest r;
    r.save = save;
    r.filter = "text file (*.txt) |*.txt|data file (*.dat) |*.dat|GSAS lst file (*.lst) |*.lst|show all (*.*) |*.*";
    r.filterIndex = 4;
    p.SetCommand(command);
    p.FileDialog(r, name);
    return seen;
  };
  {
    ui::DesktopPlatform p;
    std::string name;
    Seen s = show(p, "mnuDbws", false, name, nullptr);
    EXPECT_EQ(s.filters, (QStringList{"DBWS files (*.dbw *.dat)", "All files (*)"}));
    EXPECT_EQ(s.selected, "DBWS files (*.dbw *.dat)");
    EXPECT_TRUE(name.empty());  // cancelled: the name is as it was
    name = file.toStdString();
    show(p, "mnuDbws", false, name, "scan.dbw");
  }
  ui::DesktopPlatform later;
  std::string name;
  Seen s = show(later, "mnuHstdmpold", false, name, nullptr);
  EXPECT_EQ(s.folder, dir.path());
  EXPECT_EQ(s.filters.back(), "show all (*)");
  EXPECT_EQ(s.selected, "show all (*)");
  s = show(later, "mnuGsasSTD", false, name, nullptr);
  EXPECT_EQ(s.filters.front(), "GSAS (*.gsa *.gsas *.raw *.fxye)");
}

TEST(Desktop, ReadOnlyPadAndSaveReport) {
  ForgetSettings();
  ScriptedPlatform platform;
  platform.SetClock(*ParseClock(test::kTestClock));
  Session session{platform};
  Convert3Main window(session);
  window.show();
  const std::string start = session.pad.Text();
  ui::ReportView* pad = window.Pad();
  EXPECT_TRUE(pad->IsReadOnly());
  pad->setFocus();
  QTest::keyClicks(pad, "stray");
  QTest::keyClick(pad, Qt::Key_Delete);
  QTest::keyClick(pad, Qt::Key_Return);
  EXPECT_EQ(session.pad.Text(), start);
  // Long table lines scroll sideways rather than wrap at the window's edge.
  window.resize(320, window.height());
  QCoreApplication::processEvents();
  int widest = 0;
  for (int i = 0; i < pad->LineCount(); ++i)
    widest = std::max(widest, QFontMetrics(pad->font()).horizontalAdvance(pad->Line(i)));
  EXPECT_LT(pad->width(), widest);
  EXPECT_GT(pad->horizontalScrollBar()->maximum(), 0);
  EXPECT_NE(pad->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  // Text can still be selected and copied from the keyboard.
  pad->MoveCursor(QTextCursor::Start);
  QTest::keyClick(pad, Qt::Key_End, Qt::ShiftModifier);
  EXPECT_EQ(pad->SelectedText(), pad->Line(0));
  QTest::keyClick(pad, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), pad->Line(0));
  window.Action("mnuEditReport")->trigger();
  EXPECT_FALSE(pad->IsReadOnly());
  window.Action("mnuEditReport")->trigger();
  EXPECT_TRUE(pad->IsReadOnly());

  // Save report writes the pad as it stands, CR LF line ends, then says so.
  QTemporaryDir dir;
  struct Case {
    std::string path;
    bool written;
  } cases[] = {{dir.filePath("report.txt").toStdString(), true},
               {dir.filePath("no/such/folder/report.txt").toStdString(), false}};
  for (const auto& c : cases) {
    const std::string before = session.pad.Text();
    platform.Save(c.path);
    window.Action("mnuSaveReport")->trigger();
    const auto& shown = platform.History().back();
    EXPECT_EQ(shown.what, "save");
    EXPECT_EQ(shown.text, "Xandor 1.0 - Save report");
    if (c.written) {
      EXPECT_EQ(test::ReadFile(c.path), before);
      EXPECT_EQ(test::SplitCrLf(session.pad.Text()).back(), "Report saved to " + c.path);
    } else {
      EXPECT_EQ(test::SplitCrLf(session.pad.Text()).back(), "The report could not be written to " + c.path);
    }
  }
  // A cancelled dialog writes nothing.
  const std::string before = session.pad.Text();
  platform.Dismiss();
  window.Action("mnuSaveReport")->trigger();
  EXPECT_EQ(session.pad.Text(), before);
  EXPECT_TRUE(platform.Pending().empty());
}

TEST(Desktop, HelpWindowShowsTheDocument) {
  ForgetSettings();
  Desktop d;
  // F1 and Help > Contents: the program's own window, not a browser.
  d.main.Action("mnuContents")->trigger();
  ui::HelpWindow* help = d.platform.Help();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  QTextBrowser* b = help->Browser();
  EXPECT_TRUE(b->source().toLocalFile().endsWith("/docs/xandor.html"));
  EXPECT_TRUE(help->windowTitle().startsWith("Xandor 1.0"));
  EXPECT_TRUE(b->toPlainText().contains("xandor-convert"));
  EXPECT_EQ(d.LastPadLine().rfind("application path :", 0), 0u);

  // A link within the document, then Back and Forward.
  const QUrl before = b->source();
  emit b->anchorClicked(QUrl("#batch"));
  EXPECT_EQ(b->source().fragment(), "batch");
  QAction* back = help->findChild<QAction*>("helpBack");
  QAction* forward = help->findChild<QAction*>("helpForward");
  ASSERT_TRUE(back->isEnabled());
  back->trigger();
  EXPECT_EQ(b->source(), before);
  EXPECT_TRUE(forward->isEnabled());

  // The search field finds from the cursor on, wrapping round.
  help->SearchField()->setText("xandor-batch");
  EXPECT_TRUE(help->FindNext());
  EXPECT_EQ(b->textCursor().selectedText(), "xandor-batch");
  help->SearchField()->setText("no such words here");
  EXPECT_FALSE(help->FindNext());

  // Every picture the document shows is there.
  const QString html = QString::fromStdString(test::ReadFile(std::string(XANDOR_SOURCE_DIR) + "/docs/xandor.html"));
  QRegularExpression img("<img[^>]*src=\"([^\"]+)\"");
  for (auto m = img.globalMatch(html); m.hasNext();) {
    const QString src = m.next().captured(1);
    EXPECT_TRUE(QFileInfo(QString(XANDOR_SOURCE_DIR) + "/docs/" + src).isFile()) << src.toStdString();
  }

  // F1 in the workbench shows it too.
  help->close();
  QCoreApplication::processEvents();
  FrmRefine* w = d.Workbench();
  ASSERT_NE(w, nullptr);
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QTest::keyClick(w, Qt::Key_F1);
  ASSERT_NE(d.platform.Help(), nullptr);
  EXPECT_TRUE(d.platform.Help()->isVisible());

  // Without the document: the command's own failure lines.
  ui::DesktopPlatform bare(QStringList{QDir::tempPath() + "/xandor-no-such-folder"});
  Session session{bare};
  Convert3Main window(session);
  window.RunCommand("mnuContents");
  EXPECT_EQ(bare.Help() ? bare.Help()->isVisible() : false, false);
  EXPECT_EQ(test::SplitCrLf(session.pad.Text()).back(), "No browser present or the file xandor.html is missing ??");
}

// The pad and the grids take their colours from the palette: a dark theme
// stays dark, also when it is switched on while the windows are open.
TEST(Desktop, DarkPalette) {
  ForgetSettings();
  const QPalette light = QApplication::palette();
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
  dark.setColor(QPalette::Text, QColor(220, 220, 220));
  dark.setColor(QPalette::Button, QColor(53, 53, 56));
  dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
  dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
  dark.setColor(QPalette::HighlightedText, Qt::white);
  {
    Desktop d;
    FrmRefine* w = d.Workbench();
    ASSERT_NE(w, nullptr);
    QApplication::setPalette(dark);
    QCoreApplication::processEvents();
    const QPalette pad = d.main.Pad()->palette();
    EXPECT_LT(pad.color(QPalette::Base).lightness(), 80);
    EXPECT_GT(pad.color(QPalette::Text).lightness(), 180);
    EXPECT_LT(w->DataGrid()->palette().color(QPalette::Base).lightness(), 80);
    EXPECT_GT(w->DataGrid()->palette().color(QPalette::Text).lightness(), 180);
    // Pictures for a look, when asked for.
    const QByteArray shots = qgetenv("XANDOR_SHOTS");
    if (!shots.isEmpty()) {
      d.main.grab().save(QString(shots) + "/dark-main.png");
      w->grab().save(QString(shots) + "/dark-workbench.png");
    }
  }
  QApplication::setPalette(light);
}

// Both windows grow their pad and grids with them.
TEST(Desktop, LayoutsGrow) {
  ForgetSettings();
  Desktop d;
  FrmRefine* w = d.Workbench();
  ASSERT_NE(w, nullptr);
  QCoreApplication::processEvents();
  const QSize grid = w->DataGrid()->size(), grid1 = w->StandardGrid()->size();
  const QSize box = w->findChild<QLineEdit*>("txt")->size();
  w->resize(w->width() + 300, w->height() + 200);
  QCoreApplication::processEvents();
  EXPECT_GT(w->DataGrid()->width(), grid.width());
  EXPECT_GT(w->DataGrid()->height(), grid.height() + 150);
  EXPECT_GT(w->StandardGrid()->width(), grid1.width());
  EXPECT_GT(w->StandardGrid()->height(), grid1.height() + 150);
  EXPECT_GT(w->findChild<QLineEdit*>("txt")->width(), box.width());
  // Not smaller than the grids were drawn.
  EXPECT_GE(grid.width(), 225);
  EXPECT_GE(grid1.width(), 121);

  // The pad shares its height with the plot above it.
  const QSize pad = d.main.Pad()->size(), plot = d.main.Plot()->size();
  d.main.resize(d.main.width() + 200, d.main.height() + 100);
  QCoreApplication::processEvents();
  EXPECT_EQ(d.main.Pad()->width(), pad.width() + 200);
  EXPECT_GT(d.main.Pad()->height(), pad.height());
  EXPECT_EQ(d.main.Pad()->height() + d.main.Plot()->height(), pad.height() + plot.height() + 100);
}

// A first start has a size to work in; later starts take the last one.
TEST(Desktop, WindowSizeRemembered) {
  ForgetSettings();
  QRect placed;
  {
    Desktop d;
    EXPECT_GE(d.main.width(), 640);
    EXPECT_GE(d.main.height(), 400);
    d.main.setGeometry(100, 120, 700, 450);
    placed = d.main.geometry();
    // The close box asks first; Cancel keeps the window, the size is kept
    // all the same.
    test::WhenModal([](QWidget* box) { static_cast<QDialog*>(box)->reject(); });
    EXPECT_FALSE(d.main.close());
  }
  Desktop again;
  EXPECT_EQ(again.main.size(), placed.size());
}

// The command-line program answers --help and --version; a script name is
// still a script name.
TEST(Desktop, BatchRunnerHelpAndVersion) {
  struct Case {
    QStringList args;
    int status;
    const char* out;
  } cases[] = {
      {{"--version"}, 0, "xandor-batch 1.0\n"},
      {{"--help"}, 0, "usage: xandor-batch"},
      {{"-h"}, 0, "usage: xandor-batch"},
      {{"no-such-script.txt"}, 2, ""},
  };
  for (const auto& c : cases) {
    QProcess p;
    p.start(XANDOR_BATCH_EXE, c.args);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), c.status) << c.args.join(' ').toStdString();
    EXPECT_EQ(p.readAllStandardOutput().toStdString().rfind(c.out, 0), 0u) << c.args.join(' ').toStdString();
  }
}

}  // namespace
}  // namespace xandor

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "app/all_commands.h"
#include "app/batch.h"
#include "formats/registry.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "ui/report_view.h"
#include "ui/qt_platform.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace xandor {
namespace {

using ui::Convert3Main;

// Text with the pad widget's line ends.
std::string Lf(std::string text) {
  // Erasing one character at the place found removes the CR and keeps the LF: "a\r\nb" becomes
  // "a\nb". A CR without an LF after it stays, so a stray one still shows up in a comparison.
  for (size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// The pad after the load: the banner and the line on how to begin.
const std::string kBanner = "Xandor 1.0 loaded.\r\nversion 0.2.1998-09-10\r\n2026-12-22 3:37:21\r\n";
// The banner's three lines and this one make four, which is where the 4 in the line counts and
// indices below comes from.
const std::string kWelcome =
    "To begin, choose File > Open (Ctrl+O) or drop a pattern file here; F1 shows the help.\r\n";

// A scripted session with the window loaded on it.
struct Fixture {
  explicit Fixture(const CommandTable& commands = AllCommands()) {
    // The clock has to be set before the window is built, because loading writes the time into the
    // banner that kBanner spells out.
    platform.SetClock(*ParseClock(test::kTestClock));
    window = std::make_unique<Convert3Main>(session, commands);
  }
  // The order of these members matters: the session is built on the platform and the window on the
  // session, and destruction runs the other way, so the window goes while both still exist.
  ScriptedPlatform platform;
  Session session{platform};
  // Held by pointer so that the constructor can set the clock first, and so that a test can
  // destroy the window and go on using the session.
  std::unique_ptr<Convert3Main> window;

  // The command runs inside trigger(), so the answers it needs must be queued before the call. If
  // the name is unknown, the ASSERT leaves this function but not the calling test.
  void Choose(const std::string& name) {
    QAction* a = window->Action(name);
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
  }
  QString PadWidgetText() const { return window->Pad()->PlainText(); }
  // Reads the model's text, not the widget's. Gives an empty string when the pad has no lines.
  std::string LastPadLine() const {
    auto lines = test::SplitCrLf(session.pad.Text());
    return lines.empty() ? std::string() : lines.back();
  }
};

// The menu bar as lines: caption, [objectName], check state; submenus
// indented, separators as "-".
void Walk(const QList<QAction*>& actions, const std::string& indent, std::vector<std::string>& out) {
  for (QAction* a : actions) {
    if (a->isSeparator()) {
      out.push_back(indent + "-");
      continue;
    }
    std::string line = indent + a->text().toStdString() + " [" + a->objectName().toStdString() + "]";
    // A checkable item shows its state even when off, so "unchecked" in the list also proves that
    // the item can be checked.
    if (a->isCheckable()) line += a->isChecked() ? " checked" : " unchecked";
    out.push_back(line);
    // A submenu's own line is already out, so its items follow it, two spaces further in.
    if (a->menu()) Walk(a->menu()->actions(), indent + "  ", out);
  }
}

// The lines of the formats' items of File > Open or File > Save as, by
// their ranks: a separator line where an item asks for one, a submenu's
// line where its first item stands, with its items under it.
std::vector<std::string> FormatItemLines(FormatMenuItem FormatDescriptor::*which, const std::string& indent) {
  std::vector<const FormatMenuItem*> items;
  for (const FormatDescriptor* f : Formats())
    if (!(f->*which).name.empty()) items.push_back(&(f->*which));
  std::stable_sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->rank < b->rank; });
  // A line of the menu, or a submenu with its lines.
  struct Entry {
    std::vector<std::string> lines;
    std::string submenu;
  };
  std::vector<Entry> entries;
  auto line = [](const std::string& in, const std::string& caption, const std::string& name) {
    return in + caption + " [" + name + "]";
  };
  for (const FormatMenuItem* i : items) {
    if (i->submenu.empty()) {
      if (i->separatorBefore) entries.push_back({{indent + "-"}, ""});
      entries.push_back({{line(indent, i->caption, i->name)}, ""});
      continue;
    }
    auto sub = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.submenu == i->submenu; });
    if (sub == entries.end()) {
      if (i->submenuSeparatorBefore) entries.push_back({{indent + "-"}, ""});
      entries.push_back({{line(indent, i->submenuCaption, i->submenu)}, i->submenu});
      sub = entries.end() - 1;
    }
    if (i->separatorBefore) sub->lines.push_back(indent + "  -");
    sub->lines.push_back(line(indent + "  ", i->caption, i->name));
  }
  std::vector<std::string> out;
  for (const Entry& e : entries) out.insert(out.end(), e.lines.begin(), e.lines.end());
  return out;
}

TEST(MainWindow, CaptionAndMenuTree) {
  Fixture f;
  EXPECT_EQ(f.window->windowTitle(), "Xandor");
  std::vector<std::string> tree;
  Walk(f.window->menuBar()->actions(), "", tree);
  std::vector<std::string> expected = {
      "&File [mnuFile]",
      "  &Open [mnuOpen]",
      "  -",
      "  &Save as [mnuSave]",
      "  Convert many files... [mnuConvertMany]",
      "  &Export plot... [mnuExportPlot]",
      "  -",
      "  &Recent files [mnuRecent]",
      "    (none) []",
      "    -",
      "    &Clear the list [mnuClearRecent]",
      "  Save re&port... [mnuSaveReport]",
      "  -",
      "  &Quit [mnuQuit]",
      "E&dit [mnuEdit]",
      "  &Undo pattern operation [mnuUndo]",
      "H&eader [mnuHeader]",
      "  I &don't have a header [mnuWithout] unchecked",
      "  -",
      "  &Ignore first: none [mnuIgnore]",
      "&Pattern [mnuPattern]",
      "  x axis to &Q (4 pi sin theta / lambda) [mnuToQ]",
      "  x axis to &d [mnuToD]",
      "  x axis to &2 theta [mnuToTwoTheta]",
      "  -",
      "  New &wavelength... [mnuNewWavelength]",
      "  Strip &K-alpha2 [mnuStripKa2]",
      "  Subtract &background... [mnuSubtractBackground]",
      "  &Smooth (Savitzky-Golay)... [mnuSmooth]",
      "  -",
      "  &Rebin onto an equal step... [mnuRebin]",
      "  &Merge with the kept patterns... [mnuMerge]",
      "  Merge with &files... [mnuMergeFiles]",
      "  &Normalise... [mnuNormalise]",
      "&Tools [mnuTools]",
      "  &Unit cell [mnuRefine]",
      "  -",
      "  Find peaks [mnuFindPeaks]",
      "  Export peaks... [mnuExportPeaks]",
      "  Send peaks to workbench [mnuPeaksToWorkbench]",
      "  Cell ticks to the nearest peaks... [mnuTickDistances]",
      "  -",
      "  Read &HSTDMP from GSAS lst file [mnuHstdmpold]",
      "  Read REFLIST from &GSAS/rfl file  [mnu_reflist]",
      "  -",
      "  Remove strange characters [mnuRemovechars]",
      "  &Swap X, Y [mnuSwap]",
      "  -",
      "  Show &report  [mnuReport] checked",
      "  &Clear report [mnuClearReport]",
      "  -",
      "  &Open file in Wordpad [mnuwordpad]",
      "&View [mnuView]",
      "  Show &plot [mnuShowPlot] checked",
      "  Peak list and &options [mnuPeakPanel] unchecked",
      "  -",
      "  &Logarithmic intensity axis [mnuLogAxis] unchecked",
      "  -",
      "  Cell ticks: &distances to the peaks [mnuTickPeaks] unchecked",
      "  -",
      "  &Keep for comparison [mnuKeepPattern]",
      "  Clear kep&t patterns [mnuClearPins]",
      "  -",
      "  &Reset plot view [mnuResetPlot]",
      "  &Edit report [mnuEditReport] unchecked",
      "  -",
      "  &Copy [mnuCopy]",
      "  Select &all [mnuSelectAll]",
      "  &Find in report... [mnuFind]",
      "  Find &next [mnuFindNext]",
      "&Help [mnuHelp]",
      "  &About [mnuAbout]",
      "  -",
      "  &Contents - html file [mnuContents]",
      "  Author &WWW page [mnuWWW]",
  };
  // The formats' items, as the registry gives them.
  auto after = [&](const char* row, const std::vector<std::string>& lines) {
    auto at = std::find(expected.begin(), expected.end(), row);
    ASSERT_NE(at, expected.end()) << row;
    expected.insert(at + 1, lines.begin(), lines.end());
  };
  after("  &Open [mnuOpen]", FormatItemLines(&FormatDescriptor::open, "    "));
  after("  &Save as [mnuSave]", FormatItemLines(&FormatDescriptor::save, "    "));
  EXPECT_EQ(tree, expected);
  // A few of them written out, against a registry that gives none.
  for (const char* line : {"    &Dbws file [mnuDbws]", "      the first 2 values, as XY [mnuAscii2]",
                           "    Any format (auto-detect)... [mnuOpenAny]", "    Wppf/Profit &2 [mnuSaveWppf2]"})
    EXPECT_NE(std::find(tree.begin(), tree.end(), line), tree.end()) << line;
}

// Items are enabled exactly for the commands the table holds; submenus stay
// enabled.
TEST(MainWindow, ItemsEnabledForRegisteredCommands) {
  CommandTable only;
  // The handlers do nothing, as it is their presence in the table that decides whether an item is
  // enabled.
  only.Add("mnuSwap", [](Session&) {});
  only.Add("mnuQuit", [](Session&) {});
  Fixture f(only);
  // The first two are enabled through the table. The table lacks mnuOpen and mnuSave, which are
  // enabled as submenus.
  for (const char* name : {"mnuSwap", "mnuQuit", "mnuOpen", "mnuSave"})
    EXPECT_TRUE(f.window->findChild<QAction*>(name)->isEnabled()) << name;
  for (const char* name : {"mnuDbws", "mnuAscii2", "mnuIgnore", "mnuAbout", "mnuExportDplot"})
    EXPECT_FALSE(f.window->Action(name)->isEnabled()) << name;

  // With the full table the expected value is taken from Has(), so the two must agree whether or
  // not a name is registered.
  Fixture all;
  for (const char* name : {"mnuDbws", "mnuSaveGsasESD", "mnuRefine", "mnuHstdmpold", "mnuQuit",
                                  "mnuIgnore", "mnuReport", "mnuAbout", "mnuWWW"})
    EXPECT_EQ(all.window->Action(name)->isEnabled(), AllCommands().Has(name)) << name;
}

TEST(MainWindow, BannerAfterLoad) {
  Fixture f;
  EXPECT_EQ(f.session.pad.Text(), kBanner + kWelcome);
  EXPECT_EQ(f.PadWidgetText().toStdString(), Lf(kBanner + kWelcome));
  EXPECT_EQ(f.session.pattern.SkipLines, 0);
  EXPECT_TRUE(f.window->Pad()->font().fixedPitch());
  // The line before checks what the font asks for; QFontInfo tells what the system really matched,
  // which could be a proportional font.
  EXPECT_TRUE(QFontInfo(f.window->Pad()->font()).fixedPitch());
}

TEST(MainWindow, IgnoreCaptionFollowsAnswers) {
  Fixture f;
  // The cases run in turn on one window, so each starts from the state the previous one left.
  // Cancelling after "-2" therefore shows that the count goes back to 0 instead of staying at -2,
  // and that the caption differs from the one an explicit "0" gives.
  struct Case {
    const char* answer;  // nullptr: cancelled
    const char* caption;
    int skip;
  } cases[] = {
      {"3", "&Ignore the first 3 lines", 3},
      {"0", "&Ignore : none", 0},
      {"1", "&Ignore the first line", 1},
      {"-2", "&Ignore the first -2 lines", -2},
      {nullptr, "&Ignore first: none", 0},
      {"abc", "&Ignore first: none", 0},
  };
  for (const auto& c : cases) {
    // A null answer queues a cancelled dialog; both kinds must be queued before the item is
    // chosen.
    if (c.answer) f.platform.Answer(c.answer);
    else f.platform.Cancel();
    f.Choose("mnuIgnore");
    EXPECT_EQ(f.window->Action("mnuIgnore")->text().toStdString(), c.caption) << (c.answer ? c.answer : "cancel");
    EXPECT_EQ(f.session.pattern.SkipLines, c.skip);
  }
  // No scripted answer may be left over, so the dialogs asked for all six. The text checked next
  // ends with the line for -2, although two cases came after it: a cancelled or non-numeric answer
  // reports nothing.
  EXPECT_TRUE(f.platform.Pending().empty());
  // The pad widget shows what the commands reported, in order.
  EXPECT_TRUE(f.PadWidgetText().endsWith("The first 3 lines will be ignored.\nAll file will be read.\n"
                                         "The first line will be ignored.\nThe first -2 lines will be ignored.\n"));
}

TEST(MainWindow, CheckMarksAndPadVisibility) {
  Fixture f;
  // A child widget counts as visible only while its window is shown, so without this the last
  // check on the pad would fail.
  f.window->show();
  QAction* without = f.window->Action("mnuWithout");
  f.Choose("mnuWithout");
  EXPECT_TRUE(without->isChecked());
  EXPECT_EQ(f.LastPadLine(), "No header in the inputfile.");
  f.Choose("mnuWithout");
  EXPECT_FALSE(without->isChecked());
  // The session keeps its own flag beside the action's check mark, and the two must agree.
  EXPECT_FALSE(f.session.menu.withoutChecked);

  // The report starts out checked, so the first choice hides the pad and the second brings it
  // back.
  QAction* report = f.window->Action("mnuReport");
  f.Choose("mnuReport");
  EXPECT_FALSE(report->isChecked());
  EXPECT_FALSE(f.window->Pad()->isVisible());
  f.Choose("mnuReport");
  EXPECT_TRUE(report->isChecked());
  EXPECT_TRUE(f.window->Pad()->isVisible());
}

TEST(MainWindow, ClearReportAsksFirst) {
  Fixture f;
  const QString before = f.PadWidgetText();
  f.platform.Button("No");
  f.Choose("mnuClearReport");
  EXPECT_EQ(f.PadWidgetText(), before);
  const auto& shown = f.platform.History().back();
  EXPECT_EQ(shown.text, "Are you sure you want to clear the report pad ?");
  EXPECT_EQ(shown.buttons, MsgButtons::YesNo);
  EXPECT_EQ(shown.defaultButton, MsgResult::No);

  f.platform.Button("Yes");
  f.Choose("mnuClearReport");
  // The cleared pad is not empty: one line with the time of deletion takes the place of the old
  // text.
  EXPECT_EQ(f.PadWidgetText(), "report deleted 2026-12-22 3:37:21\n");
  EXPECT_EQ(f.session.pad.Text(), "report deleted 2026-12-22 3:37:21\r\n");
}

// The close box asks as "&Quit" does: Cancel keeps the window, OK quits.
TEST(MainWindow, CloseBoxAsksBeforeQuitting) {
  Fixture f;
  f.window->show();
  f.platform.Button("Cancel");
  // close() gives false when the window refuses the close event, which is how a cancelled question
  // shows here.
  EXPECT_FALSE(f.window->close());
  EXPECT_TRUE(f.window->isVisible());
  EXPECT_FALSE(f.platform.QuitRequested());
  const auto& shown = f.platform.History().back();
  EXPECT_EQ(shown.text, "Are you sure you want to quit ? ");
  EXPECT_EQ(shown.buttons, MsgButtons::OKCancel);
  EXPECT_EQ(shown.defaultButton, MsgResult::Cancel);

  f.platform.Button("OK");
  f.Choose("mnuQuit");
  EXPECT_TRUE(f.platform.QuitRequested());
  // Both queued answers are used up, so the close box and the menu item each asked.
  EXPECT_TRUE(f.platform.Pending().empty());
}

// A menu chosen while a command runs (during its pending events) is
// ignored, and a checkable item Qt has already toggled shows the model's
// state again; the close box does nothing then either.
TEST(MainWindow, MenusIgnoredWhileACommandRuns) {
  // Filled in once the fixture exists. The handler below captures the variable by reference, so it
  // sees the window by the time it runs.
  Convert3Main* window = nullptr;
  bool innerRan = false;
  // Starts as true so that the check below fails if the handler never gets to close().
  bool closed = true;
  CommandTable t;
  RegisterMainWindowCommands(t);
  t.Add("mnuSwap", [&](Session&) {
    // Qt flips the check mark before it signals the trigger, so ignoring the command is not
    // enough: the mark has to be set back from the model.
    window->Action("mnuWithout")->trigger();
    closed = window->close();
  });
  t.Add("mnuRemovechars", [&](Session&) { innerRan = true; });
  Fixture f(t);
  window = f.window.get();
  window->show();
  f.Choose("mnuSwap");
  EXPECT_FALSE(f.session.menu.withoutChecked);
  EXPECT_FALSE(window->Action("mnuWithout")->isChecked());
  EXPECT_FALSE(closed);
  EXPECT_TRUE(f.platform.History().empty());  // no quit question
  // A second command must run normally, which shows that the block ends with the command that
  // caused it.
  f.Choose("mnuRemovechars");
  EXPECT_TRUE(innerRan);
}

// What the user types into the pad becomes the model's text (CR LF line
// ends), and later report lines follow it.
TEST(MainWindow, UserEditsReachTheModel) {
  Fixture f;
  f.window->show();
  ui::ReportView* pad = f.window->Pad();
  // Editing is off at the start, so it has to be switched on before keys can change the text.
  f.Choose("mnuEditReport");
  pad->setFocus();
  pad->MoveCursor(QTextCursor::End);
  QTest::keyClicks(pad, "my note");
  QTest::keyClick(pad, Qt::Key_Return);
  const std::string banner = kBanner + kWelcome;
  EXPECT_EQ(f.session.pad.Text(), banner + "my note\r\n");
  AddToReport(f.session, "after");
  EXPECT_EQ(f.session.pad.Text(), banner + "my note\r\nafter\r\n");
  EXPECT_EQ(f.PadWidgetText().toStdString(), Lf(banner + "my note\r\nafter\r\n"));

  // An edit in the middle, then the window goes: the model keeps the edit.
  pad->MoveCursor(QTextCursor::Start);
  QTest::keyClick(pad, Qt::Key_Delete);
  // The model is not read between the key press and this line, so an edit the window had not yet
  // handed over would be lost here and show in the next check. Deleting at the start takes the
  // banner's "X", hence substr(1).
  f.window.reset();
  EXPECT_EQ(f.session.pad.Text(), banner.substr(1) + "my note\r\nafter\r\n");
  // With the window gone, a report line must still reach the model without touching the destroyed
  // widget.
  AddToReport(f.session, "no window");
  EXPECT_EQ(test::SplitCrLf(f.session.pad.Text()).back(), "no window");
}

// Multi-line entries become several pad lines; the widget follows
// replacement texts.
TEST(MainWindow, PadShowsAppendsAndReplacements) {
  Fixture f;
  AddToReport(f.session, "An error has occured.\r\nNo browser present");
  // An empty entry still adds a line end, which gives the second of the two closing "\n".
  AddToReport(f.session, "");
  EXPECT_TRUE(f.PadWidgetText().endsWith("\nAn error has occured.\nNo browser present\n\n"));
  f.session.pad.Replace("one\r\ntwo");
  EXPECT_EQ(f.PadWidgetText(), "one\ntwo");
  // The replacement has no line end of its own, so the appended text joins its last line: "two"
  // and "three" become "twothree".
  AddToReport(f.session, "three");
  EXPECT_EQ(f.PadWidgetText(), "one\ntwothree\n");
  EXPECT_EQ(f.session.pad.Text(), "one\r\ntwothree\r\n");
}

// A long account is appended line by line, not rebuilt each time; the real
// platform's pending events run along.
TEST(MainWindow, ThirtyThousandLinesAreAppended) {
  ui::QtPlatform platform;
  Session session(platform);
  Convert3Main window(session);
  window.show();
  for (int i = 1; i <= 30000; ++i) AddToReport(session, "line " + std::to_string(i) + " of the account");
  ui::ReportView* doc = window.Pad();
  // 4 opening lines, 30000 entries and the empty line after the last line end make 30005. The
  // split of the model's text below has no such empty piece and gives 30004.
  EXPECT_EQ(doc->LineCount(), 4 + 30000 + 1);
  EXPECT_EQ(doc->Line(4 + 29999), "line 30000 of the account");
  EXPECT_EQ(test::SplitCrLf(session.pad.Text()).size(), 30004u);
  // The pad follows the end of the account.
  QCoreApplication::processEvents();
  QScrollBar* bar = window.Pad()->verticalScrollBar();
  // Without this the next check could pass with nothing to scroll, as 0 equals 0.
  EXPECT_GT(bar->maximum(), 0);
  EXPECT_EQ(bar->value(), bar->maximum());
}

}  // namespace
}  // namespace xandor

namespace xandor {
namespace {

// Appends of one round of events reach the document as one change, in
// order and exact; a refused append (full pad) still leaves the widget with
// the pad's new text and the account in the fallback file.
TEST(MainWindow, AppendsOfOneRoundGoInTogether) {
  test::TempDir dir;
  const auto start = std::filesystem::current_path();
  // The fallback file is written to the current folder, so the test moves into a temporary one to
  // find it there.
  std::filesystem::current_path(dir.path());
  {
    Fixture f;
    // Lets the window's opening text go in first, so that the count below covers the 500 entries
    // alone.
    QCoreApplication::processEvents();
    int changes = 0;
    QObject::connect(f.window->Pad(), &ui::ReportView::Flushed, [&changes] { ++changes; });
    for (int i = 1; i <= 500; ++i) AddToReport(f.session, "line " + std::to_string(i));
    EXPECT_EQ(changes, 0);  // nothing yet: the round has not come
    QCoreApplication::processEvents();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f.window->Pad()->Line(4 + 499), "line 500");

    // Pending text is dropped with a replacement: the widget shows the new pad.
    f.session.pad.SetCapacity(f.session.pad.Text().size() + 20);
    // With its line end this entry takes 12 of the 20 characters of room, leaving 8. The next one
    // has 24 characters before its line end, so it is refused.
    AddToReport(f.session, "0123456789");
    AddToReport(f.session, "refused: the pad is full");
    const std::string pad = f.session.pad.Text();
    EXPECT_EQ(pad, "2026-12-22 3:37:21\r\nAn error has occured. Report appended to rpbavkup.dat");
    // Checked before events run: the replacement shows at once, unlike an append.
    EXPECT_EQ(f.PadWidgetText().toStdString(), "2026-12-22 3:37:21\nAn error has occured. Report appended to rpbavkup.dat");
    // This round would have brought in "0123456789", which was still waiting when the pad was
    // replaced; the widget must stay as it was.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.PadWidgetText().toStdString(), "2026-12-22 3:37:21\nAn error has occured. Report appended to rpbavkup.dat");
    const std::string saved = test::ReadFile(dir.File("rpbavkup.dat"));
    // The file must hold the account up to the last accepted entry, including the one the widget
    // had not shown yet, followed by an empty line.
    EXPECT_NE(saved.find("line 500\r\n0123456789\r\n\r\n"), std::string::npos);
  }
  // Runs after the inner block, so the fixture is gone before the folder changes back, and the
  // temporary folder is no longer current when dir is destroyed.
  std::filesystem::current_path(start);
}

}  // namespace
}  // namespace xandor

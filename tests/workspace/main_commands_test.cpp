/*
 * Runs menu commands by name and checks what they leave behind: pad lines, menu captions and check
 * marks, and the requests the platform recorded. Answers and buttons are queued before the run
 * that consumes them. The history is in order, so its first entry is the first prompt and its last
 * is the newest request. The pad also grows from run to run within a test, so some checks look at
 * its last line only and one test empties it in between.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace xandor {
namespace {

using test::TempDir;
using test::TestSession;

// Halves go to the even neighbour, so 2.5 gives 2 while 3.5 gives 4. Negative numbers are taken as
// typed. Text, a number too large such as 40000, and a cancel all end at 0 without a pad line.
TEST(MainCommands, IgnoreLinesPrompt) {
  struct Case {
    const char* answer;  // nullptr: cancelled
    int skip;
    // Tells the two kinds of zero apart: a typed 0 gives "&Ignore : none", while a refused or
    // cancelled answer gives "&Ignore first: none".
    const char* caption;
    std::vector<std::string> pad;
  } cases[] = {
      {"0", 0, "&Ignore : none", {"All file will be read."}},
      {"1", 1, "&Ignore the first line", {"The first line will be ignored."}},
      {"3", 3, "&Ignore the first 3 lines", {"The first 3 lines will be ignored."}},
      {"-2", -2, "&Ignore the first -2 lines", {"The first -2 lines will be ignored."}},
      {"2.5", 2, "&Ignore the first 2 lines", {"The first 2 lines will be ignored."}},
      {"3.5", 4, "&Ignore the first 4 lines", {"The first 4 lines will be ignored."}},
      {"x", 0, "&Ignore first: none", {}},
      {"40000", 0, "&Ignore first: none", {}},
      {nullptr, 0, "&Ignore first: none", {}},
  };
  for (const auto& c : cases) {
    TestSession t;
    // Starts away from every expected value, so a 0 shows that the old setting was reset and not
    // merely left alone.
    t.session.pattern.SkipLines = 9;
    if (c.answer) t.platform.Answer(c.answer);
    else t.platform.Cancel();
    t.Run("mnuIgnore");
    EXPECT_EQ(t.session.pattern.SkipLines, c.skip) << (c.answer ? c.answer : "cancel");
    EXPECT_EQ(t.session.menu.ignoreCaption, c.caption);
    EXPECT_EQ(t.PadLines(), c.pad);
    EXPECT_EQ(t.platform.History()[0].text, "How many lines want to ignore ?");
    EXPECT_EQ(t.platform.History()[0].proposed, "1");
  }
}

TEST(MainCommands, WithoutHeaderTogglesAndReportsOnlyWhenSet) {
  TestSession t;
  t.Run("mnuWithout");
  EXPECT_TRUE(t.session.menu.withoutChecked);
  t.Run("mnuWithout");
  EXPECT_FALSE(t.session.menu.withoutChecked);
  // Two runs but one line: switching the mark off again is silent.
  EXPECT_EQ(t.PadLines(), std::vector<std::string>{"No header in the inputfile."});
}

// Both questions default to the button that does nothing, No for clearing and Cancel for quitting,
// so a stray Enter loses nothing.
TEST(MainCommands, ClearReportAndQuitAsk) {
  TestSession t;
  AddToReport(t.session, "x");
  t.platform.Button("No");
  t.Run("mnuClearReport");
  EXPECT_EQ(t.Pad(), "x\r\n");
  EXPECT_EQ(t.platform.History().back().defaultButton, MsgResult::No);
  t.platform.Button("Yes");
  t.Run("mnuClearReport");
  // The old "x" is gone: clearing leaves one stamped line in place of the whole report, not an
  // empty pad.
  EXPECT_EQ(t.Pad(), "report deleted 2026-12-22 3:37:21\r\n");

  t.platform.Button("Cancel");
  t.Run("mnuQuit");
  EXPECT_FALSE(t.platform.QuitRequested());
  EXPECT_EQ(t.platform.History().back().text, "Are you sure you want to quit ? ");
  EXPECT_EQ(t.platform.History().back().defaultButton, MsgResult::Cancel);
  t.platform.Button("OK");
  t.Run("mnuQuit");
  EXPECT_TRUE(t.platform.QuitRequested());
}

// The mark is on in a new session, so the first run switches it off.
TEST(MainCommands, ReportToggle) {
  TestSession t;
  t.Run("mnuReport");
  EXPECT_FALSE(t.session.menu.reportChecked);
  t.Run("mnuReport");
  EXPECT_TRUE(t.session.menu.reportChecked);
}

TEST(MainCommands, EditorGetsTheFileAsOneArgument) {
  TestSession t;
  t.session.settings.editor = "mousepad";
  // Spaces, quotes, a dash and a semicolon would each change the meaning of a command line. The
  // name must arrive as a single argument, with no splitting and no added quoting.
  std::string odd = "/tmp/a \"b\" -c;rm x.txt";
  t.platform.Open(odd);
  t.Run("mnuwordpad");
  const auto& start = t.platform.History().back();
  EXPECT_EQ(start.what, "start");
  EXPECT_EQ(start.text, "mousepad");
  EXPECT_EQ(start.args, std::vector<std::string>{odd});
  EXPECT_EQ(t.PadLines(), std::vector<std::string>{"Open Wordpad in Shell."});

  // From here the program start reports failure, which adds the error as the last pad line.
  t.platform.SetStartProgramResult(false);
  t.platform.Open(odd);
  t.Run("mnuwordpad");
  EXPECT_EQ(t.PadLines().back(), "An error has occured. Do you have wordpad in windows/system directory ?");

  // With the dialog dismissed, exactly one entry may be added; a second one would mean that the
  // editor was started without a file.
  size_t shown = t.platform.History().size();
  t.platform.Dismiss();
  t.Run("mnuwordpad");
  EXPECT_EQ(t.platform.History().size(), shown + 1);  // the dialog only
}

TEST(MainCommands, HelpDocumentFromTheProgramFolder) {
  TestSession t;
  t.platform.SetProgramFolder("/opt/xandor");
  t.Run("mnuContents");
  EXPECT_EQ(t.PadLines(), std::vector<std::string>{"application path :/opt/xandor"});
  EXPECT_EQ(t.platform.History().back().text, "/opt/xandor/xandor.html");
  // Stands for a desktop that cannot open the document; the command must then say so on the pad.
  t.platform.SetOpenDocumentResult([](const std::string&) { return false; });
  t.Run("mnuContents");
  EXPECT_EQ(t.PadLines().back(), "No browser present or the file xandor.html is missing ??");
}

TEST(MainCommands, AuthorPageFromItsFileOrTheDefault) {
  TempDir dir;
  TestSession t;
  t.platform.SetProgramFolder(dir.path().string());
  t.session.settings.defaultAuthorPage = "https://default.example/";

  dir.Write("_wwwauthor.page", "https://author.example/page\r\nsecond\r\n");
  t.Run("mnuWWW");
  // Only the first line of the file is the address; the second is ignored, and a success leaves
  // the pad empty.
  EXPECT_EQ(t.platform.History().back().text, "https://author.example/page");
  EXPECT_EQ(t.Pad(), "");

  const std::string missing =
      "An error has occured.\r\nThe file where this address is stored, _wwwauthor.page, is missing.\r\n"
      "Trying again, at the address internally stored.\r\n";
  // A line that is not a web address is never handed to the desktop.
  dir.Write("_wwwauthor.page", "file:///etc/passwd\r\n");
  // Falls back to the default address with the same message as for a missing file, which is why
  // the expected text is shared with the next step.
  t.Run("mnuWWW");
  EXPECT_EQ(t.platform.History().back().text, "https://default.example/");
  EXPECT_EQ(t.Pad(), missing);

  std::filesystem::remove(dir.File("_wwwauthor.page"));
  // Emptied so that the final comparison sees this run alone; otherwise the message from the run
  // before would stand in front.
  t.session.pad.Replace("");
  // Now the default address fails too, so the second message and the time follow the first.
  t.platform.SetOpenDocumentResult([](const std::string&) { return false; });
  t.Run("mnuWWW");
  EXPECT_EQ(t.Pad(), missing + "Another error occured. Do you have a browser ?..\r\n2026-12-22 3:37:21\r\n");
}

TEST(MainCommands, AboutShowsItsWindow) {
  TestSession t;
  t.Run("mnuAbout");
  EXPECT_EQ(t.platform.History().back().what, "window");
  EXPECT_EQ(t.platform.History().back().text, "About");
}

}  // namespace
}  // namespace xandor

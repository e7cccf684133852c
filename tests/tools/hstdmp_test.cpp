/*
 * Runs the command mnuHstdmpold on small listings in a temporary folder and checks the table it
 * extracts, its report in the pad and the state it leaves behind. A test first queues the answer
 * to the file dialog, then runs the command, then reads _hstdmp.dat from the listing's own folder.
 * The listings hold a full table, LF line ends, or no usable table; the last test dismisses the
 * dialog instead. Tests share no state, since each makes its own TestSession.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace xandor {
namespace {

using test::ReadFile;
using test::TempDir;
using test::TestSession;

// The last line gets its CR LF too, so an expected file built here must close with a line end. An
// empty string in the list gives a bare CR LF.
std::string Lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

std::vector<std::string> Headings(const char* tag) {
  std::vector<std::string> h;
  // " heading " is exactly nine characters, so a heading copied by mistake would show up in the
  // output as "A 1 12345 6789".
  for (int i = 1; i <= 10; ++i) h.push_back(std::string(" heading ") + tag + " " + std::to_string(i) + " 12345 6789");
  return h;
}

// A kept line loses its first nine characters: "    1 FX 10.000" starts at 10.000. The empty line
// and the single blank are dropped without ending the copy, though they are shorter than nine;
// "short" does end it, so record 4 must not appear.
TEST(Hstdmp, TableCopiedWithoutPageHeadingsAndFirstNineCharacters) {
  std::vector<std::string> in = {" GSAS listing", " program hstdmp (lower case is not the start)",
                                 "      Program HSTDMP Version Win32 ", };
  for (const std::string& h : Headings("A")) in.push_back(h);
  in.insert(in.end(), {
      "    1 FX 10.000   123.4   120.1",
      "    2 FX 10.020   125.0   119.9",
      "",
      " ",
      "       7 leading blanks: dropped",
      " RecNo Code Theta  Iobs  Icalc (page heading)",
      " Page 2 HSTDMP  heading",
      "    3 FX 10.040   130.0   131.2",
      "      Program HSTDMP again: second table",  // dropped: " HSTDMP "
      "Table 2: Program HSTDMP",                   // kept: it passes the filters
      "123456789",                                // exactly 9 characters: an empty line
      "other output after the table",
      "short",                                    // shorter than 9: copying ends here
      "    4 FX   10.060   1.0   1.0",
  });
  TempDir dir;
  std::string path = dir.Write("run.lst", Lines(in));
  TestSession t;
  // The answer is queued before Run because the command asks for its file while it runs.
  t.platform.Open(path);
  t.Run("mnuHstdmpold");
  const std::string heading = "Theta  I(obs)    I(cal)   Incdnt      BkGnd    Weight    Chwdt  Rf1  Rf2   ";
  // "Table 2: " is nine characters, which leaves "Program HSTDMP". That line passes because HSTDMP
  // ends it, without the trailing blank that " HSTDMP " has.
  EXPECT_EQ(ReadFile(dir.File("_hstdmp.dat")), Lines({
                                                   "Program HSTDMP detected in the file: " + path,
                                                   heading,
                                                   "10.000   123.4   120.1",
                                                   "10.020   125.0   119.9",
                                                   "10.040   130.0   131.2",
                                                   "Program HSTDMP",
                                                   "",
                                                   "put after the table",
                                               }));
  // The whole list is compared, so an extra, missing or reordered report line fails.
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "-------------------------------------------------",
                              "Trying to read a GSAS lst file.",
                              "Please wait...",
                              "The file is " + path,
                              "Searching the lst file for \"Program HSTDMP\" statement. Please wait...",
                              "2026-12-22 3:37:21",
                              "Program HSTDMP detected in the file: " + path,
                              "Data saved in the file _hstdmp.dat as: ",
                              heading,
                              path + " was succesfully converted to _hstdmp.dat",
                          }));
  EXPECT_EQ(t.session.pattern.InputPath, path);
  EXPECT_EQ(t.platform.BusyDepth(), 0);
}

// A listing written on another system: its lines end in LF alone.
TEST(Hstdmp, ListingWithLfLineEnds) {
  std::string in = " GSAS listing\n      Program HSTDMP Version\n";
  for (const std::string& h : Headings("A")) in += h + "\n";
  in += "    1 FX 10.000   123.4   120.1\n    2 FX 10.020   125.0   119.9\n";
  TempDir dir;
  std::string path = dir.Write("run.lst", in);
  TestSession t;
  t.platform.Open(path);
  t.Run("mnuHstdmpold");
  // The expected text is built with CR LF: the line ends of the listing do not carry over to the
  // output.
  EXPECT_EQ(ReadFile(dir.File("_hstdmp.dat")),
            Lines({"Program HSTDMP detected in the file: " + path,
                   "Theta  I(obs)    I(cal)   Incdnt      BkGnd    Weight    Chwdt  Rf1  Rf2   ", "10.000   123.4   120.1",
                   "10.020   125.0   119.9"}));
}

TEST(Hstdmp, NotFoundAndErrorTrap) {
  // box is the message shown, lastReport the pad's final line, and written what _hstdmp.dat must
  // hold after the run.
  struct Case {
    std::string listing;
    std::string box;
    std::string lastReport;
    std::string written;
  } cases[] = {
      // No table: the old file stays, and the pad says nothing was written.
      {Lines({"listing of program hstdmp", "PROGRAM HSTDMP"}), "Can not find HSTDMP data. Check the file",
       "Nothing was written: _hstdmp.dat is as it was.", "old contents"},
      {"", "Can not find HSTDMP data. Check the file", "Nothing was written: _hstdmp.dat is as it was.",
       "old contents"},
      // The listing ends within the ten heading lines.
      {Lines({"Program HSTDMP", "h1", "h2"}), "Can not find HSTDMP data",
       "Can not find HSTDMP data, this is an error trapping routine. Check the file", "old contents"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    // Old contents are put there first, so that a run which emptied or replaced the file before
    // finding a table would be noticed.
    test::WriteFile(dir.File("_hstdmp.dat"), "old contents");
    std::string path = dir.Write("run.lst", c.listing);
    TestSession t;
    t.platform.Open(path);
    t.Run("mnuHstdmpold");
    // Two entries are the file dialog and the message box. The check is fatal because the next
    // lines index the second entry.
    ASSERT_EQ(t.platform.History().size(), 2u) << c.listing;
    EXPECT_EQ(t.platform.History()[1].text, c.box);
    EXPECT_EQ(t.platform.History()[1].title, "Xandor 1.0");
    EXPECT_EQ(t.PadLines().back(), c.lastReport);
    EXPECT_EQ(ReadFile(dir.File("_hstdmp.dat")), c.written);
    // Also holds for the listing that breaks off after two of its ten headings, where the command
    // leaves through its error trap.
    EXPECT_FALSE(t.session.files.AnyOpen());
    EXPECT_EQ(t.platform.BusyDepth(), 0);
  }
}

TEST(Hstdmp, CancelledDialogReportsNothingMore) {
  TestSession t;
  // A value set beforehand shows that cancelling clears the path and does not merely leave it
  // alone.
  t.session.pattern.InputPath = "before";
  t.platform.Dismiss();
  t.Run("mnuHstdmpold");
  EXPECT_EQ(t.PadLines().size(), 3u);  // the separator and the two-line entry
  EXPECT_EQ(t.session.pattern.InputPath, "");
  EXPECT_EQ(t.platform.BusyDepth(), 0);
}

}  // namespace
}  // namespace xandor

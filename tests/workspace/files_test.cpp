/*
 * Drives the file chooser and the line counter through a scripted platform, where the dialog's
 * outcome is queued before the call that uses it. Results are read back from the session's
 * pattern, the current folder and the platform's history. The chooser answers -1 for a chosen file
 * and 0 otherwise, and the counter writes its number into the caller's variable. Both are also
 * checked for closing a file that was open before the call.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_support.h"
#include "workspace/files.h"

namespace xandor {
namespace {

using test::TempDir;
using test::TestSession;

TEST(ChooseFile, OpenModeSetsInputPathFolderAndDialogSettings) {
  TempDir dir;
  std::string f = dir.Write("a.dat", "1\r\n");
  // The chooser moves the current folder, which belongs to the whole process, so the old one is
  // kept and put back at the end.
  auto old = std::filesystem::current_path();
  TestSession t;
  // Left open on purpose: without it the AnyOpen check below would pass even if nothing were
  // closed.
  t.session.files.OpenOutput(dir.File("open-before.txt"));
  t.platform.Open(f);
  i16 ok = 0;
  ChooseFile(t.session, 1, ok);
  EXPECT_EQ(ok, -1);
  EXPECT_EQ(t.session.pattern.InputPath, f);
  EXPECT_EQ(std::filesystem::current_path(), dir.path());
  EXPECT_FALSE(t.session.files.AnyOpen());
  EXPECT_EQ(t.platform.BusyDepth(), 0);
  const auto& shown = t.platform.History().back();
  EXPECT_EQ(shown.what, "open");
  EXPECT_EQ(shown.dialog.title, "Xandor 1.0 - Input file");
  EXPECT_EQ(shown.dialog.filterIndex, 4);
  EXPECT_EQ(shown.dialog.flags, 6148);
  EXPECT_EQ(shown.dialog.filter,
            "text file (*.txt) |*.txt|data file (*.dat) |*.dat|GSAS lst file (*.lst) |*.lst|show all (*.*) |*.*");
  std::filesystem::current_path(old);
}

TEST(ChooseFile, SaveClearsTheNameOpenOffersTheLastChosen) {
  TestSession t;
  // Save mode must not offer this name. The file chosen there replaces it, so the later open
  // dialog proposes /tmp/out.dat.
  t.session.dialogFileName = "/somewhere/old.txt";
  t.platform.Save("/tmp/out.dat");
  i16 ok = 0;
  ChooseFile(t.session, 2, ok);
  EXPECT_EQ(ok, -1);
  EXPECT_EQ(t.session.pattern.OutputPath, "/tmp/out.dat");
  EXPECT_EQ(t.platform.History().back().dialogName, "");
  EXPECT_EQ(t.platform.History().back().dialog.title, "Xandor 1.0 - Output file");
  EXPECT_EQ(t.platform.History().back().dialog.flags, 2055);
  EXPECT_EQ(t.platform.History().back().dialog.filterIndex, 3);
  t.platform.Dismiss();
  ChooseFile(t.session, 1, ok);
  EXPECT_EQ(t.platform.History().back().dialogName, "/tmp/out.dat");
  EXPECT_EQ(ok, 0);
}

TEST(ChooseFile, CancelAndOtherModesChangeNothing) {
  TestSession t;
  t.session.pattern.InputPath = "";
  t.session.pattern.OutputPath = "/earlier.txt";
  // Neither -1 nor 0, so a result of 0 proves that the call wrote it.
  i16 ok = 5;
  t.platform.Dismiss();
  ChooseFile(t.session, 1, ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(t.session.pattern.InputPath, "");
  t.platform.Dismiss();
  ChooseFile(t.session, 2, ok);
  EXPECT_EQ(t.session.pattern.OutputPath, "/earlier.txt");
  // An unknown mode must show no dialog, so the history may not grow after this point.
  size_t shown = t.platform.History().size();
  ok = 5;
  ChooseFile(t.session, 3, ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(t.platform.History().size(), shown);
  EXPECT_EQ(t.platform.BusyDepth(), 0);
}

// CR LF counts as one end, not two: "a\nb\r\nc\rd" is a, b, c and an unended d, hence 4 and not 5.
TEST(NumarLinii, CountsByTheWholeLineRule) {
  TempDir dir;
  struct Case {
    // A std::string with a given length keeps the zero byte of the last row; a plain C string
    // would stop at it.
    std::string bytes;
    int lines;
  } cases[] = {
      {"", 0},
      {"a\r\nb\r\n", 2},
      {"a\r\nb", 2},          // last line without CR LF
      {"a\nb\nc\n", 3},       // LF alone ends a line
      {"a\nb\r\nc\rd", 4},     // the three line ends mixed
      {"a\rb\r", 2},          // CR alone ends a line
      {"\r\n\r\n\r\n", 3},    // empty lines count
      {std::string("x\0y\r\n", 5), 1},
  };
  TestSession t;
  for (const auto& c : cases) {
    i16 count = -7;
    numar_linii(t.session, dir.Write("f.txt", c.bytes), count);
    EXPECT_EQ(count, c.lines) << c.bytes;
  }
}

TEST(NumarLinii, StopsAt32767AndUnreadableCountsZero) {
  TempDir dir;
  std::string big;
  // 40000 lines do not fit a 16-bit count, which must stop at its top value rather than wrap to a
  // negative number.
  for (int i = 0; i < 40000; ++i) big += "1\r\n";
  TestSession t;
  i16 count = 0;
  numar_linii(t.session, dir.Write("big.txt", big), count);
  EXPECT_EQ(count, 32767);
  numar_linii(t.session, dir.File("missing.txt"), count);
  EXPECT_EQ(count, 0);
  numar_linii(t.session, dir.path().string(), count);
  EXPECT_EQ(count, 0);
  t.session.files.OpenOutput(dir.File("o.txt"));
  numar_linii(t.session, dir.File("big.txt"), count);
  EXPECT_FALSE(t.session.files.AnyOpen());
}

}  // namespace
}  // namespace xandor

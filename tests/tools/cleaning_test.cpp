/*
 * Runs mnuRemovechars and mnuSwap as a user would: each test queues the dialog answers on the
 * scripted platform, runs the command, then compares the files or the pattern and the text on the
 * pad. The character tests work on real files in a temporary folder, and where the input exists
 * before a successful or refused run they check that its bytes stay the same. The swap tests work
 * on the arrays in memory. Answers must be queued before the run that uses them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "formats/pattern_fixture.h"
#include "support/test_support.h"

namespace xandor {
namespace {

using test::ReadFile;
using test::SetPattern;
using test::TempDir;
using test::TestSession;

TEST(RemoveStrangeCharacters, ReplacesAndDropsEmptyLines) {
  TempDir dir;
  // The literal is split after \x01 because the c that follows would be read as another hex digit.
  // Further down, the string starting with a zero byte is given its length, 3, since the zero
  // would otherwise end it.
  const std::string input = std::string("a\tb\x01" "c\x7f\r\n") +  // tab, control, DEL
                            "\r\n" +                               // empty: dropped
                            "caf\xc3\xa9 \xff\x80\r" +            // high codes; a lone CR ends a line
                            std::string("\0\x1b\x1f", 3) + "\r\n" +  // only control characters
                            "x\ny\n\nz\n";                         // LF ends a line too
  std::string in = dir.Write("in.dat", input);
  std::string out = dir.File("out.dat");
  TestSession t;
  // A title left from before, so that the check below shows the command clearing it.
  t.session.pattern.Title = "old";
  t.platform.Open(in);
  t.platform.Save(out);
  t.Run("mnuRemovechars");
  // Replacement goes byte by byte: the accented letter is two bytes, so with the real space and
  // the two high codes "caf" is followed by five spaces. The line of three control characters is
  // not empty and stays as three spaces, while the truly empty lines go, which leaves the six
  // lines reported on the pad.
  EXPECT_EQ(ReadFile(out), "a b c \r\ncaf     \r\n   \r\nx\r\ny\r\nz\r\n");
  EXPECT_EQ(ReadFile(in), input);
  EXPECT_EQ(t.session.pattern.Title, "");
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "Trying to remove strange characters..(other than standard DOS eol).",
                              "This is useful only for some Unix files.",
                              "This may be long. Please wait.",
                              in + " open; this file will be preserved as it is. Choose the outputfile.",
                              out + " open.",
                              "This new file has 6 line(s).",
                              "All characters within the extended ascii code (and those with code smaller than 32) "
                              "were replaced by space.",
                          }));
  EXPECT_EQ(t.platform.BusyDepth(), 0);
}

TEST(RemoveStrangeCharacters, RefusesTheInputAsOutputBeforeOpeningAnything) {
  TempDir dir;
  const std::string input = "keep\r\nme\x01\r\n";
  std::string in = dir.Write("in.dat", input);
  // The folder has to exist for the path through "sub/.." to lead back to the input.
  std::filesystem::create_directories(dir.path() / "sub");
  std::filesystem::create_hard_link(in, dir.File("link.dat"));
  // Three names for one file: the same path, a roundabout path and a hard link. Comparing the path
  // texts would catch only the first.
  for (const std::string& out : {in, dir.File("sub/../in.dat"), dir.File("link.dat")}) {
    TestSession t;
    t.platform.Open(in);
    t.platform.Save(out);
    t.Run("mnuRemovechars");
    // Opening the file for output would already have emptied it, so unchanged bytes show that the
    // refusal came first.
    EXPECT_EQ(ReadFile(in), input) << out;
    EXPECT_EQ(t.PadLines().end()[-2], "An error has occured.") << out;
    EXPECT_EQ(t.PadLines().back(), "The output file is the input file: nothing is written.") << out;
    EXPECT_FALSE(t.session.files.AnyOpen());
    EXPECT_EQ(t.platform.BusyDepth(), 0);
  }
}

TEST(RemoveStrangeCharacters, SameFileThroughTheBatchRunner) {
  TempDir dir;
  const std::string input = "1 2\r\n\x01\x02\r\n";
  std::string in = dir.Write("in.dat", input);
  std::string out, err;
  // The script's open and save lines supply the dialog answers for the run that follows. The exit
  // status is 0 although the command fails, so the refusal has to be looked for in the printed
  // pad.
  ASSERT_EQ(test::RunBatchBinary("open " + in + "\nsave " + in + "\nrun mnuRemovechars\nprint pad\n", out, err), 0)
      << err;
  EXPECT_EQ(ReadFile(in), input);
  EXPECT_NE(out.find(in + " open.\r\nAn error has occured.\r\n"), std::string::npos) << out;
}

TEST(RemoveStrangeCharacters, UnreadableInputOrUnwritableOutput) {
  TempDir dir;
  std::string in = dir.Write("in.dat", "x\r\n");
  struct Case {
    std::string in, out, cause;
  } cases[] = {{dir.File("missing.dat"), dir.File("o.dat"), "The file cannot be opened."},
               // A save that cannot be made says why.
               {in, dir.path().string(), NotAFileText(dir.path().string(), "a folder")}};
  // The first case stops at the input; the second has a readable input and so gets as far as the
  // output. Both end with the general message and then the cause, hence the look at the last two
  // lines.
  for (const Case& c : cases) {
    TestSession t;
    t.platform.Open(c.in);
    t.platform.Save(c.out);
    t.Run("mnuRemovechars");
    EXPECT_EQ(t.PadLines().end()[-2], "An error has occured.") << c.in;
    EXPECT_EQ(t.PadLines().back(), c.cause) << c.in;
  }
}

TEST(SwapXY, TwiceRestoresThePattern) {
  TestSession t;
  Pattern& p = t.session.pattern;
  // The intensities are neither sorted nor all positive, so a swap that reordered or clipped the
  // values would show.
  SetPattern(p, {10, 10.5, 11}, {100, -3, 7.25});
  p.XStart = 10, p.XStep = 0.5, p.XEnd = 11, p.HaveRange = -1;
  t.platform.Answer("a");
  t.Run("mnuSwap");
  EXPECT_EQ(p.XData.Values(), (std::vector<double>{100, -3, 7.25}));
  EXPECT_EQ(p.YData.Values(), (std::vector<double>{10, 10.5, 11}));
  EXPECT_EQ(p.XStart, 10);  // the range is left as it was
  t.platform.Answer("b");  // the title is asked again
  t.Run("mnuSwap");
  EXPECT_EQ(p.XData.Values(), (std::vector<double>{10, 10.5, 11}));
  EXPECT_EQ(p.YData.Values(), (std::vector<double>{100, -3, 7.25}));
  EXPECT_EQ(p.Title, "b");
  // The pad is not cleared between the runs, so it holds both reports, and the fixed clock gives
  // them the same time.
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "-------------------------------------------------",
                              "Swap X, Y data. This is a strange option for X ray diffraction data. ",
                              "Done...",
                              "2026-12-22 3:37:21",
                              "-------------------------------------------------",
                              "Swap X, Y data. This is a strange option for X ray diffraction data. ",
                              "Done...",
                              "2026-12-22 3:37:21",
                          }));
}

TEST(SwapXY, YOnlyPatternPromptsForStartAndStep) {
  TestSession t;
  Pattern& p = t.session.pattern;
  SetPattern(p, {}, {5, 6});
  // The queue follows the order of the prompts: an empty title, OK on the box, then the start 20
  // and the step 0.1. The x values made from these are 20 and 20 + 0.1 = 20.1, and the swap moves
  // them into y.
  t.platform.Answer("");
  t.platform.Button("OK");
  t.platform.Answer("20");
  t.platform.Answer("0.1");
  t.Run("mnuSwap");
  EXPECT_EQ(p.XData.Values(), (std::vector<double>{5, 6}));
  EXPECT_EQ(p.YData.Values(), (std::vector<double>{20, 20.1}));
  EXPECT_EQ(p.HaveX, -1);
  EXPECT_EQ(p.HaveY, -1);
  // Nothing left over means that every queued answer was asked for.
  EXPECT_TRUE(t.platform.Pending().empty());
}

TEST(SwapXY, RefusedWithoutIntensitiesAndFailsOnShortX) {
  TestSession t;
  // No answer is queued here, as the command refuses before it has anything to ask.
  t.Run("mnuSwap");
  EXPECT_EQ(t.PadLines().back(), "I don't have any data...");

  Pattern& p = t.session.pattern;
  SetPattern(p, {1}, {5, 6});  // x values claimed for fewer points
  t.platform.Answer("");
  t.Run("mnuSwap");
  EXPECT_EQ(t.PadLines().back(), "An error has occured.");
  // The exchange goes pair by pair: 1 and 5 change places, then the second point has no x and the
  // command fails. Nothing is rolled back, so y keeps its 6 and x its single value.
  EXPECT_EQ(p.XData.Values(), (std::vector<double>{5}));  // the pair exchanged stays exchanged
  EXPECT_EQ(p.YData.Values(), (std::vector<double>{1, 6}));
}

}  // namespace
}  // namespace xandor

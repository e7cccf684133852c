/*
 * Runs the Scintag writer and reader through their menu commands and checks the file's bytes, the
 * pattern left in the session and the report lines on the pad. Each case has its own session and
 * temporary directory, so nothing carries over. The writer tests fill a pattern first and compare
 * the output; the round trip clears pattern and pad between writing and reading; the reader tests
 * write their input by hand. The layout behind them all is seven header lines, then one line per
 * point with x, intensity and a third value.
 */
#include <gtest/gtest.h>

#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

// The seventh and last header line: twelve zeros, each four characters wide.
const char* const kZeros = "   0   0   0   0   0   0   0   0   0   0   0   0";

TEST(ScintagWriter, HeaderAndOnePointPerLine) {
  TempDir dir;
  TestSession t;
  Pattern& p = t.session.pattern;
  PutPattern(p, {1234, 20, 35.4}, 5, 0.02);
  p.ZData.Resize(3);
  // 2.5 is written as 3, a change of 0.5 / 2.5 = 20 %, and the intensity 35.4 as 35, a change of
  // 1.13 %; the report lines below give these figures.
  p.ZData(1) = 35, p.ZData(2) = 2.5, p.ZData(3) = 0;
  p.HaveZ = kTrue;
  RunWriter(t, "mnuSaveScintag", dir.File("out.txt"));
  EXPECT_EQ(ReadFile(dir.File("out.txt")),
            CrLf({"quartz", "   5.0000000   5.0400000   0.0200000 10.00000000  0.00000000  1.54059994",
                  "       3       0       0", "  12  22  26", "  03  37  21", "    4451     429   1234.", kZeros,
                  "   5.00000   1234.     35.", "   5.02000     20.      3.", "   5.04000     35.      0."}));
  // x values computed from the range, since the pattern had none.
  EXPECT_EQ(p.HaveX, kFalse);
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "-------------------------------------------------",
                              "Scintag ascii file.",
                              "Computing X values...",
                              "The filename is " + dir.File("out.txt"),
                              "The average value of intensity is 429",
                              "The maximum value of intensity is 1234",
                              "Most of the fields are fixed, check the outputfile.",
                              // 35.4 and 2.5 are rounded to whole numbers.
                              "The intensity of 1 of 3 points is rounded to a whole number, changing it by up to "
                              "1.13 %; the file will not read back as this pattern.",
                              "The third value of 1 of 3 points is rounded to a whole number, changing it by up to "
                              "20 %; the file will not read back as this pattern.",
                              "2026-12-22 3:37:21",
                          }));
}

// The ones go into the file alone: the pattern's own flag for the third column stays unset. Nine
// lines are the seven of the header and two points.
TEST(ScintagWriter, NoThirdColumnWritesOnes) {
  TempDir dir;
  TestSession t;
  Pattern& p = t.session.pattern;
  PutPattern(p, {0, 0}, 10, 0.5);
  RunWriter(t, "mnuSaveScintag", dir.File("out.txt"));
  auto lines = SplitCrLf(ReadFile(dir.File("out.txt")));
  ASSERT_EQ(lines.size(), 9u);
  // A zero average shows no digit at all, a zero maximum only its point.
  EXPECT_EQ(lines[5], "    4451               .");
  EXPECT_EQ(lines[7], "  10.00000      0.      1.");
  EXPECT_EQ(lines[8], "  10.50000      0.      1.");
  EXPECT_EQ(p.HaveZ, kFalse);
  EXPECT_EQ(t.PadLines()[7], "I don't have Z data, put 1.0 insted.");
}

// The average of the two points is 40000, above the 16-bit limit of 32767. The old content is put
// there first to show that a failed write leaves an existing file as it was.
TEST(ScintagWriter, AverageBeyond16BitsStopsAtLine6) {
  TempDir dir;
  TestSession t;
  PutPattern(t.session.pattern, {40000, 40000}, 10, 0.5);
  test::WriteFile(dir.File("out.txt"), "old\r\n");
  RunWriter(t, "mnuSaveScintag", dir.File("out.txt"));
  // The five lines written before the failure are not put in place.
  EXPECT_EQ(ReadFile(dir.File("out.txt")), "old\r\n");
  EXPECT_EQ(t.PadLines().back(), "An error has occured.");
}

// Start and step have more decimals than the file keeps, so the test pins the loss: seven decimals
// in the header, five for the x values of the points, none for the intensities (100.4 gives 100,
// 2000.6 gives 2001).
TEST(ScintagRoundTrip, HeaderAndPoints) {
  TempDir dir;
  TestSession t;
  Pattern& p = t.session.pattern;
  PutPattern(p, {100.4, 2000.6, 3}, 5.123456789, 0.0212345678, "quartz, fine");
  RunWriter(t, "mnuSaveScintag", dir.File("out.txt"));
  // Without clearing both, values and lines left from the writing could pass for results of the
  // reading.
  t.session.pattern = Pattern{};
  t.session.pad.Replace("");
  RunReader(t, "mnuScintag", dir.File("out.txt"));
  EXPECT_EQ(p.Title, "quartz, fine");
  EXPECT_EQ(p.NPoints, 3);
  EXPECT_DOUBLE_EQ(p.XStart, 5.1234568);
  EXPECT_DOUBLE_EQ(p.XStep, 0.0212346);
  // The end angle is the header's own: start plus two steps from the rounded values would give
  // 5.1659260.
  EXPECT_DOUBLE_EQ(p.XEnd, 5.1659259);
  EXPECT_EQ(Values(p.XData, 3), (std::vector<double>{5.12346, 5.14469, 5.16593}));
  EXPECT_EQ(Values(p.YData, 3), (std::vector<double>{100, 2001, 3}));
  EXPECT_EQ(Values(p.ZData, 3), (std::vector<double>{1, 1, 1}));
  // One sum checks that all four flags are set.
  EXPECT_EQ(p.HaveX + p.HaveRange + p.HaveY + p.HaveZ, 4 * kTrue);
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "-------------------------------------------------",
                              "Reading data file in Scintag format.",
                              "Some of the fields in the header will be neglected (date, time, WL ratio...).",
                              "The filename is " + dir.File("out.txt"),
                              "This file has 10 lines. You should have 3 data points.",
                              "0 line(s) will be ignored.",
                              "Reading some info from header.",
                              "Domain in header ; start, step, end :5.1234568, 0.0212346, 5.1659259",
                              "Done...",
                              "2026-12-22 3:37:21",
                          }));
}

// Without a header every line that holds data is a point: the last line is
// read whether or not a line end follows it, a closing empty line is none.
TEST(ScintagReader, WithoutHeaderCountsTheDataLines) {
  // The lines field counts every line, the skipped "s" and the blank ones included: 4, 4 and 6,
  // for three points each time.
  struct Case {
    const char* name;
    std::string bytes;
    int lines;
  } cases[] = {
      {"line end after the last line", "s\r\n1 10 1\r\n2 20 1\r\n3 30 1\r\n", 4},
      {"no line end after the last line", "s\r\n1 10 1\r\n2 20 1\r\n3 30 1", 4},
      {"closing empty lines", "s\r\n1 10 1\r\n2 20 1\r\n3 30 1\r\n\r\n  \r\n", 6},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestSession t;
    t.session.menu.withoutChecked = true;
    // The skipped line is the "s", which therefore must not turn up as the title either.
    t.session.pattern.SkipLines = 1;
    RunReader(t, "mnuScintag", dir.Write("in.txt", c.bytes));
    const Pattern& p = t.session.pattern;
    EXPECT_EQ(p.NPoints, 3) << c.name;
    EXPECT_EQ(p.HaveY, kTrue) << c.name;
    EXPECT_EQ(Values(p.YData, p.NPoints), (std::vector<double>{10, 20, 30})) << c.name;
    EXPECT_EQ(p.Title, "") << c.name;
    // The line-count message subtracts 7 whatever the settings.
    auto pad = t.PadLines();
    // 4 lines give -3 in this message and 6 give -1; the number of points read does not depend on
    // it.
    EXPECT_EQ(pad[4], "This file has " + Str(c.lines) + " lines. You should have " + Str(c.lines - 7) +
                          " data points.")
        << c.name;
    EXPECT_EQ(pad[5], "1 line(s) will be ignored.") << c.name;
    EXPECT_EQ(pad[6], "No header definition: the maximum data points is 3") << c.name;
  }
}

// The third header line announces 40000 points, which the 16-bit count cannot hold. The error line
// comes next to last, with its cause after it.
TEST(ScintagReader, FailureKeepsAllFlagsCleared) {
  TempDir dir;
  TestSession t;
  std::string header = CrLf({"t", "1 2 0.5 0 0 0", "40000 0 0", "d", "t", "s", "z"});  // beyond 16 bits
  RunReader(t, "mnuScintag", dir.Write("in.txt", header + "1 10 1\r\n1.5 20\r\n"));
  const Pattern& p = t.session.pattern;
  EXPECT_EQ(p.HaveX + p.HaveRange + p.HaveY + p.HaveZ, 0);
  EXPECT_EQ(t.PadLines().end()[-2], "An error has occured.");
  EXPECT_EQ(t.PadLines().back(), "A count or value passes the 16-bit limit of -32768 to 32767.");
}

}  // namespace
}  // namespace xandor::test

/*
 * Runs the PLT and DPLOT export commands in a test session and checks the bytes they write and the
 * report lines they leave on the pad. A test fills the session's pattern, queues the dialog
 * replies in the order the command asks for them, and only then runs it, since the replies must be
 * waiting when a dialog opens. The pattern's flags steer the path: without a range the PLT command
 * prompts for one, and without x values the DPLOT command computes them from the range.
 */
#include <gtest/gtest.h>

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

TEST(NewmodPlt, ExactBytes) {
  TempDir dir;
  TestSession t;
  Pattern& p = t.session.pattern;
  SetPattern(p, {}, {1234, 12.34, -5.06});
  // XEnd is deliberately not XStart + 2 * XStep (5.01), so the output shows that the stored end is
  // written as it is.
  p.XStart = 5, p.XEnd = 49.995, p.XStep = 0.005, p.HaveRange = -1;
  const std::string title = "quartz, 40 kV 30 mA, slit 1/2 deg, overnight";
  t.platform.Answer(title);
  std::string out = dir.File("q.plt");
  t.platform.Save(out);
  t.Run("mnuNewmodPLT");
  EXPECT_EQ(ReadFile(out),
            "Mixer File!quartz, 40 kV 30 mA, slit 1/2 \r\n"  // cut to 30
            "Mixer File!\r\nMixer File\r\n 0\r\n 0\r\n 0\r\n 0\r\n"
            "  5.0000\r\n 49.9950\r\n  0.0050\r\n"
            "    1234.0\r\n      12.3\r\n      -5.1\r\n");
  // The largest relative change comes from -5.06 written as -5.1: 0.04 / 5.06 = 0.791 %. For 12.34
  // it is 0.04 / 12.34 = 0.324 %, and 1234 is exact, hence 2 of 3.
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "-------------------------------------------------",
                              "Output in PLT format, dummy header.",
                              "The file is " + out,
                              // 12.34 and -5.06 are rounded to one decimal.
                              "The intensity of 2 of 3 points is rounded to 1 decimal, changing it by up to 0.791 %; "
                              "the file will not read back as this pattern.",
                              "2026-12-22 3:37:21",
                          }));
}

TEST(NewmodPlt, RangePromptedWhenMissingAndEmptyTitle) {
  TempDir dir;
  TestSession t;
  // With no x values SetPattern sets HaveY alone, so the command has to ask for the range after
  // the title.
  SetPattern(t.session.pattern, {}, {1, 2, 3});
  t.platform.Answer("");
  t.platform.Button("OK");
  t.platform.Answer("10");
  t.platform.Answer("0.25");
  std::string out = dir.File("q.plt");
  t.platform.Save(out);
  t.Run("mnuNewmodPLT");
  // The end is derived from the prompted values and the point count: 10 + (3 - 1) * 0.25 = 10.5.
  EXPECT_EQ(ReadFile(out),
            "Mixer File!\r\nMixer File!\r\nMixer File\r\n 0\r\n 0\r\n 0\r\n 0\r\n"
            " 10.0000\r\n 10.5000\r\n  0.2500\r\n       1.0\r\n       2.0\r\n       3.0\r\n");
}

TEST(NewmodPlt, RefusalAndFailure) {
  TestSession t;
  t.Run("mnuNewmodPLT");  // no intensities: refused before any dialog
  EXPECT_EQ(t.PadLines().back(), "I don't have any data...");

  TempDir dir;
  SetPattern(t.session.pattern, {}, {1});
  // With the range flag set no range prompt comes up, so the title and the path are the only
  // replies needed.
  t.session.pattern.HaveRange = -1;
  t.session.pattern.XStep = 0.1;
  t.platform.Answer("t");
  t.platform.Save(dir.path().string());  // a folder cannot be written
  t.Run("mnuNewmodPLT");
  // The error line, then the cause.
  EXPECT_EQ(t.PadLines().end()[-2], "An error has occured. PLT saving routine...");
  EXPECT_EQ(t.PadLines().back(), NotAFileText(dir.path().string(), "a folder"));
  // The failed save must not leave a file number open in the session.
  EXPECT_FALSE(t.session.files.AnyOpen());
}

TEST(Dplot, ExactBytes) {
  TempDir dir;
  TestSession t;
  // The x values show three to five decimals: 5 is padded to 5.000, 5.0125 stays, 123.4567891 is
  // rounded to 123.45679. Intensities get three, so 0.0000049 becomes 0.000.
  SetPattern(t.session.pattern, {5, 5.0125, 123.4567891}, {1234, -12.5, 0.0000049});
  const std::string title = "corundum standard, fixed slits, 2 s a step";
  t.platform.Answer(title);
  std::string out = dir.File("c.dat");
  t.platform.Save(out);
  t.Run("mnuExportDplot");
  EXPECT_EQ(ReadFile(out),
            "DPLOT/W v1.2\r\ndata\r\n1\r\n 3 \r\n"
            "5.000,1234.000\r\n5.0125,-12.500\r\n123.45679,0.000\r\n"
            " 1    0\r\n\r\n\r\n"
            "corundum standard, fixed slits, 2 s\r\n\r\n"
            "2 theta\r\nint. /a.u.\r\n1\r\n0.7560322,0.06053269\r\nGrid Type\r\n2\r\nPointSizes\r\n7\r\n"
            " 10 12 12 11 11 10 10\r\nStop\r\n");
  // The average is (1234 - 12.5 + 0.0000049) / 3 = 407.17, reported as 407.
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "-------------------------------------------------",
                              "DPLOT/Windows data file.",
                              "The filename is " + out,
                              "Attention: the default extension for Dplot file is grf",
                              "The average value of intensity is 407",
                              "The maximum value of intensity is 1234",
                              "DPlot data saved...",
                              "2026-12-22 3:37:21",
                          }));
}

TEST(Dplot, XComputedFromTheRangeAndFailure) {
  TempDir dir;
  TestSession t;
  Pattern& p = t.session.pattern;
  SetPattern(p, {}, {7, 8});
  p.XStart = 20, p.XStep = 0.5, p.XEnd = 20.5, p.HaveRange = -1;
  t.platform.Answer("");
  std::string out = dir.File("d.grf");
  t.platform.Save(out);
  t.Run("mnuExportDplot");
  std::string bytes = ReadFile(out);
  // Compares only up to the line that follows the points, x being 20 + i * 0.5.
  EXPECT_EQ(bytes.substr(0, bytes.find(" 1    0")),
            "DPLOT/W v1.2\r\ndata\r\n1\r\n 2 \r\n20.000,7.000\r\n20.500,8.000\r\n");
  EXPECT_NE(bytes.find(" 1    0\r\n\r\n\r\n\r\n\r\n2 theta\r\n"), std::string::npos);  // empty title line

  t.platform.Answer("");
  t.platform.Save(dir.path().string());
  t.Run("mnuExportDplot");
  EXPECT_EQ(t.PadLines().end()[-2], "An error has occured.");
  EXPECT_EQ(t.PadLines().back(), NotAFileText(dir.path().string(), "a folder"));
}

}  // namespace
}  // namespace xandor

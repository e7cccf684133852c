/*
 * The tests run the Siemens writer and reader through their menu commands and check three things:
 * the bytes of the file, the session's pattern and the lines of the pad. Writer tests build the
 * expected file from a fixed header plus data lines; reader tests put a small file into a
 * temporary directory and read it. A round trip joins the two sides, and xyconv serves as a second
 * reader for a written file. Sessions are made afresh in each test or case, so no flag or pad line
 * carries over.
 */
#include <gtest/gtest.h>

#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

// The numbers come in as text already padded, so each test states the exact blanks it expects. The
// start angle stands in two lines, _START and _2THETA, and theta must be half of it: 5.000 goes
// with 2.500, 112.500 with 56.250. The date has to agree with the session's clock, which the pad
// shows as 2026-12-22 3:37:21.
std::vector<std::string> Header(const std::string& sample, const std::string& stepsize, const std::string& angles,
                                const std::string& theta, const std::string& count) {
  return {";AW      Converted by Xandor 1.0",
          "_FILEVERSION=' '",
          "_SAMPLE='" + sample + "'",
          "_+SAMPLE=' Old file structure Xandor 1.0'",
          "_DATAMEASURED='22-Dec-2026 3:37:21'",
          "_WL1=1.54056",
          "_WL2=1.54439",
          "_WL3=1.3921",
          "_WLRATIO=0.500",
          "_ANODE=Cu",
          ";Range  1",
          "_DRIVE='COUPLED'",
          "_STEPTIME= 10.0",
          "_STEPSIZE=" + stepsize,
          "_STEPMODE=S",
          "_START=" + angles,
          "_2THETA=" + angles,
          "_THETA=" + theta,
          "_KHI=   0.000",
          "_PHI=   0.000",
          "_STEPCOUNT=" + count,
          "_COUNTS"};
}

TEST(SiemensWriter, HeaderTableAndDataLines) {
  TempDir dir;
  TestSession t;
  // A value of 1000000 fills its field: nothing separates it from the one before.
  PutPattern(t.session.pattern, {1234, 1000000, 5, 6, 7, 8, 9, 10, 11.5}, 5, 0.02);
  RunWriter(t, "mnuSaveSiemens", dir.File("out.raw"));
  auto lines = Header("quartz", " 0.0200000", " 5.000", " 2.500", "  0009");
  // Eight fields of 8 characters, each number right-aligned and closed by a point. The ninth value
  // goes to a line of its own.
  lines.push_back("   1234.1000000.      5.      6.      7.      8.      9.     10.");
  lines.push_back("     12.");
  EXPECT_EQ(ReadFile(dir.File("out.raw")), CrLf(lines));
  // The intensities add up to 1001290.5, which over 9 points is 111254.5; the report shows it
  // without the fraction. The 4.35 % is 0.5 / 11.5. The whole pad is compared, so the order of the
  // warnings counts too.
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "-------------------------------------------------",
                              "Siemens ascii file.",
                              "The average value of intensity is 111254",
                              "The maximum value of intensity is 1000000",
                              "The filename is " + dir.File("out.raw"),
                              "Most of the fields are fixed, check the datafile.",
                              // 1000000 fills its field: a warning in place of the success line.
                              "Point 2: the intensity 1000000 is wider than its field of 8 characters; the file will "
                              "not read back as this pattern.",
                              // 11.5 is rounded to 12.
                              "The intensity of 1 of 9 points is rounded to a whole number, changing it by up to "
                              "4.35 %; the file will not read back as this pattern.",
                              "2026-12-22 3:37:21",
                          }));
}

// Eight points are the edge case of the line length: no empty line may follow the full one. A
// start of 112.500 takes 7 characters where 5.000 was padded to 6, so the line must grow instead
// of losing a digit.
TEST(SiemensWriter, EightPointsMakeOneLineAndWideFieldsStayWhole) {
  TempDir dir;
  TestSession t;
  PutPattern(t.session.pattern, Ramp(8), 112.5, 0.01, "it's");
  RunWriter(t, "mnuSaveSiemens", dir.File("out.raw"));
  auto lines = Header("it's", " 0.0100000", "112.500", "56.250", "  0008");
  lines.push_back("     10.     20.     30.     40.     50.     60.     70.     80.");
  EXPECT_EQ(ReadFile(dir.File("out.raw")), CrLf(lines));
}

// The title read back is the one written, apostrophes inside included.
TEST(SiemensRoundTrip, TitleRangeCountAndIntensities) {
  TempDir dir;
  TestSession t;
  Pattern& p = t.session.pattern;
  std::vector<double> y = Ramp(11, 0.4, 1000.25);
  PutPattern(p, y, 5.12345, 0.012345678, "it's 'quartz'");
  RunWriter(t, "mnuSaveSiemens", dir.File("out.raw"));
  // Emptying the pattern makes sure the checks below see only what the reader put back. The
  // reference p stays valid, because the assignment replaces the contents and not the object.
  t.session.pattern = Pattern{};
  RunReader(t, "mnuSiemens", dir.File("out.raw"));
  EXPECT_EQ(p.Title, "it's 'quartz'");
  EXPECT_EQ(p.NPoints, 11);
  // The file holds three decimals of the start and seven of the step, so 5.12345 returns as 5.123
  // and 0.012345678 as 0.0123457. The end follows from these rounded values, ten steps for eleven
  // points.
  EXPECT_DOUBLE_EQ(p.XStart, 5.123);
  EXPECT_DOUBLE_EQ(p.XStep, 0.0123457);
  EXPECT_DOUBLE_EQ(p.XEnd, 5.123 + 10 * 0.0123457);
  // YData counts from 1, y from 0. The fractions are lost in the file, so the expected value is
  // rounded first.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(p.YData(i + 1), Val(FormatNumber(y[i], "0"))) << i;
  EXPECT_EQ(p.HaveRange, kTrue);
  EXPECT_EQ(p.HaveY, kTrue);
}

TEST(SiemensReader, HeaderKeywordsAndReport) {
  TempDir dir;
  TestSession t;
  t.session.pattern.SkipLines = 1;
  // _STEPTIME stands before _STEPSIZE: a match on their common beginning would take 99 as the
  // step. The data line mixes a blank and a comma, and both must separate values.
  std::string path = dir.Write("in.raw", CrLf({"skipped", "_SAMPLE='quartz'", "_STEPTIME=99", "_STEPSIZE=1.000",
                                               "_stepmode=C", "_START=10.000", "_STEPCOUNT=3", "_COUNTS",
                                               "1 2,3"}));
  RunReader(t, "mnuSiemens", path);
  const Pattern& p = t.session.pattern;
  EXPECT_EQ(p.XStep, 1);
  EXPECT_EQ(Values(p.YData, p.NPoints), (std::vector<double>{1, 2, 3}));
  // The 9 lines include the skipped one. The end is not in the header; it is 10 + (3 - 1) * 1 =
  // 12.
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "-------------------------------------------------",
                              "Reading data file in Siemens format.",
                              "The filename is " + path,
                              "This file has 9 lines",
                              "1 line(s) will be ignored.",
                              "Reading some info from header.",
                              "The number of data points is 3",
                              "Domain in header ; start, step, end :10, 1, 12",
                              "Done...",
                              "2026-12-22 3:37:21",
                          }));
}

// The header is searched up to its data marker however long it is (a real
// UXD file holds it at line 58); a file without one ends in the fatal line.
TEST(SiemensReader, HeaderOfAnyLengthAndNoDataMarker) {
  for (int before : {48, 49, 200}) {
    TempDir dir;
    TestSession t;
    std::vector<std::string> lines(before, ";comment");
    lines.push_back("_COUNTS");
    lines.push_back("1");
    // The header has no _STEPCOUNT, so the number of points must already be in the pattern.
    t.session.pattern.NPoints = 1;
    RunReader(t, "mnuSiemens", dir.Write("in.raw", CrLf(lines)));
    EXPECT_EQ(t.session.pattern.HaveY, kTrue) << before;
  }
  TempDir dir;
  TestSession t;
  // _2THETA begins like _2THETACOUNTS but must not be taken for a data marker.
  RunReader(t, "mnuSiemens", dir.Write("in.raw", CrLf({"_START=1", "_2THETA=1", "1 2 3"})));
  EXPECT_EQ(t.session.pattern.HaveY, kFalse);
  EXPECT_EQ(t.PadLines().back(), "Fatal error. I can not find the _COUNTS statement. ");
  // The fatal path has to close the input file as well.
  EXPECT_FALSE(t.session.files.AnyOpen());
}

// "_2THETACOUNTS": 2 theta and counts on each line, up to the next range.
TEST(SiemensReader, TwoThetaCountsBlock) {
  struct Case {
    std::vector<std::string> data;
    i16 haveRange;
    double step;
  } cases[] = {
      {{"10.00 5", "10.02\t6", "", "10.04  7", "_2THETACOUNTS", "50 1"}, kTrue, 0.02},  // a second range is not read
      {{"10.00 5", "10.02 6", "10.08 7"}, kFalse, 0},                                  // unequal steps: x kept only
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestSession t;
    // No _STEPCOUNT is given: the three points come from counting the data lines. The 0.02 in the
    // header does not make a range by itself, since the second case has it too and gets none; its
    // x values lie 0.02 and 0.06 apart.
    std::vector<std::string> lines = {"_SAMPLE='q'", "_STEPSIZE=0.02", "_2THETA=10.000", "_2THETACOUNTS"};
    lines.insert(lines.end(), c.data.begin(), c.data.end());
    RunReader(t, "mnuSiemens", dir.Write("in.uxd", CrLf(lines)));
    const Pattern& p = t.session.pattern;
    EXPECT_EQ(p.NPoints, 3);
    EXPECT_EQ(Values(p.YData), (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(p.HaveX, kTrue);
    EXPECT_EQ(p.XData(3), c.haveRange ? 10.04 : 10.08);
    EXPECT_EQ(p.HaveRange, c.haveRange);
    if (c.haveRange) { EXPECT_DOUBLE_EQ(p.XStep, c.step); }
    EXPECT_EQ(p.HaveY, kTrue);
    // The time line comes last after a reading that succeeds, so "Done..." is the one before it.
    EXPECT_EQ(t.PadLines().end()[-2], "Done...");
  }
}

TEST(SiemensReader, Failures) {
  struct Case {
    const char* name;
    std::string bytes;
    bool without;
    const char* cause;
  } cases[] = {
      {"no value behind _COUNTS", CrLf({"_STEPCOUNT=4", "_COUNTS"}), false,
       "The file ends before the last point; points read: 0"},
      {"a sample line shorter than its keyword", CrLf({"_SAMP", "_COUNTS", "1"}), false,
       "A header line is shorter than its keyword, or holds no usable value."},
      {"a count beyond 16 bits", CrLf({"_STEPCOUNT=40000", "_COUNTS", "1"}), false,
       "A count or value passes the 16-bit limit of -32768 to 32767."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestSession t;
    t.session.menu.withoutChecked = c.without;
    RunReader(t, "mnuSiemens", dir.Write("in.raw", c.bytes));
    EXPECT_EQ(t.session.pattern.HaveY, kFalse) << c.name;
    EXPECT_EQ(t.session.pattern.HaveRange, kFalse) << c.name;
    // After a failure no time line follows: the cause is the last line and the general error line
    // stands before it.
    EXPECT_EQ(t.PadLines().end()[-2], "An error has occured.") << c.name;
    EXPECT_EQ(t.PadLines().back(), c.cause) << c.name;
  }
}

TEST(SiemensInterop, XyconvReadsTheWrittenPointsAsUxd) {
  TempDir dir;
  TestSession t;
  std::vector<double> y;
  // Whole numbers, so the writer rounds nothing and the intensities can be compared exactly. 100
  // points make twelve full lines and one of four values.
  for (int i = 0; i < 100; ++i) y.push_back((i * 53) % 700 + 3 * i);
  PutPattern(t.session.pattern, y, 10, 0.02);
  RunWriter(t, "mnuSaveSiemens", dir.File("s100.raw"));
  auto points = XyconvPoints("uxd", dir.File("s100.raw"));
  ASSERT_EQ(points.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    // The file holds no x values, only start and step, so x is computed and needs a tolerance.
    EXPECT_NEAR(points[i].first, 10 + 0.02 * i, 1e-9) << i;
    EXPECT_EQ(points[i].second, y[i]) << i;
  }
}

}  // namespace
}  // namespace xandor::test

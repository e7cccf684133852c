/*
 * Tests the Philips UDF writer and reader apart, then together, and finally the writer against the
 * independent xyconv program. The writer tests compare whole files with a fixed header; the reader
 * tests build small files line by line and look at the pattern, its flags and the pad. HaveRange
 * and HaveY are checked separately because the reader sets the first on reaching "RawScan" and the
 * second after it has read values. A failed read can therefore leave HaveRange set without HaveY.
 */
#include <gtest/gtest.h>

#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

// The header for title "quartz", 5 to 49.995 in steps of 0.005, written at
// the test clock.
const std::vector<std::string> kHeader = {
    "SampleIdent,quartz,/",
    "Title1, Xandor 1.0,/",
    "Title2,quartz,/",
    "DiffrType,PW3710,/",
    "DiffrNumber,1,/",
    "Anode, Cu,/",
    "LabdaAlpha1, 1.54060,/",
    "LabdaAlpha2, 1.54439,/",
    "RatioAlpha21, 0.50000,/",
    "DivergenceSlit,Fixed,1,/",
    "ReceivingSlit,0.1,/",
    "MonochromatorUsed,NO  ,/",
    "GeneratorVoltage,  40,/",
    "TubeCurrent,  20,/",
    "FileDateTime,22-Dec-2026 3:37:21,/",
    "DataAngleRange,   5.0000,  49.9950,/",
    "ScanStepSize,   0.005,/",
    "ScanType,STEP,/",
    "ScanStepTime,    5.00,/",
    "RawScan",
};

// Takes the lines by value, so the shared kHeader stays as it is and calls can be nested: header,
// then data, then the closing slash.
std::vector<std::string> With(std::vector<std::string> lines, const std::vector<std::string>& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

TEST(PhilipsWriter, HeaderTableAndDataLines) {
  struct Case {
    std::vector<double> y;
    std::vector<std::string> data;
  } cases[] = {
      // A partial line only: every field followed by a comma.
      {{1234.4, 0.5, -7}, {"    1234,       1,      -7,"}},
      // Whole lines only: fields joined by commas, no comma at the end.
      {Ramp(16),
       {"      10,      20,      30,      40,      50,      60,      70,      80",
        "      90,     100,     110,     120,     130,     140,     150,     160"}},
      // A full line, then the rest; a value wider than its field is kept whole.
      {{1, 2, 3, 4, 5, 6, 7, 8, 123456789, 10},
       {"       1,       2,       3,       4,       5,       6,       7,       8", "123456789,      10,"}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestSession t;
    PutPattern(t.session.pattern, c.y, 5, 0.005);
    // PutPattern has computed the end from the number of points, 5.01 for three of them. Setting
    // it by hand lets one fixed header, with 49.9950 in it, serve all the cases.
    t.session.pattern.XEnd = 49.995;
    RunWriter(t, "mnuSavePhilips", dir.File("out.udf"));
    EXPECT_EQ(ReadFile(dir.File("out.udf")), CrLf(With(With(kHeader, c.data), {"/"}))) << c.y.size();
  }
}

TEST(PhilipsWriter, ReportLines) {
  TempDir dir;
  TestSession t;
  PutPattern(t.session.pattern, {10, 20, 31}, 5, 0.005);
  RunWriter(t, "mnuSavePhilips", dir.File("out.udf"));
  // The average of 10, 20 and 31 is 20.33 and is reported as 20.
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "-------------------------------------------------",
                              "Philips PC-UDF format - APD 3.51  ",
                              "Warning: there are various UDF header formats. Check the output file.",
                              "The outputfile is " + dir.File("out.udf"),
                              "The average value of intensity is 20",
                              "The maximum value of intensity is 31",
                              "Philips UDF file written; some of the fields are default - date, wavelength...",
                              "2026-12-22 3:37:21",
                          }));
}

TEST(PhilipsWriter, TitleCutTo30And25) {
  TempDir dir;
  // The long title has 33 characters: SampleIdent loses "xyz" and Title2 ends at "E". The empty
  // one must still give both lines, with nothing between the commas.
  for (std::string title : {std::string(""), std::string("0123456789abcdefghijABCDEFGHIJxyz")}) {
    TestSession t;
    PutPattern(t.session.pattern, {1}, 5, 0.005, title);
    RunWriter(t, "mnuSavePhilips", dir.File("out.udf"));
    auto lines = SplitCrLf(ReadFile(dir.File("out.udf")));
    // Stops here if the file is too short, since lines[2] is read below.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "SampleIdent," + title.substr(0, std::min<size_t>(30, title.size())) + ",/");
    EXPECT_EQ(lines[2], "Title2," + title.substr(0, std::min<size_t>(25, title.size())) + ",/");
  }
}

// Whatever the count, a written pattern reads back with its own NPoints and
// title; the angles to the places the header keeps.
TEST(PhilipsRoundTrip, CountTitleRangeAndRoundedIntensities) {
  // The counts give a single value, a partial line, exactly one full line, and two full lines with
  // three values left over.
  for (int n : {1, 3, 8, 19}) {
    TempDir dir;
    TestSession t;
    std::vector<double> y = Ramp(n, 10.4, 100.25);
    // Start, step and intensities all have more decimals than the file keeps, and the comma in the
    // title must not be taken for the end of the field.
    PutPattern(t.session.pattern, y, 5.12345, 0.0204, "a title, with a comma");
    RunWriter(t, "mnuSavePhilips", dir.File("out.udf"));
    // Clearing the pattern and the pad ensures that what is checked below comes from the reader
    // and not from the writer's run.
    t.session.pattern = Pattern{};
    t.session.pad.Replace("");
    RunReader(t, "mnuPhilips", dir.File("out.udf"));
    const Pattern& p = t.session.pattern;
    EXPECT_EQ(p.NPoints, n);
    EXPECT_EQ(p.Title, "a title, with a comma");
    EXPECT_DOUBLE_EQ(p.XStart, 5.1235);
    // The end is written from the unrounded start and step. For 19 points that is about 5.4907,
    // while the rounded values read back would give 5.1235 + 18 * 0.02 = 5.4835.
    EXPECT_DOUBLE_EQ(p.XEnd, Val(FormatNumber(5.12345 + (n - 1) * 0.0204, "0.0000")));
    EXPECT_DOUBLE_EQ(p.XStep, 0.02);
    std::vector<double> rounded;
    for (double v : y) rounded.push_back(Val(FormatNumber(v, "0")));
    EXPECT_EQ(Values(p.YData, p.NPoints), rounded);
    EXPECT_EQ(p.HaveRange, kTrue);
    EXPECT_EQ(p.HaveY, kTrue);
    EXPECT_EQ(t.PadLines(), (std::vector<std::string>{"-------------------------------------------------",
                                                      Str(n) + " datapoints to read.", "Done..."}));
  }
}

// The values run to the "/" or the end of the file, whatever the lines hold.
TEST(PhilipsReader, DataEndAtSlashOrEndOfFile) {
  // A comma at the end of a line or before the slash must not add a zero value, and the 99 behind
  // the slash must not be read.
  struct Case {
    const char* name;
    std::vector<std::string> data;
    std::vector<double> y;
  } cases[] = {
      {"closing slash line", {"1,2,3,4,5,6,7,8", "9,10,11,", "/"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
      {"no slash", {"1,2,3,4,5,6,7,8", "9,10"}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"slash behind the last value", {"  5,  6,/"}, {5, 6}},
      {"blank lines and blanks as separators", {"1 2", "", "  3", "/", "99"}, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestSession t;
    std::vector<std::string> lines = {"SampleIdent,q,/", "RawScan"};
    lines.insert(lines.end(), c.data.begin(), c.data.end());
    RunReader(t, "mnuPhilips", dir.Write("in.udf", CrLf(lines)));
    EXPECT_EQ(Values(t.session.pattern.YData, t.session.pattern.NPoints), c.y) << c.name;
    EXPECT_EQ(t.session.pattern.HaveY, kTrue) << c.name;
  }
}

TEST(PhilipsReader, HeaderFieldsAndTheirKeywords) {
  TempDir dir;
  TestSession t;
  // 7 is a marker: it must survive, because the file has no ScanStepSize line.
  t.session.pattern.XStep = 7;
  // Keywords match in any case, and a title without the closing ",/" is taken to the end of its
  // line.
  RunReader(t, "mnuPhilips", dir.Write("in.udf", CrLf({"sampleident,no closing mark", "ScanStepTime,    5.00,/",
                                                        "DATAANGLERANGE,  10.0000,  80.0000,/", "rawscan", "1,",
                                                        "/"})));
  const Pattern& p = t.session.pattern;
  EXPECT_EQ(p.Title, "no closing mark");
  EXPECT_EQ(p.XStart, 10);
  EXPECT_EQ(p.XEnd, 80);
  EXPECT_EQ(p.XStep, 7);  // ScanStepTime is not the step
  EXPECT_EQ(p.NPoints, 1);
}

// "RawScan" must be among the first 49 lines after the skipped ones.
TEST(PhilipsReader, RawScanSearchLimit) {
  for (int before : {47, 48, 49}) {
    TempDir dir;
    TestSession t;
    t.session.pattern.SkipLines = 2;
    std::vector<std::string> lines(2 + before, "Comment,x,/");
    lines.push_back("RawScan");
    lines.push_back("1,2,");
    lines.push_back("/");
    RunReader(t, "mnuPhilips", dir.Write("in.udf", CrLf(lines)));
    bool found = before < 49;
    EXPECT_EQ(t.session.pattern.HaveY, Flag(found)) << before;
    // No line here gives an angle range; HaveRange is set all the same once RawScan is found.
    EXPECT_EQ(t.session.pattern.HaveRange, Flag(found)) << before;
    if (!found) {
      EXPECT_EQ(t.platform.History().back().text, "Fatal error. I can not find the RAW DATA statement. ");
      EXPECT_FALSE(t.session.files.AnyOpen());
    }
  }
}

// Failures end the reader in the error line and its cause, and keep what
// it had set.
TEST(PhilipsReader, FailuresSayWhy) {
  // Just the first case gets as far as RawScan before it fails, so it alone leaves HaveRange set.
  struct Case {
    const char* name;
    std::string bytes;
    i16 haveRange;
    const char* cause;
  } cases[] = {
      {"no value before the slash", CrLf({"SampleIdent,q,/", "RawScan", "/"}), kTrue,
       "There is no point to read (the number of points is below 1)."},
      {"header line shorter than its keyword", CrLf({"Sample", "RawScan", "1,"}), kFalse,
       "A header line is shorter than its keyword, or holds no usable value."},
      {"no RawScan before the end", CrLf({"SampleIdent,q,/", "1,2,3"}), kFalse,
       "The file ends before the data it announces."},
      {"empty file", "", kFalse, "The file ends before the data it announces."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestSession t;
    RunReader(t, "mnuPhilips", dir.Write("in.udf", c.bytes));
    EXPECT_EQ(t.session.pattern.HaveY, kFalse) << c.name;
    EXPECT_EQ(t.session.pattern.HaveRange, c.haveRange) << c.name;
    EXPECT_EQ(t.PadLines(), (std::vector<std::string>{"-------------------------------------------------",
                                                      "An error has occured.", c.cause}))
        << c.name;
  }
}

// With withoutChecked set no keyword is looked for: after the skipped lines come values until the
// file ends, 8 lines of 8 making 64. The range is not touched, so XStart keeps its 3 and HaveRange
// stays unset.
TEST(PhilipsReader, WithoutHeaderEightValuesPerLine) {
  TempDir dir;
  TestSession t;
  t.session.menu.withoutChecked = true;
  t.session.pattern.SkipLines = 2;
  t.session.pattern.XStart = 3;
  std::vector<std::string> lines = {"skipped", "skipped"};
  for (int k = 0; k < 8; ++k) lines.push_back("1,2,3,4,5,6,7,8");
  RunReader(t, "mnuPhilips", dir.Write("in.udf", CrLf(lines)));
  EXPECT_EQ(t.session.pattern.NPoints, 64);
  EXPECT_EQ(t.session.pattern.HaveY, kTrue);
  EXPECT_EQ(t.session.pattern.HaveRange, kFalse);
  EXPECT_EQ(t.session.pattern.XStart, 3);
  EXPECT_EQ(t.session.pattern.YData(64), 8);
}

TEST(PhilipsInterop, XyconvReadsTheWrittenPoints) {
  TempDir dir;
  TestSession t;
  std::vector<double> y;
  // Whole numbers pass the writer's rounding unchanged and can be compared exactly. All 100
  // differ, so a value lost or out of place would show. They fill 12 lines and half of another.
  for (int i = 0; i < 100; ++i) y.push_back((i * 37) % 1000 + i);
  PutPattern(t.session.pattern, y, 5, 0.02);
  RunWriter(t, "mnuSavePhilips", dir.File("p100.udf"));
  auto points = XyconvPoints("philips_udf", dir.File("p100.udf"));
  ASSERT_EQ(points.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    // xyconv works the angles out from the header's start and step, hence the small tolerance.
    EXPECT_NEAR(points[i].first, 5 + 0.02 * i, 1e-9) << i;
    EXPECT_EQ(points[i].second, y[i]) << i;
  }
}

}  // namespace
}  // namespace xandor::test

/*
 * The tests write and read WPPF/Profit files in both layouts, ten whole numbers to a line or eight
 * numbers with a point, through the menu commands. The writer is checked byte for byte against a
 * title line, a parameter line and the data. The reader gets generated files, files from the
 * writer and files without a header, and is judged by the pattern, its flags and the pad. What
 * matters throughout is how the layout is found, because the number of points follows from it.
 */
#include <gtest/gtest.h>

#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

// 70 characters, longer than the 60 that the writer is expected to keep.
const std::string kLongTitle = "0123456789012345678901234567890123456789012345678901234567890123456789";
// Both formats are expected to carry this same line, so its leading integers do not tell a file of
// one format from the other.
const char* const kLine2 = "  0  0 1.54056 1.54439  0.5000  5.0000 49.9950  0.0050  5.0000";

// The end is set by hand to a value that ten points do not reach: 5 + 9 * 0.005 is 5.045. The
// expected header holds 49.9950, which shows that the writer takes the end from XEnd and does not
// work it out from the count.
void PutTenPoints(Pattern& p) {
  std::vector<double> y = Ramp(10);
  y[1] = 1000000;  // fills its field in both formats
  y[9] = 99.5;
  PutPattern(p, y, 5, 0.005, kLongTitle);
  p.XEnd = 49.995;
}

// Format 1 uses fields of 7 characters without a point, format 2 fields of 8 with one. Ten points
// therefore fill a single line in the first and take two, of eight and two values, in the second.
TEST(WppfWriter, BothFormats) {
  struct Case {
    const char* command;
    std::vector<std::string> data;
    const char* titleLine;
    const char* warning;  // 1000000 fills its field: in place of the success line
  } cases[] = {
      {"mnuSaveWppf1", {"     101000000     30     40     50     60     70     80     90    100"}, "WPPF/Profit file format 1.",
       "Point 2: the intensity 1000000 is wider than its field of 7 characters; the file will not read back as this "
       "pattern."},
      {"mnuSaveWppf2", {"     10.1000000.     30.     40.     50.     60.     70.     80.", "     90.    100."},
       "WPPF/Profit file format 2.",
       "Point 2: the intensity 1000000 is wider than its field of 8 characters; the file will not read back as this "
       "pattern."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestSession t;
    PutTenPoints(t.session.pattern);
    RunWriter(t, c.command, dir.File("out.dat"));
    std::vector<std::string> lines = {kLongTitle.substr(0, 60), kLine2};
    lines.insert(lines.end(), c.data.begin(), c.data.end());
    EXPECT_EQ(ReadFile(dir.File("out.dat")), CrLf(lines)) << c.command;
    // The sum is 1000529.5, so the average is 100052.95 and the report cuts it to 100052 instead
    // of rounding up. The 0.503 % is 0.5 / 99.5.
    EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                                "-------------------------------------------------",
                                c.titleLine,
                                "The output file is " + dir.File("out.dat"),
                                "The average value of intensity is 100052",
                                "The maximum value of intensity is 1000000",
                                c.warning,
                                // 99.5 is rounded to 100.
                                "The intensity of 1 of 10 points is rounded to a whole number, changing it by up to "
                                "0.503 %; the file will not read back as this pattern.",
                                "2026-12-22 3:37:21",
                            }))
        << c.command;
  }
}

// The values run on from 1 across the lines, so each one equals its point number: with eight to a
// line, the second line starts at 1 * 8 + 1 = 9. The parameter line is the short kind, with the
// range directly behind the two integers.
std::string WppfFile(int nfor, int lines, int perLine) {
  std::vector<std::string> text = {"a title", Str(nfor) + " 7 5.0 49.995 0.005"};
  for (int k = 0; k < lines; ++k) {
    std::string line;
    for (int j = 1; j <= perLine; ++j) line += " " + Str(k * perLine + j);
    text.push_back(line);
  }
  return CrLf(text);
}

TEST(WppfReader, NforTellsTheValuesPerLine) {
  for (int nfor : {0, 1}) {
    TempDir dir;
    TestSession t;
    std::string path = dir.Write("in.dat", WppfFile(nfor, 50, nfor == 0 ? 10 : 8));
    RunReader(t, "mnuWppf", path);
    const Pattern& p = t.session.pattern;
    // The count comes from the data lines, 50 times 10 or 8. The range in the header would give
    // (49.995 - 5) / 0.005 + 1 = 9000 points and must not decide it.
    const i16 n = nfor == 0 ? 500 : 400;
    EXPECT_EQ(p.NPoints, n);
    EXPECT_EQ(p.YData(n), n);
    EXPECT_EQ(p.Title, "a title");
    EXPECT_EQ(p.XStart, 5);
    EXPECT_EQ(p.XEnd, 49.995);
    EXPECT_EQ(p.XStep, 0.005);
    EXPECT_EQ(p.HaveRange, kTrue);
    EXPECT_EQ(p.HaveY, kTrue);
    EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                                "Reading WPPF/Profit file.",
                                "The inputfile is " + path,
                                "The number of lines in this file is 52",
                                "0line(s) will be ignored.",
                                "The title in this file is: a title",
                                "The number of datapoints is " + Str(n),
                                "Done...",
                                "2026-12-22 3:37:21",
                            }));
  }
}

TEST(WppfReader, OtherNforReadsNoData) {
  TempDir dir;
  TestSession t;
  RunReader(t, "mnuWppf", dir.Write("in.dat", WppfFile(2, 50, 8)));
  // The count is set as if there were eight values to a line, 50 * 8, although no data is read.
  // Callers must therefore go by HaveY and not by NPoints; the range flag stays off as well, even
  // though the header holds a range.
  EXPECT_EQ(t.session.pattern.NPoints, 400);
  EXPECT_EQ(t.session.pattern.HaveY, kFalse);
  EXPECT_EQ(t.session.pattern.HaveRange, kFalse);
  auto pad = t.PadLines();
  ASSERT_GE(pad.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(pad.end() - 3, pad.end()),
            (std::vector<std::string>{"Error in WPPF/PROFIT header. Look at the NFOR descriptor.", "Done...",
                                      "2026-12-22 3:37:21"}));
}

// Room for 40 values; the file holds 32: they are kept.
TEST(WppfReader, ShortLastLineKeepsThePointsRead) {
  TempDir dir;
  TestSession t;
  // Three full lines and one with two values: four lines of ten give the room for 40, and the
  // count must drop to the 32 found.
  RunReader(t, "mnuWppf", dir.Write("in.dat", WppfFile(0, 3, 10) + " 31 32\r\n"));
  EXPECT_EQ(t.session.pattern.NPoints, 32);
  EXPECT_EQ(t.session.pattern.HaveY, kTrue);
  EXPECT_EQ(t.PadLines().end()[-3], "The file ends before the last point; points read: 32");
}

// The writers' second line (wavelengths between the integers and the
// range) is recognised: both formats read back as written.
TEST(WppfReader, WrittenFilesReadBackAsWritten) {
  TempDir dir;
  for (const char* writer : {"mnuSaveWppf1", "mnuSaveWppf2"}) {
    TestSession t;
    // Eleven points leave a short last line in both layouts, 10 + 1 and 8 + 3, so the count must
    // come out right without padding. The end is 5 + 10 * 0.005 = 5.05.
    PutPattern(t.session.pattern, Ramp(11), 5, 0.005, "a title");
    t.session.pattern.YData(11) = 99.5;
    RunWriter(t, writer, dir.File("out.dat"));
    t.session.pattern = Pattern{};
    RunReader(t, "mnuWppf", dir.File("out.dat"));
    const Pattern& p = t.session.pattern;
    EXPECT_EQ(p.XStart, 5) << writer;
    EXPECT_EQ(p.XEnd, 5.05) << writer;
    EXPECT_EQ(p.XStep, 0.005) << writer;
    EXPECT_EQ(p.Title, "a title") << writer;
    EXPECT_EQ(p.NPoints, 11) << writer;
    std::vector<double> want = Ramp(11);
    // The last point was set to 99.5 before writing, and the file holds it rounded.
    want[10] = 100;
    EXPECT_EQ(Values(p.YData), want) << writer;
    EXPECT_EQ(p.HaveRange, kTrue) << writer;
    EXPECT_EQ(p.HaveY, kTrue) << writer;
  }
}

// Without a header the first line after the skipped ones tells the layout:
// a "." means eight values to a line, else ten; it is read as data too.
TEST(WppfReader, WithoutHeaderLayoutFromTheFirstDataLine) {
  // The skipped line of the first case contains points on purpose: if it were used to find the
  // layout, the ten values to a line would be taken for eight.
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    i16 points;
  } cases[] = {
      {"whole numbers", {"skipped 1.5.", " 1 2 3 4 5 6 7 8 9 10", "11 12 13 14 15 16 17 18 19 20"}, 20},
      {"numbers with a point", {"skipped", " 1. 2. 3. 4. 5. 6. 7. 8.", " 9. 10. 11. 12. 13. 14. 15. 16."}, 16},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestSession t;
    t.session.menu.withoutChecked = true;
    t.session.pattern.SkipLines = 1;
    // A start set beforehand must survive, since a file without a header has no range to replace
    // it with.
    t.session.pattern.XStart = 3;
    RunReader(t, "mnuWppf", dir.Write("in.dat", CrLf(c.lines)));
    const Pattern& p = t.session.pattern;
    EXPECT_EQ(p.NPoints, c.points) << c.name;
    // The values begin at 1, so a reader that used up the first data line while looking for the
    // layout would fail here.
    EXPECT_EQ(Values(p.YData, p.NPoints), Ramp(c.points, 1, 1)) << c.name;
    EXPECT_EQ(p.HaveY, kTrue) << c.name;
    EXPECT_EQ(p.HaveRange, kFalse) << c.name;
    EXPECT_EQ(p.Title, "") << c.name;
    EXPECT_EQ(p.XStart, 3) << c.name;
    // This reader puts no blank between the count and the text.
    EXPECT_EQ(t.PadLines()[3], "1line(s) will be ignored.") << c.name;
  }
}

}  // namespace
}  // namespace xandor::test

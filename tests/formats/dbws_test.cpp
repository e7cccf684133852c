#include <gtest/gtest.h>

#include <cmath>

#include "formats/pattern_fixture.h"

namespace xandor {
namespace {

using test::FormatFixture;
using Lines = std::vector<std::string>;

// Data lines of the given values, eight fields of 8 characters a line.
std::string DataLines(int first, int last) {
  std::string out;
  int onLine = 0;
  for (int v = first; v <= last; ++v) {
    std::string field = std::to_string(v) + ".";
    out += std::string(8 - field.size(), ' ') + field;
    if (++onLine == 8 || v == last) {
      out += "\r\n";
      onLine = 0;
    }
  }
  return out;
}

const std::string kQuartzHeader = "  10.000   0.020  80.000  quartz\r\n";

TEST(DbwsReader, HeaderGivesRangeTitleAndPointCount) {
  FormatFixture f;
  f.Read("mnuDbws", kQuartzHeader + DataLines(1, 3501));
  const std::string path = f.dir.File("in.dat");
  EXPECT_EQ(f.Lines(), (Lines{"-------------------------------------------------",
                              path + " open; this file is supposed to be a DBWS file", "This file has 439 lines.",
                              "0 line(s) will be ignored.", "Maximum allowed data number is 3512",
                              "Domain in header ; start, step, end :10, 0.02, 80", "The number of points is 3501",
                              "Done...", "2026-12-22 3:37:21"}));
  EXPECT_EQ(f.p.NPoints, 3501);
  EXPECT_EQ(f.p.YData.Size(), 3501);
  EXPECT_EQ(f.p.YData(1), 1);
  EXPECT_EQ(f.p.YData(3501), 3501);
  EXPECT_EQ(f.p.Title, " quartz");
  EXPECT_EQ(f.p.HaveRange, kTrue);
  EXPECT_EQ(f.p.HaveY, kTrue);
  EXPECT_EQ(f.p.HaveX, kFalse);
  EXPECT_EQ(f.p.XEnd, 80);
}

TEST(DbwsReader, TitleFromColumn26) {
  struct Case {
    std::string header;
    std::string title;
  } cases[] = {
      {"1       1       3", " no title "},
      {"1       1       3        ", " no title "},  // 25 characters
      {"1       1       3        x", "x"},
      {"1       1       3         two words ", " two words "},
  };
  for (const auto& c : cases) {
    FormatFixture f;
    f.Read("mnuDbws", c.header + "\r\n1 2 3\r\n");
    EXPECT_EQ(f.p.Title, c.title) << c.header;
    // Fields of 8, each one number: the file ends within the second of the
    // three points announced, and the first is kept.
    EXPECT_EQ(f.p.NPoints, 1);
    EXPECT_EQ(f.p.YData(1), 1);
  }
}

TEST(DbwsReader, WithoutHeaderEveryLineHoldsEightValues) {
  FormatFixture f;
  f.t.session.menu.withoutChecked = true;
  f.p.Title = "old";
  f.Read("mnuDbws", DataLines(1, 76));  // 10 lines, the last one of four values
  // 80 points at most; the file ends after 76: no tail of zeros.
  EXPECT_EQ(f.p.NPoints, 76);
  EXPECT_EQ(f.p.YData.Size(), 76);
  EXPECT_EQ(f.p.HaveRange, kFalse);
  EXPECT_EQ(f.p.Title, "");
  EXPECT_EQ(f.p.YData(76), 76);
  EXPECT_EQ(f.Lines().end()[-3], "The file ends before the last point; points read: 76");
  EXPECT_EQ(f.Lines()[5], "The X range is not defined; the number of points is set to maximum possible for this file.");
}

TEST(DbwsReader, BlocksAndTrailingBlankLines) {
  // Blank lines after the last data line end the file.
  for (std::string tail : {"\r\n", "\r\n\r\n\r\n", "   \r\n\t\r\n"}) {
    FormatFixture f;
    f.Read("mnuDbws", kQuartzHeader + DataLines(1, 3501) + tail);
    EXPECT_EQ(f.LastLine(), "2026-12-22 3:37:21");
    EXPECT_EQ(f.p.NPoints, 3501);
  }
  // A further header with data replaces the first block.
  FormatFixture f;
  f.Read("mnuDbws", "   1.000   1.000   3.000  first\r\n1 2 3\r\n   5.000   0.500   6.000  second\r\n" +
                        DataLines(7, 9) + "\r\n");
  EXPECT_EQ(f.LastLine(), "2026-12-22 3:37:21");
  EXPECT_EQ(f.p.NPoints, 3);
  EXPECT_EQ(f.p.Title, " second");
  EXPECT_EQ(f.p.XStart, 5);
  EXPECT_EQ(f.p.YData(3), 9);
  // A second header with a zero step ends in the error line, the first
  // block's pattern loaded.
  FormatFixture g;
  g.Read("mnuDbws", "   1.000   1.000   3.000  first\r\n1 2 3\r\nnot a header\r\n");
  EXPECT_EQ(g.ErrorLine(), "An error has occured...");
  EXPECT_EQ(g.p.NPoints, 3);
  EXPECT_EQ(g.p.HaveY, kTrue);
}

TEST(DbwsReader, Failures) {
  std::string many;  // 4096 lines: the header "1" has no step
  for (int i = 0; i < 4096; ++i) many += "1\r\n";
  struct Case {
    std::string bytes;
    bool withoutHeader;
    i16 haveRange, haveY;
  } cases[] = {
      {"  10.000   0.000  80.000\r\n1 2\r\n", false, kTrue, kFalse},            // zero step
      {"       0       1   40000\r\n", false, kTrue, kFalse},                   // more than 32767 points
      {"\r\n\r\n", false, kTrue, kFalse},                                      // an empty header: step 0
      {"1 2\r\n", true, kFalse, kFalse},                                       // all lines skipped: no points
      {many, false, kTrue, kFalse},
  };
  for (size_t k = 0; k < std::size(cases); ++k) {
    FormatFixture f;
    f.t.session.menu.withoutChecked = cases[k].withoutHeader;
    f.p.SkipLines = cases[k].withoutHeader ? 1 : 0;
    f.Read("mnuDbws", cases[k].bytes);
    EXPECT_EQ(f.ErrorLine(), "An error has occured...") << k;
    EXPECT_EQ(f.p.HaveRange, cases[k].haveRange) << k;
    EXPECT_EQ(f.p.HaveY, cases[k].haveY) << k;
  }
  FormatFixture f;
  f.Read("mnuDbws", many);
  // The limit of 8 points to a line is worked out beyond 16 bits.
  EXPECT_EQ(f.Lines()[4], "Maximum allowed data number is 32768");
}

TEST(DbwsWriter, ExactBytes) {
  FormatFixture f;
  f.p.Title = "quartz and a title that is too long";
  f.SetY({1.4, 2.5, -1, 1234567, 0, 99999.5, 7, 8, 9});
  EXPECT_EQ(f.Write("mnuSaveDbws"),
            "  10.000   0.020  10.160    quartz and a title that is too\r\n"
            "     1.      3.     -1. 1234567.      0. 100000.      7.      8. \r\n"
            "     9. \r\n");
  EXPECT_EQ(f.Lines(), (Lines{"-------------------------------------------------", "Output in DBWS format.",
                              "The file is " + f.dir.File("out.dat"), "The average value of intensity is 148288",
                              "The maximum value of intensity is 1234567",
                              // 1234567 is wider than its field: a warning in place of the success line.
                                "Point 4: the intensity 1234567 is wider than its field of 8 characters; the file will "
                                "not read back as this pattern.",
                              // 1.4, 2.5 and 99999.5 are rounded to whole numbers.
                              "The intensity of 3 of 9 points is rounded to a whole number, changing it by up to "
                              "28.6 %; the file will not read back as this pattern.",
                              "2026-12-22 3:37:21"}));
  // A number of more than 8 characters shifts the rest of the header.
  f.SetY({1}, 1234.5678, 0.001);
  EXPECT_EQ(f.Write("mnuSaveDbws").substr(0, 34), "1234.5678   0.0011234.5678  quartz");
}

TEST(DbwsWriter, FullLinesThenTheRest) {
  struct Case {
    int points, fullLines, rest;
  } cases[] = {{3000, 375, 0}, {3001, 375, 1}, {8, 1, 0}, {15, 1, 7}, {1, 0, 1}};
  for (const auto& c : cases) {
    FormatFixture f;
    f.SetY(std::vector<double>(static_cast<size_t>(c.points), 5));
    const auto lines = test::SplitCrLf(f.Write("mnuSaveDbws"));
    ASSERT_EQ(lines.size(), 1u + c.fullLines + (c.rest ? 1 : 0)) << c.points;
    for (int k = 1; k <= c.fullLines; ++k) ASSERT_EQ(lines[k], test::Repeat("     5. ", 8)) << c.points;
    if (c.rest) {
      EXPECT_EQ(lines.back(), test::Repeat("     5. ", c.rest)) << c.points;
    }
  }
}

TEST(DbwsWriter, RoundTrip) {
  FormatFixture f;
  f.p.Title = "quartz";
  std::vector<double> y(3501);
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>(i % 977) * 10.4;
  f.SetY(y, 10, 0.02);
  const std::string bytes = f.Write("mnuSaveDbws");
  f.Read("mnuDbws", bytes);
  ASSERT_EQ(f.LastLine(), "2026-12-22 3:37:21");
  EXPECT_EQ(f.p.NPoints, 3501);
  EXPECT_EQ(f.p.XStart, 10);
  EXPECT_EQ(f.p.XStep, 0.02);
  EXPECT_EQ(f.p.XEnd, 80);
  EXPECT_EQ(f.p.Title, "   quartz");
  for (size_t i = 0; i < y.size(); ++i) ASSERT_EQ(f.p.YData(static_cast<long long>(i) + 1), std::round(y[i])) << i;
}

TEST(DbwsWriter, ReadByXylib) {
  FormatFixture f;
  f.p.Title = "quartz";
  std::vector<double> y(3501);
  for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>((i * 7919) % 100000);
  f.SetY(y, 10, 0.02);
  f.Write("mnuSaveDbws", "q.dat");
  const auto rows = test::XyconvRows(f.dir.File("q.dat"));
  ASSERT_EQ(rows.size(), 3501u);
  for (size_t i = 0; i < rows.size(); ++i) {
    ASSERT_NEAR(rows[i].first, 10 + 0.02 * static_cast<double>(i), 1e-9) << i;
    ASSERT_EQ(rows[i].second, y[i]) << i;
  }
}

}  // namespace
}  // namespace xandor

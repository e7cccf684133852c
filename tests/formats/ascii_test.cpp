/*
 * Checks the ascii readers and writers by running menu commands on small texts through
 * FormatFixture, then comparing the pattern, the report lines and the written bytes. The free
 * readers (mnuY, mnuXY, mnuXYZ) take the file as one stream of numbers and deal them out to x, y
 * and z whatever the line breaks, while the line readers (mnuAscii1 to 3) make one point of each
 * line. SkipLines has to be set before Read. The fixed date line closes a successful report, so
 * several tests take it as the last line to prove that a read went through.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/pattern_fixture.h"

namespace xandor {
namespace {

using test::FormatFixture;
using test::Values;
using Lines = std::vector<std::string>;

// Line breaks carry no meaning here: three numbers on one line and two on the next, parted by
// blanks or a comma, give five points. A file of y values alone brings no x scale, so HaveRange
// stays false.
TEST(FreeAscii, YReaderTakesNumbersInAnyMixAndStopsAtTrailingBlankLines) {
  FormatFixture f;
  f.Read("mnuY", "1 2 3\r\n4,5\r\n\r\n");
  const std::string path = f.dir.File("in.dat");
  EXPECT_EQ(f.Lines(), (Lines{"-------------------------------------------------", "Y data file, ascii",
                              "The filename is " + path, "0 line(s) will be ignored.", "The number of points is: 5",
                              "There are no header for this file type...", "Done...", "2026-12-22 3:37:21"}));
  EXPECT_EQ(Values(f.p.YData), (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(f.p.InputPath, path);
  EXPECT_EQ(f.p.HaveY, kTrue);
  EXPECT_EQ(f.p.HaveRange, kFalse);
}

TEST(FreeAscii, WhatEndsTheData) {
  // Blanks, tabs and line ends after the last number, in any amount, end the
  // data; a last record cut short by the end of the file does not.
  struct Case {
    const char* command;
    std::string bytes;
    // A count of records, not of numbers: six numbers over two lines make 2 points for mnuXYZ,
    // while five leave an incomplete second triple and the whole read fails.
    int points;  // -1: the reader fails
  } cases[] = {
      {"mnuY", "1 2", 2},
      {"mnuY", "1 2\r\n\r\n\r\n", 2},
      {"mnuY", "1\t2 \t \r\n   \r\n \t", 2},
      {"mnuY", "1\n2\n", 2},
      {"mnuXY", "1 2\r\n3 4\r\n\r\n  ", 2},
      {"mnuXY", "1 2\r\n3\r\n", -1},
      {"mnuXYZ", "1,2,3, 4\r\n5 6\r\n\r\n", 2},
      {"mnuXYZ", "1 2 3 4 5\r\n", -1},
  };
  for (const auto& c : cases) {
    FormatFixture f;
    f.Read(c.command, c.bytes);
    SCOPED_TRACE(c.bytes);
    // The pattern is new for each case, so the three flags still being false shows that a failed
    // read does not announce the complete records that came before the cut one.
    if (c.points < 0) {
      EXPECT_EQ(f.ErrorLine(), "An error has occured.");
      EXPECT_EQ(f.p.HaveX, kFalse);
      EXPECT_EQ(f.p.HaveY, kFalse);
      EXPECT_EQ(f.p.HaveZ, kFalse);
    } else {
      EXPECT_EQ(f.p.NPoints, c.points);
      EXPECT_EQ(f.LastLine(), "2026-12-22 3:37:21");
    }
  }
}

// The first half has one header line to skip: the report counts all 3 lines of the file, yet only
// 2 become points. Blank and comma may both part the columns within one file.
TEST(FreeAscii, XYAndXYZReadersReportsAndValues) {
  FormatFixture f;
  f.t.session.menu.withoutChecked = true;  // the header line is then not reported
  f.p.SkipLines = 1;
  f.Read("mnuXY", "two columns\r\n10 5\r\n10.5,7\r\n");
  const std::string path = f.dir.File("in.dat");
  EXPECT_EQ(f.Lines(),
            (Lines{"-------------------------------------------------", "X, Y : ascii file.", "The filename is " + path,
                   "1 line(s) will be ignored.", "This file has 3 lines", "The number of points is 2", "Done...",
                   "2026-12-22 3:37:21"}));
  EXPECT_EQ(Values(f.p.XData), (std::vector<double>{10, 10.5}));
  EXPECT_EQ(Values(f.p.YData), (std::vector<double>{5, 7}));
  EXPECT_EQ(f.p.HaveX, kTrue);

  // Two records on a single line: the six numbers are dealt out as 1 2 3 and 4 5 6, so z becomes 3
  // and 6.
  FormatFixture g;
  g.Read("mnuXYZ", "1 2 3 4 5 6\r\n");
  EXPECT_EQ(g.Lines(), (Lines{"-------------------------------------------------", "X, Y, Z : ascii file.",
                              "The filename is " + g.dir.File("in.dat"), "0 line(s) will be ignored.",
                              "The number of points is 2", "There are no header for this file type...", "Done...",
                              "2026-12-22 3:37:21"}));
  EXPECT_EQ(Values(g.p.ZData), (std::vector<double>{3, 6}));
  EXPECT_EQ(g.p.HaveZ, kTrue);
}

// Lines of x, y and esd read by the X, Y reader pair up as before, and the
// report says once what the lines hold; lines of two numbers say nothing.
TEST(FreeAscii, XYReaderSaysWhenTheLinesHoldAnotherCount) {
  // The point count is the number total halved, whatever the note says: lines of 3, 2 and 3
  // numbers hold 8, hence 4 points. One line that differs from the rest does not decide the note:
  // the second case still reports 3, and the last, with a single line of four among lines of two,
  // reports nothing.
  struct Case {
    std::string bytes;
    int points;
    const char* note;  // nullptr: none
  } cases[] = {
      {"measured\r\n10.00 187 13.7\r\n10.02 183 13.5\r\n10.04 178 13.3\r\n10.06 174 13.2\r\n", 6,
       "the lines hold 3 numbers; read as X, Y, Z?"},
      {"10.00\t187\t13.7\n10.02\t183\n10.04\t178\t13.3\n", 4, "the lines hold 3 numbers; read as X, Y, Z?"},
      {"187\r\n183\r\n178\r\n174\r\n", 2, "the lines hold 1 number; read as Y?"},
      {"1 2 3 4 5\r\n6 7 8 9 10\r\n", 5, "the lines hold 5 numbers; read as lines (their first values)?"},
      {"10.00 187\r\n10.02 183 13.5 7\r\n10.04 178\r\n10.06 174\r\n", 5, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    FormatFixture f;
    f.Read("mnuXY", c.bytes);
    EXPECT_EQ(f.p.NPoints, c.points);
    EXPECT_EQ(f.p.HaveY, kTrue);
    const auto pad = f.Lines();
    long long notes = 0;
    // Counts by the common beginning, so a second note with another number in it would be noticed
    // too; the exact wording is compared separately below.
    for (const std::string& line : pad) notes += line.rfind("the lines hold ", 0) == 0;
    EXPECT_EQ(notes, c.note ? 1 : 0);
    if (c.note) EXPECT_NE(std::find(pad.begin(), pad.end(), c.note), pad.end());
  }
  FormatFixture f;
  f.Read("mnuXY", "10.00 187 13.7\r\n10.02 183 13.5\r\n");
  // The pairs run across the line end: (10, 187), (13.7, 10.02), (183, 13.5). The esd of the first
  // line thus becomes an x, which is the mix-up the note points out.
  EXPECT_EQ(Values(f.p.XData), (std::vector<double>{10, 13.7, 183}));
  EXPECT_EQ(Values(f.p.YData), (std::vector<double>{187, 10.02, 13.5}));
}

// Three ways to have no number at all: no bytes, blank lines only, and a one-line file with three
// lines to skip. Each must end in the error line and not in an empty pattern reported as read.
TEST(FreeAscii, EmptyFileAndSkippingPastTheEndFail) {
  for (const char* command : {"mnuY", "mnuXY", "mnuXYZ"}) {
    for (std::string bytes : {"", "\r\n \r\n"}) {
      FormatFixture f;
      f.Read(command, bytes);
      EXPECT_EQ(f.ErrorLine(), "An error has occured.") << command;
      EXPECT_EQ(f.p.NPoints, 0);
    }
    FormatFixture f;
    f.p.SkipLines = 3;
    f.Read(command, "1 2 3\r\n");
    EXPECT_EQ(f.ErrorLine(), "An error has occured.") << command;
  }
}

// Unlike the free readers, a line that is short of numbers is no failure: the missing values
// become 0, and surplus numbers or text after the wanted ones are ignored.
TEST(LineAscii, FirstValuesOfEachLine) {
  struct Case {
    const char* command;
    std::string line;
    // For mnuAscii1 the first entry is only a filler that keeps y at index 1; it is not compared,
    // as that command sets no x.
    std::vector<double> xyz;  // x, y, z as far as the variant reads them
  } cases[] = {
      {"mnuAscii1", "5.5 abc", {0, 5.5}},
      {"mnuAscii1", "no number", {0, 0}},
      {"mnuAscii1", " 1 2 3", {0, 1}},      // the first number only, up to its blank
      {"mnuAscii1", "10.00 100", {0, 10}},
      {"mnuAscii1", "7,5", {0, 7}},
      {"mnuAscii2", "1 2 3 4", {1, 2}},
      {"mnuAscii2", "1,2;x", {1, 2}},
      {"mnuAscii2", "7", {7, 0}},
      {"mnuAscii2", "", {0, 0}},
      {"mnuAscii3", "1\t2, 3 extra", {1, 2, 3}},
      {"mnuAscii3", "1 2", {1, 2, 0}},
  };
  for (const auto& c : cases) {
    FormatFixture f;
    // The line under test comes second, after a plain 0, so its values are looked up at point 2.
    // With the empty line the file is "0" and a blank line, and still has to give 2 points: a
    // blank last line counts as a record here.
    f.Read(c.command, "0\r\n" + c.line + "\r\n");
    SCOPED_TRACE(std::string(c.command) + " '" + c.line + "'");
    ASSERT_EQ(f.LastLine(), "2026-12-22 3:37:21");
    ASSERT_EQ(f.p.NPoints, 2);
    EXPECT_EQ(f.p.YData(2), c.xyz[1]);
    if (c.xyz.size() > 1 && std::string(c.command) != "mnuAscii1") {
      EXPECT_EQ(f.p.XData(2), c.xyz[0]);
    }
    if (c.xyz.size() > 2) {
      EXPECT_EQ(f.p.ZData(2), c.xyz[2]);
    }
    EXPECT_EQ(f.p.HaveX, Flag(std::string(c.command) != "mnuAscii1"));
    EXPECT_EQ(f.p.HaveZ, Flag(std::string(c.command) == "mnuAscii3"));
  }
}

// The point limit is the line count less the skipped lines: 3 - 1 = 2 in the good read, 3 - 5 = -2
// in the failing ones. A failed report ends with the reason and has no date line.
TEST(LineAscii, ReportAndFailureLines) {
  FormatFixture f;
  f.p.SkipLines = 1;
  f.Read("mnuAscii2", "x y\r\n1 2\r\n3 4\r\n");
  const std::string path = f.dir.File("in.dat");
  EXPECT_EQ(f.Lines(), (Lines{"-------------------------------------------------",
                              path + " open; data read as 2 records per line, ascii ", "This file has 3 lines.",
                              "1 line(s) will be ignored.", "Maximum allowed points 2", "Done...",
                              "2026-12-22 3:37:21"}));

  // More lines skipped than the file has: no points, the resize fails.
  struct Case {
    const char* command;
    const char* openText;
    const char* limit;
    const char* error;
  } cases[] = {
      {"mnuAscii1", " open; data read as 1 record per line, ascii ", "Maximum allowed data number is -2",
       "An error has occured, maybe not fatal."},
      {"mnuAscii2", " open; data read as 2 records per line, ascii ", "Maximum allowed points -2",
       "An error has occured."},
      {"mnuAscii3", " open; data read as X, Y, Z values per line, ascii ", "Maximum allowed data number is -2",
       "An error has occured."},
  };
  for (const auto& c : cases) {
    FormatFixture g;
    g.p.SkipLines = 5;
    g.Read(c.command, "1\r\n2\r\n3\r\n");
    EXPECT_EQ(g.Lines(), (Lines{"-------------------------------------------------", g.dir.File("in.dat") + c.openText,
                                "This file has 3 lines.", "5 line(s) will be ignored.", c.limit, c.error,
                                "There is no point to read (the number of points is below 1)."}));
    EXPECT_EQ(g.p.HaveY, kFalse);
  }
}

// Numbers are set right-aligned with at least three decimals and more where the value needs them:
// 1234.5 becomes 1234.500, 1234.56789 keeps all five, and 2.0000049 comes out as 2.000. The
// average in the report is given whole: 2466.06789 / 3 = 822.02 is shown as 822.
TEST(AsciiWriters, ExactBytes) {
  FormatFixture f;
  f.p.Title = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";  // 40 characters, cut to 30
  f.SetY({1234.5, 1234.56789, -3});
  f.p.XData.Resize(3);
  f.p.XData(1) = 10.02;
  f.p.XData(2) = 0.1;
  f.p.XData(3) = 2.0000049;
  f.p.HaveX = kTrue;
  EXPECT_EQ(f.Write("mnuSaveXY"),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd modified by Xandor 1.0  -  2026-12-22 3:37:21\r\n"
            "       10.020,        1234.500\r\n"
            "        0.100,      1234.56789\r\n"
            "        2.000,          -3.000\r\n");
  EXPECT_EQ(f.Lines(), (Lines{"-------------------------------------------------", "XY data file, ascii.",
                              "The filename is " + f.dir.File("out.dat"), "The average value of intensity is 822",
                              "The maximum value of intensity is 1234.56789",
                              "X, Y ascii file written; one record per line...", "2026-12-22 3:37:21"}));

  f.t.session.pad.Replace("");
  f.p.Title = "t";
  // The title line differs between the writers: mnuSaveXY puts a dash between version and date,
  // mnuSaveY and mnuSaveXYZ a single blank.
  EXPECT_EQ(f.Write("mnuSaveY"),
            "t modified by Xandor 1.0 2026-12-22 3:37:21\r\n"
            "     1234.500\r\n"
            "   1234.56789\r\n"
            "       -3.000\r\n");
  EXPECT_EQ(f.LastLine(), "2026-12-22 3:37:21");
  EXPECT_EQ(f.Lines().end()[-2], "Y ascii file written; one record per line...");

  // No Z data: a column of 1.0, reported, with HaveZ left alone.
  f.t.session.pad.Replace("");
  EXPECT_EQ(f.Write("mnuSaveXYZ"),
            "t modified by Xandor 1.0 2026-12-22 3:37:21\r\n"
            "       10.020,        1234.500,           1.000\r\n"
            "        0.100,      1234.56789,           1.000\r\n"
            "        2.000,          -3.000,           1.000\r\n");
  EXPECT_EQ(f.Lines().end()[-3], "I don't have Z data, put 1.0 insted.");
  EXPECT_EQ(f.Lines().end()[-2], "X ,Y ,Z ascii file written; one record per line...");
  EXPECT_EQ(f.p.HaveZ, kFalse);
}

// HaveX is not set, so x is worked out from the start 20 and the step 0.5, giving 20 and 20.5. The
// search text begins with a line end to tie the first record to the start of its line.
TEST(AsciiWriters, XValuesComeFromTheRangeWhenMissing) {
  FormatFixture f;
  f.SetY({5, 6}, 20, 0.5);
  const std::string bytes = f.Write("mnuSaveXY");
  EXPECT_NE(bytes.find("\r\n       20.000,           5.000\r\n       20.500,           6.000\r\n"), std::string::npos)
      << bytes;
}

TEST(AsciiWriters, RoundTrips) {
  // What a writer produces reads back with the free and line readers once its
  // first (text) line is skipped.
  struct Case {
    const char* writer;
    const char* reader;
    int columns;
  } cases[] = {
      {"mnuSaveY", "mnuY", 1},      {"mnuSaveY", "mnuAscii1", 1},   {"mnuSaveXY", "mnuXY", 2},
      {"mnuSaveXY", "mnuAscii2", 2}, {"mnuSaveXYZ", "mnuXYZ", 3},    {"mnuSaveXYZ", "mnuAscii3", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.writer) + " -> " + c.reader);
    FormatFixture f;
    f.p.Title = "round trip";
    // These y values have at most three decimals and are exact in binary, so they can be compared
    // for equality after the trip; x and z, built from 0.01 and 0.001, are compared within 1e-12.
    f.SetY({0.5, 12345.125, -7.25, 3});
    f.p.XData.Resize(4);
    f.p.ZData.Resize(4);
    for (int i = 1; i <= 4; ++i) {
      f.p.XData(i) = 5 + 0.01 * i;
      f.p.ZData(i) = i * 0.001;
    }
    f.p.HaveX = f.p.HaveZ = kTrue;
    // Copies are needed because the reader fills the same pattern the writer took its values from.
    const auto x = Values(f.p.XData), y = Values(f.p.YData), z = Values(f.p.ZData);
    const std::string bytes = f.Write(c.writer);
    // Set only after writing, for the read that follows: the title line holds digits of its own,
    // in the version and the date, which are not data.
    f.p.SkipLines = 1;
    f.Read(c.reader, bytes);
    ASSERT_EQ(f.LastLine(), "2026-12-22 3:37:21");
    ASSERT_EQ(f.p.NPoints, 4);
    EXPECT_EQ(Values(f.p.YData), y);
    if (c.columns > 1) {
      ASSERT_EQ(f.p.XData.Size(), 4);
      for (int i = 1; i <= 4; ++i) EXPECT_NEAR(f.p.XData(i), x[i - 1], 1e-12);
    }
    if (c.columns > 2) {
      ASSERT_EQ(f.p.ZData.Size(), 4);
      for (int i = 1; i <= 4; ++i) EXPECT_NEAR(f.p.ZData(i), z[i - 1], 1e-12);
    }
  }
}

}  // namespace
}  // namespace xandor

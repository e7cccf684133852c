// SPDX-License-Identifier: GPL-3.0-or-later
// Fit2D chi files: the writer's file read back and written again byte for
// byte, the content check that finds a chi file, and the files the reader
// refuses or reads short.
#include <gtest/gtest.h>

#include "formats/chi.h"
#include "formats/pattern_fixture.h"
#include "formats/registry.h"

namespace xandor::test {
namespace {

// A file as Fit2D writes it: blanks before the numbers.
const char* const kScan =
    "LaB6 calibrant\n2-Theta Angle (Degrees)\nIntensity\n       4\n"
    "  1.000000E+01  1.200000E+02\n  1.002000E+01  1.350000E+02\n  1.004000E+01  9.800000E+01\n"
    "  1.006000E+01  1.010000E+02\n";

TEST(Chi, ReadWriteReadBack) {
  const ReadResult r = ReadChiData(kScan, {});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.pattern.title, "LaB6 calibrant");
  EXPECT_EQ(r.pattern.y, (std::vector<double>{120, 135, 98, 101}));
  EXPECT_TRUE(r.pattern.hasRange);
  EXPECT_DOUBLE_EQ(r.pattern.step, 0.02);
  EXPECT_FALSE(r.cutShort);

  // Through the menu: the file the writer gives reads back as the pattern
  // and is written again as it was.
  FormatFixture f;
  f.Read("mnuChi", kScan, "scan.chi");
  EXPECT_EQ(f.LastLine(), "2026-12-22 3:37:21");
  const std::string once = f.Write("mnuSaveChi", "once.chi");
  EXPECT_EQ(once, "LaB6 calibrant\r\n2-Theta Angle (Degrees)\r\nIntensity\r\n4\r\n10.0 120\r\n10.02 135\r\n"
                  "10.04 98\r\n10.06 101\r\n");
  f.Read("mnuChi", once, "once.chi");
  EXPECT_EQ(f.Write("mnuSaveChi", "twice.chi"), once);

  // The content check finds it among the formats.
  const auto found = FormatsByContent(kScan, "scan.dat", 0);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front()->name, "chi");
}

TEST(Chi, RefusedAndShortFiles) {
  struct Case {
    std::string bytes;
    const char* error;  // empty: read
  } cases[] = {
      {"t\n2-Theta\nI\n", "The file ends within its four header lines: nothing is read."},
      {"t\nQ (nm-1)\nI\n1\n1 2\n", "The x axis is Q (nm-1): only files on 2 theta are read."},
      {"t\n2-Theta\nI\nmany\n1 2\n", "Line 4 gives no number of points: many"},
      // A count beyond every integer type (found by the reader's fuzz target).
      {"t\n2-Theta\nI\n3e40\n1 2\n", "Line 4 gives no number of points: 3e40"},
      {"t\n2-Theta\nI\n2\n1 2\n1.1\n", "Line 6 holds 1 numbers where 2 theta and the intensity should be."},
      {"t\n2-Theta\nI\n1\n1 2\n1.1 3\n", "The file holds more points than the 1 it announces."},
      {"t\n2-Theta\nI\n3\n", "The file holds no point: nothing is read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const ReadResult r = ReadChiData(c.bytes, {});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.errorLine, "An error has occured...");
    EXPECT_TRUE(r.pattern.empty());
  }
  // Cut short: the points before its end, and the note that says so.
  const ReadResult cut = ReadChiData("t\n2-Theta\nI\n5\n1 2\n1.1 3\n", {});
  ASSERT_TRUE(cut.ok());
  EXPECT_TRUE(cut.cutShort);
  EXPECT_EQ(CutShortNote(cut), "The file ends before the last point; points read: 2");
  // Without a header every line is a point.
  EXPECT_EQ(ReadChiData("1 2\n1.5 3\n", {.withoutHeader = true}).pattern.size(), 2u);

  // The menu's reader ends in its error line and the cause.
  FormatFixture f;
  f.Read("mnuChi", cases[1].bytes);
  EXPECT_EQ(f.ErrorLine(), "An error has occured...");
  EXPECT_EQ(f.LastLine(), cases[1].error);
}

}  // namespace
}  // namespace xandor::test

/*
 * Checks the reader of binary MXP18 files with files built in memory: a 1024-byte header of
 * keywords and digits, then records of two big-endian 32-bit numbers, x and y. The tests choose
 * such a file in the open dialog, run mnumxp18 and look at the pattern, its flags and the pad; one
 * goes through the batch program and compares the printed workspace. The header decides the range
 * and the count, and the records give the points, so the tests also cover what is kept when either
 * falls short.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace xandor {
namespace {

using test::TempDir;
using test::TestSession;

// The shifts work on the unsigned value, and the highest byte comes first: 123456 becomes 00 01 E2
// 40.
std::string BigEndian(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8), static_cast<char>(u)};
}

// A 1024-byte header starting with text, padded with NUL bytes.
std::string Header(const std::string& text) {
  std::string h = text;
  h.resize(1024, '\0');
  return h;
}

// x is in ten-thousandths, so 50000 reads as 5; y is taken as it is.
struct Record {
  std::int32_t x, y;
};

std::string Records(const std::vector<Record>& recs) {
  std::string b;
  for (const Record& r : recs) b += BigEndian(r.x) + BigEndian(r.y);
  return b;
}

// Mixed-case keywords, control and high bytes around the values.
const std::string kHeaderText = std::string("\x02MXP18\x01 sTaRt\x1f\t050000\x00\x07", 23) +
                                "STOPA: 550000\xff\x80" + "StepW=\x0d\x0a" + "0200\x1b" + "; 9 more";

// Fits kHeaderText: 050000 to 550000 in steps of 0200 is 5 to 55 by 0.02, and 50 / 0.02 = 2500
// points. The end itself gets no record; the last x is 549800. The changed entries put negative
// and extreme numbers among the first five records.
std::vector<Record> Scan2500() {
  std::vector<Record> recs;
  for (int i = 0; i < 2500; ++i) recs.push_back({50000 + 200 * i, (i * 7919) % 100000});
  recs[1].y = -1;                 // FF FF FF FF
  recs[2].x = -123456;            // first byte 0xFF: negative x
  recs[3].x = 123456;             // 00 01 E2 40
  recs[4].y = INT32_MIN;          // 80 00 00 00
  return recs;
}

TEST(Mxp18Read, HeaderKeywordsAndRecordsReadExactly) {
  TempDir dir;
  const std::vector<Record> recs = Scan2500();
  // One record more than the header asks for: it is not read.
  std::string path = dir.Write("scan.raw", Header(kHeaderText) + Records(recs) + Records({{1, 2}}));
  TestSession t;
  Pattern& p = t.session.pattern;
  // Left over from an earlier pattern: the reader must clear both the title and the Z flag.
  p.Title = "old";
  p.HaveZ = -1;
  t.platform.Open(path);
  t.Run("mnumxp18");
  EXPECT_EQ(p.Title, "");
  EXPECT_EQ(p.XStart, 5);
  EXPECT_EQ(p.XEnd, 55);
  EXPECT_EQ(p.XStep, 0.02);
  ASSERT_EQ(p.NPoints, 2500);
  ASSERT_EQ(p.XData.Size(), 2500);
  ASSERT_EQ(p.YData.Size(), 2500);
  for (int i = 0; i < 2500; ++i) {
    ASSERT_EQ(p.XData(i + 1), recs[i].x / 10000.0) << i;
    ASSERT_EQ(p.YData(i + 1), recs[i].y) << i;
  }
  EXPECT_EQ(p.XData(3), -12.3456);
  EXPECT_EQ(p.XData(4), 12.3456);
  EXPECT_EQ(p.YData(2), -1);
  EXPECT_EQ((std::vector<i16>{p.HaveX, p.HaveRange, p.HaveY, p.HaveZ}), (std::vector<i16>{-1, -1, -1, 0}));
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "-------------------------------------------------",
                              "MAC Science - MXP 18, rotating anode instrument - UNIX ",
                              path + " open; this file is supposed to be a - MXP unix, binary file",
                              "Read header file for some info...",
                              "Please wait, it may be slow...",
                              "Number of points: 2500",
                              "Done...",
                              "2026-12-22 3:37:21",
                          }));
}

TEST(Mxp18Read, ThroughTheBatchRunner) {
  TempDir dir;
  const std::vector<Record> recs = Scan2500();
  std::string path = dir.Write("scan.raw", Header(kHeaderText) + Records(recs));
  std::string out, err;
  ASSERT_EQ(test::RunBatchBinary("open " + path + "\nrun mnumxp18\nprint workspace\n", out, err), 0) << err;
  std::string xs, ys;
  for (const Record& r : recs) {
    xs += (xs.empty() ? "" : " ") + Str(r.x / 10000.0);
    ys += (ys.empty() ? "" : " ") + Str(static_cast<double>(r.y));
  }
  // The line breaks on both sides make the match cover a whole line, so 2500 cannot match part of
  // a longer number.
  EXPECT_NE(out.find("\nNPoints=2500\n"), std::string::npos) << out.substr(0, 200);
  EXPECT_NE(out.find("\nXStart=5\n"), std::string::npos);
  EXPECT_NE(out.find("\nXStep=0.02\n"), std::string::npos);
  EXPECT_NE(out.find("XData=" + xs + "\n"), std::string::npos);
  EXPECT_NE(out.find("YData=" + ys + "\n"), std::string::npos);
}

TEST(Mxp18Read, MissingKeywordTakesItsValueFromHeaderCharacterSeven) {
  TempDir dir;
  // No "stepw": the step is read from character 7 on, "0100" then a letter.
  std::string path = dir.Write("s.raw", Header("xxxxxx0100 start: 020000 stopa: 030000") +
                                            Records(std::vector<Record>(100, {1, 1})));
  TestSession t;
  t.platform.Open(path);
  t.Run("mnumxp18");
  // 0100 after the six x characters is 0.01, and (3 - 2) / 0.01 gives the 100 points.
  EXPECT_EQ(t.session.pattern.XStep, 0.01);
  EXPECT_EQ(t.session.pattern.NPoints, 100);
}

TEST(Mxp18Read, FileEndingEarlyKeepsTheWholeRecordsRead) {
  struct Case {
    std::string bytes;
    i16 points;
    i16 haveXY;
  } cases[] = {
      // 3 whole records and half of one more, of 2500.
      {Header(kHeaderText) + Records({{50000, 7}, {50200, -8}, {50400, 9}}) + "\0\0\0", 3, -1},
      {Header(kHeaderText), 0, 0},
      {kHeaderText, 0, 0},  // not even a whole header
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.Write("s.raw", c.bytes);
    TestSession t;
    Pattern& p = t.session.pattern;
    t.platform.Open(path);
    t.Run("mnumxp18");
    EXPECT_EQ(p.NPoints, c.points);
    // The arrays end at the size of the records read, not at the 2500 announced.
    EXPECT_EQ(p.XData.Size(), c.points);
    EXPECT_EQ(p.YData.Size(), c.points);
    EXPECT_EQ(p.HaveX, c.haveXY);
    EXPECT_EQ(p.HaveY, c.haveXY);
    // The range comes from the header keywords, so it stands even when no record follows.
    EXPECT_EQ(p.HaveRange, -1);
    std::vector<std::string> lines = t.PadLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], "The file ends before the last point; points read: " + Str(c.points));
    EXPECT_EQ(lines[lines.size() - 2], "Done...");
    if (c.points == 3) {
      EXPECT_EQ(p.XData.Values(), (std::vector<double>{5, 5.02, 5.04}));
      EXPECT_EQ(p.YData.Values(), (std::vector<double>{7, -8, 9}));
    }
  }
}

// In the first case the step is taken from abc at character seven, which gives 0. That step and
// the oversized count fail before a count is reported, while a negative or zero count is reported
// first. The range flag stays set for the oversized and the negative count only.
TEST(Mxp18Read, FailuresLeaveNoClaimOfXValues) {
  struct Case {
    const char* header;
    i16 haveRange;
    const char* lastReport;
  } cases[] = {
      {"xxxxxxabc start 010000 stopa 020000", 0, "Please wait, it may be slow..."},       // zero step
      {"start 000000 stopa 9990000 stepw 0001", -1, "Please wait, it may be slow..."},    // 99900 points
      {"start 020000 stopa 010000 stepw 0100", -1, "Number of points: -100"},             // negative count
      {"start 020000 stopa 020000 stepw 0100", 0, "Number of points: 0"},                 // no points
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = dir.Write("s.raw", Header(c.header) + Records({{1, 2}}));
    TestSession t;
    Pattern& p = t.session.pattern;
    // A pattern of two points is in place beforehand, so the cleared flags below are the reader's
    // doing.
    p.XData.Resize(2);
    p.YData.Resize(2);
    p.NPoints = 2;
    p.HaveX = p.HaveY = -1;
    t.platform.Open(path);
    t.Run("mnumxp18");
    std::vector<std::string> lines = t.PadLines();
    EXPECT_EQ(lines.back(), "An error has occured...") << c.header;
    EXPECT_EQ(lines[lines.size() - 2], c.lastReport) << c.header;
    EXPECT_EQ(p.HaveX, 0) << c.header;
    EXPECT_EQ(p.HaveY, 0) << c.header;
    EXPECT_EQ(p.HaveRange, c.haveRange) << c.header;
    // The error path must close the file too.
    EXPECT_FALSE(t.session.files.AnyOpen());
  }
}

TEST(Mxp18Read, CancelledOrUnreadableFile) {
  TestSession t;
  Pattern& p = t.session.pattern;
  p.Title = "t";
  p.XStart = 3;
  p.HaveY = -1;
  p.InputPath = "before";
  t.platform.Dismiss();
  t.Run("mnumxp18");
  // A cancelled dialog does not keep the old pattern: its title, start, Y flag and path are
  // cleared all the same.
  EXPECT_EQ(p.Title, "");
  EXPECT_EQ(p.XStart, 0);
  EXPECT_EQ(p.HaveY, 0);
  EXPECT_EQ(p.InputPath, "");
  // Without a chosen file the report ends after two lines.
  EXPECT_EQ(t.PadLines().size(), 2u);

  TempDir dir;
  // The dialog hands over the folder's path, but it cannot be read as a file, so the command ends
  // with the error line.
  t.platform.Open(dir.path().string());  // a folder
  t.Run("mnumxp18");
  EXPECT_EQ(t.PadLines().back(), "An error has occured...");
}

}  // namespace
}  // namespace xandor

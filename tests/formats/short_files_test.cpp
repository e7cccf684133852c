// SPDX-License-Identifier: GPL-3.0-or-later
// A file that ends before the points its header announces keeps the points
// it holds; with none, the workspace keeps the pattern it had.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

TEST(ShortFiles, ThePointsReadAreKept) {
  // Each file announces more points than it holds. The DBWS header runs from 10 to 14.5 in steps
  // of 0.5, ten points, but five follow, so the end becomes 10 + 4 * 0.5 = 12. A point cut short
  // is dropped: the 9 without its second number for mnuGsasESD, and the Scintag line without its
  // third column.
  struct Case {
    const char* reader;
    std::string bytes;
    std::vector<double> y;
    double xEnd;  // 0: the reader sets no range
  } cases[] = {
      {"mnuDbws", CrLf({"  10.000   0.500  14.500", "      1.      2.      3.      4.      5."}), {1, 2, 3, 4, 5}, 12},
      {"mnuGsasESD", CrLf({"t", "BANK 1 10 2 CONST 1000 50 0 0 ESD", "  7 1  8 1  9"}), {7, 8}, 10.5},
      {"mnuGsasSTD", CrLf({"t", "BANK 1 10 1 CONST 1000 50 0 0 STD", "       1       2       3"}), {1, 2, 3}, 11},
      {"mnuSiemens", CrLf({"_START=10", "_STEPSIZE=0.5", "_STEPCOUNT=4", "_COUNTS", "  5  6", "  7"}), {5, 6, 7}, 11},
      {"mnuScintag", CrLf({"t", "1 2 0.5 0 0 0", "3 0 0", "d", "t", "s", "z", "1 10 1", "1.5 20"}), {10}, 0},
  };
  for (const Case& c : cases) {
    FormatFixture f;
    f.Read(c.reader, c.bytes);
    EXPECT_EQ(f.p.NPoints, static_cast<i16>(c.y.size())) << c.reader;
    EXPECT_EQ(Values(f.p.YData), c.y) << c.reader;
    EXPECT_EQ(f.p.HaveY, kTrue) << c.reader;
    if (c.xEnd != 0) { EXPECT_DOUBLE_EQ(f.p.XEnd, c.xEnd) << c.reader; }
    const auto pad = f.Lines();
    // Other report lines may follow this one, so it is searched for rather than taken from the
    // end.
    EXPECT_NE(std::find(pad.begin(), pad.end(),
                        "The file ends before the last point; points read: " + std::to_string(c.y.size())),
              pad.end())
        << c.reader;
  }
}

TEST(ShortFiles, NoPointReadKeepsTheEarlierPattern) {
  for (const char* reader : {"mnuSiemens", "mnuDbws", "mnuGsasESD"}) {
    FormatFixture f;
    PutPattern(f.p, {1, 2, 3}, 5, 0.1, "earlier");
    // The header is there and the data are not, so the reader has already met new settings when it
    // fails, such as the start of 10 for mnuDbws or the title "t" for mnuGsasESD. None of them may
    // reach the workspace.
    const std::string bytes = std::string(reader) == "mnuSiemens" ? CrLf({"_STEPCOUNT=4", "_COUNTS"})
                              : std::string(reader) == "mnuDbws"  ? CrLf({"  10.000   0.500  14.500"})
                                                                  : CrLf({"t", "BANK 1 10 2 CONST 1000 50 0 0 ESD"});
    f.Read(reader, bytes);
    EXPECT_EQ(f.p.NPoints, 3) << reader;
    EXPECT_EQ(Values(f.p.YData), (std::vector<double>{1, 2, 3})) << reader;
    EXPECT_EQ(f.p.Title, "earlier") << reader;
    EXPECT_EQ(f.p.HaveY, kTrue) << reader;
    EXPECT_EQ(f.p.XStart, 5) << reader;
    EXPECT_EQ(f.LastLine(), "The file ends before the last point; points read: 0") << reader;
  }
}

// A file written by this program and cut at any byte of its data reads as
// cut: the points before the cut, the end angle of the last of them, and
// the report line; a number the cut halves ("82521" as "825") is no point.
// Cut behind its last number it reads whole. A cut inside the very last
// number leaves a file that cannot be told from one that lacks only its
// last line end: it is not among the cuts tried.
TEST(ShortFiles, EveryCutOfAWrittenFileReadsAsCut) {
  struct Case {
    const char* writer;
    const char* reader;
    int headerLines;  // the lines before the data
  } cases[] = {
      {"mnuSavePhilips", "mnuPhilips", 20}, {"mnuSaveWppf1", "mnuWppf", 2},    {"mnuSaveWppf2", "mnuWppf", 2},
      {"mnuSaveScintag", "mnuScintag", 7},  {"mnuSaveGsasESD", "mnuGsasESD", 2}, {"mnuSaveSiemens", "mnuSiemens", 22},
  };
  const int n = 20;
  std::vector<double> y;
  for (int i = 0; i < n; ++i) y.push_back(20521 + 37 * i);  // five digits, their mean within 16 bits
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    FormatFixture f;
    PutPattern(f.p, y, 10, 0.02);
    const std::string bytes = f.Write(c.writer);
    ASSERT_FALSE(bytes.empty());
    size_t data = 0;
    for (int k = 0; k < c.headerLines; ++k) data = bytes.find("\r\n", data) + 2;
    const size_t lastEnd = bytes.find_last_of("0123456789") + 1;
    const size_t lastStart = bytes.find_last_not_of("0123456789.", lastEnd - 1) + 1;
    int cut = 0;
    for (size_t size = data; size < bytes.size(); ++size) {
      if (size > lastStart && size < lastEnd) continue;
      PutPattern(f.p, {1, 2, 3}, 5, 0.1, "earlier");
      f.t.session.pad.Replace("");
      f.Read(c.reader, bytes.substr(0, size));
      const auto pad = f.Lines();
      auto said = std::find_if(pad.begin(), pad.end(), [](const std::string& l) {
        return l.rfind("The file ends before the last point; points read: ", 0) == 0;
      });
      if (said == pad.end()) {
        ASSERT_EQ(f.p.NPoints, n) << size;
        EXPECT_EQ(Values(f.p.YData), y) << size;
        EXPECT_NEAR(f.p.XEnd, 10 + (n - 1) * 0.02, 1e-9) << size;
        continue;
      }
      ++cut;
      const int read = std::stoi(said->substr(said->rfind(' ') + 1));
      ASSERT_LT(read, n) << size;
      if (read == 0) {
        EXPECT_EQ(f.p.Title, "earlier") << size;
        EXPECT_EQ(Values(f.p.YData), (std::vector<double>{1, 2, 3})) << size;
        continue;
      }
      ASSERT_EQ(f.p.NPoints, read) << size;
      EXPECT_EQ(Values(f.p.YData), std::vector<double>(y.begin(), y.begin() + read)) << size;
      EXPECT_NEAR(f.p.XEnd, 10 + (read - 1) * 0.02, 1e-9) << size;
      EXPECT_EQ(f.p.HaveY, kTrue) << size;
    }
    EXPECT_GT(cut, 100);
  }
}

}  // namespace
}  // namespace xandor::test

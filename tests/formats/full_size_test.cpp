// SPDX-License-Identifier: GPL-3.0-or-later
// The largest pattern the workspace holds, 32767 points, written in every
// format that has a reader and read back through xandor-batch.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

// A point count is a signed 16-bit number, and this is the largest one it holds.
constexpr int kFull = 32767;

// Returns what follows name= on the first line that begins so. A missing name gives a text such as
// (no HaveY), so the failed comparison tells which line was absent.
std::string Field(const std::string& out, const std::string& name) {
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(name + "=", 0) == 0) return l.substr(name.size() + 1);
  return "(no " + name + ")";
}

// A DBWS file of kFull whole intensities from 5 degrees in steps of 0.002.
std::string DbwsSource(std::string& joined) {
  // The end must agree with start, step and count: 5 + 0.002 * 32766 = 70.532.
  std::string text = "   5.000   0.002  70.532    full size\r\n";
  std::string line;
  for (int i = 1; i <= kFull; ++i) {
    // Values run from 1 to 9000 and repeat only after 9000 points, so a dropped or shifted value
    // shows. With point and blank the longest text has 6 characters, which keeps the padding to 8
    // below from going negative.
    const int y = (i * 37) % 9000 + 1;
    joined += (i > 1 ? " " : "") + std::to_string(y);
    std::string f = std::to_string(y) + ". ";
    line += std::string(8 - f.size(), ' ') + f;
    // Eight fields to a line give 4095 full lines and a last one of seven, which the second
    // condition flushes.
    if (i % 8 == 0 || i == kFull) {
      text += line + "\r\n";
      line.clear();
    }
  }
  return text;
}

TEST(FullSize, EveryWriterReadsBackWith32767Points) {
  TempDir dir;
  std::string joined;
  const std::string source = dir.Write("source.dat", DbwsSource(joined));
  struct Pair {
    const char* writer;
    const char* reader;
    int skip;
  } pairs[] = {
      {"mnuSaveY", "mnuY", 1},          {"mnuSaveXY", "mnuXY", 1},          {"mnuSaveXYZ", "mnuXYZ", 1},
      {"mnuSaveY", "mnuAscii1", 1},     {"mnuSaveXY", "mnuAscii2", 1},      {"mnuSaveXYZ", "mnuAscii3", 1},
      {"mnuSaveDbws", "mnuDbws", 0},    {"mnuSaveGsasESD", "mnuGsasESD", 0}, {"mnuSaveGsasSTD", "mnuGsasSTD", 0},
      {"mnuSavePhilips", "mnuPhilips", 0}, {"mnuSaveScintag", "mnuScintag", 0}, {"mnuSaveSiemens", "mnuSiemens", 0},
      {"mnuSaveWppf1", "mnuWppf", 0},   {"mnuSaveWppf2", "mnuWppf", 0},
  };
  for (const Pair& c : pairs) {
    SCOPED_TRACE(std::string(c.writer) + " -> " + c.reader);
    const std::string file = dir.File(std::string(c.writer) + ".dat");
    std::string out, err;
    // One batch process loads the source, writes it and reads the written file. Each answer or
    // path is given before the run that takes it.
    ASSERT_EQ(RunBatchBinary("open " + source + "\nrun mnuDbws\nanswer full size\nsave " + file + "\nrun " +
                                 c.writer + "\nanswer " + std::to_string(c.skip) + "\nrun mnuIgnore\nopen " + file +
                                 "\nrun " + c.reader + "\nprint pad\nprint workspace\n",
                             out, err),
              0)
        << err;
    EXPECT_EQ(Field(out, "NPoints"), std::to_string(kFull)) << out.substr(0, 3000);
    EXPECT_EQ(Field(out, "HaveY"), "-1");
    // Compared as a bool, so that a mismatch prints 200 characters and not both whole lists.
    EXPECT_TRUE(Field(out, "YData") == joined) << Field(out, "YData").substr(0, 200);
  }
}


// Without a header a reader expects so many values to a line (5 to 10);
// for 6600 lines that is more than 16 bits hold. The workspace takes 32767.
TEST(FullSize, WithoutHeaderManyLinesKeepTheWorkspaceLimit) {
  // Ten fields of eight characters to a line give 66000 values; even at five to a line there would
  // be 33000.
  const std::string lines = Repeat(Repeat("     10.", 10) + "\r\n", 6600);
  for (const char* reader : {"mnuDbws", "mnuPhilips", "mnuSiemens", "mnuGsasESD", "mnuGsasSTD"}) {
    FormatFixture f;
    f.t.session.menu.withoutChecked = true;
    f.Read(reader, lines);
    EXPECT_EQ(f.p.NPoints, kFull) << reader;
    EXPECT_EQ(f.p.HaveY, kTrue) << reader;
    const auto pad = f.Lines();
    EXPECT_NE(std::find(pad.begin(), pad.end(),
                        "The workspace holds at most 32767 points; the rest of the file is not read."),
              pad.end())
        << reader;
  }
}

}  // namespace
}  // namespace xandor::test

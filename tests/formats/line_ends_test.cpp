// SPDX-License-Identifier: GPL-3.0-or-later
// Files whose lines end in LF alone or CR alone (files from other systems)
// read as their CR LF form does, in every reader that has a writer.
#include <gtest/gtest.h>

#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

struct Pair {
  const char* writer;
  const char* reader;
  i16 skip;  // the writers' first lines that free-format readers skip
};

// The free-format files start with a title line that must be skipped; the other readers take their
// own header, so they skip none. Three writers appear twice because two readers accept their
// output.
const Pair kPairs[] = {
    {"mnuSaveY", "mnuY", 1},          {"mnuSaveY", "mnuAscii1", 1},     {"mnuSaveXY", "mnuXY", 1},
    {"mnuSaveXY", "mnuAscii2", 1},    {"mnuSaveXYZ", "mnuXYZ", 1},      {"mnuSaveXYZ", "mnuAscii3", 1},
    {"mnuSaveDbws", "mnuDbws", 0},    {"mnuSaveGsasESD", "mnuGsasESD", 0},
    {"mnuSaveGsasSTD", "mnuGsasSTD", 0}, {"mnuSavePhilips", "mnuPhilips", 0},
    {"mnuSaveScintag", "mnuScintag", 0}, {"mnuSaveSiemens", "mnuSiemens", 0},
};

// Puts end in place of each CR LF pair; a CR or LF standing alone is copied as it is.
std::string Replaced(std::string text, const std::string& end) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += end;
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct Read {
  i16 n, haveY;
  std::vector<double> x, y;
  double start, step;
  std::string title;
};

// Uses a new session for each reading, so no value left by an earlier one can make two results
// agree. SkipLines has to be set before the reader runs.
Read ReadBack(const std::string& reader, const std::string& path, i16 skip) {
  TestSession t;
  t.session.pattern.SkipLines = skip;
  RunReader(t, reader, path);
  const Pattern& p = t.session.pattern;
  // The x column is copied only when the reader filled it; otherwise it stays empty. The values
  // must follow the order of the fields in Read.
  return {static_cast<i16>(p.NPoints), p.HaveY, p.HaveX == kTrue ? Values(p.XData) : std::vector<double>{}, Values(p.YData),
          p.XStart, p.XStep, p.Title};
}

TEST(LineEnds, EveryReaderTakesLfAndCrAsCrLf) {
  TempDir dir;
  for (const Pair& c : kPairs) {
    SCOPED_TRACE(std::string(c.writer) + " -> " + c.reader);
    TestSession w;
    PutPattern(w.session.pattern, Ramp(13, 100, 7), 10, 0.02);
    RunWriter(w, c.writer, dir.File("crlf.dat"));
    const std::string crlf = ReadFile(dir.File("crlf.dat"));
    // Without CR LF in the written file, Replaced would change nothing and the comparisons would
    // prove nothing.
    ASSERT_NE(crlf.find("\r\n"), std::string::npos);
    const Read want = ReadBack(c.reader, dir.File("crlf.dat"), c.skip);
    // Stops here if the reference reading failed, since two failed readings could compare equal.
    ASSERT_EQ(want.n, 13);
    ASSERT_EQ(want.haveY, kTrue);
    for (const char* end : {"\n", "\r"}) {
      const Read got = ReadBack(c.reader, dir.Write("other.dat", Replaced(crlf, end)), c.skip);
      EXPECT_EQ(got.n, want.n) << testing::PrintToString(end);
      EXPECT_EQ(got.haveY, want.haveY);
      EXPECT_EQ(got.x, want.x);
      EXPECT_EQ(got.y, want.y);
      EXPECT_EQ(got.start, want.start);
      EXPECT_EQ(got.step, want.step);
      EXPECT_EQ(got.title, want.title);
    }
  }
}

}  // namespace
}  // namespace xandor::test

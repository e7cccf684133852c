// Every reader, given any file, ends in one of its own report lines.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "formats/pattern_fixture.h"

namespace xandor {
namespace {

using test::FormatFixture;

// Runs nine reader commands over ten files, with and without the header option, 180 runs in all.
// Each run gets a fresh fixture, so a failed read leaves no settings or report lines behind for
// the next.
TEST(Readers, AnyFileEndsInTheReadersOwnLine) {
  std::mt19937 rng(7);
  std::string binary(20000, '\0');
  for (char& c : binary) c = static_cast<char>(rng());
  std::string manyLines;
  // 40000 lines pass 32767, the largest count a signed 16-bit number holds.
  for (int i = 0; i < 40000; ++i) manyLines += std::to_string(i % 97) + " 1 2\r\n";
  // The header line takes 34 bytes with its line end, so the 50 bytes kept for the truncated file
  // stop after two of the eight intensities.
  const std::string dbws = "  10.000   0.020  80.000  quartz\r\n" + test::Repeat("    100.", 8) + "\r\n";
  const std::pair<const char*, std::string> files[] = {
      {"empty", ""},
      {"binary", binary},
      {"NUL bytes", std::string(5000, '\0') + "\r\n" + std::string(300, '\0')},
      {"truncated DBWS", dbws.substr(0, 50)},
      {"40,000 lines", manyLines},
      {"a line of 100 KB of digits", std::string(100000, '7') + "\r\n"},
      {"a line of 100 KB of numbers", test::Repeat("1 ", 50000) + "\r\n"},
      {"a line of 100 KB of blanks", std::string(100000, ' ') + "5\r\n"},
      {"lone LF and CR", "1\n2\r3\n\r\n\r"},
      {"quotes", "\"1\r\n2 \"3\",\"\r\n"},
  };
  const std::string done = "2026-12-22 3:37:21";
  // A finished read closes with the time line, or with "Done.." for mnuGsasESD; the other entry is
  // the reader's error line, compared letter for letter.
  const std::map<std::string, std::set<std::string>> endings = {
      {"mnuY", {done, "An error has occured."}},
      {"mnuXY", {done, "An error has occured."}},
      {"mnuXYZ", {done, "An error has occured."}},
      {"mnuAscii1", {done, "An error has occured, maybe not fatal."}},
      {"mnuAscii2", {done, "An error has occured."}},
      {"mnuAscii3", {done, "An error has occured."}},
      {"mnuDbws", {done, "An error has occured..."}},
      {"mnuGsasESD", {"Done..", "Something is wrong here..."}},
      {"mnuGsasSTD", {done, "Something is wrong here...This error may appear in case of an incomplete line."}},
  };
  for (const auto& [name, bytes] : files) {
    for (bool without : {false, true}) {
      for (const auto& [command, ends] : endings) {
        FormatFixture f;
        f.t.session.menu.withoutChecked = without;
        f.Read(command, bytes);
        const std::string last = f.LastLine();
        // Stepping back two from the end needs at least two lines, hence the size test before it.
        const auto pad = f.Lines();
        // An error line is followed by the line that names its cause.
        const bool own = ends.count(last) || (pad.size() >= 2 && ends.count(pad.end()[-2]));
        EXPECT_TRUE(own) << command << " on " << name << ": " << last;
        // A read that fails must release its file just as a finished one does.
        EXPECT_FALSE(f.t.session.files.AnyOpen()) << command << " on " << name;
      }
    }
  }
}

TEST(Readers, FullSizePatternsRoundTrip) {
  // 32767 points written and read back (bench/patterns.cpp times them).
  struct Case {
    const char* writer;
    const char* reader;
    // Lines to pass over before the first point: one for mnuXY, mnuXYZ and mnuY, none where the
    // reader takes in the header itself.
    int skip;
  } cases[] = {
      {"mnuSaveDbws", "mnuDbws", 0},   {"mnuSaveXY", "mnuXY", 1},          {"mnuSaveXYZ", "mnuXYZ", 1},
      {"mnuSaveY", "mnuY", 1},         {"mnuSaveGsasESD", "mnuGsasESD", 0}, {"mnuSaveGsasSTD", "mnuGsasSTD", 0},
  };
  for (const auto& c : cases) {
    FormatFixture f;
    std::vector<double> y(32767);
    // Whole numbers below 5000 that step by 31, so rounding in the file changes nothing and a
    // point lost or moved shows up.
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>((i * 31) % 5000);
    f.SetY(y, 5, 0.001);
    f.p.Title = "big";
    const std::string bytes = f.Write(c.writer);
    EXPECT_GT(bytes.size(), 32767u * 6) << c.writer;
    f.p.SkipLines = static_cast<i16>(c.skip);
    f.Read(c.reader, bytes);
    ASSERT_EQ(f.p.NPoints, 32767) << c.reader;
    EXPECT_EQ(test::Values(f.p.YData), y) << c.reader;
  }
}

}  // namespace
}  // namespace xandor

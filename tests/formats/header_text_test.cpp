// SPDX-License-Identifier: GPL-3.0-or-later
// Text before the numbers is a header, not points; a file that is not text,
// or holds no line of numbers, is refused with its reason.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/common.h"
#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

TEST(HeaderText, LeadingTextLinesAreSkippedAndCounted) {
  struct Case {
    const char* reader;
    std::string bytes;
    i16 points;
    const char* skipped;
  } cases[] = {
      {"mnuXY", "_FILEVERSION=2\n_SAMPLE='BT86'\n\n; comment\n_2THETACOUNTS\n3.000\t187\n3.016\t183\n", 2,
       "4 header line(s) skipped"},
      {"mnuXY", "Wavelength,S1\r\nnm,CPS\r\n610,1404980\r\n611,1404810\r\n", 2, "2 header line(s) skipped"},
      {"mnuY", "counts\n1 2 3\n", 3, "1 header line(s) skipped"},
      {"mnuXYZ", "2theta y esd\n1 2 3\n", 1, "1 header line(s) skipped"},
      {"mnuAscii2", "2theta,counts\n1,2\n3,4\n", 2, "1 header line(s) skipped"},
      {"mnuAscii1", "-.5e1 rest\n", 1, nullptr},  // a number as written: no header
  };
  for (const Case& c : cases) {
    FormatFixture f;
    f.Read(c.reader, c.bytes);
    EXPECT_EQ(f.p.NPoints, c.points) << c.reader << " " << c.bytes;
    EXPECT_EQ(f.p.HaveY, kTrue) << c.reader << " " << c.bytes;
    if (std::string(c.reader) == "mnuXY" || std::string(c.reader) == "mnuAscii2") { EXPECT_NE(f.p.XData(1), 0); }
    const auto pad = f.Lines();
    if (c.skipped) { EXPECT_NE(std::find(pad.begin(), pad.end(), c.skipped), pad.end()) << c.reader; }
  }
}

TEST(HeaderText, NoNumbersOrNoTextIsRefused) {
  std::string raw = "RAW1.01";
  for (int i = 0; i < 600; ++i) raw += std::string(3, '\0') + static_cast<char>(i % 200);
  struct Case {
    std::string bytes;
    const char* cause;
  } cases[] = {
      {raw, "This is not a text file: nothing is read."},
      {"<?xml version=\"1.0\"?>\n<scan>\n</scan>\n", "No line of this file starts with a number: nothing is read."},
  };
  for (const Case& c : cases) {
    for (const char* reader : {"mnuY", "mnuXY", "mnuXYZ", "mnuAscii1", "mnuAscii2", "mnuAscii3"}) {
      FormatFixture f;
      f.Read(reader, c.bytes);
      EXPECT_EQ(f.LastLine(), c.cause) << reader;
      EXPECT_NE(f.ErrorLine().find("An error has occured"), std::string::npos) << reader;
      EXPECT_EQ(f.p.HaveY, kFalse) << reader;
    }
  }
}

// The writers' title line holds whatever the title held; skipped, its odd
// bytes do not make the data behind it binary.
TEST(HeaderText, ASkippedTitleLineOfOddBytesIsNotData) {
  const std::string title = std::string("\x08\x00\x00\x08\x00\x00\x00\x90\x04", 9) + " modified by Xandor 1.0\r\n";
  for (const char* reader : {"mnuXY", "mnuAscii2"}) {
    FormatFixture f;
    f.p.SkipLines = 1;
    f.Read(reader, title + "       0.000,         355.250\r\n");
    EXPECT_EQ(f.p.HaveY, kTrue) << reader << ": " << f.LastLine();
    EXPECT_EQ(f.p.NPoints, 1) << reader;
  }
}

// The binary test counts eight bytes at a time: every byte value, at every
// place of a word and in the tail behind the last whole word, counts as the
// rule says, right at the two limits (one control byte in twenty, half the
// bytes high).
TEST(HeaderText, BinaryTestCountsEveryByteAtItsLimit) {
  auto control = [](unsigned char c) { return (c < 32 && c != '\t' && c != '\r' && c != '\n' && c != '\f') || c == 127; };
  for (int b = 0; b < 256; ++b) {
    const auto c = static_cast<unsigned char>(b);
    for (size_t at : {size_t{0}, size_t{3}, size_t{7}, size_t{8}, size_t{18}}) {
      // 20 bytes (two words and a tail of 4): one control byte is at the
      // limit, not past it; a second one passes it.
      std::string t(20, 'a');
      t[at] = static_cast<char>(c);
      EXPECT_FALSE(LooksBinary(t)) << b << " at " << at;
      t[(at + 5) % 20] = static_cast<char>(c);
      EXPECT_EQ(LooksBinary(t), control(c)) << b << " twice, at " << at;
      // High bytes: 10 of 20 are half, 11 more than half.
      std::string h(20, 'a');
      for (size_t k = 0; k < 10; ++k) h[(at + 2 * k) % 20] = static_cast<char>(c);
      EXPECT_EQ(LooksBinary(h), control(c)) << b << " ten times, at " << at;
      h[(at + 1) % 20] = static_cast<char>(c);
      EXPECT_EQ(LooksBinary(h), control(c) || c > 127) << b << " eleven times, at " << at;
    }
  }
}

// A title is one line of printable text, 80 characters at most.
TEST(HeaderText, TitleIsOneShortLine) {
  const std::string xml = "<?xml version=\"1.0\"?><data>" + Repeat("<point a=\"1\"/>", 400) + "</data>\t\x01";
  for (const char* reader : {"mnuGsasSTD", "mnuGsasESD"}) {
    FormatFixture f;
    f.Read(reader, xml);
    EXPECT_EQ(f.p.Title, xml.substr(0, 80)) << reader;
  }
  FormatFixture g;
  g.Read("mnuGsasSTD", "a\ttitle\x02\nBANK 1 2 1 CONST 1000 50 0 0 STD\n       1       2\n");
  EXPECT_EQ(g.p.Title, "a title ");
  EXPECT_EQ(g.p.NPoints, 2);
}

}  // namespace
}  // namespace xandor::test

namespace xandor::test {
namespace {

// Where one number is expected, one is taken: text behind it is ignored and
// reported once, with the first line where it stood.
TEST(OneValue, FirstNumberOfALineOrField) {
  struct Case {
    const char* reader;
    std::string bytes;
    std::vector<double> y;
    const char* note;
  } cases[] = {
      {"mnuAscii1", "10.00 100\n20.00\n30.00 300\n", {10, 20, 30}, "Text behind a number was ignored, first on line 1."},
      {"mnuAscii1", "1\n2\n", {1, 2}, nullptr},
      {"mnuDbws", "  10.000   0.500  11.000\n     1 2      3.\n", {1, 3}, "Text behind a number was ignored, first on line 2."},
      {"mnuSiemens", "_START=10\n_STEPSIZE=0.5 deg\n_STEPCOUNT=2\n_COUNTS\n4 5\n", {4, 5},
       "Text behind a number was ignored, first on line 2."},
  };
  for (const Case& c : cases) {
    FormatFixture f;
    f.Read(c.reader, c.bytes);
    EXPECT_EQ(Values(f.p.YData), c.y) << c.reader;
    const auto pad = f.Lines();
    const auto notes = std::count_if(pad.begin(), pad.end(),
                                     [](const std::string& l) { return l.rfind("Text behind a number", 0) == 0; });
    EXPECT_EQ(notes, c.note ? 1 : 0) << c.reader;
    if (c.note) { EXPECT_NE(std::find(pad.begin(), pad.end(), c.note), pad.end()) << c.reader; }
  }
  FormatFixture g;
  g.Read("mnuSiemens", "_START=10\n_STEPSIZE=0.5 deg\n_STEPCOUNT=2\n_COUNTS\n4 5\n");
  EXPECT_EQ(g.p.XStep, 0.5);
}

}  // namespace
}  // namespace xandor::test

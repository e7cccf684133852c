// SPDX-License-Identifier: GPL-3.0-or-later
// The free and line ASCII readers as pure functions of bytes: the same
// pattern and the same report lines as their menu commands, refusals as
// data, and a refused file that leaves the earlier pattern in the workspace
// (the xye and FXYE readers' too); the writers' pure functions write their
// commands' bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/pattern_fixture.h"
#include "formats/registry.h"

namespace xandor::test {
namespace {

std::string Sample(const std::string& name) { return std::string(XANDOR_SOURCE_DIR) + "/tests/data/samples/" + name; }

// The lines each reader command writes before its pure reader's notes.
int HeadingLines(const std::string& reader) { return reader.rfind("mnuAscii", 0) == 0 ? 2 : 3; }

const char* const kReaders[] = {"mnuY", "mnuXY", "mnuXYZ", "mnuAscii1", "mnuAscii2", "mnuAscii3"};

// On every file, with and without skipped lines and header: the command's
// pattern is the pure reader's, and its pad between the heading and the
// closing (or error) line holds the notes; a failed command's cause line is
// the refusal.
TEST(PureAscii, ReadersGiveTheCommandsPatternAndLines) {
  std::vector<std::pair<std::string, std::string>> files = {
      {"xy_text.txt", ReadFile(Sample("xy_text.txt"))},
      {"with_sigma.txt", ReadFile(Sample("with_sigma.txt"))},
      {"test1.csv", ReadFile(Sample("test1.csv"))},
      {"test2.csv", ReadFile(Sample("test2.csv"))},
      {"header and text behind numbers", "measured\r\nby hand\r\n10 5 a\r\n10.5,7\r\n11 8 9 1\r\n"},
      {"cut record", "1 2\r\n3\r\n"},
      {"binary", std::string("\x01\x02\x03\x04\x05\x06 1 2\r\n", 11)},
      {"no number", "text\r\nmore text\r\n"},
      {"empty", ""},
  };
  for (const auto& [name, bytes] : files) {
    for (const char* reader : kReaders) {
      for (int variant = 0; variant < 4; ++variant) {
        const ReadOptions options{(variant & 1) ? 2 : 0, (variant & 2) != 0};
        SCOPED_TRACE(name + " " + reader + " variant " + std::to_string(variant));
        FormatFixture f;
        f.p.SkipLines = static_cast<i16>(options.skipLines);
        f.t.session.menu.withoutChecked = options.withoutHeader;
        f.Read(reader, bytes);
        const FormatDescriptor* format = FormatOfCommand(reader);
        ASSERT_NE(format, nullptr);
        ASSERT_NE(format->readData, nullptr);
        const ReadResult r = format->readData(bytes, options);
        const std::vector<std::string> pad = f.Lines();
        ASSERT_GE(pad.size(), static_cast<size_t>(HeadingLines(reader) + 2));
        const std::vector<std::string> between(pad.begin() + HeadingLines(reader), pad.end() - 2);
        EXPECT_EQ(r.notes, between);
        if (pad.end()[-2] == "Done...") {
          ASSERT_TRUE(r.ok()) << r.error;
          const PatternData read = PatternToData(f.p);
          EXPECT_EQ(r.pattern.y, read.y);
          EXPECT_EQ(r.pattern.x, read.x);
          EXPECT_EQ(r.pattern.esd, read.esd);
          EXPECT_FALSE(r.pattern.hasRange);
          EXPECT_EQ(r.pattern.title, "");
        } else {
          EXPECT_FALSE(r.ok());
          EXPECT_EQ(r.errorLine, pad.end()[-2]);
          EXPECT_EQ(r.error, pad.back());
          EXPECT_TRUE(r.pattern.empty());
        }
      }
    }
  }
}

// Each writer's pure function writes the bytes of its menu command, on
// patterns with and without x values, esds, range and radiation; where the
// pattern lacks what the format needs, the options give it.
TEST(PureWriters, WriteTheCommandsBytes) {
  const char* const writers[] = {"mnuSaveY",       "mnuSaveXY",    "mnuSaveXYZ",  "mnuSaveCsv",
                                 "mnuExportDplot", "mnuSavePdCif", "mnuNewmodPLT"};
  for (int pattern = 0; pattern < 3; ++pattern) {
    for (const char* writer : writers) {
      SCOPED_TRACE(std::string(writer) + " pattern " + std::to_string(pattern));
      FormatFixture f;
      if (pattern == 0) {
        // A range, a doublet, fractions the PLT decimal rounds.
        PutPattern(f.p, {12.25, 1e5, 0.125, 7}, 10, 0.02, "range \x01 and doublet, a title longer than thirty-five");
        f.p.Wavelength = 1.5406;
        f.p.Wavelength2 = 1.5444;
        f.p.Ka2Ratio = 0.5;
      } else {
        // x values with esds; the last without a range, which the range
        // dialogue then gives.
        SetPattern(f.p, {5.001, 5.5, 7.25}, {100, 2500.5, 3});
        f.p.Title = "x values";
        f.p.ZData.Resize(3);
        f.p.ZData.Values() = {10, 50.01, 1.7};
        f.p.HaveZ = kTrue;
        if (pattern == 1) {
          f.p.XStart = 5;
          f.p.XStep = 0.5;
          f.p.XEnd = 6;
          f.p.HaveRange = kTrue;
        }
      }
      const PatternData before = PatternToData(f.p);
      const FormatDescriptor* format = FormatOfCommand(writer);
      ASSERT_NE(format, nullptr);
      ASSERT_NE(format->writeData, nullptr);
      WriteOptions options{.now = f.t.session.Now()};
      f.t.platform.Answer(f.p.Title);
      if (pattern == 2 && format->needs.range) {
        options.start = 20;
        options.step = 0.25;
        f.t.platform.Button("OK");
        f.t.platform.Answer("20");
        f.t.platform.Answer("0.25");
      }
      f.t.platform.Save(f.dir.File("out.dat"));
      try {
        f.t.Run(writer);
      } catch (const ScriptAbort& e) {
        FAIL() << e.message;
      }
      const WriteResult r = format->writeData(before, options);
      ASSERT_TRUE(r.ok()) << r.error;
      EXPECT_EQ(r.bytes, ReadFile(f.dir.File("out.dat")));
      const auto pad = f.Lines();
      for (const std::string& w : r.warnings) EXPECT_NE(std::find(pad.begin(), pad.end(), w), pad.end()) << w;
      if (pattern == 0 && std::string(writer) == "mnuNewmodPLT") EXPECT_EQ(r.warnings.size(), 1u);
    }
  }
}

// A file the readers refuse (one point more than a pattern holds, not text,
// no number) leaves the workspace as it was: the earlier pattern, its
// title, range and flags; the new file's name only.
TEST(PureAscii, ARefusedFileKeepsTheEarlierPattern) {
  std::string big;
  big.reserve(6 * 10000001);
  for (int i = 0; i < 10000001; ++i) big += "1 1 1\n";
  const std::string tooMany = "The file holds more than 10000000 points, the most a pattern can hold: nothing is read.";
  const struct {
    const char* name;
    const std::string& bytes;
    std::string reason;
  } files[] = {
      {"big.xyz", big, tooMany},
      {"binary.dat", std::string(200, '\x01'), "This is not a text file: nothing is read."},
      {"words.dat", std::string("a b c\r\n"), "No line of this file starts with a number: nothing is read."},
  };
  for (const auto& file : files) {
    TempDir dir;
    const std::string path = dir.Write(file.name, file.bytes);
    for (const char* reader : kReaders) {
      SCOPED_TRACE(std::string(reader) + " " + file.name);
      FormatFixture f;
      PutPattern(f.p, {1, 2, 3}, 5, 0.1, "earlier");
      f.p.Wavelength = 1.5406;
      RunReader(f.t, reader, path);
      EXPECT_EQ(f.LastLine(), file.reason);
      EXPECT_EQ(f.p.NPoints, 3);
      EXPECT_EQ(Values(f.p.YData), (std::vector<double>{1, 2, 3}));
      EXPECT_EQ(f.p.Title, "earlier");
      EXPECT_EQ(f.p.HaveY, kTrue);
      EXPECT_EQ(f.p.HaveRange, kTrue);
      EXPECT_EQ(f.p.HaveX, kFalse);
      EXPECT_EQ(f.p.XStart, 5);
      EXPECT_EQ(f.p.Wavelength, 1.5406);
      EXPECT_EQ(f.p.InputPath, path);
    }
  }
}

// The xye and FXYE readers refuse as the free readers do, keeping the
// earlier pattern: text in a column, a point count its BANK line does not
// give.
TEST(PureAscii, RefusedXyeAndFxyeFilesKeepTheEarlierPattern) {
  const struct {
    const char* reader;
    std::string bytes;
  } cases[] = {
      {"mnuXye", "# scan\r\n10 5 1\r\n10.5 x 1\r\n"},
      {"mnuFxye", "scan\r\nBANK 1 3 3 CONS 1000 50 0 0 FXYE\r\n 1000 5 1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reader);
    FormatFixture f;
    PutPattern(f.p, {1, 2, 3}, 5, 0.1, "earlier");
    f.Read(c.reader, c.bytes);
    EXPECT_EQ(f.ErrorLine(), "An error has occured...");
    EXPECT_EQ(Values(f.p.YData), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(f.p.Title, "earlier");
    EXPECT_EQ(f.p.HaveY, kTrue);
    EXPECT_EQ(f.p.HaveRange, kTrue);
  }
}

}  // namespace
}  // namespace xandor::test

// SPDX-License-Identifier: GPL-3.0-or-later
// Every pattern reader, given any file, ends by itself in one of its own
// report lines, with every file closed and never with intensities announced
// that it did not read; the full-size patterns come back whole.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

#include "formats/pattern_fixture.h"
#include "formats/registry.h"
#include "support/reader_commands.h"

namespace xandor::test {
namespace {

// Each entry pairs a name, used in the failure messages, with the bytes of one file. The seed is
// fixed and the rest is computed, so a failing combination comes back on the next run.
std::vector<std::pair<const char*, std::string>> AnyFiles() {
  std::mt19937 rng(7);
  std::string random(20000, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  std::string binary;
  // 7919 is 239 modulo 256, an odd number, so each run of 256 bytes holds each byte value once
  // (13, 252, 235 and so on), NUL, CR and LF among them.
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919 + 13) % 256);
  std::string manyLines;
  // 40,000 lines are more than a signed 16-bit count can hold (32767).
  for (int i = 0; i < 40000; ++i) manyLines += std::to_string(i % 97) + " 1 2\r\n";
  std::string manyPoints;
  for (int i = 0; i < 40000; ++i) manyPoints += Str(i % 97) + ".5 " + Str(i) + "\r\n";
  std::string noKeyword;
  for (int i = 0; i < 60; ++i) noKeyword += "_KEY" + Str(i) + "=1,/\r\n";
  // The header takes 34 bytes with its line end, so the cut at 50 leaves two of the eight values
  // and no line end, while 10 to 80 in steps of 0.02 announces 3501 points.
  const std::string dbws = "  10.000   0.020  80.000  quartz\r\n" + Repeat("    100.", 8) + "\r\n";
  // The literal with NUL bytes needs its explicit length: built from the bare pointer, the string
  // would end at the first NUL, right after the 1.
  return {
      {"empty", ""},
      {"random bytes", random},
      {"binary", binary},
      {"NUL bytes", std::string(5000, '\0') + "\r\n" + std::string(300, '\0')},
      {"NUL bytes in keywords", std::string("RawScan\r\n_COUNTS\r\n1\0 2\0\0,3\r\n", 26)},
      {"truncated DBWS", dbws.substr(0, 50)},
      {"truncated header", "SampleIdent,x,/\r\nDataAngleRange,  5"},
      {"40,000 lines", manyLines},
      {"40,000 points", manyPoints},
      {"a line of 100 KB of digits", std::string(100000, '7') + "\r\n"},
      {"a line of 100 KB of numbers", Repeat("1 ", 50000) + "\r\n"},
      {"a line of 100 KB of blanks", std::string(100000, ' ') + "5\r\n"},
      {"100 KB of digits, then of commas", std::string(100000, '7') + "\r\n" + std::string(100000, ',') + "\r\n"},
      {"no RawScan or _COUNTS", noKeyword},
      {"keywords alone", CrLf({"Sample", "DataAn", "ScanStepSize", "_sam", "_sta", "_stepcount", "RawScan",
                               "_COUNTS"})},
      {"lone LF and CR", "1\n2\r3\n\r\n\r"},
      {"lone LF and CR around keywords", "1\n2\r3\n\r\n_COUNTS\r/\r"},
      {"quotes", "\"1\r\n2 \"3\",\"\r\n"},
  };
}

// The lines a reader may end in; an error line may be followed by the line
// that names its cause.
struct Endings {
  std::set<std::string> lines;
  bool quietWithoutHeader = false;  // may end in its " datapoints to read." line
};

// The lines are compared letter for letter, so their spelling has to follow the readers' messages.
// The map is built at the first call and lives on, which keeps the returned reference valid.
const std::map<std::string, Endings>& ReaderEndings() {
  static const std::string done = "2026-12-22 3:37:21";
  static const std::map<std::string, Endings> endings = {
      {"mnuY", {{done, "An error has occured."}}},
      {"mnuXY", {{done, "An error has occured."}}},
      {"mnuXYZ", {{done, "An error has occured."}}},
      {"mnuAscii1", {{done, "An error has occured, maybe not fatal."}}},
      {"mnuAscii2", {{done, "An error has occured."}}},
      {"mnuAscii3", {{done, "An error has occured."}}},
      {"mnuDbws", {{done, "An error has occured..."}}},
      {"mnuGsasESD", {{"Done..", "Something is wrong here..."}}},
      {"mnuGsasSTD", {{done, "Something is wrong here...This error may appear in case of an incomplete line."}}},
      {"mnuPhilips",
       {{"-------------------------------------------------", "Done...", "An error has occured.",
         "Fatal error. I can not find the RAW DATA statement. "},
        true}},
      {"mnuScintag", {{done, "An error has occured."}}},
      {"mnuSiemens", {{done, "An error has occured.", "Fatal error. I can not find the _COUNTS statement. "}}},
      {"mnuWppf", {{done, "An error has occured."}}},
      {"mnuXye", {{done, "An error has occured..."}}},
      {"mnuFxye", {{done, "An error has occured..."}}},
  };
  return endings;
}

bool OwnEnding(const Endings& e, const std::vector<std::string>& pad) {
  if (pad.empty()) return false;
  const std::string& last = pad.back();
  // Looking one line back accepts an error line followed by its cause; the size check comes first
  // because a single line has none before it.
  if (e.lines.count(last) || (pad.size() >= 2 && e.lines.count(pad.end()[-2]))) return true;
  // Without a header the Philips reader ends quietly when the values run out.
  const std::string points = " datapoints to read.";
  // The strict comparison asks for some text before the suffix and keeps the subtraction below
  // from wrapping round on a shorter line.
  return e.quietWithoutHeader && last.size() > points.size() &&
         last.compare(last.size() - points.size(), points.size(), points) == 0;
}

// A reader of the table above, or one whose format has a pure reader: its
// command ends in its Done line or in the error line its pure reader gives
// for the same file (the menu's account and the reader's data agree).
const FormatDescriptor* PureReaderOnly(const std::string& command) {
  const FormatDescriptor* f = FormatOfCommand(command);
  // A command listed in the table gives null, so the two loops of the file test never share a
  // reader. The name comparison drops save commands, which FormatOfCommand finds as well.
  return !ReaderEndings().count(command) && f && f->readData && f->open.name == command ? f : nullptr;
}

// Checked both ways: a new pattern reader needs a table entry or a pure reader, and a table name
// that is no pattern reader fails too.
TEST(Readers, TheEndingsCoverEveryPatternReader) {
  const std::vector<std::string> readers = ReaderNames({ReaderKind::Pattern});
  for (const std::string& r : readers)
    EXPECT_TRUE(ReaderEndings().count(r) || PureReaderOnly(r)) << r << " has no endings";
  for (const auto& [name, e] : ReaderEndings())
    EXPECT_NE(std::find(readers.begin(), readers.end(), name), readers.end()) << name << " is no pattern reader";
}

TEST(Readers, AnyFileEndsInTheReadersOwnLine) {
  TempDir dir;
  for (const auto& [name, bytes] : AnyFiles()) {
    const std::string path = dir.Write("any.dat", bytes);
    for (const auto& [command, endings] : ReaderEndings()) {
      // Bit 0 of the variant reads without a header and bit 1 skips two lines, so 0 to 3 cover the
      // four combinations.
      for (int variant = 0; variant < 4; ++variant) {
        // A fresh session for each run keeps the points, flags and report lines of an earlier read
        // from satisfying the checks.
        TestSession t;
        t.session.menu.withoutChecked = variant & 1;
        t.session.pattern.SkipLines = (variant & 2) ? 2 : 0;
        RunReader(t, command, path);
        const std::string what = command + " on " + name + " variant " + Str(variant);
        const Pattern& p = t.session.pattern;
        const auto pad = t.PadLines();
        EXPECT_FALSE(t.session.files.AnyOpen()) << what;
        EXPECT_TRUE(OwnEnding(endings, pad)) << what << ": " << (pad.empty() ? "" : pad.back());
        if (p.HaveY == kTrue) {
          EXPECT_GE(p.NPoints, 1) << what;
          EXPECT_GE(p.YData.Size(), p.NPoints) << what;
        }
      }
    }
    for (const std::string& command : ReaderNames({ReaderKind::Pattern})) {
      const FormatDescriptor* f = PureReaderOnly(command);
      if (!f) continue;
      for (int variant = 0; variant < 4; ++variant) {
        TestSession t;
        t.session.menu.withoutChecked = variant & 1;
        t.session.pattern.SkipLines = (variant & 2) ? 2 : 0;
        RunReader(t, command, path);
        // The pure reader gets the same bytes and the session's two settings, so its result can be
        // held against what the command left there.
        const ReadResult r = f->readData(bytes, {t.session.pattern.SkipLines, t.session.menu.withoutChecked});
        const std::string what = command + " on " + name + " variant " + Str(variant);
        EXPECT_FALSE(t.session.files.AnyOpen()) << what;
        const auto pad = t.PadLines();
        EXPECT_TRUE(OwnEnding({{"2026-12-22 3:37:21", r.errorLine}}, pad)) << what << ": " << (pad.empty() ? "" : pad.back());
        // The check above takes either ending; this one ties success to the flag, and so catches a
        // command that succeeds where the pure reader fails, or the reverse.
        EXPECT_EQ(r.ok(), t.session.pattern.HaveY == kTrue) << what;
      }
    }
  }
}

// 32767 points, the most a pattern holds, written and read back (bench/patterns.cpp times some of them).
TEST(Readers, FullSizePatternsRoundTrip) {
  const struct {
    const char* writer;
    const char* reader;
    int skip;
  } cases[] = {
      {"mnuSaveDbws", "mnuDbws", 0},       {"mnuSaveXY", "mnuXY", 1},
      {"mnuSaveXYZ", "mnuXYZ", 1},         {"mnuSaveY", "mnuY", 1},
      {"mnuSaveGsasESD", "mnuGsasESD", 0}, {"mnuSaveGsasSTD", "mnuGsasSTD", 0},
      {"mnuSavePhilips", "mnuPhilips", 0}, {"mnuSaveSiemens", "mnuSiemens", 0},
      {"mnuSaveScintag", "mnuScintag", 0},
  };
  for (const auto& c : cases) {
    TempDir dir;
    TestSession t;
    std::vector<double> y(32767);
    // Whole numbers from 0 to 4999 survive the formats that round intensities, and neighbours
    // differ, so a lost or shifted point shows.
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>((i * 31) % 5000);
    PutPattern(t.session.pattern, y, 5, 0.001, "big");
    RunWriter(t, c.writer, dir.File("big.dat"));
    EXPECT_GT(ReadFile(dir.File("big.dat")).size(), 32767u * 6) << c.writer;
    // The pattern is wiped so that the values compared below must come from the file; the skip
    // count is set afterwards, as the wipe would reset it.
    t.session.pattern = Pattern{};
    t.session.pattern.SkipLines = static_cast<i16>(c.skip);
    RunReader(t, c.reader, dir.File("big.dat"));
    ASSERT_EQ(t.session.pattern.NPoints, 32767) << c.reader;
    EXPECT_EQ(t.session.pattern.YData.Values(), y) << c.reader;
  }
}

}  // namespace
}  // namespace xandor::test

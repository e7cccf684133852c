// The Philips, Scintag, Siemens and WPPF/Profit readers given files that
// are not what they expect: each ends by itself, with every file closed and
// never with intensities announced that it did not read. Each ends in one of
// its own report lines; the Philips reader may also end quietly.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

std::vector<std::pair<const char*, std::string>> OddFiles() {
  std::string binary;
  for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919 + 13) % 256);
  std::string manyLines;
  for (int i = 0; i < 40000; ++i) manyLines += Str(i % 97) + ".5 " + Str(i) + "\r\n";
  std::string noKeyword;
  for (int i = 0; i < 60; ++i) noKeyword += "_KEY" + Str(i) + "=1,/\r\n";
  return {
      {"empty", ""},
      {"binary", binary},
      {"NUL bytes", std::string("RawScan\r\n_COUNTS\r\n1\0 2\0\0,3\r\n", 26)},
      {"truncated header", "SampleIdent,x,/\r\nDataAngleRange,  5"},
      {"40000 lines", manyLines},
      {"100 KB line", std::string(100000, '7') + "\r\n" + std::string(100000, ',') + "\r\n"},
      {"no RawScan or _COUNTS", noKeyword},
      {"keywords alone", CrLf({"Sample", "DataAn", "ScanStepSize", "_sam", "_sta", "_stepcount", "RawScan",
                               "_COUNTS"})},
      {"lone LF and CR", "1\n2\r3\n\r\n_COUNTS\r/\r"},
  };
}

bool OwnEnding(const std::string& command, const std::vector<std::string>& pad) {
  static const std::string done = "2026-12-22 3:37:21";
  static const std::map<std::string, std::set<std::string>> endings = {
      {"mnuPhilips", {"-------------------------------------------------", "Done...", "An error has occured.",
                      "Fatal error. I can not find the RAW DATA statement. "}},
      {"mnuScintag", {done, "An error has occured."}},
      {"mnuSiemens", {done, "An error has occured.", "Fatal error. I can not find the _COUNTS statement. "}},
      {"mnuWppf", {done, "An error has occured."}},
  };
  if (pad.empty()) return false;
  const std::string& last = pad.back();
  // An error line is followed by the line that names its cause.
  if (endings.at(command).count(last) || (pad.size() >= 2 && endings.at(command).count(pad.end()[-2]))) return true;
  // Without a header the Philips reader ends quietly when the values run out.
  const std::string points = " datapoints to read.";
  return command == "mnuPhilips" && last.size() > points.size() &&
         last.compare(last.size() - points.size(), points.size(), points) == 0;
}

TEST(OddInputs, EveryReaderEndsByItself) {
  TempDir dir;
  for (const auto& [name, bytes] : OddFiles()) {
    const std::string path = dir.Write("odd.dat", bytes);
    for (const char* command : {"mnuPhilips", "mnuScintag", "mnuSiemens", "mnuWppf"}) {
      for (int variant = 0; variant < 4; ++variant) {
        TestSession t;
        t.session.menu.withoutChecked = variant & 1;
        t.session.pattern.SkipLines = (variant & 2) ? 2 : 0;
        RunReader(t, command, path);
        const std::string what = std::string(command) + " on " + name + " variant " + Str(variant);
        const Pattern& p = t.session.pattern;
        EXPECT_FALSE(t.session.files.AnyOpen()) << what;
        EXPECT_TRUE(OwnEnding(command, t.PadLines())) << what << ": " << t.PadLines().back();
        if (p.HaveY == kTrue) {
          EXPECT_GE(p.NPoints, 1) << what;
          EXPECT_GE(p.YData.Size(), p.NPoints) << what;
        }
      }
    }
  }
}

// 32767 points, the most a pattern holds, written and read back.
TEST(OddInputs, FullSizePatternsRoundTrip) {
  for (const auto& [writer, reader] : {std::pair{"mnuSavePhilips", "mnuPhilips"}, std::pair{"mnuSaveSiemens", "mnuSiemens"},
                                       std::pair{"mnuSaveScintag", "mnuScintag"}}) {
    TempDir dir;
    TestSession t;
    std::vector<double> y(32767);
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>((i * 31) % 5000);
    PutPattern(t.session.pattern, y, 5, 0.001, "big");
    RunWriter(t, writer, dir.File("big.dat"));
    t.session.pattern = Pattern{};
    RunReader(t, reader, dir.File("big.dat"));
    ASSERT_EQ(t.session.pattern.NPoints, 32767) << reader;
    EXPECT_EQ(t.session.pattern.YData.Values(), y) << reader;
  }
}

}  // namespace
}  // namespace xandor::test

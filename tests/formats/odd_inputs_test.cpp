// The Philips, Scintag, Siemens and WPPF/Profit readers given files that
// are not what they expect: each ends by itself, with every file closed and
// never with intensities announced that it did not read.
#include <gtest/gtest.h>

#include <chrono>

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

TEST(OddInputs, EveryReaderEndsByItself) {
  TempDir dir;
  for (const auto& [name, bytes] : OddFiles()) {
    const std::string path = dir.Write("odd.dat", bytes);
    for (const char* command : {"mnuPhilips", "mnuScintag", "mnuSiemens", "mnuWppf"}) {
      for (int variant = 0; variant < 4; ++variant) {
        TestSession t;
        t.session.menu.withoutChecked = variant & 1;
        t.session.pattern.SkipLines = (variant & 2) ? 2 : 0;
        const auto start = std::chrono::steady_clock::now();
        RunReader(t, command, path);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const std::string what = std::string(command) + " on " + name + " variant " + Str(variant);
        const Pattern& p = t.session.pattern;
        EXPECT_FALSE(t.session.files.AnyOpen()) << what;
        EXPECT_LT(seconds, 5) << what;
        if (p.HaveY == kTrue) {
          EXPECT_GE(p.NPoints, 1) << what;
          EXPECT_GE(p.YData.Size(), p.NPoints) << what;
        }
      }
    }
  }
}

}  // namespace
}  // namespace xandor::test

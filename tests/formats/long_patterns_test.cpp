// SPDX-License-Identifier: GPL-3.0-or-later
// Patterns longer than the classic formats' 32767 points: the exchange
// writers and the free ASCII and "Any format" readers take them, the
// classic writers refuse them with the count and their limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

// y of point i (from 0): fractions that the general text form writes whole.
double Y(long long i) { return 100 + static_cast<double>((i * 7919) % 10007) + 0.25 * static_cast<double>(i % 4); }

void LongPattern(Pattern& p, long long n) {
  p.ClearFlags();
  p.Title = "long scan";
  std::vector<double> y(static_cast<size_t>(n));
  for (long long i = 0; i < n; ++i) y[static_cast<size_t>(i)] = Y(i);
  p.NPoints = n;
  p.YData.Resize(n);
  p.YData.Values() = std::move(y);
  p.HaveY = kTrue;
  p.XStart = 5;
  p.XStep = 0.001;
  p.XEnd = 5 + static_cast<double>(n - 1) * 0.001;
  p.HaveRange = kTrue;
}

long long Lines(const std::string& text) { return static_cast<long long>(std::count(text.begin(), text.end(), '\n')); }

// A million points written as xye and read back by "Any format": every
// point as it was, the range found again.
TEST(LongPatterns, AMillionPointXyeWrittenAndReadBack) {
  const long long n = 1000000;
  FormatFixture f;
  LongPattern(f.p, n);
  f.p.Wavelength = 0.45789;
  const std::string xye = f.Write("mnuSaveXye", "long.xye");
  EXPECT_EQ(Lines(xye), n + 2);
  FormatFixture back;
  back.t.platform.Open(f.dir.File("long.xye"));
  back.t.platform.Answer("1 2 3");  // the columns of x, y and esd
  back.t.Run("mnuOpenAny");
  ASSERT_EQ(back.p.NPoints, n) << back.LastLine();
  EXPECT_EQ(back.p.HaveRange, kTrue);
  EXPECT_EQ(back.p.XStart, 5);
  EXPECT_EQ(back.p.XStep, 0.001);
  EXPECT_NEAR(back.p.XEnd, 1004.999, 1e-9);
  EXPECT_EQ(back.p.HaveZ, kTrue);
  long long differ = 0;
  for (long long i = 0; i < n; ++i) differ += back.p.YData(i + 1) != Y(i);
  EXPECT_EQ(differ, 0);
  EXPECT_NEAR(back.p.ZData(n), std::sqrt(Y(n - 1)), 1e-12);
}

// 40,000 points: each classic writer refuses with the count and its limit
// and writes nothing; each exchange and free ASCII writer writes them all.
TEST(LongPatterns, ClassicWritersRefuseTheExchangeWritersWrite) {
  const long long n = 40000;
  const struct {
    const char* command;
    bool writes;
  } cases[] = {
      {"mnuSaveDbws", false},   {"mnuSaveGsasESD", false}, {"mnuSaveGsasSTD", false}, {"mnuSavePhilips", false},
      {"mnuNewmodPLT", false},  {"mnuSaveScintag", false}, {"mnuSaveSiemens", false}, {"mnuSaveWppf1", false},
      {"mnuSaveWppf2", false},  {"mnuExportDplot", false}, {"mnuSaveXye", true},      {"mnuSaveFxye", true},
      {"mnuSavePdCif", true},   {"mnuSaveCsv", true},      {"mnuSaveY", true},        {"mnuSaveXY", true},
      {"mnuSaveXYZ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    FormatFixture f;
    LongPattern(f.p, n);
    const std::string path = f.dir.File("out");
    if (c.writes) {
      f.t.platform.Answer(f.p.Title);
      f.t.platform.Save(path);
    }
    f.t.Run(c.command);
    EXPECT_TRUE(f.t.platform.Pending().empty());
    if (c.writes) {
      EXPECT_GE(Lines(ReadFile(path)), n);
    } else {
      EXPECT_FALSE(std::filesystem::exists(path));
      const std::string refusal = "The pattern holds 40000 points, more than the 32767 this format can hold; nothing written.";
      EXPECT_EQ(f.LastLine(), refusal);
      EXPECT_EQ(f.t.platform.History().back().text, refusal);
    }
  }
}

// The free ASCII readers and "Any format" take more than 32767 points; a
// file of one point more than a pattern holds is refused, the workspace kept.
TEST(LongPatterns, FreeReadersTakeLongFilesAndRefuseTooLongOnes) {
  std::string xy;
  for (int i = 0; i < 40000; ++i) xy += std::to_string(10 + i * 0.01) + " " + std::to_string(i % 97) + "\n";
  for (const char* reader : {"mnuXY", "mnuAscii2", "mnuOpenAny"}) {
    SCOPED_TRACE(reader);
    FormatFixture f;
    f.Read(reader, xy, "long.xy");
    EXPECT_EQ(f.p.NPoints, 40000);
    EXPECT_EQ(f.p.YData(40000), 39999 % 97);
  }
  std::string tooLong;
  tooLong.reserve(20000002);
  for (int i = 0; i < 10000001; ++i) tooLong += "1\n";
  for (const char* reader : {"mnuY", "mnuAscii1"}) {
    SCOPED_TRACE(reader);
    FormatFixture f;
    PutPattern(f.p, {1, 2, 3}, 10, 0.5, "kept");
    f.Read(reader, tooLong, "long.y");
    EXPECT_EQ(f.LastLine(), "The file holds more than 10000000 points, the most a pattern can hold: nothing is read.");
  }
}

}  // namespace
}  // namespace xandor::test

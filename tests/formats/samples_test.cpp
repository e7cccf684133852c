// SPDX-License-Identifier: GPL-3.0-or-later
// Files written by real instruments and programs (tests/data/samples, see
// its README) read with the points that xylib's xyconv finds in them; xyconv
// runs as the oracle in the test.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

std::string Sample(const std::string& name) { return std::string(XANDOR_SOURCE_DIR) + "/tests/data/samples/" + name; }

// The workspace's points against xyconv's: count, x (when the reader keeps
// x values) and intensities.
void ExpectPointsOf(const Pattern& p, const std::vector<std::pair<double, double>>& want, bool withX) {
  ASSERT_FALSE(want.empty()) << "xyconv gave no points";
  ASSERT_EQ(p.NPoints, static_cast<i16>(want.size()));
  ASSERT_EQ(p.HaveY, kTrue);
  for (size_t i = 0; i < want.size(); ++i) {
    const long long k = static_cast<long long>(i) + 1;
    EXPECT_NEAR(p.YData(k), want[i].second, 1e-9) << "point " << k;
    if (withX) { EXPECT_NEAR(p.XData(k), want[i].first, 1e-9) << "point " << k; }
  }
}

TEST(Samples, UxdWithTwoThetaCountsAsSiemens) {
  TestSession t;
  RunReader(t, "mnuSiemens", Sample("BT86_.UXD"));
  const Pattern& p = t.session.pattern;
  ExpectPointsOf(p, XyconvPoints("uxd", Sample("BT86_.UXD")), true);
  EXPECT_EQ(p.HaveX, kTrue);
  EXPECT_EQ(p.Title, "BT86");
  // Steps of 0.015592 written as 0.015, 0.016, later 0.01 and 0.02: equal
  // as far as the written decimals tell, in steps of the header's size.
  EXPECT_EQ(p.HaveRange, kTrue);
  EXPECT_DOUBLE_EQ(p.XStart, 3);
  EXPECT_DOUBLE_EQ(p.XStep, 0.015592);
  EXPECT_NEAR(p.XEnd, 40, 0.001);
  EXPECT_EQ(t.PadLines().end()[-2], "Done...");
}


TEST(Samples, TextColumnsAsXY) {
  struct Case {
    const char* file;
    const char* reader;
    const char* xyconvType;
    const char* headerLine;  // the report line of the header text skipped, if any
  } cases[] = {
      {"xy_text.txt", "mnuXY", "text", nullptr},
      {"xy_text.txt", "mnuAscii2", "text", nullptr},
      {"with_sigma.txt", "mnuAscii2", "text", nullptr},  // x, y and a sigma on each line
      {"test1.csv", "mnuXY", "csv", "2 header line(s) skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.reader);
    TestSession t;
    RunReader(t, c.reader, Sample(c.file));
    const auto want = XyconvPoints(c.xyconvType, Sample(c.file));
    ExpectPointsOf(t.session.pattern, want, true);
    const auto pad = t.PadLines();
    if (c.headerLine) { EXPECT_NE(std::find(pad.begin(), pad.end(), c.headerLine), pad.end()); }
    EXPECT_EQ(pad.end()[-2], "Done...");
  }
}

}  // namespace
}  // namespace xandor::test

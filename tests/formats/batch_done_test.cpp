// The conversions as xandor-batch runs them.
#include <gtest/gtest.h>

#include "formats/pattern_fixture.h"

namespace xandor {
namespace {

using test::RunBatchBinary;
using test::SplitCrLf;
using test::TempDir;

// Drives the batch program with scripts and checks both its printed workspace and the files it
// saves. One script opens a DBWS pattern, saves it as GSAS ESD and again as DBWS, and the second
// file is read with xyconv; the other reads free-form intensities. The line matcher needs a
// newline on both sides, so a value that merely starts with the expected text does not pass.
bool Has(const std::string& text, const std::string& line) { return text.find("\n" + line + "\n") != std::string::npos; }

TEST(BatchConversions, DbwsExampleToGsasEsdAndBackToDbws) {
  TempDir dir;
  const std::string dbws = test::QuartzDbws();
  const std::string in = dir.Write("quartz.dat", dbws);
  const std::string esd = dir.File("quartz.gsa"), back = dir.File("back.dat");
  std::string out, err;
  ASSERT_EQ(RunBatchBinary("open " + in + "\nrun mnuDbws\nprint workspace\n" +
                               "answer  quartz\nsave " + esd + "\nrun mnuSaveGsasESD\n" +
                               "answer  quartz\nsave " + back + "\nrun mnuSaveDbws\n",
                           out, err),
            0)
      << err;
  EXPECT_TRUE(Has(out, "NPoints=3501")) << out.substr(0, 2000);
  EXPECT_TRUE(Has(out, "HaveRange=-1"));
  EXPECT_TRUE(Has(out, "Title= quartz"));

  const auto lines = SplitCrLf(test::ReadFile(esd));
  // Title and BANK line, then 3501 points at five a line: 700 full lines and one holding the last
  // point.
  ASSERT_EQ(lines.size(), 2u + 701u);
  EXPECT_EQ(lines[0], " quartz" + std::string(73, ' '));
  // Start and step stand in hundredths of a degree: 10 gives 1000 and 0.02 gives 2.
  EXPECT_EQ(lines[1], "BANK 1 3501 701 CONST 1000 2 0 0 ESD" + std::string(44, ' '));
  for (size_t k = 2; k < 702; ++k) ASSERT_EQ(lines[k].size(), 80u) << k;  // five points of 16 characters
  EXPECT_EQ(lines[702], "  10503.    102.");  // one point: 3501 * 3 % 20011, its esd the root of the counts

  const auto rows = test::XyconvRows(back);
  ASSERT_EQ(rows.size(), 3501u);
  EXPECT_DOUBLE_EQ(rows.front().first, 10);
  EXPECT_NEAR(rows.back().first, 80, 1e-9);
  EXPECT_EQ(rows.back().second, 10503);
}

TEST(BatchConversions, FreeYFileOfFivePoints) {
  TempDir dir;
  // Blanks, commas and line ends all separate values, and the blank line at the end adds no point.
  const std::string in = dir.Write("y.dat", "1 2 3\r\n4,5\r\n\r\n");
  std::string out, err;
  ASSERT_EQ(RunBatchBinary("open " + in + "\nrun mnuY\nprint workspace\n", out, err), 0) << err;
  EXPECT_TRUE(Has(out, "NPoints=5")) << out;
  EXPECT_TRUE(Has(out, "YData=1 2 3 4 5")) << out;
  EXPECT_TRUE(Has(out, "HaveY=-1")) << out;
}

}  // namespace
}  // namespace xandor

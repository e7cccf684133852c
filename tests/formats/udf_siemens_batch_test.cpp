// The Philips and Siemens formats end to end through the xandor-batch
// program with a fixed clock.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

// Splits at LF, since this is the program's printed output; the UDF file has CR LF and goes
// through SplitCrLf. A closing line end adds no empty line.
std::vector<std::string> WorkspaceLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Compares whole lines, so NPoints=3 is not found in NPoints=3501.
bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One script reads the Siemens file, writes it as UDF and reads that back, giving the answer and
// the save path before the writer runs. The intensity 1234.4 becomes 1234 in the UDF file, so 1234
// in the workspace shows that the values came from there.
TEST(UdfSiemensBatch, ThreePointUdfWrittenAndReadBack) {
  TempDir dir;
  std::string in = dir.Write("three.raw", CrLf({"_SAMPLE='quartz'", "_START=10.000", "_STEPSIZE=0.020",
                                                "_STEPCOUNT=3", "_COUNTS", "  15  1234.4  7"}));
  std::string udf = dir.File("three.udf");
  std::string out, err;
  ASSERT_EQ(RunBatchBinary("open " + in + "\nrun mnuSiemens\nanswer quartz\nsave " + udf +
                               "\nrun mnuSavePhilips\nopen " + udf + "\nrun mnuPhilips\nprint workspace\n",
                           out, err),
            0)
      << err;
  auto lines = SplitCrLf(ReadFile(udf));
  ASSERT_EQ(lines.size(), 22u);
  EXPECT_EQ(lines[0], "SampleIdent,quartz,/");
  EXPECT_EQ(lines[14], "FileDateTime,22-Dec-2026 3:37:21,/");
  EXPECT_EQ(lines[15], "DataAngleRange,  10.0000,  10.0400,/");
  EXPECT_EQ(lines[16], "ScanStepSize,   0.020,/");
  EXPECT_EQ(lines[19], "RawScan");
  EXPECT_EQ(lines[20], "      15,    1234,       7,");
  EXPECT_EQ(lines[21], "/");
  auto ws = WorkspaceLines(out);
  EXPECT_TRUE(Has(ws, "NPoints=3")) << out;
  EXPECT_TRUE(Has(ws, "Title=quartz")) << out;
  EXPECT_TRUE(Has(ws, "YData=15 1234 7")) << out;
  EXPECT_TRUE(Has(ws, "XEnd=10.04")) << out;
}

// 438 lines of eight hold 3504 values, three more than _STEPCOUNT announces, and the surplus is
// left out. The end is 10 + 3500 * 0.02 = 80.
TEST(UdfSiemensBatch, SiemensHeaderGivesTitleCountAndEnd) {
  TempDir dir;
  std::vector<std::string> lines = {";RAW file", "_SAMPLE='quartz'", "_START=10.000", "_STEPSIZE=0.020",
                                    "_STEPCOUNT=3501", "_COUNTS"};
  for (int k = 0; k < 438; ++k) lines.push_back("     11.     12.     13.     14.     15.     16.     17.     18.");
  std::string in = dir.Write("quartz.raw", CrLf(lines));
  std::string out, err;
  ASSERT_EQ(RunBatchBinary("open " + in + "\nrun mnuSiemens\nprint workspace\n", out, err), 0) << err;
  auto ws = WorkspaceLines(out);
  EXPECT_TRUE(Has(ws, "Title=quartz")) << out;
  EXPECT_TRUE(Has(ws, "NPoints=3501")) << out;
  EXPECT_TRUE(Has(ws, "XEnd=80")) << out;
  // A set flag is printed as -1.
  EXPECT_TRUE(Has(ws, "HaveY=-1")) << out;
}

}  // namespace
}  // namespace xandor::test

// SPDX-License-Identifier: GPL-3.0-or-later
// The peaks through xandor-batch: the options, "print peaks", and from the
// real Cu3Au pattern to its refined cell in the workbench.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/test_support.h"

namespace xandor {
namespace {

const std::string kCu3Au = std::string(XANDOR_SOURCE_DIR) + "/tests/data/samples/Cu3Au-2.raw";

struct Row {
  double tth = 0;
  std::vector<std::string> fields;
};

std::vector<Row> PeakRows(const std::string& out) {
  std::vector<Row> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    Row r;
    std::string f;
    std::istringstream fs(line);
    while (std::getline(fs, f, '\t')) r.fields.push_back(f);
    r.tth = std::stod(r.fields[0]);
    rows.push_back(r);
  }
  return rows;
}

TEST(PeaksBatch, PrintPeaksHeaderAndTheOptionsAreChecked) {
  std::string out, err;
  // Before any search: the header alone.
  ASSERT_EQ(test::RunScript("print peaks\n", out, err), 0) << err;
  EXPECT_EQ(out, "# 2theta\tesd\td\theight\tfwhm\tarea\tshape\n");
  for (const char* bad : {"set peaks.threshold x\n", "set peaks.profile gauss\n", "set peaks.ka2 2\n",
                          "set peaks.nothing 1\n"}) {
    EXPECT_EQ(test::RunScript(bad, out, err), 2) << bad;
    EXPECT_NE(err.find("script line 1"), std::string::npos) << err;
  }
  // An empty workspace: its line, the list unchanged.
  ASSERT_EQ(test::RunScript("run mnuFindPeaks\nprint pad\nprint peaks\n", out, err), 0);
  EXPECT_NE(out.find("Find peaks: the workspace holds no pattern"), std::string::npos) << out;
}

TEST(PeaksBatch, Cu3AuLinesAndItsCellByLeastSquares) {
  // The superstructure lines stand only 3 to 5 times above the background.
  const std::string find = "open " + kCu3Au + "\nrun mnuOpenAny\n"
                           "run mnuFindPeaks\n";
  std::string out, err;
  ASSERT_EQ(test::RunBatchBinary(find + "print peaks\n", out, err), 0) << err;
  const std::vector<Row> peaks = PeakRows(out);
  // 2 theta for a = 3.75 at Cu K-alpha1 and the row of the nearest peak.
  const int hkl[][3] = {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {2, 0, 0}, {2, 1, 0}, {2, 1, 1}, {2, 2, 0}, {3, 1, 1}};
  std::string cells;
  int row = 0;
  for (const auto& h : hkl) {
    const double d = 3.75 / std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
    const double tth = 2 * std::asin(1.5405929 / (2 * d)) * 180 / 3.14159265358979;
    size_t best = 0;
    for (size_t i = 1; i < peaks.size(); ++i)
      if (std::fabs(peaks[i].tth - tth) < std::fabs(peaks[best].tth - tth)) best = i;
    ASSERT_FALSE(peaks.empty());
    EXPECT_LT(std::fabs(peaks[best].tth - tth), 0.15) << h[0] << h[1] << h[2];
    EXPECT_FALSE(peaks[best].fields[1].empty()) << "an esd for " << h[0] << h[1] << h[2];
    EXPECT_FALSE(peaks[best].fields[2].empty()) << "d from the file's wavelength";
    // The workbench's rows hold the list in the same order: the matched
    // rows go to the top with their indices, in their sent 2 theta.
    ++row;
    cells += "cell grid " + std::to_string(row) + " 1 " + std::to_string(h[0]) + "\n";
    cells += "cell grid " + std::to_string(row) + " 2 " + std::to_string(h[1]) + "\n";
    cells += "cell grid " + std::to_string(row) + " 3 " + std::to_string(h[2]) + "\n";
    cells += "cell grid " + std::to_string(row) + " 4 GRID" + std::to_string(best + 1) + "C4\n";
    cells += "cell grid " + std::to_string(row) + " 5 GRID" + std::to_string(best + 1) + "C5\n";
  }
  // What "Send peaks to workbench" puts in the grid.
  ASSERT_EQ(test::RunBatchBinary(find + "run mnuPeaksToWorkbench\nprint grid\n", out, err), 0) << err;
  std::vector<std::vector<std::string>> grid;
  {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream fs(line);
      std::string c;
      while (std::getline(fs, c, '\t')) f.push_back(c);
      grid.push_back(f);
    }
  }
  ASSERT_GT(grid.size(), peaks.size());
  double sum = 0;
  for (size_t i = 0; i < peaks.size(); ++i) {
    ASSERT_GE(grid[i + 1].size(), 6u);
    EXPECT_TRUE(grid[i + 1][1].empty() && grid[i + 1][2].empty() && grid[i + 1][3].empty()) << "indices empty";
    EXPECT_NEAR(std::stod(grid[i + 1][4]), peaks[i].tth, 1e-5);
    sum += std::stod(grid[i + 1][5]);
  }
  EXPECT_NEAR(sum / static_cast<double>(peaks.size()), 1.0, 1e-3);
  // Least squares on the eight lines, a alone refined.
  for (size_t at; (at = cells.find("GRID")) != std::string::npos;) {
    const size_t c = cells.find('C', at + 4);
    const int r = std::stoi(cells.substr(at + 4, c - at - 4));
    const int col = cells[c + 1] - '0';
    cells.replace(at, c + 2 - at, grid[static_cast<size_t>(r)][static_cast<size_t>(col)]);
  }
  const size_t n = peaks.size();
  std::string clear;
  for (size_t r = 9; r <= n; ++r)
    for (int col = 1; col <= 5; ++col) clear += "cell grid " + std::to_string(r) + " " + std::to_string(col) + " \n";
  ASSERT_EQ(test::RunBatchBinary(find + "run mnuPeaksToWorkbench\n" + cells + clear +
                                     "select CmbCellType 0\ncheck chkRefine(0) 1\nrun frmRefine.mnuCELLLSTSQ\nprint pad\n",
                                 out, err),
            0)
      << err;
  const size_t results = out.find("Results :");
  ASSERT_NE(results, std::string::npos) << out;
  const size_t lineStart = out.find('\n', results) + 1;
  const double a = std::stod(out.substr(lineStart, 9));
  EXPECT_GE(a, 3.745) << out.substr(results, 400);
  EXPECT_LE(a, 3.760) << out.substr(results, 400);
}

}  // namespace
}  // namespace xandor

// The workbench through xandor-batch, as a user's script drives it.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace xandor {
namespace {

using test::RunBatchBinary;
using test::RunScript;

// The added line end stops "txt.Text=1.2" from matching "txt.Text=1.25". The start is not
// anchored, so a longer line with the same ending would match.
bool Has(const std::string& text, const std::string& line) { return text.find(line + "\n") != std::string::npos; }

// With type 4 chosen, the value typed into A also appears in B, whose check box is disabled. In
// the printed state -1 means true and 0 false.
TEST(WorkbenchBatch, HexagonalCellTypedIntoA) {
  std::string out, err;
  ASSERT_EQ(RunBatchBinary("run mnuRefine\nselect CmbCellType 4\nset txtRefine(0) 4.76\nprint state\n", out, err), 0)
      << err;
  for (const char* line : {"txtRefine(1).Text=4.76", "txtRefine(3).Text=90", "txtRefine(5).Text=120",
                           "chkRefine(1).Enabled=0", "cmbWave.ListIndex=1", "txt.Text=1.540562",
                           "CmbCellType.ListIndex=4", "txtRefine(2).Enabled=-1"})
    EXPECT_TRUE(Has(out, line)) << line;
  // The main window's lines come first.
  EXPECT_EQ(out.rfind("mnuWithout.Checked=0\n", 0), 0u);
}

TEST(WorkbenchBatch, ConversionToTwoTheta) {
  std::string out, err;
  ASSERT_EQ(RunBatchBinary("run mnuRefine\ncell grid 1 4 3.1355\ncell grid 2 4 1.9201\n"
                           "run frmRefine.mnuChangeDataTo2theta\nprint grid\n",
                           out, err),
            0)
      << err;
  // Uses the starting wavelength 1.540562: 2 asin(1.540562 / (2 * 3.1355)) is about 28.442
  // degrees. The output is cut at the label of row 3, which works only while no earlier field ends
  // in 3.
  EXPECT_EQ(out.substr(0, out.find("3\t")), "\tH\tK\tL\t2 theta\tweigth\n1\t\t\t\t28.44221\t\n2\t\t\t\t47.30232\t\n");
}

TEST(WorkbenchBatch, ControlVerbs) {
  std::string out, err;
  ASSERT_EQ(RunScript("run mnuRefine\ntype txt 1.2\ncheck chkRefine(0) 1\nclick grid 99 1\nclick grid 5 5\nkey grid 13\n"
                      "click grid1 2 0\nkey grid1 55\nprint state\nprint grid1\n",
                      out, err),
            0)
      << err;
  // Typing a wavelength moves the list to its "other" entry. Row 99 is the last of a new grid, and
  // clicking it makes room for one more. Key 13 in the last column of row 5 moves to column 1 of
  // row 6.
  for (const char* line : {"cmbWave.ListIndex=24", "cmbWave.Text=other/2theta detector...", "txt.Text=1.2",
                           "mnuCellDispEnergy.Enabled=-1", "chkRefine(0).Value=1", "grid.Rows=101", "grid.Row=6",
                           "grid.Col=1", "grid1.Row=2"})
    EXPECT_TRUE(Has(out, line)) << line;
  // Key 55 is the character 7, typed into the cell clicked before it, row 2 and column 0.
  EXPECT_NE(out.find("Theor. \tObs.\n\t\n7\t\n"), std::string::npos);

  // Names that do not exist, or controls a user cannot use, end the script.
  for (const char* script : {"run mnuRefine\nset txtRefine(9) 1\n", "run mnuRefine\ncheck chkFoo 1\n",
                             "run mnuRefine\nselect cmbWave 30\n", "run mnuRefine\ncell grid 0 6 x\n",
                             "run mnuRefine\nselect CmbCellType 0\ncheck chkRefine(1) 1\n"}) {
    // The last script depends on type 0 making chkRefine(1) unusable; the same verb works on
    // chkRefine(0) above.
    EXPECT_EQ(RunScript(script, out, err), 2) << script;
    EXPECT_NE(err.find("script line"), std::string::npos) << err;
  }
  // After Quit the workbench is gone.
  EXPECT_EQ(RunScript("run mnuRefine\nrun frmRefine.mnuQuit\nprint grid\n", out, err), 2);
  EXPECT_NE(err.find("not loaded"), std::string::npos);
}

}  // namespace
}  // namespace xandor

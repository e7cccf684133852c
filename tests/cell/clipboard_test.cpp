// SPDX-License-Identifier: GPL-3.0-or-later
// Block copy and paste on the grids, and undo/redo of every kind of grid edit
// through the model's edit commands.
#include "cell/clipboard.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "cell/lsq.h"
#include "cell/workbench_fixture.h"

namespace xandor::cell::test {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Tabs outrank commas and commas outrank runs of blanks as the separator. LF, CRLF and a lone CR
// each end a row, blanks around a comma field are trimmed, leading blanks open no empty cell, and
// a blank line at the end adds no row. Empty text gives no rows at all, not one empty row.
TEST(ParseBlock, SeparatorsAndLineEnds) {
  struct Case {
    const char* text;
    Rows rows;
  } cases[] = {
      {"1\t1\t1\t28.44\t1\n2\t2\t0\t47.3\t1\n", {{"1", "1", "1", "28.44", "1"}, {"2", "2", "0", "47.3", "1"}}},
      {"1,1,1\r\n2, 2 ,0\r\n", {{"1", "1", "1"}, {"2", "2", "0"}}},
      {"  1  1 1   28.44\r3 1 1 56.12", {{"1", "1", "1", "28.44"}, {"3", "1", "1", "56.12"}}},
      // A tab block keeps its empty cells; a comma is then text.
      {"1\t\t3\n4,5\t6\n", {{"1", "", "3"}, {"4,5", "6"}}},
      {"7.5\n\n", {{"7.5"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBlock(c.text), c.rows) << c.text;
}

TEST(GridClipboard, CopyThenPasteReproducesTheBlock) {
  BenchSession b;
  WriteRow(b.w().grid, 1, "1", "1", "1", "28.441", "1");
  WriteRow(b.w().grid, 2, "2", "2", "0", "47.300", "0.5");
  std::string block = CopyBlock(b.w().grid, 2, 4, 1, 1);  // corners in either order
  // Columns 1 to 4 are copied, so the weights 1 and 0.5 in column 5 stay out. The cell text is
  // taken as it stands, which keeps the zeros of 47.300, and the last row ends in a line feed too.
  EXPECT_EQ(block, "1\t1\t1\t28.441\n2\t2\t0\t47.300\n");
  // The block's top left cell goes to row 10, column 2, so everything moves one column to the
  // right: H lands in column 2 and 28.441 in column 5. The result is the number of rows pasted.
  EXPECT_EQ(PasteBlock(b.w().grid, 10, 2, block), 2);
  EXPECT_EQ(b.Column(2, 10, 11), (Texts{"1", "2"}));
  EXPECT_EQ(b.Column(5, 10, 11), (Texts{"28.441", "47.300"}));
  // The cursor ends on the last pasted cell: row 10 + 2 - 1 = 11, column 2 + 4 - 1 = 5.
  EXPECT_EQ(b.w().grid.Row(), 11);
  EXPECT_EQ(b.w().grid.Col(), 5);
}

TEST(GridClipboard, PasteGrowsNumberedRowsAndKeepsAnEmptyRow) {
  BenchSession b;
  Grid& g = b.w().grid;
  ASSERT_EQ(g.Rows(), 100);
  std::string block;
  for (int i = 1; i <= 120; ++i) block += Str(i) + " 0 0 " + Str(10.0 + i) + " 1\n";
  EXPECT_EQ(PasteBlock(g, 1, 1, block), 120);
  // Row 0 is the heading, so 120 data rows need 121 rows, and one more is kept empty below them:
  // 122. The new rows get their numbers in column 0 as well, up to 121 for the empty one.
  EXPECT_EQ(g.Rows(), 122);
  EXPECT_EQ(g.Text(121, 0), "121");
  EXPECT_EQ(g.Text(120, 4), "130");
  EXPECT_EQ(g.Text(121, 1), "");
  // The empty row 121 must not count as a reflection even though it carries a row number.
  EXPECT_EQ(CountReflections(b.w(), false), 120);
}

TEST(GridClipboard, RefusedBlocksChangeNothing) {
  BenchSession b;
  WriteRow(b.w().grid, 1, "1", "1", "1", "28.441", "1");
  // Taken after the row is written, so the comparison below would notice a refused paste that had
  // overwritten or cleared real data.
  GridsState before = SaveGrids(b.w());
  struct Case {
    const char* grid;
    int row, col;
    const char* text;
  } cases[] = {
      {"grid", 1, 1, "1\t1\t1\t28.4\t1\textra\n"},  // six columns from H on
      {"grid", 1, 4, "28.4 1 9\n"},                  // three from the value on
      {"grid1", 1, 1, "1 2\n"},                      // the standard grid has two
  };
  for (const auto& c : cases) {
    // All cases share one bench, so the history is emptied to make the single entry expected below
    // belong to this paste.
    b.platform.ClearHistory();
    b.w().Paste(b.s(), c.grid, c.row, c.col, c.text);
    ASSERT_EQ(b.platform.History().size(), 1u) << c.text;
    EXPECT_EQ(b.platform.History()[0].what, "message");
    EXPECT_NE(b.platform.History()[0].text.find(kPasteTooWide), std::string::npos);
    // The width has to be checked before the first cell is written; a paste that stopped at the
    // surplus column would leave the earlier cells changed.
    EXPECT_TRUE(SameGrids(before, SaveGrids(b.w()))) << c.text;
  }
}

TEST(GridClipboard, PasteVerbOfTheBatchRunner) {
  std::string out, err;
  // The doubled backslashes reach the script as the two characters \t and \n, which keeps the
  // paste command on one script line. The runner turns them into tabs and line ends. In the
  // printed grid each row starts with its row number, hence the additional leading 1 and 2.
  int rc = xandor::test::RunScript(
      "run mnuRefine\nbutton Yes\npaste grid 1 1 1\\t1\\t1\\t28.441\\t1\\n2\\t2\\t0\\t47.300\\t1\nprint grid\n", out,
      err);
  EXPECT_EQ(rc, 0) << err;
  EXPECT_NE(out.find("1\t1\t1\t1\t28.441\t1\n2\t2\t2\t0\t47.300\t1\n"), std::string::npos) << out;
}

TEST(GridClipboard, AHeaderRowSetsTheDataTypeAndTwoThetaInADColumnIsQuestioned) {
  const std::string si = "1 1 1 28.441 1\n2 2 0 47.300 1\n3 1 1 56.120 1\n";
  struct Case {
    const char* what;
    // The header cases start from the other type than the one they expect, so they pass only if
    // the header line itself switches it.
    int startType;       // the data type before the paste
    std::string text;
    const char* answer;  // the button of the question, or nullptr for none asked
    const char* type;    // column 4's header after it
    // A header line taken for data would put "h" or "H" here instead of the first index.
    const char* first;   // row 1, column 1
  } cases[] = {
      {"header h k l 2theta", 2, "h k l 2theta weight\n" + si, nullptr, "2 theta", "1"},
      {"header with a blank in 2 theta", 2, "H K L 2 theta w\n" + si, nullptr, "2 theta", "1"},
      {"header 2\u03b8, tabs", 2, "h\tk\tl\t2\u03b8\n1\t1\t1\t28.441\n", nullptr, "2 theta", "1"},
      {"header d", 0, "h,k,l,d,weight\n1,1,1,3.1356,1\n2,2,0,1.9202,1\n", nullptr, "d /A", "1"},
      {"2 theta values in the d column, yes", 2, si, "Yes", "2 theta", "1"},
      {"2 theta values in the d column, no", 2, si, "No", "d /A", "1"},
      {"d values in the d column", 2, "1 1 1 3.1356\n2 2 0 1.9202\n3 1 1 1.6375\n", nullptr, "d /A", "1"},
      {"one line is no pattern", 2, "1 1 1 28.441\n", nullptr, "d /A", "1"},
      {"a header of numbers is data", 2, "1 1 1 3.1356\n", nullptr, "d /A", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BenchSession b;
    b.w().SetDataType(b.s(), c.startType);
    // The question comes up inside Paste, so its answer has to be waiting before the call.
    if (c.answer) b.platform.Button(c.answer);
    b.w().Paste(b.s(), "grid", 1, 1, c.text);
    EXPECT_EQ(b.w().DataType(), c.type);
    EXPECT_EQ(b.w().grid.Text(1, 1), c.first);
    // Only messages with the question's text count, so other entries in the history do not matter.
    // The cases without an answer check that nothing was asked.
    int asked = 0;
    for (const auto& h : b.platform.History())
      asked += h.what == "message" && h.text.find("Are they 2 theta values?") != std::string::npos;
    EXPECT_EQ(asked, c.answer ? 1 : 0);
  }
}

// Every kind of edit, undone and redone through its recorded states.
TEST(GridUndo, EveryKindOfEditUndoesAndRedoes) {
  std::filesystem::path folder = std::filesystem::temp_directory_path() / "xandor_undo_test";
  std::filesystem::create_directories(folder);
  std::string records = (folder / "refl.txt").string();
  // The temporary stream is destroyed at the end of this statement, which closes the file before
  // the import case reads it.
  std::ofstream(records) << "1 1 1 28.441\r\n2 2 0 47.300\r\n3 1 1 56.120\r\n";

  struct Case {
    const char* label;
    // A std::function and not a plain function pointer, because the import case captures the path
    // of its file.
    std::function<void(BenchSession&)> edit;
  } cases[] = {
      {"typing", [](BenchSession& b) {
         b.w().ClickCell(b.s(), "grid", 3, 4);
         b.w().KeyDown(b.s(), "grid", '5');
         b.w().KeyDown(b.s(), "grid", 190);
       }},
      {"paste", [](BenchSession& b) { b.w().Paste(b.s(), "grid", 2, 1, "4 0 0 69.126 1\n3 3 1 76.372 1\n"); }},
      {"delete row", [](BenchSession& b) {
         b.platform.Answer("1", 0);
         b.RunW("mnuDeleteRow");
       }},
      {"conversion", [](BenchSession& b) {
         b.platform.Answer("1.5405929", 0);
         b.RunW("mnuChangeDataToD");
       }},
      {"import", [records](BenchSession& b) {
         b.platform.Open(records, 0);
         b.RunW("mnuImportascii");
       }},
  };
  for (const auto& c : cases) {
    BenchSession b;
    // Type 0 is 2 theta, which gives the conversion case values that it can turn into d.
    b.w().SetDataType(b.s(), 0);
    WriteRow(b.w().grid, 1, "1", "1", "1", "28.441", "1");
    WriteRow(b.w().grid, 2, "2", "2", "0", "47.300", "1");
    EditHistory history;
    GridEdit e = RecordEdit(b.w(), c.label, [&] { c.edit(b); });
    // Without this check an edit that did nothing would pass every comparison below, since both of
    // its states would be equal.
    ASSERT_FALSE(SameGrids(e.before, e.after)) << c.label << " changed nothing";
    history.Push(e);
    ASSERT_TRUE(history.Undo(b.w()));
    EXPECT_TRUE(SameGrids(SaveGrids(b.w()), e.before)) << c.label;
    // One edit was pushed, so a second undo finds nothing and returns false; the same holds for
    // the second redo.
    EXPECT_FALSE(history.Undo(b.w()));
    ASSERT_TRUE(history.Redo(b.w()));
    EXPECT_TRUE(SameGrids(SaveGrids(b.w()), e.after)) << c.label;
    EXPECT_FALSE(history.Redo(b.w()));
  }
  std::filesystem::remove_all(folder);
}

TEST(GridUndo, ANewEditDropsTheUndoneOnes) {
  BenchSession b;
  EditHistory h;
  h.Push(RecordEdit(b.w(), "a", [&] { b.w().Paste(b.s(), "grid", 1, 1, "1 1 1"); }));
  h.Push(RecordEdit(b.w(), "b", [&] { b.w().Paste(b.s(), "grid", 2, 1, "2 2 0"); }));
  // This takes back "b" only, leaving it as the edit that a redo would bring back until "c" is
  // pushed.
  ASSERT_TRUE(h.Undo(b.w()));
  h.Push(RecordEdit(b.w(), "c", [&] { b.w().Paste(b.s(), "grid", 3, 1, "3 1 1"); }));
  EXPECT_FALSE(h.CanRedo());
  // Row 2 is empty because "b" was undone before "c" was recorded. The states of "c" therefore
  // hold rows 1 and 3 only, and the two undos below lead straight back to the empty grid.
  EXPECT_EQ(b.Column(1, 1, 3), (Texts{"1", "", "3"}));
  ASSERT_TRUE(h.Undo(b.w()));
  ASSERT_TRUE(h.Undo(b.w()));
  EXPECT_EQ(b.Column(1, 1, 3), (Texts{"", "", ""}));
}

}  // namespace
}  // namespace xandor::cell::test

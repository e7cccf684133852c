/*
 * Runs the grid editing commands by their menu names and checks the cells, the row count and the
 * report pad afterwards. A test fills columns of a BenchSession, queues the answers on its
 * platform and only then calls RunW, since the command takes its answers while it runs. Row 0
 * holds the headings and column 0 the row numbers, so a grid of 100 rows has 99 rows of data. An
 * empty pad means that the command ended without a message. Where one bench serves several
 * commands, each starts from the grid and pad that the one before left.
 */
#include "cell/editing.h"

#include <gtest/gtest.h>

#include "cell/workbench_fixture.h"

namespace xandor::cell {
namespace {

using test::BenchSession;
using test::Texts;

// The answers are used up in the order given, one for each prompt, so their order must be that of
// the command's questions.
void Answers(BenchSession& t, std::initializer_list<const char*> answers) {
  for (const char* a : answers) t.platform.Answer(a);
}

TEST(ColumnArithmetic, AddAConstantStopsAtTheFirstEmptyCell) {
  BenchSession t;
  t.FillColumn(4, {"1", "2", "", "4"});
  // Column 4, then the constant: 1 + 0.5 becomes "1.5000". The empty third row ends the loop, so
  // the "4" below keeps its plain text without decimals.
  Answers(t, {"4", "0.5"});
  t.RunW("mnuAddconst");
  EXPECT_EQ(t.Column(4, 1, 4), (Texts{"1.5000", "2.5000", "", "4"}));
  EXPECT_EQ(t.Prompts(), (Texts{"Insert the data column you want to modify (H is in 1) :",
                                "Insert the value to add (attention, data may be unusable after this operation) :"}));
  // The history also keeps the value each prompt proposed, here column 4 and a constant of 1.
  EXPECT_EQ(t.platform.History()[0].proposed, "4");
  EXPECT_EQ(t.platform.History()[1].proposed, "1");
  EXPECT_EQ(t.Pad(), "");
}

// Target column out of range, or an answer that is not a number: the
// constant variant asks no second prompt, the others ask both; only some
// have a failure line.
TEST(ColumnArithmetic, BadAnswers) {
  struct Case {
    const char* command;
    Texts answers;
    // In these cases a first answer that is no number ends the command after one prompt. A column
    // out of range does so only for mnuAddconst; the other commands still ask their second
    // question.
    int prompts;
    const char* line;  // nullptr: silent
  } cases[] = {
      {"mnuAddconst", {"6"}, 1, nullptr},
      {"mnuAddconst", {"0"}, 1, nullptr},
      {"mnuAddconst", {"4", "x"}, 2, nullptr},
      {"mnuAddcol", {"4", "6"}, 2, nullptr},
      {"mnuAddcol", {"x"}, 1, nullptr},
      {"mnuAddreccol", {"6", "5"}, 2, nullptr},
      {"mnuAddreccol", {"4", "x"}, 2, "Error in mnuAddr _click routine."},
      {"mnuMultiplyconst", {"0", "2"}, 2, nullptr},
      {"mnuMultiplyconst", {"4", "x"}, 2, "Error in mnuMultiplyconst _click routine."},
      {"mnuMultiplycol", {"4", "0"}, 2, nullptr},
      {"mnuMultiplycol", {"x"}, 1, "Error in mnuMultiply _click routine."},
      {"mnuMultiplyreccol", {"4", "x"}, 2, "Error in mnuAddr _click routine."},
  };
  for (const auto& c : cases) {
    BenchSession t;
    t.FillColumn(4, {"1", "2"});
    t.FillColumn(5, {"2", "4"});
    for (const auto& a : c.answers) t.platform.Answer(a);
    t.RunW(c.command);
    EXPECT_EQ(t.Prompts().size(), static_cast<size_t>(c.prompts)) << c.command << " " << c.answers[0];
    // Together with the prompt count this shows that each queued answer was asked for, so a case
    // cannot pass because the command stopped earlier than expected.
    EXPECT_TRUE(t.platform.Pending().empty()) << c.command;
    EXPECT_EQ(t.Pad(), c.line ? std::string(c.line) + "\r\n" : "") << c.command;
    // Results are written with four decimals, so the plain "1" and "2" show that no row was
    // rewritten, not even with an equal value.
    EXPECT_EQ(t.Column(4, 1, 2), (Texts{"1", "2"})) << c.command;
  }
}

TEST(ColumnArithmetic, ColumnVariants) {
  struct Case {
    const char* command;
    const char* source;
    Texts result;
  } cases[] = {
      // weights 2, 4, then an empty weight ends the loop
      {"mnuAddcol", "5", {"3.0000", "6.0000", "3"}},
      {"mnuAddreccol", "5", {"1.5000", "2.2500", "3"}},
      {"mnuMultiplycol", "5", {"2.0000", "8.0000", "3"}},
      {"mnuMultiplyreccol", "5", {"0.5000", "0.5000", "3"}},
      // the target as its own source
      {"mnuMultiplycol", "4", {"1.0000", "4.0000", "9.0000"}},
  };
  // The reciprocal variants use 1 / source: 1 + 1/2 = 1.5 and 2 + 1/4 = 2.25 when adding, 1/2 and
  // 2/4 when multiplying. Row 3 keeps "3" without decimals because the empty source ends the loop
  // before it. With column 4 as its own source each value is squared, up to 3 x 3 = 9.
  for (const auto& c : cases) {
    BenchSession t;
    t.FillColumn(4, {"1", "2", "3"});
    t.FillColumn(5, {"2", "4", ""});
    Answers(t, {"4", c.source});
    t.RunW(c.command);
    EXPECT_EQ(t.Column(4, 1, 3), c.result) << c.command;
    EXPECT_EQ(t.Pad(), "") << c.command;
  }
}

TEST(ColumnArithmetic, ReciprocalOfZeroFailsAfterTheRowsAbove) {
  for (const char* command : {"mnuMultiplyreccol", "mnuAddreccol"}) {
    BenchSession t;
    t.FillColumn(4, {"1", "2", "3"});
    t.FillColumn(5, {"4", "0", "2"});
    Answers(t, {"4", "5"});
    t.RunW(command);
    // The zero in row 2 stops the run, so row 3 stays as it was although its source of 2 is
    // usable. Row 1 is already written and is not restored.
    EXPECT_EQ(t.Column(4, 2, 3), (Texts{"2", "3"})) << command;
    EXPECT_NE(t.w().grid.Text(1, 4), "1") << command;
    EXPECT_EQ(t.PadLines(), Texts{"Error in mnuAddr _click routine."}) << command;
  }
}

TEST(ColumnArithmetic, StrictSourceAndSingleFactor) {
  {
    // "column " converts its source strictly: a text ends it silently.
    BenchSession t;
    t.FillColumn(4, {"1", "2"});
    // Row 1 gives 1 + 2 = 3.0000 before the text in row 2 ends the loop.
    t.FillColumn(5, {"2", "abc"});
    Answers(t, {"4", "5"});
    t.RunW("mnuAddcol");
    EXPECT_EQ(t.Column(4, 1, 2), (Texts{"3.0000", "2"}));
    EXPECT_EQ(t.Pad(), "");
  }
  {
    // The factor is the single 0.1 as its text reads back, exactly 0.1; the
    // single itself would show in the fifth decimal (1234.50002).
    BenchSession t;
    t.FillColumn(4, {"12345", "-3"});
    Answers(t, {"4", "0.1"});
    t.RunW("mnuMultiplyconst");
    EXPECT_EQ(t.Column(4, 1, 2), (Texts{"1234.5000", "-0.3000"}));
  }
  {
    // The added constant is a single: 0.1 adds 0.100000001490116.
    BenchSession t;
    // Column 1 holds H, and the command accepts it as a target like the data columns.
    t.FillColumn(1, {"12345"});
    Answers(t, {"1", "0.1"});
    t.RunW("mnuAddconst");
    EXPECT_EQ(t.w().grid.Text(1, 1), "12345.1000");
  }
}

TEST(Weights, AddOneToARangeOfWeights) {
  struct Case {
    Texts answers;
    Texts weights;  // rows 1..4 after
  } cases[] = {
      {{"2", "3"}, {"", "1", "3.5", "x"}},
      {{"3", "1"}, {"", "", "2.5", "x"}},
      {{"0", "3"}, {"", "", "2.5", "x"}},
      {{"4", "4"}, {"", "", "2.5", "1"}},  // a text weight reads 0
      {{"x", "4"}, {"", "", "2.5", "x"}},
  };
  // The two answers are the first and last row, both included. An empty weight counts as 0 and
  // becomes 1, and 2.5 becomes 3.5. A range that runs backwards, starts at row 0 or has a text as
  // its limit changes nothing, not even the rows that would be valid.
  for (const auto& c : cases) {
    BenchSession t;
    t.FillColumn(5, {"", "", "2.5", "x"});
    for (const auto& a : c.answers) t.platform.Answer(a);
    t.RunW("mnuAddweight1");
    EXPECT_EQ(t.Column(5, 1, 4), c.weights) << c.answers[0] << "-" << c.answers[1];
    EXPECT_EQ(t.Pad(), "");
  }
  // Beyond the grid: the rows inside are done, then it ends quietly.
  BenchSession t;
  // Row 99 is the last of the 100-row grid, so of 98 to 150 only two rows exist. The grid must not
  // grow to take the others.
  Answers(t, {"98", "150"});
  t.RunW("mnuAddweight1");
  EXPECT_EQ(t.Column(5, 97, 99), (Texts{"", "1", "1"}));
  EXPECT_EQ(t.w().grid.Rows(), 100);
  EXPECT_EQ(t.Pad(), "");
  EXPECT_EQ(t.platform.History()[1].proposed, "99");
}

TEST(RowCount, SetTheNumberOfRows) {
  BenchSession t;
  t.platform.Answer("4");
  t.RunW("mnuSetDataRows");
  // Four is below the minimum of 5: the message appears and the grid keeps its 100 rows.
  EXPECT_EQ(t.PadLines(), Texts{"Accepted value, at least 5..."});
  EXPECT_EQ(t.w().grid.Rows(), 100);

  // The pad is emptied so that the later check for silence does not see this message.
  t.session.pad.Replace("");
  t.w().grid.SetText(20, 1, "kept");
  t.w().grid.SetText(21, 1, "dropped");
  t.platform.Answer("20");
  t.RunW("mnuSetDataRows");
  // Twenty rows of data and the heading make 21, so row 20 is the last one kept.
  EXPECT_EQ(t.w().grid.Rows(), 21);
  EXPECT_EQ(t.w().grid.Text(20, 0), "20");
  EXPECT_EQ(t.w().grid.Text(20, 1), "kept");
  t.platform.Answer("30");
  t.RunW("mnuSetDataRows");
  EXPECT_EQ(t.w().grid.Rows(), 31);
  // Growing again must give an empty row 21: the text cut off by the smaller size may not come
  // back. The new rows also get their number and alignment.
  EXPECT_EQ(t.w().grid.Text(21, 1), "");
  EXPECT_EQ(t.w().grid.Text(30, 0), "30");
  EXPECT_EQ(t.w().grid.Alignment(30, 0), 3);
  EXPECT_EQ(t.Pad(), "");

  // An answer of 20 gave 21 rows, so 32767 would need 32768, one more than a signed 16-bit integer
  // can hold. Both answers leave the grid at 31 rows.
  for (const char* answer : {"x", "32767"}) {
    t.platform.Answer(answer);
    t.RunW("mnuSetDataRows");
  }
  EXPECT_EQ(t.PadLines(), (Texts{"Type mismatch", "Overflow"}));
  EXPECT_EQ(t.w().grid.Rows(), 31);
}

// Rows 1..99 hold "r1".."r99" in every column 1 to 5.
void FillRows(BenchSession& t) {
  // The text names the row it started in, so after an insertion or deletion each cell shows where
  // it came from. Row 0 is left alone to keep the headings.
  for (int r = 1; r < t.w().grid.Rows(); ++r)
    for (int c = 1; c <= 5; ++c) t.w().grid.SetText(r, c, "r" + std::to_string(r));
}

TEST(Rows, InsertRow) {
  BenchSession t;
  FillRows(t);
  t.platform.Answer("2");
  t.RunW("mnuInsertRow");
  EXPECT_EQ(t.w().grid.Rows(), 101);
  // The old row 2 moves to row 3 and the last one, r99, to row 100. Column 0 does not move with
  // the data, so row 2 keeps its label.
  EXPECT_EQ(t.Column(3, 1, 4), (Texts{"r1", "", "r2", "r3"}));
  EXPECT_EQ(t.w().grid.Text(2, 5), "");
  EXPECT_EQ(t.w().grid.Text(100, 5), "r99");
  EXPECT_EQ(t.w().grid.Text(100, 0), "");  // the new row is not numbered
  EXPECT_EQ(t.w().grid.Text(2, 0), "2");

  // The refusals are silent and complete. Each answer gets a new bench, so that one wrong
  // insertion could not hide behind another.
  for (const char* answer : {"99", "98", "0", "-1", "x"}) {
    BenchSession u;
    FillRows(u);
    u.platform.Answer(answer);
    u.RunW("mnuInsertRow");
    EXPECT_EQ(u.w().grid.Rows(), 100) << answer;
    EXPECT_EQ(u.w().grid.Text(98, 1), "r98") << answer;
    EXPECT_EQ(u.Pad(), "") << answer;
  }
}

TEST(Rows, DeleteRow) {
  BenchSession t;
  FillRows(t);
  t.platform.Answer("5");
  t.RunW("mnuDeleteRow");
  // The grid ends one row longer even though a row was deleted. The data moves up by one from row
  // 5, which leaves rows 99 and 100 empty.
  EXPECT_EQ(t.w().grid.Rows(), 101);
  EXPECT_EQ(t.Column(1, 4, 6), (Texts{"r4", "r6", "r7"}));
  EXPECT_EQ(t.w().grid.Text(98, 5), "r99");
  // The old last row moved up and is not left behind as a second copy.
  EXPECT_EQ(t.Column(5, 99, 100), (Texts{"", ""}));
  EXPECT_EQ(t.w().grid.Text(99, 0), "99");
  EXPECT_EQ(t.Pad(), "");

  BenchSession u;
  FillRows(u);
  // Row 98 is refused without a message: the single pad line checked below belongs to the answer
  // "x".
  u.platform.Answer("98");
  u.RunW("mnuDeleteRow");
  EXPECT_EQ(u.w().grid.Rows(), 100);
  u.platform.Answer("x");
  u.RunW("mnuDeleteRow");
  EXPECT_EQ(u.PadLines(), Texts{"Error, mnuDeleteRow routine ..."});
  EXPECT_EQ(u.w().grid.Text(5, 1), "r5");
}

TEST(Columns, DeleteColumn) {
  BenchSession t;
  FillRows(t);
  t.platform.Answer("4");
  t.RunW("mnuDelColumn");
  for (int r = 1; r < 100; ++r) ASSERT_EQ(t.w().grid.Text(r, 4), "") << r;  // the last row too
  EXPECT_EQ(t.w().grid.Text(0, 4), "d /A");
  EXPECT_EQ(t.w().grid.Text(99, 3), "r99");

  // Column 0 is accepted as well and loses its row numbers. The command gives no message for it.
  t.platform.Answer("0");
  t.RunW("mnuDelColumn");
  EXPECT_EQ(t.w().grid.Text(1, 0), "");
  EXPECT_EQ(t.Pad(), "");
  for (const char* answer : {"6", "-1", "x"}) {
    t.platform.Answer(answer);
    t.RunW("mnuDelColumn");
  }
  // One line for each of the three refused answers, and nothing from the two deletions before
  // them.
  EXPECT_EQ(t.PadLines(), Texts(3, "Error, mnuDeleteColumn routine ..."));
  EXPECT_EQ(t.Prompts()[0], "Which column you want to delete ? (1 is H). Warning: no UNDO available ");
}

TEST(Clearing, DataGridAndStandardGrid) {
  BenchSession t;
  FillRows(t);
  // A wrong label in column 0 must be replaced by the row number, so erasing has to renumber the
  // rows and not only empty the data columns.
  t.w().grid.SetText(5, 0, "x");
  t.RunW("mnuErase");
  EXPECT_EQ(t.w().grid.Rows(), 50);
  for (int r = 1; r < 50; ++r) {
    EXPECT_EQ(t.w().grid.Text(r, 0), std::to_string(r));
    for (int c = 1; c <= 5; ++c) ASSERT_EQ(t.w().grid.Text(r, c), "");
  }
  EXPECT_EQ(t.w().grid.Text(0, 1), "H");
  // From fewer rows it grows back to 50, numbered.
  t.platform.Answer("5");
  t.RunW("mnuSetDataRows");
  t.RunW("mnuErase");
  EXPECT_EQ(t.w().grid.Rows(), 50);
  EXPECT_EQ(t.w().grid.Text(49, 0), "49");

  // The grid is made one row longer and filled completely, so the clearing has to bring back both
  // the size of 51 and the empty cells. The heading in row 0 must survive.
  t.w().grid1.AddRow();
  for (int r = 1; r < t.w().grid1.Rows(); ++r) {
    t.w().grid1.SetText(r, 0, "a");
    t.w().grid1.SetText(r, 1, "b");
  }
  t.RunW("mnuClearStd");
  EXPECT_EQ(t.w().grid1.Rows(), 51);
  for (int r = 1; r < 51; ++r) ASSERT_EQ(t.w().grid1.Text(r, 0) + t.w().grid1.Text(r, 1), "");
  EXPECT_EQ(t.w().grid1.Text(0, 0), "Theor. ");
  EXPECT_EQ(t.Pad(), "");
}

TEST(SkipCount, CaptionAndTheCountReadBack) {
  struct Case {
    const char* answer;
    const char* caption;
    int count;
  } cases[] = {
      {"0", "&Ignore : none", 0},          {"1", "&Ignore first line", 1},
      {"12", "&Ignore the first 12 lines", 12}, {"3", "&Ignore the first 3 lines", 3},
      {"-3", "&Ignore the first -3 lines", -3}, {"x", "&Ignore : none", 0},
      {"40000", "&Ignore : none", 0},
  };
  // One line has its own wording, and a negative count is taken as it is. A text and 40000, which
  // is above the 16-bit limit of 32767, both end as "none" with a count of 0 and no message.
  for (const auto& c : cases) {
    BenchSession t;
    t.platform.Answer(c.answer);
    t.RunW("mnuIgnore");
    EXPECT_EQ(t.w().Menu("mnuIgnore").caption, c.caption);
    EXPECT_EQ(t.w().IgnoreCount(), c.count) << c.answer;
    EXPECT_EQ(t.Pad(), "");
    EXPECT_EQ(t.session.pattern.SkipLines, 0);  // the main window's count is separate
    EXPECT_EQ(t.session.menu.ignoreCaption, "&Ignore first: none");
  }
  BenchSession t;
  t.platform.Cancel();
  t.RunW("mnuIgnore");
  EXPECT_EQ(t.w().Menu("mnuIgnore").caption, "&Ignore : none");
}

}  // namespace
}  // namespace xandor::cell

/*
 * Drives the workbench's import, export and column-input commands against files in a temporary
 * folder and compares the grids, the report pad and the shown prompts with literal texts. A test
 * first queues file choices, answers and buttons on the scripted platform, then runs the command
 * that takes them, and last reads the result from the data grid, the standard grid or the written
 * file. Grid, pad and prompt history belong to one session and carry over between commands, so a
 * second run in a test starts from what the first one left.
 */
#include "cell/transfer.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "cell/workbench_fixture.h"

namespace xandor::cell {
namespace {

using test::BenchSession;
using test::Texts;
using xandor::test::ReadFile;
using xandor::test::TempDir;

// Reads columns 1 to 5, that is H, K, L, the value and the weight; column 0 is left out.
Texts Row(BenchSession& t, int r) {
  Texts v;
  for (int c = 1; c <= 5; ++c) v.push_back(t.w().grid.Text(r, c));
  return v;
}

// The answer has to be queued before the command runs, because the command takes it at once. The
// prompt it causes stays in the history until someone clears it.
void SetIgnore(BenchSession& t, const char* n) {
  t.platform.Answer(n);
  t.RunW("mnuIgnore");
}

TEST(Import, FourValuesAppendAfterTheFilledRows) {
  TempDir dir;
  // One title line to skip, then three records that differ in form: blanks between values, commas
  // with a blank after the last one, and a record split after its second value.
  std::string path = dir.Write("hkl.txt", "h k l d\r\n1 0 0 3.1355\r\n1,1,0, 2.2\r\n2 0\r\n0 1.5\r\n");
  BenchSession t;
  t.FillColumn(1, {"9", "9"});
  SetIgnore(t, "1");
  t.platform.Open(path);
  t.RunW("mnuImportascii");
  EXPECT_EQ(t.PadLines(), (Texts{"-------------------------------------------------",
                                 path + " open; this file must have h,k,l and d, theta or 2theta",
                                 "1 line(s) will be ignored.",
                                 "One data set per line is expected, without the intensity.",
                                 "The data will be appended to grid."}));
  // Rows 1 and 2 hold only an H, which is enough to count them as filled, so the first record goes
  // to row 3.
  EXPECT_EQ(t.Column(1, 1, 2), (Texts{"9", "9"}));
  // The file gives four values; the fifth column, the weight, is filled with 1.
  EXPECT_EQ(Row(t, 3), (Texts{"1", "0", "0", "3.1355", "1"}));
  EXPECT_EQ(Row(t, 4), (Texts{"1", "1", "0", "2.2", "1"}));
  EXPECT_EQ(Row(t, 5), (Texts{"2", "0", "0", "1.5", "1"}));  // a record may run over a line end
  EXPECT_EQ(Row(t, 6), (Texts{"", "", "", "", ""}));
  // Three records add three rows to the initial 100, although they were written into rows that
  // already existed. Row 0 is counted, so the last index is 102.
  EXPECT_EQ(t.w().grid.Rows(), 103);
  EXPECT_EQ(t.w().grid.Text(102, 0), "");
  EXPECT_EQ(t.w().DataType(), kTypeD);
  EXPECT_EQ(t.session.pattern.InputPath, path);
}

TEST(Import, FiveValuesIntoAFullGridGoBelowTheLastRow) {
  TempDir dir;
  std::string path = dir.Write("hkl5.txt", "1 1 1 28.4 2.5\r\n-2 0 0 33 1E-3\r\n");
  BenchSession t;
  // Rows 1 to 99 are all the data rows of a 100-row grid, so no empty row is left to append to.
  for (int r = 1; r < 100; ++r) t.w().grid.SetText(r, 1, "7");
  t.platform.Open(path);
  t.RunW("mnuImport5");
  EXPECT_EQ(t.PadLines()[1], path + " open; this file must have h,k,l and d, theta or 2theta, weigth");
  EXPECT_EQ(t.PadLines()[2], "0 line(s) will be ignored.");
  // 100 rows plus two records; the new rows are 100 and 101.
  EXPECT_EQ(t.w().grid.Rows(), 102);
  EXPECT_EQ(t.w().grid.Text(99, 1), "7");
  EXPECT_EQ(Row(t, 100), (Texts{"1", "1", "1", "28.4", "2.5"}));
  // The weight comes from the file here and is rewritten as a number: 1E-3 is shown as 0.001.
  EXPECT_EQ(Row(t, 101), (Texts{"-2", "0", "0", "33", "0.001"}));
}

TEST(Import, FailuresKeepTheRowsWritten) {
  TempDir dir;
  // A record counts as written only when it is whole: in the second case the H of the unfinished
  // record "1 1" must not appear in row 2.
  struct Case {
    const char* command;
    const char* bytes;
    int rowsWritten;
    bool line;  // "Unexpected error...." appended
  } cases[] = {
      {"mnuImportascii", "1 0 0 3\r\n40000 0 0 2\r\n", 1, false},  // h beyond 16 bits
      {"mnuImportascii", "1 0 0 3\r\n1 1\r\n", 1, false},          // the file ends inside a record
      {"mnuImport5", "1 0 0 3 1\r\n2 0 0 4\r\n", 1, false},
      {"mnuImportStd", "1.5 1.6\r\n2.5\r\n", 1, true},
      {"mnuImportStd", "1.5 1.6\r\n2.5 2.6\r\n\r\n", 2, true},  // a blank line at the end is read as a record
  };
  for (const auto& c : cases) {
    BenchSession t;
    t.platform.Open(dir.Write("bad.txt", c.bytes));
    t.RunW(c.command);
    // The calibration import fills the standard grid, the other two commands the data grid.
    bool std = std::string(c.command) == "mnuImportStd";
    Grid& g = std ? t.w().grid1 : t.w().grid;
    // Rows up to rowsWritten must have text in column 1 and the rows after them none, so this
    // catches both lost rows and a partly written record.
    for (int r = 1; r <= 3; ++r)
      EXPECT_EQ(g.Text(r, 1).empty(), r > c.rowsWritten) << c.command << " " << c.bytes << " row " << r;
    EXPECT_EQ(t.PadLines().back() == "Unexpected error....", c.line) << c.command << " " << c.bytes;
    // A failed import must close its input as well.
    EXPECT_FALSE(t.session.files.AnyOpen());
  }
  // A file that cannot be opened.
  BenchSession t;
  // The path is only named, never written, so the failure comes from opening the file. It ends in
  // the same line as a failed read.
  t.platform.Open(dir.File("missing.txt"));
  t.RunW("mnuImportStd");
  EXPECT_EQ(t.PadLines().back(), "Unexpected error....");
}

TEST(Import, AGridAtItsLargestTakesNoMoreRows) {
  TempDir dir;
  std::string path = dir.Write("hkl.txt", "1 0 0 3.1\r\n");
  BenchSession t;
  t.platform.Answer("32766");
  t.RunW("mnuSetDataRows");
  // The rest proves nothing unless the grid really is at its limit, hence an assertion that stops
  // the test.
  ASSERT_EQ(t.w().grid.Rows(), Grid::kMaxRows);
  t.platform.Open(path);
  t.RunW("mnuImportascii");
  EXPECT_EQ(t.w().grid.Rows(), Grid::kMaxRows);
  // The grid is empty, yet nothing is written: a record adds its row too, and at the limit the
  // import stops before touching row 1.
  EXPECT_EQ(t.w().grid.Text(1, 1), "");
  EXPECT_EQ(t.PadLines().end()[-2], "The data will be appended to grid.");
  EXPECT_EQ(t.PadLines().back(),
            "The import stopped at line 1: a count or value passes the 16-bit limit of -32768 to 32767.");
}

TEST(Import, CalibrationDataStartAtTheFirstEmptyObservedCell) {
  TempDir dir;
  std::string path = dir.Write("std.txt", "skip\r\nskip\r\nskip\r\n28.44 28.47\r\n47.30 47.35\r\n");
  BenchSession t;
  // The search for the starting row looks at column 1. All of it is empty here, so the data begin
  // in row 1 and replace 10 and 20, while 30 in row 3 stays.
  t.FillColumn(0, {"10", "20", "30"}, true);  // theoretical values only, as the generator leaves them
  SetIgnore(t, "3");
  t.platform.Open(path);
  t.RunW("mnuImportStd");
  EXPECT_EQ(t.PadLines(), (Texts{"2 columns of data are expected", "-------------------------------------------------",
                                 path + " open; this file must have internal standard data.",
                                 "3 line(s) will be ignored.", "The data will be added to standard grid."}));
  EXPECT_EQ(t.Column(0, 1, 3, true), (Texts{"28.44", "47.3", "30"}));
  EXPECT_EQ(t.Column(1, 1, 3, true), (Texts{"28.47", "47.35", ""}));
  EXPECT_EQ(t.w().grid1.Rows(), 52);
}

TEST(Import, NoFileChosen) {
  BenchSession t;
  // A path left from an earlier file shows that dismissing the dialog clears it.
  t.session.pattern.InputPath = "/old";
  t.platform.Dismiss();
  t.RunW("mnuImportStd");
  EXPECT_EQ(t.PadLines(), Texts{"2 columns of data are expected"});
  EXPECT_EQ(t.session.pattern.InputPath, "");
  t.platform.Dismiss();
  t.RunW("mnuImportascii");
  // The pad was not emptied in between, so a size of 1 means the second command added no line.
  EXPECT_EQ(t.PadLines().size(), 1u);
}

TEST(Export, DataGrid) {
  TempDir dir;
  std::string path = dir.File("out.txt");
  BenchSession t;
  const char* rows[3][5] = {{"1", "0", "0", "3.1355", "1"}, {"-1", "10", "2", "123456789", ""}, {"2", "2", "0", "1.2", "0.5"}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 5; ++c) t.w().grid.SetText(r + 1, c + 1, rows[r][c]);
  t.w().grid.SetText(5, 1, "9");  // after the empty H of row 4: not written
  t.platform.Save(path);
  t.RunW("mnuExport");
  // H is written without padding; each later column is a blank and then the text right-aligned in
  // 8. So "-1" moves its row one place to the right, "123456789" is written whole although it is 9
  // long, and an empty weight leaves 9 blanks.
  EXPECT_EQ(ReadFile(path),
            "H        K        L     d /A   weigth\r\n"
            "1        0        0   3.1355        1\r\n"
            "-1       10        2 123456789         \r\n"
            "2        2        0      1.2      0.5\r\n");
  EXPECT_EQ(t.PadLines(), (Texts{"-------------------------------------------------", "Export data from grid....",
                                 "The file is " + path, "Done..."}));
}

TEST(Export, StandardGrid) {
  TempDir dir;
  std::string path = dir.File("std.txt");
  BenchSession t;
  t.FillColumn(0, {"28.44", "47.3"}, true);
  t.FillColumn(1, {"28.47", ""}, true);
  t.platform.Save(path);
  t.RunW("mnuExportStdGridToAscii");
  // An empty observed value does not end the list; its row is written with 9 blanks.
  EXPECT_EQ(ReadFile(path), "theoretical    observed\r\n28.44    28.47\r\n47.3         \r\n");
  EXPECT_EQ(t.PadLines()[1], "Export standard data from grid....");

  // Only the theoretical column decides where the list ends: with row 1 empty there, row 2 is not
  // reached. The same path is used again, and the bare heading shows that the export replaces the
  // file.
  t.w().grid1.SetText(1, 0, "");
  t.platform.Save(path);
  t.RunW("mnuExportStdGridToAscii");
  EXPECT_EQ(ReadFile(path), "theoretical    observed\r\n");
}

TEST(Export, NoFileOrAFileThatCannotBeCreated) {
  TempDir dir;
  BenchSession t;
  t.platform.Dismiss();
  t.RunW("mnuExport");
  EXPECT_EQ(t.PadLines(), (Texts{"-------------------------------------------------", "Export data from grid...."}));
  // Emptied so that the whole report of the next run can be compared.
  t.session.pad.Replace("");
  t.platform.Save(dir.File("no/such/folder.txt"));
  t.RunW("mnuExport");
  // The failure ends in its own line, then the cause.
  EXPECT_EQ(t.PadLines(), (Texts{"-------------------------------------------------", "Export data from grid....",
                                 "The file is " + dir.File("no/such/folder.txt"),
                                 "Cannot open " + dir.File("no/such/folder.txt"),
                                 SaveCauseText(dir.File("no/such/folder.txt"), ENOENT, false)}));
  EXPECT_FALSE(t.session.files.AnyOpen());
}

// The column inputs: column and skip prompts, the first value by message
// box, then every (n + 1)-th value into consecutive rows.
TEST(ColumnInput, EveryOtherValueFromTheAcceptedOne) {
  TempDir dir;
  std::string path = dir.Write("list.txt", "header\r\n1 2 3\r\n4 5 0.1234567891 6\r\n");
  BenchSession t;
  // Five old values against three new ones show that writing starts in row 1 and leaves the rows
  // below alone.
  t.FillColumn(4, {"a", "b", "c", "d", "e"});
  t.FillColumn(3, {"k"});
  SetIgnore(t, "1");
  // Drops the prompt of the skip setting, so that the prompt list and the history positions below
  // belong to this command alone.
  t.platform.ClearHistory();
  for (const char* a : {"4", "1"}) t.platform.Answer(a);
  t.platform.Open(path);
  // The first value offered, 1, is refused and the second, 2, accepted.
  t.platform.Button("No");
  t.platform.Button("Yes");
  t.RunW("mnuReadColumn");
  // After the accepted 2, 3 is skipped, 4 taken, 5 skipped, 0.1234567891 taken and 6 skipped. Line
  // ends do not matter, and the long value is cut to seven significant digits.
  EXPECT_EQ(t.Column(4, 1, 5), (Texts{"2", "4", "0.1234568", "d", "e"}));
  EXPECT_EQ(t.w().grid.Text(1, 3), "k");
  EXPECT_EQ(t.w().grid.Rows(), 102);  // a row added for every value after the first
  EXPECT_EQ(t.PadLines(), (Texts{"-------------------------------------------------",
                                 path + " open; read one data, skip 1", "1 line(s) will be ignored."}));
  EXPECT_EQ(t.Prompts(), (Texts{"Which column in grid you want to modify (H is in 1) :",
                                "Read one data, skip n... Insert n (0 if you want all data):"}));
  const auto& h = t.platform.History();
  // Two prompts and the file dialog come before the two messages, which puts the messages at 3 and
  // 4.
  ASSERT_GE(h.size(), 5u);
  EXPECT_EQ(h[3].what, "message");
  EXPECT_EQ(h[3].text, "1\r\nThis is the first data you want ?");
  EXPECT_EQ(h[3].buttons, MsgButtons::YesNoCancel);
  EXPECT_EQ(h[3].defaultButton, MsgResult::No);
  EXPECT_EQ(h[4].text, "2\r\nThis is the first data you want ?");
  EXPECT_FALSE(t.session.files.AnyOpen());
}

TEST(ColumnInput, StandardGridAllValues) {
  TempDir dir;
  std::string path = dir.Write("list.txt", "28.44\r\n47.3\r\n56.1\r\n");
  BenchSession t;
  // The prompt counts the columns from 1 and the standard grid from 0, so answer 2 fills grid
  // column 1.
  for (const char* a : {"2", "0"}) t.platform.Answer(a);
  t.platform.Open(path);
  t.platform.Button("Yes");
  t.RunW("mnuInputStdData");
  EXPECT_EQ(t.Column(1, 1, 4, true), (Texts{"28.44", "47.3", "56.1", ""}));
  EXPECT_EQ(t.Column(0, 1, 1, true), (Texts{""}));
  EXPECT_EQ(t.Prompts()[0], "In which column you want to input data (1 or 2) :");
  EXPECT_EQ(t.platform.History()[0].proposed, "1");
}

TEST(ColumnInput, EndingWithoutWriting) {
  TempDir dir;
  std::string path = dir.Write("list.txt", "5 6\r\n");
  // The data grid accepts columns 1 to 5, the standard grid 1 or 2. Skips of 101 and -1 are
  // refused, as is an answer that is no number.
  struct Case {
    Texts answers;
    Texts buttons;
    bool dialog;
    bool std;
  } cases[] = {
      {{"6"}, {}, false, false},  {{"0"}, {}, false, false},     {{"3"}, {}, false, true},
      {{"4", "101"}, {}, false, false}, {{"4", "-1"}, {}, false, false}, {{"x"}, {}, false, false},
      {{"4", "0"}, {"Cancel"}, true, false},
      {{"4", "0"}, {"No", "No"}, true, false},  // the file ends before a value is accepted
  };
  for (const auto& c : cases) {
    BenchSession t;
    for (const auto& a : c.answers) t.platform.Answer(a);
    if (c.dialog) t.platform.Open(path);
    for (const auto& b : c.buttons) t.platform.Button(b);
    t.RunW(c.std ? "mnuInputStdData" : "mnuReadColumn");
    // Nothing may stay queued: the command must have asked for each answer and button the case
    // supplies, and stopped only then.
    EXPECT_TRUE(t.platform.Pending().empty()) << c.answers[0];
    EXPECT_EQ(t.w().grid.Text(1, 4), "") << c.answers[0];
    EXPECT_EQ(t.w().grid1.Text(1, 0) + t.w().grid1.Text(1, 1), "");
    EXPECT_EQ(t.w().grid.Rows(), 100);
    // The report starts once a file is chosen; a refused answer ends the command without a word.
    EXPECT_EQ(t.Pad().empty(), !c.dialog) << c.answers[0];
    EXPECT_FALSE(t.session.files.AnyOpen());
  }
}

}  // namespace
}  // namespace xandor::cell

namespace xandor::cell {
namespace {

// Lines that end in LF alone are read as CR LF lines; a file that ends
// within a record says where.
TEST(Import, LfLinesAndARecordCutShort) {
  TempDir dir;
  std::string path = dir.Write("hkl.txt", "header\n1 0 0 3.1\n1 1 0 2.2\n2 0\n");
  BenchSession t;
  SetIgnore(t, "1");
  t.platform.Open(path);
  t.RunW("mnuImportascii");
  EXPECT_EQ(t.w().grid.Text(1, 4), "3.1");
  EXPECT_EQ(t.w().grid.Text(2, 4), "2.2");
  EXPECT_EQ(t.PadLines().back(), "The import stopped at line 4: the file ends within a record.");
}

}  // namespace
}  // namespace xandor::cell

/*
 * Tests the state and event rules of the cell workbench without running a refinement. The tests
 * load it through mnuRefine and drive its controls by name, with calls that act like a program
 * change, a typed entry, a click or a key press, and then compare the texts, flags, grids and
 * menus that result. One change often sets off others: a cell type forces and copies box texts and
 * clears flags, while typing a wavelength moves the radiation list. Program changes and user input
 * are tested apart because some rules react to only one of them. Names, indices and controls that
 * cannot be used have to end in ControlError.
 */
#include "cell/model.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "cell/workbench_fixture.h"

namespace xandor::cell {
namespace {

using test::BenchSession;
using test::Texts;

// The texts come in the order a, b, c, alpha, beta, gamma. They are compared as strings, so "90"
// and "90." count as different.
Texts CellTexts(const Workbench& w) {
  Texts v;
  for (const auto& b : w.txtRefine) v.push_back(b.text);
  return v;
}

TEST(WorkbenchLoad, StateAfterUnitCell) {
  // Uses the plain session and runs mnuRefine itself, because the opening message and the window
  // event are part of what is checked.
  xandor::test::TestSession t;
  t.Run("mnuRefine");
  EXPECT_EQ(t.PadLines(), Texts{"Refine cell routine..."});
  ASSERT_EQ(t.platform.History().back().what, "window");
  EXPECT_EQ(t.platform.History().back().text, "frmRefine");
  Workbench& w = *GetWorkbench(t.session);

  // The count includes the heading row, so the last data row is 99.
  EXPECT_EQ(w.grid.Rows(), 100);
  EXPECT_EQ(w.grid.Cols(), 6);
  EXPECT_EQ(w.grid.Text(1, 0), "1");
  EXPECT_EQ(w.grid.Text(99, 0), "99");
  EXPECT_EQ(w.grid.Alignment(99, 0), 3);
  EXPECT_EQ(w.grid.Text(0, 0), "");
  Texts header;
  for (int c = 1; c <= 5; ++c) header.push_back(w.grid.Text(0, c));
  EXPECT_EQ(header, (Texts{"H", "K", "L", "d /A", "weigth"}));
  // Data type d goes with the heading "d /A", the tick on mnuSetDataType(2) and the disabled
  // command that would change the data to d.
  EXPECT_EQ(w.DataType(), kTypeD);
  EXPECT_EQ(w.grid.Row(), 1);
  EXPECT_EQ(w.grid.Col(), 1);
  EXPECT_EQ(w.grid1.Rows(), 50);
  EXPECT_EQ(w.grid1.Text(0, 0), "Theor. ");
  EXPECT_EQ(w.grid1.Text(0, 1), "Obs.");

  EXPECT_EQ(w.CellType(), 6);
  EXPECT_EQ(w.CmbCellType.items.size(), 7u);
  EXPECT_EQ(CellTexts(w), (Texts{"5.0", "5.0", "5.0", "90.", "90.", "90."}));
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(w.chkRefine[i].enabled) << i;
    EXPECT_EQ(w.chkRefine[i].value, 0) << i;
  }
  for (const auto& b : w.txtRefine) EXPECT_TRUE(b.enabled);
  // Item 1 is Cu -K alpha 1, whose wavelength of 1.540562 is in the box from the start. The list
  // has 25 items, and the last, index 24, is the one for other sources.
  EXPECT_EQ(w.cmbWave.listIndex, 1);
  EXPECT_EQ(w.cmbWave.items.size(), 25u);
  EXPECT_EQ(w.txt.text, "1.540562");
  EXPECT_EQ(w.txtDetails[0].text, "3");
  EXPECT_EQ(w.txtDetails[1].text, "10");
  EXPECT_EQ(w.txtDetails[2].text, "3");
  EXPECT_EQ(w.txtPolynom.text, "3");
  EXPECT_EQ(w.ChkRef.value, 0);

  EXPECT_FALSE(w.Menu("mnuCellDispEnergy").enabled);
  EXPECT_FALSE(w.Menu("mnuDavidonFletcher").visible);
  EXPECT_EQ(w.Menu("mnuDavidonFletcher").caption, "conjugated gradients");
  EXPECT_TRUE(w.Menu("mnuSetDataType(2)").checked);
  EXPECT_FALSE(w.Menu("mnuSetDataType(0)").checked);
  EXPECT_FALSE(w.Menu("mnuChangeDataToD").enabled);
  EXPECT_TRUE(w.Menu("mnuChangeDataTo2theta").enabled);
  EXPECT_EQ(w.Menu("mnuIgnore").caption, "&Ignore: none");
  EXPECT_EQ(w.IgnoreCount(), 0);
}

TEST(WorkbenchLoad, QuitUnloadsAndTheNextShowingStartsAfresh) {
  BenchSession t;
  t.w().SetText(t.s(), "txtRefine(0)", "7");
  t.Run("mnuRefine");  // already loaded: shown again, state kept
  EXPECT_EQ(t.w().txtRefine[0].text, "7");
  t.RunW("mnuQuit");
  // The workbench is released on quitting, so a reference taken from t.w() before this point must
  // not be used afterwards. The test asks for it again after reloading.
  EXPECT_EQ(t.session.workbench, nullptr);
  EXPECT_EQ(t.platform.History().back().what, "close");
  EXPECT_EQ(t.platform.History().back().text, "frmRefine");
  t.RunW("mnuErase");  // nothing loaded: nothing happens
  t.Run("mnuRefine");
  EXPECT_EQ(t.w().txtRefine[0].text, "5.0");
}

// Selecting each type from a triclinic cell with distinct values and all
// flags ticked: the enabled boxes, the forced and copied texts, and the six
// cell flags cleared (wavelength and zero-error flags kept).
TEST(WorkbenchCellType, EnablingAndForcedValues) {
  struct Case {
    int type;
    // One character for each box, '1' for enabled. The same pattern holds for the refine flag of
    // that parameter.
    const char* enabled;  // a b c alpha beta gamma
    Texts texts;
  } cases[] = {
      {0, "100000", {"4", "4", "4", "90", "90", "90"}},
      {1, "101000", {"4", "4", "6", "90", "90", "90"}},
      {2, "111000", {"4", "5", "6", "90", "90", "90"}},
      {3, "100100", {"4", "4", "4", "70", "70", "70"}},
      {4, "101000", {"4", "4", "6", "90", "90", "120"}},
      {5, "111010", {"4", "5", "6", "90", "80", "90"}},
      {6, "111111", {"4", "5", "6", "70", "80", "100"}},
  };
  for (const auto& c : cases) {
    BenchSession t;
    Workbench& w = t.w();
    const char* start[6] = {"4", "5", "6", "70", "80", "100"};
    // The session starts as triclinic, where the boxes are independent, so all six values stay
    // distinct until the type is chosen.
    for (int i = 0; i < 6; ++i) w.SetText(t.s(), "txtRefine(" + std::to_string(i) + ")", start[i]);
    for (int i = 0; i < 8; ++i) w.Check(t.s(), "chkRefine(" + std::to_string(i) + ")", 1);
    w.Select(t.s(), "CmbCellType", c.type);
    // Free parameters keep their text, dependent ones copy the box they follow, and fixed angles
    // are written anew. Type 3, for example, copies a = 4 into b and c and alpha = 70 into beta
    // and gamma.
    EXPECT_EQ(CellTexts(w), c.texts) << c.type;
    for (int i = 0; i < 6; ++i) {
      bool on = c.enabled[i] == '1';
      EXPECT_EQ(w.txtRefine[i].enabled, on) << c.type << " box " << i;
      EXPECT_EQ(w.chkRefine[i].enabled, on) << c.type << " flag " << i;
      EXPECT_EQ(w.chkRefine[i].value, 0) << c.type << " flag " << i;
    }
    EXPECT_EQ(w.chkRefine[6].value, 1);
    EXPECT_EQ(w.chkRefine[7].value, 1);
    // A change of type prints nothing on the pad.
    EXPECT_EQ(t.Pad(), "");
  }
}

TEST(WorkbenchCellType, FocusAloneClearsTheCellFlags) {
  BenchSession t;
  Workbench& w = t.w();
  w.Check(t.s(), "chkRefine(2)", 1);
  // Applies the type that is already selected. The flags are cleared even though nothing changed,
  // so flags have to be ticked after the last use of the type list.
  w.ApplyCellType(t.s());
  EXPECT_EQ(w.chkRefine[2].value, 0);
  EXPECT_EQ(w.CellType(), 6);
}

// Changes of one box after a type is applied, by the program or by typing.
TEST(WorkbenchCellType, PropagationChains) {
  struct Case {
    int type;
    const char* box;
    const char* text;
    // The dot tells which boxes were rewritten: "90." is the text from loading and "90" the one
    // forced by a cell type. Type 5 therefore shows "90", "90.", "90", because beta is left free.
    Texts texts;
  } cases[] = {
      {0, "txtRefine(0)", "3.5", {"3.5", "3.5", "3.5", "90", "90", "90"}},
      {0, "txtRefine(1)", "7", {"5.0", "5.0", "5.0", "90", "90", "90"}},  // b snaps back to a
      {1, "txtRefine(0)", "3.5", {"3.5", "3.5", "5.0", "90", "90", "90"}},
      {1, "txtRefine(3)", "91", {"5.0", "5.0", "5.0", "91", "91", "91"}},
      {2, "txtRefine(0)", "3.5", {"3.5", "5.0", "5.0", "90", "90", "90"}},
      {3, "txtRefine(3)", "75", {"5.0", "5.0", "5.0", "75", "75", "75"}},
      {3, "txtRefine(0)", "3.5", {"3.5", "3.5", "3.5", "90.", "90.", "90."}},
      {4, "txtRefine(0)", "4.76", {"4.76", "4.76", "5.0", "90", "90", "120"}},
      {4, "txtRefine(3)", "91", {"5.0", "5.0", "5.0", "91", "90", "120"}},
      {5, "txtRefine(0)", "3.5", {"3.5", "5.0", "5.0", "90", "90.", "90"}},
      {6, "txtRefine(3)", "75", {"5.0", "5.0", "5.0", "75", "90.", "90."}},
  };
  // Both ways of changing a box must set off the same chain of copies.
  for (bool typed : {false, true}) {
    for (const auto& c : cases) {
      BenchSession t;
      Workbench& w = t.w();
      w.Select(t.s(), "CmbCellType", c.type);
      if (typed) {
        // "txtRefine(" has 10 characters, so c.box[10] is the box digit. This skips the cases on b
        // of type 0 and on alpha of types 1 and 4, where typing would throw ControlError.
        if (!w.txtRefine[c.box[10] - '0'].enabled) continue;  // a user cannot type there
        w.TypeText(t.s(), c.box, c.text);
      } else {
        w.SetText(t.s(), c.box, c.text);
      }
      EXPECT_EQ(CellTexts(w), c.texts) << c.type << " " << c.box << (typed ? " typed" : " set");
    }
  }
}

TEST(WorkbenchRadiation, TableItemsAndItem24) {
  BenchSession t;
  Workbench& w = t.w();
  struct Case {
    int index;
    const char* text;
  } cases[] = {{0, "1.54178"}, {16, "0.71073"}, {7, "2.0848"}, {23, "0.49701"}};
  // The order matters: index 23 comes last, so the box holds 0.49701 when item 24 is chosen next
  // and must leave it alone.
  for (const auto& c : cases) {
    w.Select(t.s(), "cmbWave", c.index);
    EXPECT_EQ(w.txt.text, c.text);
    EXPECT_FALSE(w.Menu("mnuCellDispEnergy").enabled);
  }
  w.Select(t.s(), "cmbWave", 24);
  EXPECT_EQ(w.txt.text, "0.49701");  // the box is not written
  EXPECT_TRUE(w.Menu("mnuCellDispEnergy").enabled);
  w.RadiationChanged(t.s());  // focus disables first, item 24 enables again
  EXPECT_TRUE(w.Menu("mnuCellDispEnergy").enabled);
  // Going back to a table item has to disable the energy menu again.
  w.Select(t.s(), "cmbWave", 16);
  EXPECT_FALSE(w.Menu("mnuCellDispEnergy").enabled);
  EXPECT_EQ(w.cmbWave.items[24], "other/2theta detector...");
}

TEST(WorkbenchRadiation, TypingAWavelengthOrTheWavelengthFlagSelectsItem24) {
  {
    BenchSession t;
    // Starts from a table item, so that the move to item 24 can only come from the typing.
    t.w().Select(t.s(), "cmbWave", 16);
    t.w().TypeText(t.s(), "txt", "1.2");
    EXPECT_EQ(t.w().cmbWave.listIndex, 24);
    EXPECT_EQ(t.w().txt.text, "1.2");
    EXPECT_TRUE(t.w().Menu("mnuCellDispEnergy").enabled);
  }
  {
    BenchSession t;
    // The wavelength changes while the list stays at item 1, so after a program change the two
    // need not agree.
    t.w().SetText(t.s(), "txt", "1.2");  // a program change is no key
    EXPECT_EQ(t.w().cmbWave.listIndex, 1);
    // Flag 5 belongs to gamma and leaves the list alone. Only flag 6, the wavelength, moves it to
    // item 24.
    t.w().Check(t.s(), "chkRefine(5)", 1);
    EXPECT_EQ(t.w().cmbWave.listIndex, 1);
    t.w().Check(t.s(), "chkRefine(6)", 1);
    EXPECT_EQ(t.w().cmbWave.listIndex, 24);
    EXPECT_EQ(t.w().chkRefine[6].value, 1);
    EXPECT_TRUE(t.w().Menu("mnuCellDispEnergy").enabled);
  }
}

TEST(WorkbenchGrid, ClicksOnTheLastRowGrowTheGrids) {
  BenchSession t;
  Workbench& w = t.w();
  // Row 98 is the last but one of 100 rows, so this click selects the cell without adding a row.
  w.ClickCell(t.s(), "grid", 98, 3);
  EXPECT_EQ(w.grid.Rows(), 100);
  EXPECT_EQ(w.grid.Row(), 98);
  // Row 99 is the last. The click adds row 100 with its number and alignment, and moves the
  // current cell to column 0 of the new row instead of the clicked cell.
  w.ClickCell(t.s(), "grid", 99, 2);
  EXPECT_EQ(w.grid.Rows(), 101);
  EXPECT_EQ(w.grid.Row(), 100);
  EXPECT_EQ(w.grid.Col(), 0);
  EXPECT_EQ(w.grid.Text(100, 0), "100");
  EXPECT_EQ(w.grid.Alignment(100, 0), 3);

  // The standards grid also grows by one row, but its current row stays where the click was.
  w.ClickCell(t.s(), "grid1", 49, 1);
  EXPECT_EQ(w.grid1.Rows(), 51);
  EXPECT_EQ(w.grid1.Row(), 49);
  EXPECT_EQ(w.grid1.Text(50, 0), "");  // no numbering
  // After the growth the last row is 50, so a click on row 48 adds nothing.
  w.ClickCell(t.s(), "grid1", 48, 0);
  EXPECT_EQ(w.grid1.Rows(), 51);
}

TEST(WorkbenchGrid, KeyTable) {
  BenchSession t;
  Workbench& w = t.w();
  w.ClickCell(t.s(), "grid", 3, 4);
  // The codes are 1, point, 5 and minus. Minus is pressed last and still ends up in front, so its
  // place does not depend on when it is typed.
  for (int key : {49, 190, 53, 189}) w.KeyDown(t.s(), "grid", key);
  EXPECT_EQ(w.grid.Text(3, 4), "-1.5");
  // Delete (46) takes off the leading minus, while Backspace (8) below removes the last character.
  w.KeyDown(t.s(), "grid", 46);
  EXPECT_EQ(w.grid.Text(3, 4), "1.5");
  w.KeyDown(t.s(), "grid", 8);
  EXPECT_EQ(w.grid.Text(3, 4), "1.");
  // Codes 96 to 110 belong to the number pad. They are ignored just like letters, space and Shift.
  for (int key : {96, 105, 109, 110, 65, 32, 16}) w.KeyDown(t.s(), "grid", key);  // keypad, letters, others
  EXPECT_EQ(w.grid.Text(3, 4), "1.");
  // The comma key (188) writes a point. A second point is accepted, so an entry such as "1..0" can
  // get into the grid and has to be caught when the data are read.
  w.KeyDown(t.s(), "grid", 188);
  w.KeyDown(t.s(), "grid", 48);
  EXPECT_EQ(w.grid.Text(3, 4), "1..0");
  w.SetCell(t.s(), "grid", 3, 4, "");
  // Backspace and Delete on an empty cell must leave it empty.
  w.KeyDown(t.s(), "grid", 8);
  w.KeyDown(t.s(), "grid", 46);
  EXPECT_EQ(w.grid.Text(3, 4), "");

  // Row 0 or column 0 of the data grid: nothing; the standard grid only
  // ignores row 0, and has no minus key.
  w.ClickCell(t.s(), "grid", 0, 2);
  w.KeyDown(t.s(), "grid", 50);
  w.ClickCell(t.s(), "grid", 4, 0);
  w.KeyDown(t.s(), "grid", 50);
  // Enter in column 0 does not move the current cell either.
  w.KeyDown(t.s(), "grid", 13);
  EXPECT_EQ(w.grid.Text(0, 2), "K");
  EXPECT_EQ(w.grid.Text(4, 0), "4");
  EXPECT_EQ(w.grid.Col(), 0);
  w.ClickCell(t.s(), "grid1", 0, 0);
  w.KeyDown(t.s(), "grid1", 50);
  EXPECT_EQ(w.grid1.Text(0, 0), "Theor. ");
  w.ClickCell(t.s(), "grid1", 2, 0);
  // The codes are 2, minus, point and 7. The minus is dropped, which leaves "2.7".
  for (int key : {50, 189, 190, 55}) w.KeyDown(t.s(), "grid1", key);
  EXPECT_EQ(w.grid1.Text(2, 0), "2.7");
}

TEST(WorkbenchGrid, EnterMoves) {
  struct Case {
    const char* grid;
    int row, col;
    // In the data grid Enter goes right, and from column 5 to column 1 of the next row. In the
    // standards grid it switches between columns 0 and 1, going down a row after column 1. From
    // row 99, column 4, the data grid grows and ends in column 0, as after a click on the last
    // row.
    int rows, endRow, endCol;  // grid rows and current cell after Enter
  } cases[] = {
      {"grid", 5, 5, 100, 6, 1},    {"grid", 99, 5, 101, 100, 1}, {"grid", 5, 2, 100, 5, 3},
      {"grid", 98, 4, 100, 98, 5},  {"grid", 99, 4, 101, 100, 0}, {"grid1", 3, 1, 50, 4, 0},
      {"grid1", 49, 1, 51, 50, 0},  {"grid1", 3, 0, 50, 3, 1},    {"grid1", 49, 0, 50, 49, 1},
  };
  for (const auto& c : cases) {
    BenchSession t;
    Workbench& w = t.w();
    Grid& g = std::string(c.grid) == "grid" ? w.grid : w.grid1;
    // Placed without a click, so that only the Enter can grow the grid.
    g.SetRow(c.row);
    g.SetCol(c.col);
    w.KeyDown(t.s(), c.grid, 13);
    EXPECT_EQ(g.Rows(), c.rows) << c.grid << " " << c.row << "," << c.col;
    EXPECT_EQ(g.Row(), c.endRow) << c.grid << " " << c.row << "," << c.col;
    EXPECT_EQ(g.Col(), c.endCol) << c.grid << " " << c.row << "," << c.col;
    // Only the data grid numbers its rows, so a row added by Enter must carry its number there.
    if (&g == &w.grid && c.rows == 101) {
      EXPECT_EQ(w.grid.Text(100, 0), "100");
    }
  }
}

TEST(WorkbenchControls, UnknownOrUnusableControlsAreControlErrors) {
  BenchSession t;
  Workbench& w = t.w();
  Session& s = t.s();
  // The groups below cover an index past the end, an unknown name, an index on a single control, a
  // control of the wrong kind and an unclosed bracket.
  EXPECT_THROW(w.SetText(s, "txtRefine(6)", "1"), ControlError);
  EXPECT_THROW(w.SetText(s, "txtFoo", "1"), ControlError);
  EXPECT_THROW(w.SetText(s, "txt(0)", "1"), ControlError);
  EXPECT_THROW(w.SetText(s, "chkRefine(0)", "1"), ControlError);
  EXPECT_THROW(w.SetText(s, "txtRefine(", "1"), ControlError);
  EXPECT_THROW(w.TypeText(s, "CmbCellType", "1"), ControlError);
  EXPECT_THROW(w.Check(s, "chkRefine(8)", 1), ControlError);
  EXPECT_THROW(w.Check(s, "txt", 1), ControlError);
  // A check box takes only 0 or 1 here.
  EXPECT_THROW(w.Check(s, "ChkRef", 2), ControlError);
  // The list has 25 items, so 25 is the first index past the end.
  EXPECT_THROW(w.Select(s, "cmbWave", 25), ControlError);
  EXPECT_THROW(w.Select(s, "CmbCellType", -1), ControlError);
  EXPECT_THROW(w.Select(s, "txt", 0), ControlError);
  // With 100 rows the last index is 99. Setting a cell does not grow the grid as a click on the
  // last row does.
  EXPECT_THROW(w.SetCell(s, "grid", 100, 1, "x"), ControlError);
  EXPECT_THROW(w.ClickCell(s, "grid1", 1, 2), ControlError);
  EXPECT_THROW(w.KeyDown(s, "grid2", 13), ControlError);
  EXPECT_THROW(w.GridText("grid2"), ControlError);
  // A disabled box or flag cannot be typed into or clicked.
  w.Select(s, "CmbCellType", 0);
  // Cubic leaves only a open, so box 1 and flag 1 are disabled. The refused entry must not change
  // the text, which the check on "5.0" confirms.
  EXPECT_THROW(w.TypeText(s, "txtRefine(1)", "3"), ControlError);
  EXPECT_THROW(w.Check(s, "chkRefine(1)", 1), ControlError);
  EXPECT_EQ(w.txtRefine[1].text, "5.0");
  // The others still work.
  w.Check(s, "ChkRef", 1);
  w.SetText(s, "txtDetails(2)", "7");
  w.TypeText(s, "txtPolynom", "4");
  EXPECT_EQ(w.ChkRef.value, 1);
  EXPECT_EQ(w.txtDetails[2].text, "7");
  EXPECT_EQ(w.txtPolynom.text, "4");
}

TEST(WorkbenchControls, StateAndGridText) {
  BenchSession t;
  Workbench& w = t.w();
  w.SetCell(t.s(), "grid", 1, 4, "3.1355");
  std::string state = w.StateText();
  // Each property is one line of the form name.property=value, with true written as -1 and false
  // as 0. The line end belongs to each search text, so Value=0 cannot match the start of a longer
  // value.
  for (const char* line :
       {"CmbCellType.ListIndex=6\n", "CmbCellType.Text=Triclinic\n", "txtRefine(3).Text=90.\n",
        "txtRefine(3).Enabled=-1\n", "chkRefine(7).Value=0\n", "cmbWave.Text=Cu -K alpha 1\n",
        "txt.Text=1.540562\n", "txtDetails(1).Text=10\n", "txtPolynom.Text=3\n", "ChkRef.Value=0\n",
        "grid.Rows=100\n", "grid.Cols=6\n", "grid1.Rows=50\n", "grid1.Col=0\n",
        "mnuIgnore.Caption=&Ignore: none\n", "mnuDavidonFletcher.Visible=0\n", "mnuCellDispEnergy.Enabled=0\n",
        "mnuSetDataType(2).Checked=-1\n", "mnuChangeDataTo2theta.Caption=2 theta \n",
        "mnuChangeStdDataFromEnergyTod.Caption=energy dispersive  TO d\n"})
    EXPECT_NE(state.find(line), std::string::npos) << line;
  EXPECT_EQ(state.back(), '\n');
  // Every menu item of the layout is listed with its four properties.
  for (const auto& m : WorkbenchMenuLayout())
    EXPECT_NE(state.find(std::string(m.name) + ".Visible="), std::string::npos) << m.name;

  // Cells are separated by tabs and each row ends with a line end. The nested find takes the text
  // up to the second line end, which is the heading and row 1.
  std::string grid = w.GridText("grid");
  EXPECT_EQ(grid.substr(0, grid.find('\n', grid.find('\n') + 1) + 1), "\tH\tK\tL\td /A\tweigth\n1\t\t\t\t3.1355\t\n");
  // One line end for each of the 100 rows, empty ones included.
  EXPECT_EQ(std::count(grid.begin(), grid.end(), '\n'), 100);
  EXPECT_EQ(w.GridText("grid1").substr(0, 13), "Theor. \tObs.\n");
}

}  // namespace
}  // namespace xandor::cell

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <QClipboard>
#include <QDialog>
#include <QUndoStack>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <memory>

#include "app/all_commands.h"
#include "cell/diagnostics.h"
#include "cell/command.h"
#include "cell/model.h"
#include "cell/register.h"
#include "ui/grid_view.h"
#include "ui/pattern_plot.h"
#include "ui/residual_plot.h"
#include "ui/ui_support.h"
#include "ui/main_window.h"
#include "ui/qt_platform.h"
#include "ui/workbench_window.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace xandor {
namespace {

using ui::FrmRefine;
using ui::GridView;

// The program as it runs on the desktop: the main window and the workbench
// opened from its "&Unit cell".
struct Desktop {
  Desktop() {
    ui::RegisterWorkbenchWindow(platform, session, main);
    main.show();
    Open();
  }
  ui::QtPlatform platform;
  Session session{platform};
  ui::Convert3Main main{session};

  void Open() { main.RunCommand("mnuRefine"); }
  FrmRefine* window() const { return qobject_cast<FrmRefine*>(platform.Window("frmRefine")); }
  cell::Workbench& model() { return *cell::GetWorkbench(session); }
  template <typename T>
  T* Get(const char* name) const {
    T* w = window()->findChild<T*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QLineEdit* Box(const char* name) const { return Get<QLineEdit>(name); }
  QCheckBox* Flag(const char* name) const { return Get<QCheckBox>(name); }
  QComboBox* Combo(const char* name) const { return Get<QComboBox>(name); }
  GridView* Grid(bool data = true) const { return data ? window()->DataGrid() : window()->StandardGrid(); }
  void Activate() {
    window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
  }
};

// A click on a check box's indicator.
void Tick(QCheckBox* c) { QTest::mouseClick(c, Qt::LeftButton, {}, QPoint(8, c->height() / 2)); }

QString Cell(GridView* v, int row, int col) { return v->model()->index(row, col).data().toString(); }
QString Header(GridView* v, Qt::Orientation o, int section) {
  return v->model()->headerData(section, o, Qt::DisplayRole).toString();
}

// A menu as lines: caption [name], marks; submenus indented, "-" separators.
void Walk(QMenu* menu, const std::string& indent, std::vector<std::string>& out) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) {
      out.push_back(indent + "-");
      continue;
    }
    std::string line = indent + a->text().toStdString() + " [" + a->objectName().toStdString() + "]";
    if (a->isChecked()) line += " checked";
    if (!a->isEnabled()) line += " disabled";
    if (!a->isVisible()) line += " hidden";
    out.push_back(line);
    if (a->menu()) Walk(a->menu(), indent + "  ", out);
  }
}

TEST(WorkbenchWindow, ControlsAfterLoad) {
  Desktop d;
  FrmRefine* w = d.window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(d.main.isVisible());
  EXPECT_EQ(w->windowTitle(), "XandorCell");

  struct Box {
    const char* name;
    const char* text;
  } boxes[] = {{"txtRefine(0)", "5.0"}, {"txtRefine(1)", "5.0"}, {"txtRefine(2)", "5.0"}, {"txtRefine(3)", "90."},
               {"txtRefine(4)", "90."}, {"txtRefine(5)", "90."}, {"txt", "1.540562"},     {"txtDetails(0)", "3"},
               {"txtDetails(1)", "10"}, {"txtDetails(2)", "3"},  {"txtPolynom", "3"}};
  for (const auto& b : boxes) {
    EXPECT_EQ(d.Box(b.name)->text().toStdString(), b.text) << b.name;
    EXPECT_TRUE(d.Box(b.name)->isEnabled()) << b.name;
  }
  struct Flag {
    const char* name;
    const char* caption;
    const char* tooltip;
  } flags[] = {{"chkRefine(0)", "  a", "Toggle refinement flag"},
               {"chkRefine(3)", "  alpha", "Toggle refinement flag"},
               {"chkRefine(4)", "   beta", "Toggle refinement flag"},
               {"chkRefine(5)", "   gamma", "Toggle refinement flag"},
               {"chkRefine(6)", " ", "Toggle refinement flag (not reccomended)"},
               {"chkRefine(7)", "zero error", "2theta real-2theta measured"},
               {"ChkRef", "Use standard", ""}};
  for (const auto& f : flags) {
    QCheckBox* c = d.Flag(f.name);
    EXPECT_EQ(c->text().toStdString(), f.caption) << f.name;
    EXPECT_EQ(c->toolTip().toStdString(), f.tooltip) << f.name;
    EXPECT_FALSE(c->isChecked()) << f.name;
    EXPECT_TRUE(c->isEnabled()) << f.name;
  }
  QComboBox* type = d.Combo("CmbCellType");
  EXPECT_EQ(type->count(), 7);
  EXPECT_EQ(type->currentText(), "Triclinic");
  EXPECT_EQ(type->toolTip(), "Select unit cell");
  QComboBox* wave = d.Combo("cmbWave");
  EXPECT_EQ(wave->count(), 25);
  EXPECT_EQ(wave->currentText(), "Cu -K alpha 1");
  EXPECT_EQ(wave->itemText(24), "other/2theta detector...");
  EXPECT_EQ(wave->toolTip(), "Select radiation");
  EXPECT_EQ(d.Box("txt")->toolTip(),
            "Put here the wavelength for CW or the beam angle, 2 theta, for the energy dispersive data");
  EXPECT_EQ(d.Get<QLabel>("lblRefine(8)")->text(), "Cell");
  EXPECT_EQ(d.Get<QLabel>("lblRefine(8)")->toolTip(), "Enter either symbol or number");
  const char* details[3] = {"width (%)", "steps/cycles", "refine"};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(d.Get<QLabel>(("lbldetails(" + std::to_string(i) + ")").c_str())->text(), details[i]);

  // The data grid: 99 numbered rows under the header row, the current cell
  // on row 1's H; column widths from 3375 / 9.4 twips, wider where the
  // header needs it.
  GridView* g = d.Grid();
  EXPECT_EQ(g->objectName(), "grid");
  EXPECT_EQ(g->model()->rowCount(), 99);
  EXPECT_EQ(g->model()->columnCount(), 5);
  const char* headers[5] = {"H", "K", "L", "d /A", "weigth"};
  const int widths[5] = {23, 23, 23, 71, 39};
  for (int c = 0; c < 5; ++c) {
    EXPECT_EQ(Header(g, Qt::Horizontal, c), headers[c]);
    const int text = g->fontMetrics().horizontalAdvance(headers[c]);
    EXPECT_GE(g->horizontalHeader()->sectionSize(c), widths[c]) << c;
    EXPECT_GT(g->horizontalHeader()->sectionSize(c), text) << c;
  }
  EXPECT_EQ(Header(g, Qt::Vertical, 0), "1");
  EXPECT_EQ(Header(g, Qt::Vertical, 98), "99");
  EXPECT_TRUE(g->verticalHeader()->isVisibleTo(w));
  EXPECT_GE(g->verticalHeader()->width(), 23);
  EXPECT_EQ(g->currentIndex(), g->model()->index(0, 0));
  EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);

  // The standard grid: a header row, no numbered column.
  GridView* g1 = d.Grid(false);
  EXPECT_EQ(g1->objectName(), "grid1");
  EXPECT_EQ(g1->toolTip(), "Use the same data type...");
  EXPECT_EQ(g1->model()->rowCount(), 49);
  EXPECT_EQ(Header(g1, Qt::Horizontal, 0), "Theor. ");
  EXPECT_EQ(Header(g1, Qt::Horizontal, 1), "Obs.");
  EXPECT_EQ(g1->horizontalHeader()->sectionSize(0), 52);
  EXPECT_FALSE(g1->verticalHeader()->isVisibleTo(w));
}

// The pop-up "Data" menu as the menu bar holds it, each item with an access
// key of its own; the states of the other
// menus come from the model, and an item's command must be registered.
TEST(WorkbenchWindow, MenusFollowTheModelAndTheCommandTable) {
  Desktop d;
  FrmRefine* w = d.window();
  std::vector<std::string> bar;
  for (QAction* a : w->menuBar()->actions()) bar.push_back(a->text().toStdString());
  EXPECT_EQ(bar, (std::vector<std::string>{"&File", "&Data", "&Standard", "&Compute", "D&ecimate"}));

  std::vector<std::string> data;
  Walk(w->Menu("mnuEdit"), "", data);
  const std::vector<std::string> expected = {
      "&Set data type to: [mnuSetData]",
      "  &2 theta [mnuSetDataType(0)]",
      "  &theta [mnuSetDataType(1)]",
      "  &d [mnuSetDataType(2)] checked",
      "  &energy [mnuSetDataType(3)]",
      "&Change Data to: [mnuChangeDataTo]",
      "  &2 theta  [mnuChangeDataTo2theta]",
      "  &theta  [mnuChangeDataToTheta]",
      "  &d  [mnuChangeDataToD] disabled",
      "  &energy dispersive [mnuChangeDataToEnergy]",
      "-",
      "&Insert Row [mnuInsertRow]",
      "&Delete Row [mnuDeleteRow]",
      "D&elete column [mnuDelColumn]",
      "-",
      "&Add to column [mnuAddToColumn]",
      "  &a constant value [mnuAddconst]",
      "  &column  [mnuAddcol]",
      "  &1/column  [mnuAddreccol]",
      "  -",
      "  &to weight: 1 [mnuAddweight1]",
      "&Multiply column [mnuMultiplyColumn]",
      "  &with a constant value [mnuMultiplyconst]",
      "  with &column [mnuMultiplycol]",
      "  with &1/column [mnuMultiplyreccol]",
      "-",
      "Clear data &grid [mnuErase]",
      "Set &the number of rows [mnuSetDataRows]",
      "-",
      "I&nput data in column [mnuReadColumn]",
  };
  EXPECT_EQ(data, expected);

  // Every item of the model's menus is there, under its parent, enabled
  // exactly when the model allows it and its command is registered.
  const cell::Workbench& m = d.model();
  for (const auto& e : cell::WorkbenchMenuLayout()) {
    QAction* a = w->Action(e.name);
    ASSERT_NE(a, nullptr) << e.name;
    if (*e.parent) {
      EXPECT_TRUE(w->Menu(e.parent)->actions().contains(a)) << e.name;
    }
    const cell::MenuItem& item = m.menus.at(e.name);
    bool command = w->Menu(e.name) || AllCommands().Has(std::string("frmRefine.") + e.name);
    // Qt counts a hidden action as disabled.
    EXPECT_EQ(a->isEnabled(), item.enabled && command && item.visible) << e.name;
    EXPECT_EQ(a->isVisible(), item.visible) << e.name;
  }
  EXPECT_EQ(w->Action("mnuIgnore")->text(), "&Ignore: none");
  EXPECT_FALSE(w->Action("mnuDavidonFletcher")->isVisible());
  EXPECT_FALSE(w->Action("mnuCellDispEnergy")->isEnabled());
  // The standard grid's row and column items are there to be chosen, and
  // do nothing.
  const std::string state = m.StateText(), grid1 = m.GridText("grid1");
  for (const char* name : {"mnuInsertRowStd", "mnuDeleteStdRow", "mnuDeleteStdColumn"}) {
    EXPECT_TRUE(w->Action(name)->isEnabled()) << name;
    w->Action(name)->trigger();
  }
  EXPECT_EQ(m.StateText(), state);
  EXPECT_EQ(m.GridText("grid1"), grid1);

  // Over a table without the decimation commands, their items are disabled.
  CommandTable cellOnly;
  RegisterCellCommands(cellOnly);
  CommandRunner runner(cellOnly, d.session);
  FrmRefine partial(d.session, cellOnly, runner);
  EXPECT_TRUE(partial.Action("mnuOverlap")->isEnabled());
  EXPECT_FALSE(partial.Action("mnuOverlapGsas")->isEnabled());
  EXPECT_TRUE(partial.Action("mnuErase")->isEnabled());
}

TEST(WorkbenchWindow, ModelChangesShowInTheWidgets) {
  Desktop d;
  FrmRefine* w = d.window();
  cell::Workbench& m = d.model();

  // A menu command: the data type moves to 2 theta.
  w->Action("mnuSetDataType(0)")->trigger();
  GridView* g = d.Grid();
  EXPECT_EQ(Header(g, Qt::Horizontal, 3), "2 theta");
  EXPECT_TRUE(w->Action("mnuSetDataType(0)")->isChecked());
  EXPECT_FALSE(w->Action("mnuSetDataType(2)")->isChecked());
  EXPECT_FALSE(w->Action("mnuChangeDataTo2theta")->isEnabled());
  EXPECT_TRUE(w->Action("mnuChangeDataToD")->isEnabled());

  // The model changed as a command changes it, then shown.
  m.CmbCellType.listIndex = 4;
  m.ApplyCellType(d.session);
  m.grid.SetText(3, 2, "7");
  m.grid.SetRows(120);
  m.grid.SetRow(110);
  m.grid.SetCol(4);
  m.grid1.SetText(2, 1, "28.4");
  m.menus["mnuIgnore"].caption = "&Ignore the first 3 lines";
  m.cmbWave.listIndex = 24;
  m.menus["mnuCellDispEnergy"].enabled = true;
  w->Refresh();
  EXPECT_EQ(d.Combo("CmbCellType")->currentText(), "Hexagonal");
  EXPECT_EQ(d.Box("txtRefine(5)")->text(), "120");
  EXPECT_FALSE(d.Box("txtRefine(5)")->isEnabled());
  EXPECT_FALSE(d.Flag("chkRefine(1)")->isEnabled());
  EXPECT_TRUE(d.Box("txtRefine(2)")->isEnabled());
  EXPECT_EQ(Cell(g, 2, 1), "7");
  EXPECT_EQ(g->model()->rowCount(), 119);
  EXPECT_EQ(Header(g, Qt::Vertical, 118), "");  // the new rows are not numbered by SetRows
  EXPECT_EQ(g->currentIndex(), g->model()->index(109, 3));
  EXPECT_EQ(Cell(d.Grid(false), 1, 1), "28.4");
  EXPECT_EQ(w->Action("mnuIgnore")->text(), "&Ignore the first 3 lines");
  EXPECT_EQ(d.Combo("cmbWave")->currentIndex(), 24);
  EXPECT_TRUE(w->Action("mnuCellDispEnergy")->isEnabled());

  // Fewer rows again.
  m.grid.SetRows(10);
  w->Refresh();
  EXPECT_EQ(g->model()->rowCount(), 9);
  EXPECT_EQ(Cell(g, 2, 1), "7");
}

TEST(WorkbenchWindow, WidgetEditsReachTheModel) {
  Desktop d;
  d.Activate();
  cell::Workbench& m = d.model();

  // Two steps up the cell-type list: hexagonal, with its forced values.
  QComboBox* type = d.Combo("CmbCellType");
  QTest::keyClick(type, Qt::Key_Up);
  QTest::keyClick(type, Qt::Key_Up);
  EXPECT_EQ(m.CmbCellType.listIndex, 4);
  EXPECT_EQ(m.txtRefine[5].text, "120");
  EXPECT_EQ(d.Box("txtRefine(5)")->text(), "120");
  EXPECT_FALSE(d.Box("txtRefine(1)")->isEnabled());

  // Typing into a: b follows, in the model and on the screen.
  QLineEdit* a = d.Box("txtRefine(0)");
  a->selectAll();
  QTest::keyClicks(a, "4.76");
  EXPECT_EQ(m.txtRefine[0].text, "4.76");
  EXPECT_EQ(m.txtRefine[1].text, "4.76");
  EXPECT_EQ(d.Box("txtRefine(1)")->text(), "4.76");

  // A ticked flag, then the focus into the cell-type combo clears it.
  Tick(d.Flag("chkRefine(0)"));
  EXPECT_EQ(m.chkRefine[0].value, 1);
  a->setFocus(Qt::OtherFocusReason);
  type->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(m.chkRefine[0].value, 0);
  EXPECT_FALSE(d.Flag("chkRefine(0)")->isChecked());

  // A radiation chosen by its letter, then a key in the wavelength box.
  QComboBox* wave = d.Combo("cmbWave");
  QTest::keyClick(wave, Qt::Key_M);
  EXPECT_EQ(m.cmbWave.listIndex, 16);
  EXPECT_EQ(d.Box("txt")->text(), "0.71073");
  QLineEdit* txt = d.Box("txt");
  txt->end(false);
  QTest::keyClick(txt, Qt::Key_9);
  EXPECT_EQ(m.cmbWave.listIndex, 24);
  EXPECT_EQ(m.txt.text, "0.710739");
  EXPECT_EQ(wave->currentIndex(), 24);
  EXPECT_TRUE(d.window()->Action("mnuCellDispEnergy")->isEnabled());

  // The wavelength flag selects item 24 too; the other boxes just keep
  // their texts and values.
  QTest::keyClick(wave, Qt::Key_Home);
  EXPECT_EQ(m.cmbWave.listIndex, 0);
  Tick(d.Flag("chkRefine(6)"));
  EXPECT_EQ(m.chkRefine[6].value, 1);
  EXPECT_EQ(m.cmbWave.listIndex, 24);
  Tick(d.Flag("ChkRef"));
  EXPECT_EQ(m.ChkRef.value, 1);
  QLineEdit* steps = d.Box("txtDetails(1)");
  steps->selectAll();
  QTest::keyClicks(steps, "25");
  EXPECT_EQ(m.txtDetails[1].text, "25");
  QTest::keyClick(d.Box("txtPolynom"), Qt::Key_Backspace);
  EXPECT_EQ(m.txtPolynom.text, "");
}

// Key presses on the grids reach the model's key table as Windows key
// codes; the grids' own cursor keys move the current cell.
TEST(WorkbenchWindow, GridKeysThroughRealKeyEvents) {
  Desktop d;
  cell::Workbench& m = d.model();
  GridView* g = d.Grid();
  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    const char* text;  // of data cell (1, 1) afterwards
  } keys[] = {
      {Qt::Key_1, {}, "1"},
      {Qt::Key_Period, {}, "1."},
      {Qt::Key_5, {}, "1.5"},
      {Qt::Key_Minus, {}, "-1.5"},
      {Qt::Key_Delete, {}, "1.5"},
      {Qt::Key_Backspace, {}, "1."},
      {Qt::Key_Comma, {}, "1.."},
      {Qt::Key_Backspace, {}, "1."},
      {Qt::Key_7, Qt::KeypadModifier, "1."},
      {Qt::Key_Minus, Qt::KeypadModifier, "1."},
      {Qt::Key_Period, Qt::KeypadModifier, "1."},
      {Qt::Key_A, {}, "1."},
      {Qt::Key_Space, {}, "1."},
      {Qt::Key_Exclam, Qt::ShiftModifier, "1.1"},  // shift is not looked at
      {Qt::Key_Underscore, Qt::ShiftModifier, "-1.1"},
  };
  for (const auto& k : keys) {
    QTest::keyClick(g, k.key, k.mods);
    EXPECT_EQ(m.grid.Text(1, 1), k.text) << k.key;
    EXPECT_EQ(Cell(g, 0, 0).toStdString(), k.text);
  }
  EXPECT_EQ(m.grid.Text(1, 0), "1");

  // Enter moves right; the cursor keys stay inside the cells that are not
  // fixed; Enter in the last row's weight adds a row and lands on its H.
  QTest::keyClick(g, Qt::Key_Return);
  EXPECT_EQ(m.grid.Col(), 2);
  EXPECT_EQ(g->currentIndex(), g->model()->index(0, 1));
  QTest::keyClick(g, Qt::Key_Up);
  QTest::keyClick(g, Qt::Key_Left);
  QTest::keyClick(g, Qt::Key_Left);
  EXPECT_EQ(m.grid.Row(), 1);
  EXPECT_EQ(m.grid.Col(), 1);
  QTest::keyClick(g, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(m.grid.Row(), 99);
  EXPECT_EQ(m.grid.Col(), 5);
  QTest::keyClick(g, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(m.grid.Rows(), 101);
  EXPECT_EQ(m.grid.Row(), 100);
  EXPECT_EQ(m.grid.Col(), 1);
  EXPECT_EQ(g->model()->rowCount(), 100);
  EXPECT_EQ(Header(g, Qt::Vertical, 99), "100");
  EXPECT_EQ(g->currentIndex(), g->model()->index(99, 0));

  // Enter on the last row's L: the click behaviour adds a row and puts the
  // cursor in the number column, where keys do nothing.
  QTest::keyClick(g, Qt::Key_Right);
  QTest::keyClick(g, Qt::Key_Right);
  QTest::keyClick(g, Qt::Key_Return);
  EXPECT_EQ(m.grid.Rows(), 102);
  EXPECT_EQ(m.grid.Col(), 0);
  EXPECT_FALSE(g->currentIndex().isValid());
  const std::string before = m.GridText("grid");
  for (Qt::Key k : {Qt::Key_5, Qt::Key_Minus, Qt::Key_Backspace, Qt::Key_Return}) QTest::keyClick(g, k);
  EXPECT_EQ(m.GridText("grid"), before);

  // Enter in the weight of a grid that cannot grow any more: the event ends
  // there, nothing breaks.
  m.grid.SetRows(cell::Grid::kMaxRows);
  m.grid.SetRow(cell::Grid::kMaxRows - 1);
  m.grid.SetCol(5);
  d.window()->Refresh();
  QTest::keyClick(g, Qt::Key_Return);
  EXPECT_EQ(m.grid.Rows(), cell::Grid::kMaxRows);
  EXPECT_EQ(g->model()->rowCount(), cell::Grid::kMaxRows - 1);
  QTest::keyClick(g, Qt::Key_3);
  EXPECT_EQ(m.grid.CurrentText(), "3");

  // The standard grid: no minus; Enter goes Theor. -> Obs. -> next Theor.
  GridView* g1 = d.Grid(false);
  for (Qt::Key k : {Qt::Key_Minus, Qt::Key_2, Qt::Key_Minus, Qt::Key_Comma, Qt::Key_5}) QTest::keyClick(g1, k);
  EXPECT_EQ(m.grid1.Text(1, 0), "2.5");
  QTest::keyClick(g1, Qt::Key_Return);
  EXPECT_EQ(m.grid1.Col(), 1);
  QTest::keyClick(g1, Qt::Key_Return);
  EXPECT_EQ(m.grid1.Row(), 2);
  EXPECT_EQ(m.grid1.Col(), 0);
  EXPECT_EQ(g1->currentIndex(), g1->model()->index(1, 0));
}

// A click sets the current cell, then runs the click behaviour: on the last
// row that adds a numbered row.
TEST(WorkbenchWindow, ClicksOnTheGrids) {
  Desktop d;
  cell::Workbench& m = d.model();
  GridView* g = d.Grid();
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(4, 2)).center());
  EXPECT_EQ(m.grid.Row(), 5);
  EXPECT_EQ(m.grid.Col(), 3);
  EXPECT_EQ(m.grid.Rows(), 100);

  g->scrollToBottom();
  QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(98, 1)).center());
  EXPECT_EQ(m.grid.Rows(), 101);
  EXPECT_EQ(m.grid.Row(), 100);
  EXPECT_EQ(m.grid.Col(), 0);
  EXPECT_EQ(Header(g, Qt::Vertical, 99), "100");

  // The standard grid grows; its current cell stays on the clicked row.
  GridView* g1 = d.Grid(false);
  g1->scrollToBottom();
  QTest::mouseClick(g1->viewport(), Qt::LeftButton, {}, g1->visualRect(g1->model()->index(48, 1)).center());
  EXPECT_EQ(m.grid1.Rows(), 51);
  EXPECT_EQ(m.grid1.Row(), 49);
  EXPECT_EQ(m.grid1.Col(), 1);
  EXPECT_EQ(g1->model()->rowCount(), 50);
}

// Editing a cell as in a spreadsheet: typing replaces, F2 and a double click
// edit at the end, Escape cancels, Delete clears the selected block.
TEST(WorkbenchWindow, CellEditsAsInASpreadsheet) {
  Desktop d;
  cell::Workbench& m = d.model();
  GridView* g = d.Grid();
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 5; ++c) m.grid.SetText(r, c, Str(10 * r + c));
  m.grid.SetRow(1);
  m.grid.SetCol(4);
  d.window()->Refresh();
  struct Step {
    Qt::Key key;
    const char* text;  // of (1, 4) afterwards
  } steps[] = {
      {Qt::Key_3, "3"},         {Qt::Key_1, "31"},      {Qt::Key_Escape, "14"},  // back to the text before
      {Qt::Key_7, "7"},         {Qt::Key_Return, "7"},  // ends the edit, moves on
  };
  for (const auto& st : steps) {
    QTest::keyClick(g, st.key);
    EXPECT_EQ(m.grid.Text(1, 4), st.text) << st.key;
  }
  EXPECT_EQ(m.grid.Col(), 5);
  // The next cell: typing replaces its text too; F2 edits at the end.
  QTest::keyClick(g, Qt::Key_2);
  EXPECT_EQ(m.grid.Text(1, 5), "2");
  QTest::keyClick(g, Qt::Key_Left);
  QTest::keyClick(g, Qt::Key_F2);
  QTest::keyClick(g, Qt::Key_5);
  EXPECT_EQ(m.grid.Text(1, 4), "75");
  QTest::keyClick(g, Qt::Key_Escape);
  EXPECT_EQ(m.grid.Text(1, 4), "7");
  // A double click on (2, 2) edits at the end of its text.
  QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(1, 1)).center());
  QTest::keyClick(g, Qt::Key_9);
  EXPECT_EQ(m.grid.Text(2, 2), "229");
  QTest::keyClick(g, Qt::Key_Return);
  // Delete clears the block (2, 2)..(3, 3) and nothing else.
  QTest::keyClick(g, Qt::Key_Left);
  QTest::keyClick(g, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(g, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(g, Qt::Key_Delete);
  for (int r = 1; r <= 3; ++r)
    for (int c = 1; c <= 5; ++c) {
      const bool cleared = r >= 2 && c >= 2 && c <= 3;
      if (cleared) EXPECT_EQ(m.grid.Text(r, c), "") << r << c;
      else EXPECT_NE(m.grid.Text(r, c), "") << r << c;
    }
  // One undo puts the block back.
  d.window()->UndoStack()->undo();
  EXPECT_EQ(m.grid.Text(3, 3), "33");
}

// Residuals of a thousandth of a degree: the axis labels still differ.
TEST(WorkbenchWindow, ResidualAxisLabelsDifferForSmallResiduals) {
  cell::RefinedCell r;
  r.method = "least squares";
  for (int i = 0; i < 6; ++i) r.reflections.push_back({1, 1, i, 20.0 + 10 * i, 20.0 + 10 * i - 0.0012 * (i % 2 ? 1 : -1), 1, i + 1});
  ui::ResidualPlot plot;
  plot.Show(&r, nullptr);
  const QStringList labels = plot.ResidualLabels();
  ASSERT_GE(labels.size(), 3);
  for (int i = 1; i < labels.size(); ++i) EXPECT_NE(labels[i], labels[i - 1]) << labels.join(" ").toStdString();
}

// The workbench never opens taller than the room its screen has.
TEST(WorkbenchWindow, NeverTallerThanTheScreen) {
  Desktop d;
  QWidget* w = d.window();
  QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
  ASSERT_TRUE(screen);
  const QRect room = screen->availableGeometry();
  w->resize(w->width(), room.height() * 3);
  d.window()->FitScreen();
  EXPECT_LE(w->height(), room.height());
}

// The right button on a grid, its headers included, pops up the grid's
// menu at the pointer; other buttons do not.
TEST(WorkbenchWindow, RightButtonPopsUpTheGridMenus) {
  Desktop d;
  FrmRefine* w = d.window();
  struct Case {
    QWidget* target;
    const char* menu;
  } cases[] = {{d.Grid()->viewport(), "mnuEdit"},
               {d.Grid()->horizontalHeader()->viewport(), "mnuEdit"},
               {d.Grid()->verticalHeader()->viewport(), "mnuEdit"},
               {d.Grid(false)->viewport(), "mnuEditStdGrid"}};
  for (const auto& c : cases) {
    QPoint at(10, 5);
    QTest::mousePress(c.target, Qt::RightButton, {}, at);
    QMenu* menu = w->Menu(c.menu);
    EXPECT_EQ(QApplication::activePopupWidget(), menu) << c.menu;
    EXPECT_TRUE(menu->isVisible());
    EXPECT_LT((menu->pos() - c.target->mapToGlobal(at)).manhattanLength(), 30);
    menu->close();
  }
  const cell::Workbench& m = d.model();
  const int row = m.grid.Row(), col = m.grid.Col();
  QTest::mousePress(d.Grid()->viewport(), Qt::MiddleButton, {}, QPoint(60, 60));
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(m.grid.Row(), row);
  EXPECT_EQ(m.grid.Col(), col);
}

TEST(WorkbenchWindow, QuitUnloadsAndTheNextShowStartsAfresh) {
  Desktop d;
  QPointer<FrmRefine> first = d.window();
  QTest::keyClicks(d.Box("txtRefine(0)"), "7");
  EXPECT_EQ(d.model().txtRefine[0].text, "5.07");

  // Shown again while open, even minimized: the same window with its
  // state, in front.
  first->showMinimized();
  d.Open();
  EXPECT_EQ(d.window(), first.data());
  EXPECT_FALSE(first->isMinimized());
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(d.Box("txtRefine(0)")->text(), "5.07");

  first->Action("mnuQuit")->trigger();
  EXPECT_EQ(d.session.workbench, nullptr);
  EXPECT_EQ(d.platform.Window("frmRefine"), nullptr);
  EXPECT_TRUE(d.main.isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());

  d.Open();
  QPointer<FrmRefine> second = d.window();
  ASSERT_TRUE(second);
  EXPECT_EQ(d.Box("txtRefine(0)")->text(), "5.0");
  EXPECT_EQ(d.model().txtRefine[0].text, "5.0");
  EXPECT_EQ(d.Grid()->model()->rowCount(), 99);

  // The close box unloads it as well.
  EXPECT_TRUE(second->close());
  EXPECT_EQ(d.session.workbench, nullptr);
  d.Open();
  EXPECT_NE(d.window(), nullptr);
  EXPECT_NE(cell::GetWorkbench(d.session), nullptr);
}

// While a command runs (and lets pending events run), the controls do not
// change the model, the close box does nothing and other menu items are
// ignored.
TEST(WorkbenchWindow, ControlsWaitWhileACommandRuns) {
  ScriptedPlatform platform;
  Session session(platform);
  CommandTable t;
  RegisterCellCommands(t);
  FrmRefine* window = nullptr;
  bool closed = true, otherRan = false;
  t.Replace("frmRefine.mnuGenerate", [&](Session&) {
    QTest::keyClick(window->DataGrid(), Qt::Key_4);
    QTest::keyClicks(window->findChild<QLineEdit*>("txtRefine(0)"), "9");
    window->Action("mnuSetDataType(0)")->trigger();
    closed = window->close();
  });
  t.Replace("frmRefine.mnuPutinGrid", [&](Session&) { otherRan = true; });
  CommandRunner runner(t, session);
  session.Load();
  runner.Run("mnuRefine");
  FrmRefine w(session, t, runner);
  window = &w;
  w.show();
  const std::string state = cell::GetWorkbench(session)->StateText();
  const std::string grid = cell::GetWorkbench(session)->GridText("grid");
  EXPECT_TRUE(w.RunCommand("mnuGenerate"));
  EXPECT_FALSE(closed);
  EXPECT_EQ(cell::GetWorkbench(session)->StateText(), state);
  EXPECT_EQ(cell::GetWorkbench(session)->GridText("grid"), grid);
  EXPECT_EQ(w.findChild<QLineEdit*>("txtRefine(0)")->text(), "5.0");
  EXPECT_TRUE(w.RunCommand("mnuPutinGrid"));
  EXPECT_TRUE(otherRan);
}

// A value the running command sets shows in the window with the next round
// of pending events it lets run, not some time later.
TEST(WorkbenchWindow, ValuesShowWithTheNextRoundOfEvents) {
  ui::QtPlatform platform;
  Session session(platform);
  CommandTable t;
  RegisterCellCommands(t);
  FrmRefine* window = nullptr;
  std::vector<std::string> seen;
  t.Replace("frmRefine.mnuGenerate", [&](Session& s) {
    auto* box = window->findChild<QLineEdit*>("txtRefine(0)");
    for (const char* v : {"6.25", "7.5"}) {
      cell::GetWorkbench(s)->txtRefine[0].text = v;
      QCoreApplication::processEvents();  // one round, as DoEvents lets run
      seen.push_back(box->text().toStdString());
    }
  });
  CommandRunner runner(t, session);
  session.Load();
  runner.Run("mnuRefine");
  FrmRefine w(session, t, runner);
  window = &w;
  w.show();
  EXPECT_TRUE(w.RunCommand("mnuGenerate"));
  EXPECT_EQ(seen, (std::vector<std::string>{"6.25", "7.5"}));
}

// The grids as a spreadsheet, through real keys: Tab moves within the grid
// and Ctrl+Tab leaves it; a block drawn with Shift and the arrows copies as
// tab-separated text; Ctrl+V pastes at the current cell, growing the rows,
// or refuses a block too wide with the model's box and changes nothing;
// Ctrl+Z and Ctrl+Shift+Z undo and redo typing, the paste and a command,
// the cursor moves alone are no steps.
TEST(WorkbenchWindow, SpreadsheetKeys) {
  Desktop d;
  d.Activate();
  cell::Workbench& m = d.model();
  GridView* g = d.Grid();
  g->setFocus();
  ASSERT_TRUE(g->hasFocus());

  struct Move {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int row, col;
  } moves[] = {
      {Qt::Key_Tab, {}, 1, 2},           {Qt::Key_Tab, {}, 1, 3},          {Qt::Key_Tab, {}, 1, 4},
      {Qt::Key_Tab, {}, 1, 5},           {Qt::Key_Tab, {}, 2, 1},          // the next row's first cell
      {Qt::Key_Backtab, Qt::ShiftModifier, 1, 5}, {Qt::Key_Backtab, Qt::ShiftModifier, 1, 4},
      {Qt::Key_Home, Qt::ControlModifier, 1, 1},  {Qt::Key_Backtab, Qt::ShiftModifier, 1, 1},  // nothing before it
  };
  for (const auto& mv : moves) {
    QTest::keyClick(g, mv.key, mv.mods);
    EXPECT_EQ(m.grid.Row(), mv.row) << mv.key;
    EXPECT_EQ(m.grid.Col(), mv.col) << mv.key;
    EXPECT_TRUE(g->hasFocus());
  }
  EXPECT_EQ(d.window()->UndoStack()->count(), 0);

  // Paste a block of five columns and three rows; the grid (99 rows) is
  // filled from row 98 and grows.
  QGuiApplication::clipboard()->setText("1\t1\t1\t3.1355\t1\n2\t2\t0\t1.9201\t2\n3\t1\t1\t1.6375\t1\n");
  m.grid.SetRow(98);
  d.window()->Refresh();
  const std::string empty = m.GridText("grid");
  QTest::keyClick(g, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(m.grid.Text(98, 4), "3.1355");
  EXPECT_EQ(m.grid.Text(99, 4), "1.9201");
  EXPECT_EQ(m.grid.Text(100, 1), "3");
  EXPECT_EQ(m.grid.Text(100, 0), "100");
  EXPECT_EQ(g->model()->rowCount(), m.grid.Rows() - 1);
  const std::string pasted = m.GridText("grid");

  // Copy a block of 2 x 3 drawn from (99, 1) with Shift.
  QTest::keyClick(g, Qt::Key_Home, Qt::ControlModifier);
  for (int i = 0; i < 98; ++i) QTest::keyClick(g, Qt::Key_Down);
  ASSERT_EQ(m.grid.Row(), 99);
  QTest::keyClick(g, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(g, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(g, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(g, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "2\t2\t0\n3\t1\t1\n");

  // Too wide from column 4: the box, and nothing changes.
  QGuiApplication::clipboard()->setText("1 2 3\n");
  int boxes = 0;
  test::WhenModal([&boxes](QWidget* box) {
    ++boxes;
    static_cast<QDialog*>(box)->accept();
  });
  QTest::keyClick(g, Qt::Key_Right);  // (100, 4) after the block's moves
  ASSERT_EQ(m.grid.Col(), 4);
  QTest::keyClick(g, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(m.GridText("grid"), pasted);
  EXPECT_EQ(d.window()->UndoStack()->count(), 1);
  d.Activate();  // the box had the focus
  g->setFocus();

  // Typing, then a command; undo all three steps, redo them.
  QTest::keyClick(g, Qt::Key_7);
  const std::string typed = m.GridText("grid");
  ASSERT_NE(typed, pasted);
  ASSERT_TRUE(d.window()->RunCommand("mnuErase"));
  const std::string erased = m.GridText("grid");
  ASSERT_NE(erased, typed);
  for (const std::string* state : {&typed, &pasted, &empty}) {
    QTest::keyClick(g, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(m.GridText("grid") == *state) << d.window()->UndoStack()->index();
  }
  EXPECT_EQ(g->model()->rowCount(), 99);  // the rows grown by the paste are gone
  QTest::keyClick(g, Qt::Key_Z, Qt::ControlModifier);  // nothing left to undo
  EXPECT_TRUE(m.GridText("grid") == empty);
  for (const std::string* state : {&pasted, &typed, &erased}) {
    QTest::keyClick(g, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(m.GridText("grid") == *state) << d.window()->UndoStack()->index();
  }

  // Ctrl+Tab leaves the grid.
  QTest::keyClick(g, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_FALSE(g->hasFocus());
}

// After a least-squares refinement the residual plot holds one point per
// reflection used, at its observed 2 theta, split at three times the
// standard error of fit, with its indices on hover; after "generate" the
// main window's pattern plot carries the generated reflections as ticks.
TEST(WorkbenchWindow, ResidualPlotAndGeneratedTicks) {
  Desktop d;
  cell::Workbench& m = d.model();
  Session& s = d.session;
  EXPECT_TRUE(d.window()->ResidualDock()->isHidden());
  m.Select(s, "CmbCellType", 0);
  m.SetText(s, "txtRefine(0)", "5.43");
  m.SetText(s, "txt", "1.5405929");
  m.SetDataType(s, 0);
  // Silicon, 3 1 1 put 0.15 degrees off.
  m.Paste(s, "grid", 1, 1,
          "1 1 1 28.441 1\n2 2 0 47.300 1\n3 1 1 56.270 1\n4 0 0 69.126 1\n3 3 1 76.372 1\n"
          "4 2 2 88.025 1\n5 1 1 94.947 1\n4 4 0 106.701 1\n5 3 1 114.084 1\n6 2 0 127.534 1\n");
  m.Check(s, "chkRefine(0)", 1);
  d.window()->Refresh();
  ASSERT_TRUE(d.window()->RunCommand("mnuCELLLSTSQ"));
  ASSERT_TRUE(m.results.Last()) << s.pad.Text();
  const cell::RefinedCell& r = *m.results.Last();
  ASSERT_EQ(r.reflections.size(), 10u);

  ui::ResidualPlot* plot = d.window()->Residuals();
  EXPECT_FALSE(d.window()->ResidualDock()->isHidden());
  // Neighbouring labels of the residual axis differ.
  const QStringList labels = plot->ResidualLabels();
  for (int i = 1; i < labels.size(); ++i) EXPECT_NE(labels[i], labels[i - 1]) << labels.join(" ").toStdString();
  const std::vector<QPointF> in = plot->Points(), out = plot->Outliers();
  EXPECT_EQ(in.size() + out.size(), r.reflections.size());
  // The standard error of fit, independently: sqrt(sum w d^2 / (n - 1)),
  // one parameter (a) refined.
  double sum = 0;
  for (const auto& f : r.reflections) sum += f.weight * f.Residual() * f.Residual();
  const double sigma = std::sqrt(sum / (r.reflections.size() - 1));
  std::vector<double> seen;
  for (const QPointF& p : in) {
    EXPECT_LE(std::fabs(p.y()), 3 * sigma * (1 + 1e-9));
    seen.push_back(p.x());
  }
  for (const QPointF& p : out) {
    EXPECT_GT(std::fabs(p.y()), 3 * sigma * (1 - 1e-9));
    seen.push_back(p.x());
  }
  // Ringed are the reflections the diagnostics flag: here the one put off,
  // which the gross residual hides from the 3 s rule.
  const cell::Diagnostics diag = cell::ComputeDiagnostics(r);
  ASSERT_TRUE(diag.failure.empty()) << diag.failure;
  ASSERT_EQ(cell::FlaggedReflections(diag), std::vector<size_t>{2});
  ASSERT_EQ(plot->Flagged().size(), 1u);
  EXPECT_DOUBLE_EQ(plot->Flagged()[0].x(), 56.27);
  std::vector<double> observed;
  for (const auto& f : r.reflections) observed.push_back(f.observed2Theta);
  std::sort(seen.begin(), seen.end());
  std::sort(observed.begin(), observed.end());
  EXPECT_EQ(seen, observed);
  ASSERT_EQ(plot->ZeroLine().size(), 2u);
  EXPECT_EQ(plot->ZeroLine()[0].y(), 0);
  EXPECT_TRUE(plot->PointText(2).startsWith("3 1 1: 2 theta obs 56.2700")) << plot->PointText(2).toStdString();
  EXPECT_TRUE(plot->PointText(2).contains("flagged: ")) << plot->PointText(2).toStdString();
  EXPECT_FALSE(plot->PointText(0).contains("flagged")) << plot->PointText(0).toStdString();
  EXPECT_TRUE(plot->PointText(10).isEmpty());
  // A picture for a look, when asked for.
  if (const QByteArray shots = qgetenv("XANDOR_SHOTS"); !shots.isEmpty()) {
    d.window()->resize(780, 880);
    QCoreApplication::processEvents();
    d.window()->grab().save(QString(shots) + "/workbench-residuals.png");
  }

  // Generate with the prompts' proposals (2 theta up to 60, P).
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->accept();
  });
  answer.start(20);
  ASSERT_TRUE(d.window()->RunCommand("mnuGenerate"));
  answer.stop();
  ASSERT_FALSE(m.generated2Theta.empty()) << s.pad.Text();
  EXPECT_EQ(d.main.Plot()->Chart()->Ticks(), m.generated2Theta);
  EXPECT_NEAR(m.generated2Theta.front(), 16.3, 0.1);  // 1 0 0 of a = 5.43 A
  EXPECT_TRUE(std::is_sorted(m.generated2Theta.begin(), m.generated2Theta.end()));
  EXPECT_LT(m.generated2Theta.back(), 60);
}

}  // namespace
}  // namespace xandor

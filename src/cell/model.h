// The unit-cell workbench (frmRefine) as a plain model: its two grids, its
// boxes, check boxes, drop-downs and menu states. The Qt window mirrors it;
// every workbench command reads it afresh and writes its results into it.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cell/data_types.h"
#include "cell/grid.h"
#include "cell/refinement.h"
#include "indexing/indexing.h"
#include "cell/result_store.h"
#include "workspace/form.h"
#include "workspace/session.h"

namespace xandor::cell {

struct TextBox {
  std::string text;
  bool enabled = true;
};

struct CheckBox {
  int value = 0;  // 0 cleared, 1 ticked
  bool enabled = true;
  std::string caption;
};

struct ComboBox {
  std::vector<std::string> items;
  int listIndex = -1;
  bool enabled = true;
};

struct MenuItem {
  std::string caption;
  bool enabled = true;
  bool checked = false;
  bool visible = true;
  bool operator==(const MenuItem&) const = default;
};

// One entry of the workbench's menu bar in display order: the item's control
// name, its parent's control name ("" for a menu of the bar) and whether a
// separator line stands before it.
struct MenuLayoutEntry {
  const char* name;
  const char* parent;
  bool separatorBefore;
};
const std::vector<MenuLayoutEntry>& WorkbenchMenuLayout();

// Items of the two drop-downs and the wavelengths of the radiation items
// 0..23 (item 24 has none).
const std::vector<std::string>& CellTypeItems();
const std::vector<std::string>& RadiationItems();
double RadiationWavelength(int index);

class Workbench : public FormModel {
 public:
  Workbench();

  // Controls, by their control names.
  Grid grid{100, 6, 1, 1};  // data grid: H, K, L, value, weight
  Grid grid1{50, 2, 1, 0};  // standard grid: theoretical, observed
  ComboBox CmbCellType;     // cell-type code = listIndex (0 cubic .. 6 triclinic)
  ComboBox cmbWave;         // radiation
  std::array<TextBox, 6> txtRefine;    // a, b, c, alpha, beta, gamma
  std::array<CheckBox, 8> chkRefine;   // refine flags; 6 wavelength, 7 zero error
  TextBox txt;                         // wavelength, or the detector's 2 theta
  std::array<TextBox, 3> txtDetails;   // width (%), steps/cycles, refine
  TextBox txtPolynom;                  // degree of the calibration polynomial
  CheckBox ChkRef;                     // "Use standard"
  // Menu items by control name (mnuCELLLSTSQ, mnuCellDispEnergy, mnuIgnore, ...).
  std::map<std::string, MenuItem> menus;
  // The last answer to the search's confirmation box (6 Yes, 7 No; 0 none
  // yet), kept while the window stays loaded.
  i16 searchAnswer = 0;
  // The results of the refinement methods; the later commands (the CIF
  // export, the diagnostics, the residual plot) read the last one.
  ResultStore results;
  // Rows that the refinements leave out while "Refine without flagged"
  // runs one again; empty otherwise.
  std::vector<int> leaveOutRows;
  // 2 theta of the reflections the generator listed last, for the tick
  // marks under the pattern; empty until it has run.
  std::vector<double> generated2Theta;
  // The candidates of the last automatic indexing, best first, and the data
  // grid rows of the lines it indexed; the lattice symbol (P, I, F, C, R) of
  // the cell last taken or matched.
  std::vector<indexing::Candidate> candidates;
  std::vector<int> candidateRows;
  std::string latticeSymbol;

  // Shorthands the commands use.
  int CellType() const { return CmbCellType.listIndex; }
  const std::string& DataType() const { return grid.Text(0, 4); }
  // The item of a control name of the menu table; another name is a
  // mistake of the program (ControlError), never a new item.
  MenuItem& Menu(const std::string& name);

  // The load sequence of the window.
  void Load(Session& s);

  // Skip count of the workbench's imports, read back from the mnuIgnore
  // caption (up to 14 characters 0, up to 18 characters 1, else the number
  // from its 18th character on).
  i16 IgnoreCount() const;
  // "Set data type to:" item index (0 2 theta, 1 theta, 2 d, 3 energy):
  // relabels column 4 and sets the menu states; converts nothing.
  void SetDataType(Session& s, int index);
  // "Clear data grid": 50 rows, numbered, columns 1 to 5 emptied.
  void ClearDataGrid(Session& s);

  // Control events (as the user or the program raises them).
  void ApplyCellType(Session& s);                     // focus, click or key in CmbCellType
  void RefineTextChanged(Session& s, int index);      // change of txtRefine(index)
  void SetRefineText(Session& s, int index, std::string text);  // set and raise the change
  void RadiationChanged(Session& s);                  // focus or selection of cmbWave
  void SelectRadiation(Session& s, int index);        // set listIndex and raise the change
  void WavelengthKeyDown(Session& s);                 // any key in txt: radiation item 24
  void RefineFlagClick(Session& s, int index);        // click on chkRefine(index)
  void GridClick(Session& s);                         // click on the data grid
  void Grid1Click(Session& s);                        // click on the standard grid
  void GridKeyDown(Session& s, int keyCode);
  void Grid1KeyDown(Session& s, int keyCode);

  // FormModel, for xandor-batch and the window.
  void SetText(Session& s, const std::string& control, const std::string& text) override;
  void TypeText(Session& s, const std::string& control, const std::string& text) override;
  void Check(Session& s, const std::string& control, int value) override;
  void Select(Session& s, const std::string& control, int index) override;
  void SetCell(Session& s, const std::string& grid, int row, int col, const std::string& text) override;
  void ClickCell(Session& s, const std::string& grid, int row, int col) override;
  void KeyDown(Session& s, const std::string& grid, int keyCode) override;
  void Paste(Session& s, const std::string& grid, int row, int col, const std::string& text) override;
  std::string StateText() const override;
  std::string GridText(const std::string& grid) const override;
};

// The loaded workbench of a session, or nullptr.
Workbench* GetWorkbench(Session& s);

}  // namespace xandor::cell

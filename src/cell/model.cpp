/*
 * Holds the state of the cell refinement window (cell boxes, refine flags, radiation, two grids,
 * menus) and runs the events that keep these consistent. Callers address controls by name;
 * SetText, TypeText, Check, Select, ClickCell, KeyDown and Paste resolve the name, reject bad
 * input with ControlError and then call the event method a user's action would trigger. The events
 * depend on each other: a changed cell box copies itself into the boxes tied to it by the cell
 * type, and a typed wavelength or the energy data type switches the radiation to its last entry,
 * which in turn enables the energy-dispersive fit. The constructor sets the design-time values and
 * must fill the menus before anything looks one up; Load then sizes the grids and applies the
 * first selections. StateText and GridText write the resulting state out as plain text.
 */
#include "cell/model.h"

#include "cell/grid_block.h"
#include "cell/candidates.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <sstream>

#include "workspace/commands.h"
#include "workspace/text.h"

namespace xandor::cell {

namespace {

constexpr int kAlignCentreTop = 3;

// How an event of the window ends on a failure: no file was open; the line,
// or nothing at all.
FailureEnding QuietEnding(const char* line) {
  // A null line is replaced by "" because a string must not be built from a null pointer; quiet
  // then suppresses the report altogether.
  FailureEnding e{line ? line : ""};
  e.quiet = line == nullptr;
  e.closeFiles = false;
  return e;
}

struct RadiationEntry {
  const char* text;
  double wavelength;
};

// The position in this table is the index in the cmbWave list, so the order matters to callers
// that pass a number: SelectRadiation(s, 1) means "Cu -K alpha 1". The 0 of the last entry is no
// wavelength, and RadiationWavelength refuses that index.
const RadiationEntry kRadiation[] = {
    {"Cu -K alpha", 1.54178},    {"Cu -K alpha 1", 1.540562}, {"Cu -K alpha 2", 1.54439},
    {"Cu -K beta", 1.3921},      {"Cr -K alpha", 2.29089},    {"Cr -K alpha 1", 2.2897},
    {"Cr -K alpha 2", 2.2936},   {"Cr -K beta", 2.0848},      {"Fe -K alpha", 1.93734},
    {"Fe -K alpha 1", 1.93604},  {"Fe -K alpha 2", 1.93998},  {"Fe -K beta", 1.75653},
    {"Co -K alpha", 1.7915},     {"Co -K alpha 1", 1.78896},  {"Co -K alpha 2", 1.79285},
    {"Co -K beta", 1.62075},     {"Mo -K alpha", 0.71073},    {"Mo -K alpha 1", 0.7093},
    {"Mo -K alpha 2", 0.71359},  {"Mo -K beta", 0.63225},     {"Ag -K alpha", 0.5608},
    {"Ag -K alpha 1", 0.5594},   {"Ag -K alpha 2", 0.56379},  {"Ag -K beta", 0.49701},
    {"other/2theta detector...", 0},
};
// Index of the last entry of kRadiation, after 8 rows of 3. It must be raised with each radiation
// added before that entry, or the new last wavelength is treated as "other".
constexpr int kOtherRadiation = 24;

// Menu bar of the workbench: control name, caption, parent, separator.
struct MenuRow {
  const char* name;
  const char* caption;
  const char* parent;
  bool separatorBefore;
};

// The names are the keys of the menus map and must be unique, as a second row of the same name
// would overwrite the first caption. The parent is the name of another row, or "" for a top-level
// menu. The row order is the order of WorkbenchMenuLayout and of StateText.
const MenuRow kMenus[] = {
    {"mnuFile", "File", "", false},
    {"mnuIgnore", "&Ignore: none", "mnuFile", false},
    {"mnuImportdata", "Import data (Ascii)", "mnuFile", true},
    {"mnuImportascii", "4 values on line", "mnuImportdata", false},
    {"mnuImport5", "5 values in line", "mnuImportdata", false},
    {"mnuImportStd", "Import calibration data", "mnuFile", false},
    {"mnuExport", "Export data grid to ascii file", "mnuFile", true},
    {"mnuExportStdGridToAscii", "Export standard grid to ascii file", "mnuFile", false},
    {"mnuExportCif", "Export cell as CIF...", "mnuFile", false},
    {"mnuQuit", "Quit", "mnuFile", true},

    {"mnuEdit", "Data", "", false},
    {"mnuSetData", "Set data type to:", "mnuEdit", false},
    {"mnuSetDataType(0)", "2 theta", "mnuSetData", false},
    {"mnuSetDataType(1)", "theta", "mnuSetData", false},
    {"mnuSetDataType(2)", "d", "mnuSetData", false},
    {"mnuSetDataType(3)", "energy", "mnuSetData", false},
    {"mnuChangeDataTo", "Change Data to:", "mnuEdit", false},
    {"mnuChangeDataTo2theta", "2 theta ", "mnuChangeDataTo", false},
    {"mnuChangeDataToTheta", "theta ", "mnuChangeDataTo", false},
    {"mnuChangeDataToD", "d ", "mnuChangeDataTo", false},
    {"mnuChangeDataToEnergy", "energy dispersive", "mnuChangeDataTo", false},
    {"mnuInsertRow", "Insert Row", "mnuEdit", true},
    {"mnuDeleteRow", "Delete Row", "mnuEdit", false},
    {"mnuDelColumn", "Delete column", "mnuEdit", false},
    {"mnuAddToColumn", "Add to column", "mnuEdit", true},
    {"mnuAddconst", "a constant value", "mnuAddToColumn", false},
    {"mnuAddcol", "column ", "mnuAddToColumn", false},
    {"mnuAddreccol", "1/column ", "mnuAddToColumn", false},
    {"mnuAddweight1", "to weight: 1", "mnuAddToColumn", true},
    {"mnuMultiplyColumn", "Multiply column", "mnuEdit", false},
    {"mnuMultiplyconst", "with a constant value", "mnuMultiplyColumn", false},
    {"mnuMultiplycol", "with column", "mnuMultiplyColumn", false},
    {"mnuMultiplyreccol", "with 1/column", "mnuMultiplyColumn", false},
    {"mnuErase", "Clear data grid", "mnuEdit", true},
    {"mnuSetDataRows", "Set the number of rows", "mnuEdit", false},
    {"mnuReadColumn", "Input data in column", "mnuEdit", true},

    {"mnuEditStdGrid", "Standard", "", false},
    {"mnuChangeStdFrom", "Change standard data FROM:", "mnuEditStdGrid", false},
    {"mnuChangeStdFrom2theta", "2 theta,  TO", "mnuChangeStdFrom", false},
    {"mnuChangeStdData2thetaToTheta", "theta", "mnuChangeStdFrom2theta", false},
    {"mnuChangeStdData2thetaToD", "d", "mnuChangeStdFrom2theta", false},
    {"mnuChangeStdFromTheta", "theta, TO", "mnuChangeStdFrom", false},
    {"mnuChangeStdDataFromthetaTo2theta", "2 theta", "mnuChangeStdFromTheta", false},
    {"mnuChangeStdDataFromthetaTod", "d", "mnuChangeStdFromTheta", false},
    {"mnuChangeStdFromD", "d, TO", "mnuChangeStdFrom", false},
    {"mnuChangeStdDataFromdTo2theta", "2 theta", "mnuChangeStdFromD", false},
    {"mnuChangeStdDataFromdTotheta", "theta", "mnuChangeStdFromD", false},
    {"mnuChangeStdDataFromdToenergy", "energy dispersive", "mnuChangeStdFromD", false},
    {"mnuChangeStdDataFromEnergyTod", "energy dispersive  TO d", "mnuChangeStdFrom", false},
    {"mnuInputStdData", "Input std. data in column", "mnuEditStdGrid", true},
    {"mnuInsertRowStd", "Insert Row", "mnuEditStdGrid", true},
    {"mnuDeleteStdRow", "Delete Row", "mnuEditStdGrid", false},
    {"mnuDeleteStdColumn", "Delete Column", "mnuEditStdGrid", false},
    {"mnuClearStd", "Clear std. grid", "mnuEditStdGrid", true},

    {"mnuTools", "Compute", "", false},
    {"mnuUnitcellparam", "Unit cell parameters", "mnuTools", false},
    {"mnuCELLLSTSQ", "least squares", "mnuUnitcellparam", false},
    {"mnuLeastSquares", "overdetermined system, Newton", "mnuUnitcellparam", false},
    {"mnuSearchparam", "multidimensional search", "mnuUnitcellparam", false},
    {"mnuDavidonFletcher", "conjugated gradients", "mnuUnitcellparam", false},
    {"mnuCellDispEnergy", "least squares, energy dispersive data", "mnuUnitcellparam", true},
    {"mnuComputeHKL", "HKL, d and theta", "mnuTools", false},
    {"mnuGenerate", "send to report pad ", "mnuComputeHKL", false},
    {"mnuPutinGrid", "send to data grid", "mnuComputeHKL", false},
    {"mnuSendHKLToStd", "send to standard grid (theor. values)", "mnuComputeHKL", false},
    {"mnuDiagnostics", "Regression diagnostics", "mnuTools", true},
    {"mnuRefineWithoutFlagged", "Refine without flagged", "mnuTools", false},
    {"mnuIndexing", "Indexing", "mnuTools", true},
    {"mnuMatchPeaks", "Match lines to the cell", "mnuIndexing", false},
    {"mnuAutoIndex", "Automatic indexing", "mnuIndexing", false},
    {"mnuAutoIndexTriclinic", "Search triclinic cells too", "mnuIndexing", false},
    {"mnuUseCandidate", "Use candidate...", "mnuIndexing", true},

    {"mnuOverlap", "Decimate", "", false},
    {"mnuOverlapFullprof", "FULLPROF .fou file", "mnuOverlap", false},
    {"mnuOverlapGsas", "GSAS .rfl file", "mnuOverlap", false},
    {"mnuOverlapShelx", "SHELX .hkl file", "mnuOverlap", false},
};

// Index 0 to 5 match the txtRefine boxes; 6 is the wavelength flag, whose caption is blank, and 7
// the zero error.
const char* const kRefineCaptions[8] = {"  a", "  b", "  c", "  alpha", "   beta", "   gamma", " ", "zero error"};

std::string FlagText(bool b) { return b ? "-1" : "0"; }

// "txtRefine(3)" -> "txtRefine", 3; "txt" -> "txt", -1.
bool SplitControl(const std::string& control, std::string& base, int& index) {
  // index stays -1 when the name has no parentheses, which callers use to tell a single control
  // from an element of a control array. On a false return, base may be unset.
  index = -1;
  size_t open = control.find('(');
  if (open == std::string::npos) {
    base = control;
    return true;
  }
  // Refuses a name that does not end in ")" and one with nothing between the parentheses: for
  // "a()" open is 1 and the size 3, so 1 + 2 >= 3. "a(3)" has size 4 and passes.
  if (control.back() != ')' || open + 2 >= control.size()) return false;
  std::string digits = control.substr(open + 1, control.size() - open - 2);
  // At most three digits, so std::stoi below cannot overflow.
  if (digits.empty() || digits.size() > 3) return false;
  for (char c : digits)
    if (c < '0' || c > '9') return false;
  base = control.substr(0, open);
  index = std::stoi(digits);
  return true;
}

// Being noreturn, it lets the callers go on after a failed lookup without a return of their own;
// the pointers they test are non-null past that call.
[[noreturn]] void Unknown(const std::string& what, const std::string& control) {
  throw ControlError(what + " \"" + control + "\"");
}

}  // namespace

// Looks up with find, because operator[] would quietly create an item for a misspelt name. The
// reference stays valid while the item is in the map, as later insertions do not move map nodes.
MenuItem& Workbench::Menu(const std::string& name) {
  auto it = menus.find(name);
  if (it == menus.end()) Unknown("menu item", name);
  return it->second;
}

// Gives the structure only. Captions are left out because the current ones live in the menus map,
// where they can differ from kMenus at run time.
const std::vector<MenuLayoutEntry>& WorkbenchMenuLayout() {
  static const std::vector<MenuLayoutEntry> layout = [] {
    std::vector<MenuLayoutEntry> v;
    for (const auto& m : kMenus) v.push_back({m.name, m.parent, m.separatorBefore});
    return v;
  }();
  return layout;
}

// The order is the numbering used by the case labels in ApplyCellType and RefineTextChanged, 0 for
// cubic to 6 for triclinic.
const std::vector<std::string>& CellTypeItems() {
  static const std::vector<std::string> items = {"Cubic",      "Tetragonal", "Orthorhombic", "Rhombohedral",
                                                 "Hexagonal",  "Monoclinic", "Triclinic"};
  return items;
}

const std::vector<std::string>& RadiationItems() {
  static const std::vector<std::string> items = [] {
    std::vector<std::string> v;
    for (const auto& r : kRadiation) v.push_back(r.text);
    return v;
  }();
  return items;
}

// The last entry is refused along with indices outside the table, since it has no wavelength of
// its own. An empty selection (-1) fails here too, and RadiationChanged relies on that failure to
// end.
double RadiationWavelength(int index) {
  if (index < 0 || index >= kOtherRadiation) Fail(FailureKind::Subscript, "Subscript out of range");
  return kRadiation[index].wavelength;
}

Workbench::Workbench() {
  const char* cell[6] = {"5.0", "5.0", "5.0", "90.", "90.", "90."};
  // Writes the boxes directly, not through SetRefineText, so that no change event runs while the
  // window is still being built.
  for (int i = 0; i < 6; ++i) txtRefine[i].text = cell[i];
  for (int i = 0; i < 8; ++i) chkRefine[i].caption = kRefineCaptions[i];
  txt.text = "1.54178";
  txtDetails[0].text = "3";
  txtDetails[1].text = "10";
  txtDetails[2].text = "3";
  txtPolynom.text = "3";
  ChkRef.caption = "Use standard";
  // Has to come before the Menu calls below, which throw for a name not yet in the map.
  for (const auto& m : kMenus) menus[m.name].caption = m.caption;
  Menu("mnuDavidonFletcher").visible = false;
  Menu("mnuCellDispEnergy").enabled = false;
  // Data type d at design time.
  Menu("mnuSetDataType(2)").checked = true;
  // Matches what SetDataType does for index 2: the conversion to the type already set is not
  // offered.
  Menu("mnuChangeDataToD").enabled = false;
}

void Workbench::Load(Session& s) {
  s.platform.DoEvents();
  // Column widths of the data grid (3375 twips wide) and the standard grid
  // (1815 twips).
  float w = static_cast<float>(3375 / 9.4);
  // w is 3375 / 9.4 = 359.04, so the number and index columns get 359 twips, the position column
  // 1077 and the weight column 592.
  for (int c = 0; c <= 3; ++c) grid.SetColWidth(c, CLng(w));
  grid.SetColWidth(4, CLng(3 * w));
  grid.SetColWidth(5, CLng(1.65 * w));
  s.platform.DoEvents();
  for (int r = 1; r < grid.Rows(); ++r) {
    grid.SetText(r, 0, Str(r));
    grid.SetAlignment(r, 0, kAlignCentreTop);
  }
  const char* headers[5] = {"H", "K", "L", kTypeD, "weigth"};
  for (int c = 1; c <= 5; ++c) {
    grid.SetText(0, c, headers[c - 1]);
    grid.SetAlignment(0, c, kAlignCentreTop);
  }
  grid1.SetColWidth(0, CLng(1815 / 2.3));
  grid1.SetColWidth(1, CLng(1815 / 2.3));
  grid1.SetText(0, 0, "Theor. ");
  grid1.SetText(0, 1, "Obs.");
  // GridClick acts on the current cell, so row and column are set first.
  grid.SetRow(1);
  grid.SetCol(1);
  GridClick(s);
  CmbCellType.items = CellTypeItems();
  // Triclinic enables all six boxes and ties none together, so the starting cell keeps its text.
  // The items must be in place before an index is chosen.
  CmbCellType.listIndex = 6;
  ApplyCellType(s);
  cmbWave.items = RadiationItems();
  // Entry 1 replaces the wavelength 1.54178 set by the constructor with 1.540562.
  SelectRadiation(s, 1);
}

i16 Workbench::IgnoreCount() const {
  // The count is kept only in the caption of the menu item, so its length decides: "&Ignore: none"
  // has 13 characters and gives 0, 15 to 18 characters give 1, and a longer caption is read as a
  // number from position 17 on. Code that rewords the caption has to keep these lengths.
  const std::string& caption = menus.at("mnuIgnore").caption;
  if (caption.size() <= 14) return 0;
  if (caption.size() <= 18) return 1;
  double v = Val(caption.substr(17));
  return CInt(v);
}

// ---- Cell type and cell boxes -----------------------------------------------

void Workbench::ApplyCellType(Session& s) {
  RunOrReport(s, QuietEnding("Error in CmbCellType ..."), [&] {
    // Starts from everything disabled and unchecked, and each case enables its free parameters.
    // The refine flags are therefore lost on each call, even when the cell type is the same as
    // before.
    for (int i = 0; i < 6; ++i) {
      txtRefine[i].enabled = false;
      chkRefine[i].enabled = false;
      chkRefine[i].value = 0;
    }
    auto enable = [&](std::initializer_list<int> boxes) {
      for (int i : boxes) txtRefine[i].enabled = chkRefine[i].enabled = true;
    };
    // Passes a copy of the source text through SetRefineText, so each copy also runs the change
    // event for the current cell type.
    auto copy = [&](int to, int from) { SetRefineText(s, to, txtRefine[from].text); };
    switch (CellType()) {
      case 0:  // cubic
        enable({0});
        copy(1, 0);
        copy(2, 0);
        SetRefineText(s, 3, "90");
        SetRefineText(s, 4, "90");
        // The angles are written one by one, although a changed alpha is copied to the others.
        // Coming from a hexagonal cell, alpha is already "90", so setting it again returns early
        // and copies nothing; without this line gamma would stay at 120.
        SetRefineText(s, 5, "90");
        break;
      case 1:  // tetragonal
        enable({0, 2});
        copy(1, 0);
        SetRefineText(s, 3, "90");
        SetRefineText(s, 4, "90");
        SetRefineText(s, 5, "90");
        break;
      case 2:  // orthorhombic
        enable({0, 1, 2});
        SetRefineText(s, 3, "90");
        SetRefineText(s, 4, "90");
        SetRefineText(s, 5, "90");
        break;
      case 3:  // rhombohedral
        enable({0, 3});
        copy(1, 0);
        copy(2, 0);
        // The angles follow alpha instead of being fixed, since alpha is a free parameter here.
        copy(4, 3);
        copy(5, 3);
        break;
      case 4:  // hexagonal
        enable({0, 2});
        copy(1, 0);
        SetRefineText(s, 3, "90");
        // Gamma can be set before beta because RefineTextChanged ties no angles together for this
        // type; a copy of alpha would overwrite the 120.
        SetRefineText(s, 5, "120");
        SetRefineText(s, 4, "90");
        break;
      case 5:  // monoclinic
        // Beta keeps its present text; only alpha and gamma are forced to 90.
        enable({0, 1, 2, 4});
        SetRefineText(s, 3, "90");
        SetRefineText(s, 5, "90");
        break;
      case 6:  // triclinic
        enable({0, 1, 2, 3, 4, 5});
        break;
      // With no type selected, all boxes and flags stay disabled.
      default:
        break;
    }
  });
}

void Workbench::SetRefineText(Session& s, int index, std::string text) {
  // The early return ends the recursion with RefineTextChanged: in a cubic cell a new a is copied
  // to b, whose own event finds b equal to a and goes on to c, until nothing differs. The
  // comparison is by text, so "90." and "90" count as different.
  if (txtRefine.at(static_cast<size_t>(index)).text == text) return;
  // The new text is stored before the event runs, because the copies made there read it from the
  // box.
  txtRefine[static_cast<size_t>(index)].text = std::move(text);
  RefineTextChanged(s, index);
}

// The copies run from a and alpha whichever box changed. In a cubic cell, a text written into b is
// therefore replaced at once by that of a.
void Workbench::RefineTextChanged(Session& s, int index) {
  auto copy = [&](int to, int from) { SetRefineText(s, to, txtRefine[from].text); };
  switch (CellType()) {
    case 0:
    case 3:
      copy(1, 0);
      copy(2, 0);
      copy(4, 3);
      copy(5, 3);
      break;
    case 1:
      // c is free in a tetragonal cell, so only b follows a.
      copy(1, 0);
      copy(4, 3);
      copy(5, 3);
      break;
    case 2:
      copy(4, 3);
      copy(5, 3);
      break;
    case 4:
      // Angles are left out because gamma is 120 and must not follow alpha.
      copy(1, 0);
      break;
    default:
      break;
  }
}

// ---- Radiation ----------------------------------------------------------------

void Workbench::RadiationChanged(Session& s) {
  // A failure ends it silently.
  RunOrReport(s, QuietEnding(nullptr), [&] {
    // Disabled first, so that a failure below (no entry selected) leaves the energy-dispersive fit
    // unavailable.
    Menu("mnuCellDispEnergy").enabled = false;
    s.platform.DoEvents();
    int i = cmbWave.listIndex;
    // For the last entry the wavelength box is left as it is, which lets WavelengthKeyDown select
    // that entry without losing what the user typed.
    if (i == kOtherRadiation) Menu("mnuCellDispEnergy").enabled = true;
    else txt.text = Str(RadiationWavelength(i));
  });
}

void Workbench::SelectRadiation(Session& s, int index) {
  cmbWave.listIndex = index;
  RadiationChanged(s);
}

void Workbench::WavelengthKeyDown(Session& s) {
  // A typed wavelength no longer belongs to a listed radiation, so the list moves to its last
  // entry. This also enables the energy-dispersive fit.
  SelectRadiation(s, kOtherRadiation);
  s.platform.DoEvents();
}

void Workbench::RefineFlagClick(Session& s, int index) {
  // Flag 6 belongs to the wavelength. Check calls this on setting and on clearing, so either one
  // moves the radiation to its last entry.
  if (index == 6) WavelengthKeyDown(s);
}

// ---- Grids ----------------------------------------------------------------------

namespace {

// Appends a row to the data grid, numbered, and makes its number cell current.
void AppendNumberedRow(Grid& g) {
  g.AddRow();
  int last = g.Rows() - 1;
  g.SetRow(last);
  g.SetCol(0);
  g.SetText(last, 0, Str(last));
  g.SetAlignment(last, 0, kAlignCentreTop);
}

// The editing keys both grids share; false when the key is not one of them.
bool EditKey(Grid& g, int keyCode, bool minusAllowed) {
  // Works on a copy of the current cell and writes it back only for a key it knows. Code 8 drops
  // the last character and 46 the first. A minus goes to the front wherever it is typed: 49, 50,
  // 190, 53, 189 on an empty cell give "-12.5".
  std::string text = g.CurrentText();
  if (keyCode == 8) {
    if (!text.empty()) text.pop_back();
  } else if (keyCode == 46) {
    if (!text.empty()) text.erase(0, 1);
  } else if (keyCode >= 48 && keyCode <= 57) {
    text += static_cast<char>(keyCode);
  } else if (keyCode == 188 || keyCode == 190) {
    text += '.';
  } else if (keyCode == 189 && minusAllowed) {
    text.insert(0, 1, '-');
  } else {
    return false;
  }
  g.SetCurrentText(std::move(text));
  return true;
}

}  // namespace

void Workbench::GridClick(Session& s) {
  RunOrReport(s, QuietEnding("Error in grid_Click routine..."), [&] {
    // Rows() includes the header, so this is true for the last row only: with 50 rows, row 49 > 48
    // appends row 50. This keeps a spare row below the one in use. Appending also moves the
    // current cell to the new row.
    if (grid.Row() > grid.Rows() - 2) AppendNumberedRow(grid);
  });
}

void Workbench::Grid1Click(Session& s) {
  // This grid has no number column, so a bare row is enough.
  if (grid1.Row() > grid1.Rows() - 2) grid1.AddRow();
}

void Workbench::GridKeyDown(Session& s, int keyCode) {
  // The header row and the number column do not take keys.
  if (grid.Row() == 0 || grid.Col() == 0) return;
  if (keyCode == 13) {
    if (grid.Col() == 5) {
      // The row is remembered because AppendNumberedRow moves the current row to the new one; row
      // + 1 computed afterwards would point past the end.
      int row = grid.Row();
      if (row > grid.Rows() - 2) AppendNumberedRow(grid);
      grid.SetRow(row + 1);
      grid.SetCol(1);
    } else {
      grid.SetCol(grid.Col() + 1);
      GridClick(s);
    }
    return;
  }
  EditKey(grid, keyCode, true);
}

void Workbench::Grid1KeyDown(Session& s, int keyCode) {
  // Only the header row is closed to keys here; column 0 holds data, unlike in the data grid.
  if (grid1.Row() == 0) return;
  if (keyCode == 13) {
    if (grid1.Col() == 1) {
      // The next row has to exist before it is made current.
      if (grid1.Row() > grid1.Rows() - 2) grid1.AddRow();
      grid1.SetRow(grid1.Row() + 1);
      grid1.SetCol(0);
    } else {
      grid1.SetCol(1);
    }
    return;
  }
  // The minus key is not accepted in the standard grid.
  EditKey(grid1, keyCode, false);
}

// ---- Data type and clearing ---------------------------------------------------

void Workbench::SetDataType(Session& s, int index) {
  RunOrReport(s, QuietEnding("error in mnuSetDataType routine..."), [&] {
    // The four items act as one choice, so the old check mark is cleared before the new one is
    // set.
    for (int i = 0; i < 4; ++i) Menu("mnuSetDataType(" + Str(i) + ")").checked = false;
    Menu("mnuSetDataType(" + Str(index) + ")").checked = true;
    const char* change[4] = {"mnuChangeDataTo2theta", "mnuChangeDataToTheta", "mnuChangeDataToD",
                             "mnuChangeDataToEnergy"};
    for (const char* c : change) Menu(c).enabled = true;
    const char* headers[4] = {kType2Theta, kTypeTheta, kTypeD, kTypeEnergy};
    if (index < 0 || index > 3) Fail(FailureKind::Subscript, "Subscript out of range");
    // Only the header changes; the numbers in column 4 stay as they are and are from now on read
    // as the new type.
    grid.SetText(0, 4, headers[index]);
    grid.SetAlignment(0, 4, kAlignCentreTop);
    // Switches off the conversion to the type itself and those that have no direct route. d is the
    // only type that converts to all three others; 2 theta and theta do not convert to energy, nor
    // energy to them, so that route goes by way of d in two steps.
    switch (index) {
      case 0:
        Menu("mnuChangeDataToEnergy").enabled = false;
        Menu("mnuChangeDataTo2theta").enabled = false;
        break;
      case 1:
        Menu("mnuChangeDataToEnergy").enabled = false;
        Menu("mnuChangeDataToTheta").enabled = false;
        break;
      case 2:
        Menu("mnuChangeDataToD").enabled = false;
        break;
      case 3:
        Menu("mnuChangeDataToEnergy").enabled = false;
        Menu("mnuChangeDataTo2theta").enabled = false;
        Menu("mnuChangeDataToTheta").enabled = false;
        // Energy data go with the last radiation entry, whose selection enables the
        // energy-dispersive fit. Returning to another data type does not restore the earlier
        // radiation.
        SelectRadiation(s, kOtherRadiation);
        s.platform.DoEvents();
        break;
    }
  });
}

void Workbench::ClearDataGrid(Session& s) {
  // A failure ends it silently.
  RunOrReport(s, QuietEnding(nullptr), [&] {
    // 50 rows are the header and 49 data rows. The header row is not touched, so the data type
    // survives; the numbers are written again because SetRows can add rows.
    grid.SetRows(50);
    for (int r = 1; r <= 49; ++r) {
      grid.SetText(r, 0, Str(r));
      grid.SetAlignment(r, 0, kAlignCentreTop);
      for (int c = 1; c <= 5; ++c) grid.SetText(r, c, "");
    }
  });
}

// ---- FormModel --------------------------------------------------------------------

namespace {

// Element of a control array, or null when the index is out of range. The -1 that SplitControl
// gives for a name without parentheses is also refused this way, so "txtRefine" alone names no
// box.
template <size_t N, typename T>
T* Indexed(std::array<T, N>& a, int index) {
  if (index < 0 || index >= static_cast<int>(N)) return nullptr;
  return &a[static_cast<size_t>(index)];
}

}  // namespace

// Sets a text as the program would, not as a user: a disabled box is accepted, and a new
// wavelength leaves the radiation selection alone. Cell boxes still go through SetRefineText, so
// the boxes tied to them follow. TypeText is the stricter counterpart.
void Workbench::SetText(Session& s, const std::string& control, const std::string& text) {
  std::string base;
  int index;
  if (!SplitControl(control, base, index)) Unknown("unknown control", control);
  if (base == "txtRefine" && Indexed(txtRefine, index)) {
    SetRefineText(s, index, text);
  } else if (base == "txt" && index < 0) {
    txt.text = text;
  } else if (base == "txtDetails" && Indexed(txtDetails, index)) {
    txtDetails[static_cast<size_t>(index)].text = text;
  } else if (base == "txtPolynom" && index < 0) {
    txtPolynom.text = text;
  } else if ((base == "chkRefine" && Indexed(chkRefine, index)) || (index < 0 && (base == "ChkRef" || base == "CmbCellType" || base == "cmbWave"))) {
    // These controls exist but hold no free text, so they get a message of their own.
    Unknown("not a text box:", control);
  } else {
    Unknown("unknown control", control);
  }
}

void Workbench::TypeText(Session& s, const std::string& control, const std::string& text) {
  std::string base;
  int index;
  if (!SplitControl(control, base, index)) Unknown("unknown control", control);
  TextBox* box = nullptr;
  if (base == "txtRefine") box = Indexed(txtRefine, index);
  else if (base == "txtDetails") box = Indexed(txtDetails, index);
  else if (base == "txt" && index < 0) box = &txt;
  else if (base == "txtPolynom" && index < 0) box = &txtPolynom;
  if (!box) Unknown("unknown text box", control);
  // Checked before any event runs, so that refused input leaves the window unchanged.
  if (!box->enabled) Unknown("disabled text box", control);
  if (box == &txt)
    for (size_t i = 0; i < text.size(); ++i) WavelengthKeyDown(s);
  if (base == "txtRefine") SetRefineText(s, index, text);
  else box->text = text;
}

void Workbench::Check(Session& s, const std::string& control, int value) {
  std::string base;
  int index;
  if (!SplitControl(control, base, index)) Unknown("unknown control", control);
  CheckBox* box = nullptr;
  if (base == "chkRefine") box = Indexed(chkRefine, index);
  else if (base == "ChkRef" && index < 0) box = &ChkRef;
  if (!box) Unknown("unknown check box", control);
  if (value != 0 && value != 1) throw ControlError("a check box takes 0 or 1");
  if (!box->enabled) Unknown("disabled check box", control);
  // Setting a box to the value it already has is not a click, so no event follows.
  if (box->value == value) return;
  box->value = value;
  // ChkRef has no click event here, and its index is -1.
  if (box != &ChkRef) RefineFlagClick(s, index);
}

void Workbench::Select(Session& s, const std::string& control, int index) {
  if (control == "CmbCellType") {
    if (index < 0 || index >= static_cast<int>(CmbCellType.items.size()))
      throw ControlError("CmbCellType has no item " + std::to_string(index));
    // Taking the focus applies the old type once more before the index changes. The visible result
    // comes from the second call, which reads the new index.
    ApplyCellType(s);  // focus
    CmbCellType.listIndex = index;
    ApplyCellType(s);  // click
  } else if (control == "cmbWave") {
    if (index < 0 || index >= static_cast<int>(cmbWave.items.size()))
      throw ControlError("cmbWave has no item " + std::to_string(index));
    // The focus event writes the wavelength of the old entry into the box again. Going from entry
    // 0 to the last one therefore leaves 1.54178 there, even if the box held another text before.
    RadiationChanged(s);  // focus
    SelectRadiation(s, index);
  } else {
    Unknown("unknown drop-down", control);
  }
}

namespace {

// Returns the member itself, so callers can compare addresses (&g == &grid) to tell the two grids
// apart.
Grid& NamedGrid(Workbench& w, const std::string& name) {
  if (name == "grid") return w.grid;
  if (name == "grid1") return w.grid1;
  throw ControlError("unknown grid \"" + name + "\"");
}

// Row 0 and column 0 count as valid, so SetCell can also change headers and row numbers.
void CheckCell(const Grid& g, const std::string& name, int row, int col) {
  if (row < 0 || row >= g.Rows() || col < 0 || col >= g.Cols())
    throw ControlError(name + " has no cell " + std::to_string(row) + " " + std::to_string(col));
}

}  // namespace

void Workbench::SetCell(Session& s, const std::string& name, int row, int col, const std::string& text) {
  Grid& g = NamedGrid(*this, name);
  CheckCell(g, name, row, col);
  // Writes the cell without moving the current cell and without a click, so no spare row is added.
  g.SetText(row, col, text);
}

void Workbench::ClickCell(Session& s, const std::string& name, int row, int col) {
  Grid& g = NamedGrid(*this, name);
  CheckCell(g, name, row, col);
  // The click events read the current row, so the cell is made current first.
  g.SetRow(row);
  g.SetCol(col);
  if (&g == &grid) GridClick(s);
  else Grid1Click(s);
}

void Workbench::KeyDown(Session& s, const std::string& name, int keyCode) {
  Grid& g = NamedGrid(*this, name);
  if (&g == &grid) GridKeyDown(s, keyCode);
  else Grid1KeyDown(s, keyCode);
}

namespace {

// The data type (an index of "Set data type to:") that a pasted header
// cell names; -1 for none.
int HeaderDataType(std::string cell) {
  // Blanks, underscores and hyphens are dropped and ASCII letters lowered before the comparison:
  // "2-Theta" becomes "2theta" and gives 0, "D_obs" becomes "dobs" and gives 2. The cast to
  // unsigned char is needed because std::tolower is undefined for negative values, which the UTF-8
  // bytes of a theta sign can be.
  std::string t;
  for (char ch : cell)
    if (ch != ' ' && ch != '_' && ch != '-') t += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  for (const char* n : {"2theta", "2\xce\xb8", "tth", "2th", "twotheta", "2theta/deg", "2theta(deg)"})
    if (t == n) return 0;
  for (const char* n : {"theta", "\xce\xb8", "th"})
    if (t == n) return 1;
  for (const char* n : {"d", "d/a", "d(a)", "dobs", "d/\xc3\x85", "d(\xc3\x85)", "dspacing"})
    if (t == n) return 2;
  for (const char* n : {"e", "e/kev", "e(kev)", "energy"})
    if (t == n) return 3;
  return -1;
}

bool HeaderName(const std::string& cell) {
  // Here blanks are kept, so only an exact name matches unless HeaderDataType knows the cell.
  // "weigth" is in the list because Load writes that spelling into the grid's own header, which
  // may be copied and pasted back.
  std::string t;
  for (char ch : cell) t += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return t == "h" || t == "k" || t == "l" || t == "weight" || t == "weigth" || t == "w" || t == "hkl" ||
         HeaderDataType(cell) >= 0;
}

// "2 theta", "d /A" and "E /keV" as one word, so that a header separated by
// blanks keeps one cell per column.
std::string JoinHeaderWords(std::string line) {
  static const std::pair<const char*, const char*> kJoins[] = {
      {"2 theta", "2theta"}, {"2 Theta", "2Theta"}, {"d /A", "d/A"}, {"d / A", "d/A"}, {"E /keV", "E/keV"}};
  // Each replacement must not contain the text it replaces, or the inner loop would never end. "H
  // K L 2 Theta w" becomes "H K L 2Theta w", five cells instead of six.
  for (const auto& [from, to] : kJoins)
    for (size_t at; (at = line.find(from)) != std::string::npos;) line.replace(at, std::strlen(from), to);
  return line;
}

}  // namespace

void Workbench::Paste(Session& s, const std::string& name, int row, int col, const std::string& text) {
  Grid& g = NamedGrid(*this, name);
  CheckCell(g, name, row, col);
  // A header row naming the columns: the data type follows the name over
  // column 4, and the row itself is not pasted.
  std::string block = text;
  int headerType = -1;
  if (&g == &grid) {
    // Only the first line is examined. Without a line break, end is npos and substr takes the
    // whole block.
    const size_t end = block.find_first_of("\r\n");
    const std::string first = JoinHeaderWords(block.substr(0, end));
    const std::vector<std::vector<std::string>> head = ParseBlock(first);
    bool header = !head.empty() && !head[0].empty();
    bool named = false;
    if (header)
      for (size_t j = 0; j < head[0].size(); ++j) {
        const std::string& c = head[0][j];
        // One numeric cell is enough to make the line data. A line of text without a known name is
        // not a header either and gets pasted.
        if (IsNumeric(c)) header = false;
        if (HeaderName(c)) named = true;
        // Picks the cell that lands in column 4: for "h k l d w" pasted at column 1 this is j = 3,
        // giving type 2.
        if (col + static_cast<int>(j) == 4 && HeaderDataType(c) >= 0) headerType = HeaderDataType(c);
      }
    if (header && named) {
      size_t next = end == std::string::npos ? block.size() : end + 1;
      // Treats "\r\n" as one line break; otherwise the pasted block would start with an empty
      // line.
      if (end != std::string::npos && block[end] == '\r' && next < block.size() && block[next] == '\n') ++next;
      block = block.substr(next);
    } else {
      // The loop may have set a type before the line was found to be data, as with "1 2 3 d"
      // pasted at column 1.
      headerType = -1;
    }
  }
  // A block that does not fit is refused in a message box.
  FailureEnding ending = QuietEnding(nullptr);
  ending.then = [](Session& s, const Failure& e) { s.MsgBox(e.what()); };
  RunOrReport(s, ending, [&] {
    // The block goes in before the data type is touched, so a refused paste leaves the type as it
    // was.
    const int rows = PasteBlock(g, row, col, block);
    if (&g != &grid) return;
    if (headerType >= 0) {
      // A named type settles the matter, so the question about 2 theta values below is skipped.
      SetDataType(s, headerType);
      AddToReport(s, "The pasted header names column 4 " + DataType() + "; the data type follows it.");
      return;
    }
    // 2 theta values pasted into a d column.
    size_t width = 0;
    for (const auto& r : ParseBlock(block)) width = std::max(width, r.size());
    // Goes on only if the block covers column 4 and the type is d. Pasted at column 1, a width of
    // 4 reaches it (1 + 4 > 4) and a width of 3 does not.
    if (col > 4 || col + static_cast<int>(width) <= 4 || DataType() != kTypeD) return;
    std::vector<double> values;
    for (int r = row; r < row + rows; ++r) {
      const std::string& v = g.Text(r, 4);
      // One blank or non-numeric cell in the pasted rows is enough to drop the question.
      if (v.empty() || !IsNumeric(v)) return;
      values.push_back(Val(v));
    }
    // A single value cannot show an increase.
    if (values.size() < 2) return;
    for (size_t i = 0; i < values.size(); ++i)
      if (!(values[i] >= 5 && values[i] <= 170) || (i > 0 && !(values[i] > values[i - 1]))) return;
    if (s.MsgBox("The values pasted into the d column all lie between 5 and 170 and increase as 2 theta values "
                 "do. Are they 2 theta values?",
                 MsgButtons::YesNo, MsgResult::Yes) == MsgResult::Yes) {
      // Only the label changes, as the pasted numbers already are 2 theta values.
      SetDataType(s, 0);
      AddToReport(s, "Column 4 now holds 2 theta values, as pasted.");
    }
  });
}

std::string Workbench::StateText() const {
  // One "name.Property=value" line per property, in a fixed order, so that two states can be
  // compared line by line. Of the grids only the size and the current cell appear; their contents
  // come from GridText.
  std::ostringstream o;
  auto combo = [&](const char* name, const ComboBox& c) {
    o << name << ".ListIndex=" << c.listIndex << "\n";
    o << name << ".Text="
      << (c.listIndex >= 0 && c.listIndex < static_cast<int>(c.items.size()) ? c.items[static_cast<size_t>(c.listIndex)] : "")
      << "\n";
    o << name << ".Enabled=" << FlagText(c.enabled) << "\n";
  };
  auto box = [&](const std::string& name, const TextBox& b) {
    o << name << ".Text=" << b.text << "\n";
    o << name << ".Enabled=" << FlagText(b.enabled) << "\n";
  };
  auto check = [&](const std::string& name, const CheckBox& b) {
    o << name << ".Value=" << b.value << "\n";
    o << name << ".Enabled=" << FlagText(b.enabled) << "\n";
  };
  auto gridState = [&](const char* name, const Grid& g) {
    o << name << ".Rows=" << g.Rows() << "\n" << name << ".Cols=" << g.Cols() << "\n";
    o << name << ".Row=" << g.Row() << "\n" << name << ".Col=" << g.Col() << "\n";
  };
  combo("CmbCellType", CmbCellType);
  for (int i = 0; i < 6; ++i) box("txtRefine(" + std::to_string(i) + ")", txtRefine[static_cast<size_t>(i)]);
  for (int i = 0; i < 8; ++i) check("chkRefine(" + std::to_string(i) + ")", chkRefine[static_cast<size_t>(i)]);
  combo("cmbWave", cmbWave);
  box("txt", txt);
  for (int i = 0; i < 3; ++i) box("txtDetails(" + std::to_string(i) + ")", txtDetails[static_cast<size_t>(i)]);
  box("txtPolynom", txtPolynom);
  check("ChkRef", ChkRef);
  gridState("grid", grid);
  gridState("grid1", grid1);
  auto menu = [&](const std::string& name, const MenuItem& item) {
    o << name << ".Caption=" << item.caption << "\n";
    o << name << ".Enabled=" << FlagText(item.enabled) << "\n";
    o << name << ".Checked=" << FlagText(item.checked) << "\n";
    o << name << ".Visible=" << FlagText(item.visible) << "\n";
  };
  // The menu bar in its order, then any item added by name elsewhere.
  std::map<std::string, bool> shown;
  // Goes through kMenus because the map itself is sorted by name, not in menu order.
  for (const auto& m : kMenus) {
    auto it = menus.find(m.name);
    if (it == menus.end()) continue;
    menu(m.name, it->second);
    shown[m.name] = true;
  }
  for (const auto& [name, item] : menus)
    if (!shown.count(name)) menu(name, item);
  return o.str();
}

std::string Workbench::GridText(const std::string& name) const {
  // The candidate list is no Grid, so it is answered before the grid lookup.
  if (name == "candidates") return CandidatesText(candidates);
  const Grid* g = name == "grid" ? &grid : name == "grid1" ? &grid1 : nullptr;
  if (!g) throw ControlError("unknown grid \"" + name + "\"");
  std::string out;
  // Cells are separated by tabs and each row, the last included, ends with a newline. Headers and
  // row numbers are part of the output.
  for (int r = 0; r < g->Rows(); ++r) {
    for (int c = 0; c < g->Cols(); ++c) {
      if (c) out += '\t';
      out += g->Text(r, c);
    }
    out += '\n';
  }
  return out;
}

}  // namespace xandor::cell

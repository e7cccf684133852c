// SPDX-License-Identifier: GPL-3.0-or-later
// Spreadsheet-style block copy and paste on the workbench's grids, and the
// grid state that an undoable edit restores.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cell/model.h"

namespace xandor::cell {

// The cells of rows row1..row2 and columns col1..col2 (inclusive, in either
// order) as tab-separated text, each row ending with LF.
std::string CopyBlock(const Grid& g, int row1, int col1, int row2, int col2);

// A block of text split into rows and cells. Rows end at LF, CR LF or CR; a
// last empty row is dropped. Cells are separated by tabs when the text holds
// a tab, else by commas when it holds a comma, else by runs of blanks; each
// cell is trimmed of blanks.
std::vector<std::vector<std::string>> ParseBlock(std::string_view text);

// Pastes a block with its first cell at (row, col) of g. Rows are added
// behind the grid as needed (numbered in the data grid), keeping one empty
// row at the end; a block wider than the columns from col on, a fixed cell
// as target or more rows than a grid can hold fail with a message that says
// why, and nothing is changed. Returns the number of rows pasted; the
// current cell becomes the last pasted one.
int PasteBlock(Grid& g, int row, int col, std::string_view text);

// The message of a refused paste.
inline constexpr const char* kPasteTooWide = "The pasted block does not fit: ";

// What an undoable edit of the workbench changes: both grids and the menu
// states (data type ticks and the conversions' enabled states).
struct GridsState {
  Grid grid{1, 1, 0, 0};
  Grid grid1{1, 1, 0, 0};
  std::map<std::string, MenuItem> menus;
};
bool SameGrids(const GridsState& a, const GridsState& b);

GridsState SaveGrids(const Workbench& w);
void RestoreGrids(Workbench& w, const GridsState& state);

// One edit as a command of the model: the states before and after it.
// Undo and Redo put one of them back.
struct GridEdit {
  std::string label;
  GridsState before, after;
  void Undo(Workbench& w) const { RestoreGrids(w, before); }
  void Redo(Workbench& w) const { RestoreGrids(w, after); }
};

// Runs an edit and records it; the edit's states are equal when it changed
// nothing.
template <class F>
GridEdit RecordEdit(Workbench& w, std::string label, F&& edit) {
  GridEdit e{std::move(label), SaveGrids(w), {}};
  edit();
  e.after = SaveGrids(w);
  return e;
}

// A linear history of edits, as an undo stack keeps it: a new edit drops
// the edits that were undone.
class EditHistory {
 public:
  void Push(GridEdit edit);
  bool CanUndo() const { return index_ > 0; }
  bool CanRedo() const { return index_ < edits_.size(); }
  // false when there is nothing to undo or redo.
  bool Undo(Workbench& w);
  bool Redo(Workbench& w);

 private:
  std::vector<GridEdit> edits_;
  size_t index_ = 0;
};

}  // namespace xandor::cell

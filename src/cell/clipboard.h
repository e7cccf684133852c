// SPDX-License-Identifier: GPL-3.0-or-later
// The grid state that an undoable edit of the workbench restores, and the
// history of those edits; the block copy and paste they record is in
// cell/grid_block.h.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cell/grid_block.h"
#include "cell/model.h"

namespace xandor::cell {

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

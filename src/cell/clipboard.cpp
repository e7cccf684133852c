// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/clipboard.h"

#include <utility>

namespace xandor::cell {

bool SameGrids(const GridsState& a, const GridsState& b) {
  return a.grid.SameContent(b.grid) && a.grid1.SameContent(b.grid1) && a.menus == b.menus;
}

GridsState SaveGrids(const Workbench& w) { return GridsState{w.grid, w.grid1, w.menus}; }

void RestoreGrids(Workbench& w, const GridsState& state) {
  w.grid.Restore(state.grid);
  w.grid1.Restore(state.grid1);
  w.menus = state.menus;
}

void EditHistory::Push(GridEdit edit) {
  // index_ counts the edits in effect, so this drops the undone ones. With three edits and two
  // undone, one is kept and the new edit becomes the second.
  edits_.resize(index_);
  edits_.push_back(std::move(edit));
  index_ = edits_.size();
}

bool EditHistory::Undo(Workbench& w) {
  if (!CanUndo()) return false;
  // The last edit in effect is at index_ - 1, hence the decrement first; Redo takes the one at
  // index_ and then steps past it.
  edits_[--index_].Undo(w);
  return true;
}

bool EditHistory::Redo(Workbench& w) {
  if (!CanRedo()) return false;
  edits_[index_++].Redo(w);
  return true;
}

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
// The workbench window's spreadsheet habits: Tab between cells, block copy
// and paste through the clipboard, and the undo stack over the model's
// recorded edits.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QUndoCommand>
#include <QUndoStack>
#include <exception>

#include "cell/clipboard.h"
#include "cell/model.h"
#include "ui/grid_view.h"
#include "ui/workbench_window.h"
#include "workspace/failure.h"
#include "workspace/session.h"

namespace xandor::ui {

namespace {

// One recorded edit of the model. It has been done when it is pushed, so
// the stack's first redo does nothing.
class GridEditCommand : public QUndoCommand {
 public:
  GridEditCommand(FrmRefine* window, cell::GridEdit edit)
      : QUndoCommand(QString::fromStdString(edit.label)), window_(window), edit_(std::move(edit)) {}
  void undo() override { window_->ApplyEdit(edit_, true); }
  void redo() override {
    if (done_) window_->ApplyEdit(edit_, false);
    done_ = true;
  }

 private:
  // Not owned. The stack that owns this command is a child of the same window, so the pointer
  // stays good as long as the command can be called.
  FrmRefine* window_;
  cell::GridEdit edit_;
  bool done_ = false;
};

// Whether b differs from a in anything but the current cells: a move of
// the cursor alone is no edit.
bool Edited(const cell::GridsState& a, const cell::GridsState& b) {
  // Gives the copy the cursor of the earlier state, so that SameGrids sees just the other
  // differences. Grids of unequal size are left as they are: the old position may not exist in the
  // new one, and the change of size is an edit anyway.
  auto moved = [](const cell::Grid& from, cell::Grid& to) {
    if (from.Rows() != to.Rows() || from.Cols() != to.Cols()) return;
    if (to.Row() != from.Row()) to.SetRow(from.Row());
    if (to.Col() != from.Col()) to.SetCol(from.Col());
  };
  cell::GridsState c = b;
  moved(a.grid, c.grid);
  moved(a.grid1, c.grid1);
  return !cell::SameGrids(a, c);
}

}  // namespace

void FrmRefine::BuildEditing() {
  undo_ = new QUndoStack(this);
  // Undo and redo swap grid contents, so they must not cut in while a command runs or while a
  // control event lets pending events through (inEvent_ above 0); the key press is then dropped.
  auto allowed = [this] { return Model() && !runner_.Running() && inEvent_ == 0; };

  QAction* undo = new QAction("Undo", this);
  undo->setObjectName("editUndo");
  undo->setShortcut(QKeySequence::Undo);
  connect(undo, &QAction::triggered, this, [this, allowed] {
    if (allowed()) undo_->undo();
  });
  addAction(undo);
  QAction* redo = new QAction("Redo", this);
  redo->setObjectName("editRedo");
  redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
  connect(redo, &QAction::triggered, this, [this, allowed] {
    if (allowed()) undo_->redo();
  });
  addAction(redo);

  for (bool data : {true, false}) {
    GridView* view = data ? grid_ : grid1_;
    QAction* copy = new QAction("Copy", view);
    copy->setShortcut(QKeySequence::Copy);
    // Both grids bind the same keys. The widget context lets the focused grid answer alone, and
    // leaves the text boxes their own copy and paste.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this, data] { CopyFrom(data); });
    view->addAction(copy);
    QAction* paste = new QAction("Paste", view);
    paste->setShortcut(QKeySequence::Paste);
    paste->setShortcutContext(Qt::WidgetShortcut);
    connect(paste, &QAction::triggered, this, [this, data] { PasteInto(data); });
    view->addAction(paste);
    connect(view, &GridView::TabMove, this, [this, data](bool forward) { MoveByTab(data, forward); });
  }
}

// Steps along the row and wraps into the next one. With free columns 1 to 3 and rows 1 to 5, Tab
// goes from (2, 3) to (3, 1) and Shift+Tab back again; at (5, 3) Tab stays where it is.
void FrmRefine::MoveByTab(bool dataGrid, bool forward) {
  // Leaving the cell ends its edit, so the next typing key replaces the content of the new cell,
  // as GridKey decides from this flag.
  edits_[dataGrid ? 0 : 1].active = false;
  ModelEvent([dataGrid, forward](cell::Workbench& w) {
    cell::Grid& g = dataGrid ? w.grid : w.grid1;
    const int r0 = g.FixedRows(), c0 = g.FixedCols(), r1 = g.Rows() - 1, c1 = g.Cols() - 1;
    if (r1 < r0 || c1 < c0) return;
    // A cursor in the fixed part is first lifted to the nearest free cell and then stepped: from
    // column 0 with one fixed column, Tab lands in column 2.
    int row = std::max(g.Row(), r0), col = std::max(g.Col(), c0);
    if (forward) {
      if (col < c1) ++col;
      else if (row < r1) ++row, col = c0;
    } else {
      if (col > c0) --col;
      else if (row > r0) --row, col = c1;
    }
    if (row != g.Row()) g.SetRow(row);
    if (col != g.Col()) g.SetCol(col);
  });
}

void FrmRefine::CopyFrom(bool dataGrid) {
  cell::Workbench* w = Model();
  GridView* view = dataGrid ? grid_ : grid1_;
  int r1, c1, r2, c2;
  // With no model or no selected block the clipboard keeps what it had.
  if (!w || !view->SelectedBlock(r1, c1, r2, c2)) return;
  const cell::Grid& g = dataGrid ? w->grid : w->grid1;
  QGuiApplication::clipboard()->setText(QString::fromStdString(cell::CopyBlock(g, r1, c1, r2, c2)));
}

void FrmRefine::PasteInto(bool dataGrid) {
  const std::string text = QGuiApplication::clipboard()->text().toStdString();
  if (text.empty()) return;
  ModelEvent(
      [this, dataGrid, &text](cell::Workbench& w) {
        const cell::Grid& g = dataGrid ? w.grid : w.grid1;
        try {
          // The text goes in from the current cell. A Failure passes on to ModelEvent, which
          // closes the files; other exceptions are shown here, because ModelEvent does not catch
          // them.
          w.Paste(session_, dataGrid ? "grid" : "grid1", g.Row(), g.Col(), text);
        } catch (const Failure&) {
          throw;
        } catch (const std::exception& e) {
          // A cell the grid does not have: nothing is pasted.
          session_.MsgBox(e.what());
        }
      },
      "Paste");
}

// Call it after the change, with a snapshot taken before it. Equal grids leave the stack alone, so
// a mere move of the cursor does not discard the edits that could still be redone.
void FrmRefine::Record(const std::string& label, const cell::GridsState& before) {
  cell::Workbench* w = Model();
  if (!w || !undo_) return;
  cell::GridsState after = cell::SaveGrids(*w);
  if (!Edited(before, after)) return;
  undo_->push(new GridEditCommand(this, cell::GridEdit{label, before, std::move(after)}));
}

// Works on the model directly and not through ModelEvent, which would record the undo as a new
// edit.
bool FrmRefine::ApplyEdit(const cell::GridEdit& edit, bool undo) {
  cell::Workbench* w = Model();
  if (!w) return false;
  if (undo) edit.Undo(*w);
  else edit.Redo(*w);
  Refresh();
  return true;
}

}  // namespace xandor::ui

// ---- The plots ------------------------------------------------------------

#include <QDockWidget>

#include "cell/diagnostics.h"
#include "ui/residual_plot.h"

namespace xandor::ui {

void FrmRefine::BuildPlots() {
  residualDock_ = new QDockWidget("Residuals", this);
  residualDock_->setObjectName("residualDock");
  residuals_ = new ResidualPlot(residualDock_);
  residualDock_->setWidget(residuals_);
  addDockWidget(Qt::BottomDockWidgetArea, residualDock_);
  // Shown with the first refinement.
  residualDock_->hide();
}

void FrmRefine::UpdatePlots() {
  cell::Workbench* w = Model();
  if (!w) return;
  if (w->results.Last() && w->results.Generation() != shownGeneration_) {
    shownGeneration_ = w->results.Generation();
    // A copy of the window's own, so that the plot and the shown cell do not depend on what the
    // results hold later.
    shownRefinement_ = *w->results.Last();
    // The refined cell goes under the pattern until the boxes change.
    shownCell_ = shownRefinement_->cell;
    // Cell and source must both be set before the signal, since its receiver reads them back
    // through CellShown and CellSource.
    cellSource_ = QStringLiteral("refined");
    emit CellChanged();
    const cell::Diagnostics d = cell::ComputeDiagnostics(*shownRefinement_);
    residuals_->Show(&*shownRefinement_, &d);
    if (residualDock_->isHidden()) {
      residualDock_->show();
      if (!isMaximized() && !isFullScreen()) {
        resize(width(), height() + residuals_->minimumHeight() + 40);
        FitScreen();
      }
    }
  }
  // Compared by value, so commands that leave the generated list alone do not redraw the tick
  // marks.
  if (w->generated2Theta != shownGenerated_) {
    shownGenerated_ = w->generated2Theta;
    emit ReflectionsGenerated();
  }
}

void FrmRefine::CheckCell() {
  cell::Workbench* w = Model();
  if (!w) return;
  // Cell type, cell boxes and wavelength together form the key that tells whether the user's cell
  // has changed. Refresh comes here each time it has shown a model, so without the comparison
  // below, CellChanged would go out on every refresh. The wavelength belongs to it because the
  // receivers place the reflections with it.
  std::vector<std::string> boxes{std::to_string(w->CellType())};
  for (const auto& b : w->txtRefine) boxes.push_back(b.text);
  boxes.push_back(w->txt.text);
  if (boxes == shownBoxes_) return;
  shownBoxes_ = std::move(boxes);
  shownCell_ = cell::CellInBoxes(*w);
  cellSource_ = QStringLiteral("typed");
  emit CellChanged();
}

// Zero stands for no usable wavelength: energy-dispersive data, where the box holds the beam
// angle, or a value that is not positive and finite. A box with -1 gives 0, and NaN fails the
// first test.
double FrmRefine::CellWavelength() const {
  cell::Workbench* w = Model();
  if (!w || w->DataType() == cell::kTypeEnergy) return 0;
  const double l = Val(w->txt.text);
  return l > 0 && std::isfinite(l) ? l : 0;
}

}  // namespace xandor::ui

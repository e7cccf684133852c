// The unit-cell workbench window (frmRefine, caption "XandorCell"): a view
// of the session's loaded cell::Workbench. User actions on its controls run
// the model's events, its menu items run the workbench commands by name;
// after each, every control shows the model again. The grids are edited by
// the model's key table, and as a spreadsheet's: Tab moves, block copy and
// paste, undo and redo of every change of the grids.
#pragma once

#include <QMainWindow>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <vector>
#include <string>

#include "cell/cell_ticks.h"
#include "cell/refinement.h"
#include "workspace/commands.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QUndoStack;

namespace xandor {
class Session;
namespace cell {
class Grid;
class Workbench;
struct GridEdit;
struct GridsState;
}  // namespace cell
}  // namespace xandor

namespace xandor::ui {

class Convert3Main;
class GridView;
class QtPlatform;
class ResidualPlot;

class FrmRefine : public QMainWindow {
  Q_OBJECT
 public:
  // Shows the workbench loaded in the session (if none is, the window stays
  // inert); commands run through the runner the main window shares, and a
  // menu item is enabled when the model says so and the table holds its
  // command.
  FrmRefine(Session& session, const CommandTable& commands, CommandRunner& runner, QWidget* parent = nullptr);
  ~FrmRefine() override;

  // Runs "frmRefine." + name as the menu item does, then shows the model.
  // False when it was ignored (unknown, or something else is running).
  bool RunCommand(const std::string& name);
  // Shows the model's state in every control.
  void Refresh();

  // Menu items and menus by control name (a menu's own action included).
  QAction* Action(const std::string& name) const;
  QMenu* Menu(const std::string& name) const;
  // Reads path with the named import command ("mnuImport5") as if it had
  // been chosen in its open dialog; false when nothing ran.
  bool ImportFile(const std::string& command, const QString& path);
  GridView* DataGrid() const { return grid_; }
  GridView* StandardGrid() const { return grid1_; }

  // Ctrl+C: the selected block of a grid to the clipboard as tab-separated
  // text. Ctrl+V: the clipboard's block pasted at the grid's current cell
  // (the model's refusal shown in a box).
  void CopyFrom(bool dataGrid);
  void PasteInto(bool dataGrid);
  // Every change of the grids and menu states (typing, paste, delete,
  // conversion, import, ...) as one undoable step; Ctrl+Z and Ctrl+Shift+Z.
  QUndoStack* UndoStack() const { return undo_; }
  // The residual plot of the last refinement, in a dock shown after each
  // refinement.
  ResidualPlot* Residuals() const { return residuals_; }
  // The cell whose reflections go under the main window's pattern: the
  // refined one after a refinement, the boxes' after they change; none when
  // the boxes hold no cell. Its source ("refined", "typed") and the
  // workbench's wavelength (0 when its box holds none).
  const std::optional<cell::CellConstants>& CellShown() const { return shownCell_; }
  const QString& CellSource() const { return cellSource_; }
  double CellWavelength() const;
  QDockWidget* ResidualDock() const { return residualDock_; }
  // Keeps the window within the available height of its screen (and moves
  // it up when its bottom would leave it).
  void FitScreen();

 signals:
  // The generator has listed reflections (the model's generated2Theta).
  void ReflectionsGenerated();
  // The cell shown on the pattern changed: typed into the boxes, chosen by
  // a command, or refined.
  void CellChanged();

 public:
  // Puts the state before (undo) or after an edit back, when nothing runs.
  bool ApplyEdit(const cell::GridEdit& edit, bool undo);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  cell::Workbench* Model() const;
  // Runs a control event on the model (not while a command runs: the
  // command owns the controls then), then shows the model.
  void ModelEvent(const std::function<void(cell::Workbench&)>& event, const char* label = "Edit");
  void BuildEditing();
  // Tab and Shift+Tab: the next or previous cell, row by row.
  void MoveByTab(bool dataGrid, bool forward);
  // Pushes the change since before onto the undo stack, when there is one.
  void Record(const std::string& label, const cell::GridsState& before);
  void BuildPlots();
  // After a command: a new refinement redraws the residuals, a new list of
  // generated reflections is announced.
  void UpdatePlots();
  void BuildControls();
  void BuildMenus();
  void ConnectControls();
  // A key on a grid, as a spreadsheet takes it: the first character typed
  // into a cell replaces its text and starts an edit, the next ones go on
  // with it; F2 (or a double click, StartEdit) edits at the end of the text;
  // Escape puts the text of the edit's start back; Delete outside an edit
  // clears the selected cells; any other key ends the edit. Within an edit
  // the keys act as the model's key events say.
  void GridKey(bool data, int code, int qtKey, Qt::KeyboardModifiers modifiers);
  void StartEdit(bool data);
  // Clears the selected cells of a grid that are not fixed, as one edit.
  void ClearSelection(bool data);
  void BuildDesktopItems();
  // Imports a file dropped on a grid with the import command that fits it.
  void ImportDropped(bool dataGrid, const QString& path);
  void Detach();

  Session& session_;
  const CommandTable& commands_;
  CommandRunner& runner_;
  cell::Workbench* model_ = nullptr;

  QComboBox* cellType_ = nullptr;
  QComboBox* wave_ = nullptr;
  std::array<QLineEdit*, 6> refine_{};
  std::array<QCheckBox*, 8> flags_{};
  QLineEdit* wavelength_ = nullptr;
  std::array<QLineEdit*, 3> details_{};
  QLineEdit* polynom_ = nullptr;
  QCheckBox* useStandard_ = nullptr;
  GridView* grid_ = nullptr;
  GridView* grid1_ = nullptr;
  std::map<std::string, QAction*> actions_;
  std::map<std::string, QMenu*> menus_;
  // Shows the model in every round of pending events a command lets run.
  QTimer* progress_ = nullptr;
  QUndoStack* undo_ = nullptr;
  ResidualPlot* residuals_ = nullptr;
  QDockWidget* residualDock_ = nullptr;
  // What the plots show: a copy of the refinement, the generated 2 theta.
  std::optional<cell::RefinedCell> shownRefinement_;
  unsigned long shownGeneration_ = 0;  // ResultStore::Generation of the one shown
  std::vector<double> shownGenerated_;
  // The boxes as last seen (cell type, six constants, wavelength).
  std::vector<std::string> shownBoxes_;
  std::optional<cell::CellConstants> shownCell_;
  QString cellSource_;
  // Looks whether the boxes changed since the cell was last shown.
  void CheckCell();
  int inEvent_ = 0;
  bool refreshing_ = false;
  // The edit of a grid cell under way (data grid 0, standard grid 1).
  struct CellEdit {
    bool active = false;
    int row = -1, col = -1;
    std::string original;
  };
  std::array<CellEdit, 2> edits_{};
};

// Registers the workbench's window on the platform: made beside the main
// window, with its runner and command table, and gone with it.
void RegisterWorkbenchWindow(QtPlatform& platform, Session& session, Convert3Main& mainWindow);

}  // namespace xandor::ui

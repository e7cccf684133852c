// A view of a workbench grid (cell::Grid): the fixed header row is the
// table's horizontal header, a fixed first column its vertical header. The
// view does not edit cells; it reports key presses (as Windows virtual key
// codes), Tab moves, presses, clicks and double clicks on cells and
// right-button presses, and the window lets the model act on them. A block of cells is selected
// with Shift and the cursor keys or by dragging; columns are as wide as
// their content and the user may widen them.
#pragma once

#include <QAbstractTableModel>
#include <QSet>
#include <QTableView>

namespace xandor::cell {
class Grid;
}

namespace xandor::ui {

// The Windows virtual key code of a Qt key press: Backspace 8, Enter 13
// (the keypad's too, as on Windows), Delete 46, the main keyboard's digits
// 48-57, comma 188, minus 189, period 190; the keypad's digits, point and
// operators get their own codes (96-111); letters 65-90, arrows 37-40 and a
// few more. 0 for a key without a code.
int VirtualKeyCode(int qtKey, Qt::KeyboardModifiers modifiers);

class GridTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;

  // Follows the grid (null: shows nothing). Cheap when the grid's version
  // has not moved since the last call.
  void Sync(const cell::Grid* grid);
  const cell::Grid* Grid() const { return grid_; }
  int FixedRows() const { return fixedRows_; }
  int FixedCols() const { return fixedCols_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 private:
  // A cell's text or alignment, empty when outside the grid as it stands.
  QVariant Cell(int row, int col, int role) const;

  const cell::Grid* grid_ = nullptr;
  unsigned long long version_ = 0;
  int rows_ = 0, cols_ = 0;  // the view's rows and columns (without the fixed ones)
  int fixedRows_ = 0, fixedCols_ = 0;
};

class GridView : public QTableView {
  Q_OBJECT
 public:
  explicit GridView(QWidget* parent = nullptr);

  // Shows the grid as it stands: texts, rows, widths, the current cell.
  void Sync(const cell::Grid* grid);
  // Rows a page key moves.
  int PageRows() const;
  // The selected block in grid rows and columns (the current cell when no
  // block is selected); false when nothing is selected.
  bool SelectedBlock(int& row1, int& col1, int& row2, int& col2) const;

 signals:
  // A key pressed on the grid: its virtual key code (0 for none) and the
  // Qt key, for the grid's own navigation.
  void KeyDown(int code, int qtKey, Qt::KeyboardModifiers modifiers);
  // The left button pressed on a cell (grid row and column), then released.
  void CellPressed(int row, int col);
  // Tab (forward) or Shift+Tab: the next or the previous cell of the grid.
  // Ctrl+Tab and Ctrl+Shift+Tab leave the grid.
  void TabMove(bool forward);
  void Clicked();
  // Any other button pressed anywhere on the grid, headers included: the
  // button code (1 left, 2 right, 4 middle) and the pointer.
  void MouseDown(int button, const QPoint& globalPos);
  // A double click with the left button on a cell (grid row and column).
  void CellDoubleClicked(int row, int col);
  // A local file dropped on the grid.
  void FileDropped(const QString& path);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  GridTableModel* model_;
  unsigned long long shownVersion_ = 0;
  int shownRow_ = -1, shownCol_ = -1;
  bool pressedOnCell_ = false;
  // The block's fixed corner (view row and column), and whether the next
  // move of the current cell extends the block from it.
  int anchorRow_ = -1, anchorCol_ = -1;
  bool extend_ = false;
  // Columns (view columns) the user has resized: their width is kept.
  QSet<int> userWidths_;
  bool sizing_ = false;
  void SelectBlock(int row1, int col1, int row2, int col2);
  void FitColumns(const cell::Grid& grid);
};

}  // namespace xandor::ui

/*
 * Shows a cell::Grid in a Qt table and turns keys, mouse presses and dropped files into signals;
 * the grid is read here but not changed. Sync brings news in: the model compares version numbers
 * and adjusts its counts, then the view fits the columns and moves the current cell. The grid's
 * fixed rows and columns are left out of the table body, so view indexes are smaller than grid
 * indexes and the signals add the difference back. A key does not move the current cell itself:
 * KeyDown goes out, and a Sync made while it is handled brings the new position.
 */
#include "ui/grid_view.h"

#include <QAbstractButton>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include "cell/grid.h"

namespace xandor::ui {

namespace {

// 15 twips make a pixel.
int Px(int twips) { return twips / 15; }

// The grid's alignment codes: 0-8 are left/centre/right (code / 3) by
// top/centre/bottom (code % 3); 9, the general one, puts numbers right and
// text left.
QVariant AlignmentOf(int code, const std::string& text) {
  // An empty text does not parse as a number, so it goes left like other text.
  if (code < 0 || code > 8) {
    bool number = false;
    QString::fromStdString(text).trimmed().toDouble(&number);
    return QVariant::fromValue(Qt::Alignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  }
  // Code 7, for example, gives 7 / 3 = 2, right, and 7 % 3 = 1, vertically centred.
  Qt::Alignment h = code / 3 == 0 ? Qt::AlignLeft : code / 3 == 1 ? Qt::AlignHCenter : Qt::AlignRight;
  Qt::Alignment v = code % 3 == 0 ? Qt::AlignTop : code % 3 == 1 ? Qt::AlignVCenter : Qt::AlignBottom;
  return QVariant::fromValue(h | v);
}

// The first local file a drag carries, or the empty text.
QString DraggedFile(const QMimeData* mime) {
  if (!mime || !mime->hasUrls()) return {};
  // Folders and remote addresses are skipped, so a drag holding nothing else counts as carrying no
  // file.
  for (const QUrl& u : mime->urls())
    if (u.isLocalFile() && QFileInfo(u.toLocalFile()).isFile()) return u.toLocalFile();
  return {};
}

// The codes are separate bits. Buttons without a code give 0, which the callers test so that no
// MouseDown goes out for them.
int MouseButtonCode(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}

// The current cell stands out while its grid has the focus; otherwise it is
// only shaded.
class CurrentCellDelegate : public QStyledItemDelegate {
 public:
  // The view is also the delegate's parent and so deletes it, which keeps view_ valid as long as
  // the delegate lives.
  explicit CurrentCellDelegate(QAbstractItemView* view) : QStyledItemDelegate(view), view_(view) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    if (view_->hasFocus()) return QStyledItemDelegate::paint(painter, option, index);
    // The base class paints selected cells with the highlight colours, so changing these in a copy
    // of the option shades the whole selected block and leaves other cells as they were.
    QStyleOptionViewItem shaded = option;
    shaded.palette.setColor(QPalette::Highlight, option.palette.color(QPalette::Midlight));
    shaded.palette.setColor(QPalette::HighlightedText, option.palette.color(QPalette::Text));
    QStyledItemDelegate::paint(painter, shaded, index);
  }

 private:
  QAbstractItemView* view_;
};

}  // namespace

// Translates a Qt key into the Windows virtual-key number, or 0 when there is none. The keypad has
// to be tested first because Qt gives its digits the same key values as the main ones: 5 is 96 + 5
// = 101 on the keypad and 48 + 5 = 53 on the main keyboard.
int VirtualKeyCode(int key, Qt::KeyboardModifiers modifiers) {
  const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 96 + (key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Asterisk: return 106;
      case Qt::Key_Plus: return 107;
      case Qt::Key_Minus: return 109;
      case Qt::Key_Period:
      case Qt::Key_Comma: return 110;
      case Qt::Key_Slash: return 111;
      default: break;  // the keypad's Enter and navigation keys are the usual ones
    }
  }
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return 48 + (key - Qt::Key_0);
  // Qt reports a letter key the same way with or without Shift, so "c" and "C" both give 65 + 2 =
  // 67.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 65 + (key - Qt::Key_A);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Meta: return 91;
    case Qt::Key_Menu: return 93;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    // The punctuation keys of the main keyboard, shifted or not (a US
    // keyboard's shifted digits are their digit keys).
    case Qt::Key_Semicolon: case Qt::Key_Colon: return 186;
    // The keypad's plus has already returned 107 above, so the plus arriving here shares its key
    // with the equals sign. Minus, comma, period, slash and asterisk are split the same way.
    case Qt::Key_Equal: case Qt::Key_Plus: return 187;
    case Qt::Key_Comma: case Qt::Key_Less: return 188;
    case Qt::Key_Minus: case Qt::Key_Underscore: return 189;
    case Qt::Key_Period: case Qt::Key_Greater: return 190;
    case Qt::Key_Slash: case Qt::Key_Question: return 191;
    case Qt::Key_QuoteLeft: case Qt::Key_AsciiTilde: return 192;
    case Qt::Key_BracketLeft: case Qt::Key_BraceLeft: return 219;
    case Qt::Key_Backslash: case Qt::Key_Bar: return 220;
    case Qt::Key_BracketRight: case Qt::Key_BraceRight: return 221;
    case Qt::Key_Apostrophe: case Qt::Key_QuoteDbl: return 222;
    // Qt reports a shifted digit as its symbol: Shift+1 arrives as the exclamation mark and gives
    // 49, the number of the 1 key.
    case Qt::Key_ParenRight: return 48;
    case Qt::Key_Exclam: return 49;
    case Qt::Key_At: return 50;
    case Qt::Key_NumberSign: return 51;
    case Qt::Key_Dollar: return 52;
    case Qt::Key_Percent: return 53;
    case Qt::Key_AsciiCircum: return 54;
    case Qt::Key_Ampersand: return 55;
    case Qt::Key_Asterisk: return 56;
    case Qt::Key_ParenLeft: return 57;
    default: return 0;
  }
}

// ---- GridTableModel -----------------------------------------------------------

void GridTableModel::Sync(const cell::Grid* grid) {
  // Another grid resets the model, which drops the view's selection and old indexes. The fixed
  // counts are read in this branch alone, so later syncs of the same grid rely on them staying the
  // same.
  if (grid != grid_) {
    beginResetModel();
    grid_ = grid;
    version_ = grid ? grid->Version() : 0;
    fixedRows_ = grid ? grid->FixedRows() : 0;
    fixedCols_ = grid ? grid->FixedCols() : 0;
    rows_ = grid ? std::max(0, grid->Rows() - fixedRows_) : 0;
    cols_ = grid ? std::max(0, grid->Cols() - fixedCols_) : 0;
    endResetModel();
    return;
  }
  // An unchanged version number means there is nothing to tell the view, so a change to the grid
  // shows only if it also changes the version.
  if (!grid || grid->Version() == version_) return;
  version_ = grid->Version();
  const int rows = std::max(0, grid->Rows() - fixedRows_);
  const int cols = std::max(0, grid->Cols() - fixedCols_);
  // Rows are added or removed at the end, wherever the grid really changed: from 10 to 13
  // announces rows 10 to 12, from 10 to 7 removes 7 to 9. The stored count must change between the
  // begin and end calls, as Qt's model rules demand.
  if (rows > rows_) {
    beginInsertRows({}, rows_, rows - 1);
    rows_ = rows;
    endInsertRows();
  } else if (rows < rows_) {
    beginRemoveRows({}, rows, rows_ - 1);
    rows_ = rows;
    endRemoveRows();
  }
  if (cols > cols_) {
    beginInsertColumns({}, cols_, cols - 1);
    cols_ = cols;
    endInsertColumns();
  } else if (cols < cols_) {
    beginRemoveColumns({}, cols, cols_ - 1);
    cols_ = cols;
    endRemoveColumns();
  }
  // The version does not say which cells changed, so all of them and both headers are announced,
  // which also corrects rows that moved. The tests keep an empty table from sending invalid
  // ranges.
  if (rows_ > 0 && cols_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
  if (cols_ > 0) emit headerDataChanged(Qt::Horizontal, 0, cols_ - 1);
  if (rows_ > 0) emit headerDataChanged(Qt::Vertical, 0, rows_ - 1);
}

// A table's cells have no children, so a valid parent must give 0 here and in columnCount.
int GridTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int GridTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

// Takes grid positions, with the fixed rows and columns counted. Roles other than text and
// alignment get an empty value, leaving the view's defaults.
QVariant GridTableModel::Cell(int row, int col, int role) const {
  // The grid may have moved on since the last Sync (a command that lets
  // pending events run): only cells it still has are read.
  if (!grid_ || row < 0 || col < 0 || row >= grid_->Rows() || col >= grid_->Cols()) return {};
  const std::string& text = grid_->Text(row, col);
  if (role == Qt::DisplayRole) return QString::fromStdString(text);
  if (role == Qt::TextAlignmentRole) return AlignmentOf(grid_->Alignment(row, col), text);
  return {};
}

QVariant GridTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  // With one fixed row and one fixed column, view cell (0, 0) is grid cell (1, 1).
  return Cell(index.row() + fixedRows_, index.column() + fixedCols_, role);
}

// Header texts come from the grid's first row and first column. Further fixed rows or columns are
// not shown, and without a fixed one the header is empty.
QVariant GridTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole && role != Qt::TextAlignmentRole) return {};
  if (orientation == Qt::Horizontal) {
    if (fixedRows_ < 1) return {};
    return Cell(0, section + fixedCols_, role);
  }
  if (fixedCols_ < 1) return {};
  return Cell(section + fixedRows_, 0, role);
}

// Cells are not marked editable; a double click is passed on as a signal instead.
Qt::ItemFlags GridTableModel::flags(const QModelIndex& index) const {
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

// ---- GridView -----------------------------------------------------------------

GridView::GridView(QWidget* parent) : QTableView(parent), model_(new GridTableModel(this)) {
  setModel(model_);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSelectionMode(QAbstractItemView::ContiguousSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  // Tab comes to the grid (keyPressEvent): it moves between cells.
  setTabKeyNavigation(true);
  setCornerButtonEnabled(false);
  setWordWrap(false);
  setFocusPolicy(Qt::StrongFocus);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setItemDelegate(new CurrentCellDelegate(this));
  // A header receives its mouse events through its viewport, so the filter has to sit there. The
  // fixed resize mode set here lasts for the rows only, as the horizontal header gets another one
  // below.
  for (QHeaderView* h : {horizontalHeader(), verticalHeader()}) {
    h->setSectionsClickable(false);
    h->setHighlightSections(false);
    h->setSectionResizeMode(QHeaderView::Fixed);
    h->viewport()->installEventFilter(this);
  }
  // All rows share this height, and PageRows divides by it.
  const int rowHeight = fontMetrics().height() + 3;
  verticalHeader()->setMinimumSectionSize(rowHeight);
  verticalHeader()->setDefaultSectionSize(rowHeight);
  horizontalHeader()->setFixedHeight(rowHeight + 1);
  // FitColumns may ask for a width of a single pixel, which the style's usual minimum would not
  // allow.
  horizontalHeader()->setMinimumSectionSize(1);
  // Column widths: the content's, or the one the user drags.
  horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  // FitColumns sets sizing_ while it resizes, so its own changes are not recorded as widths to
  // keep.
  connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int) {
    if (!sizing_) userWidths_.insert(section);
  });
  if (auto* corner = findChild<QAbstractButton*>()) corner->installEventFilter(this);
  // Files may be dropped on the grid; the view itself drops nothing.
  setDragDropMode(QAbstractItemView::NoDragDrop);
  // These must follow setDragDropMode, which itself switches the acceptance of drops off for this
  // mode.
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
}

// Counts the whole rows that fit: 205 pixels at 20 a row give 10. A very low view still gives 1,
// so that paging moves.
int GridView::PageRows() const { return std::max(1, viewport()->height() / verticalHeader()->defaultSectionSize()); }

void GridView::Sync(const cell::Grid* grid) {
  // A null grid is not caught here and goes on to clear the view.
  if (grid && grid == model_->Grid() && grid->Version() == shownVersion_) return;
  // Position, anchor and kept widths belong to one grid, so a different one starts without them.
  if (grid != model_->Grid()) {
    shownRow_ = shownCol_ = anchorRow_ = anchorCol_ = -1;
    userWidths_.clear();
  }
  // The model goes first: the indexes and header sections used below must already match the grid's
  // new size.
  model_->Sync(grid);
  if (!grid) {
    shownRow_ = shownCol_ = -1;
    return;
  }
  shownVersion_ = grid->Version();
  horizontalHeader()->setVisible(grid->FixedRows() > 0);
  verticalHeader()->setVisible(grid->FixedCols() > 0);
  const int fc = grid->FixedCols();
  FitColumns(*grid);
  // Column widths of the grid are in twips, so 900 asks for at least 60 pixels.
  if (fc > 0) verticalHeader()->setMinimumWidth(Px(grid->ColWidth(0)));

  // The current cell: selected when it is a cell of the view; none when it
  // stands in a fixed row or column.
  const int row = grid->Row(), col = grid->Col();
  // When only texts have changed, the selection is left alone, and a block the user has drawn
  // survives the update.
  if (row == shownRow_ && col == shownCol_) return;
  shownRow_ = row;
  shownCol_ = col;
  QModelIndex current;
  if (row >= grid->FixedRows() && col >= fc) current = model_->index(row - grid->FixedRows(), col - fc);
  if (current.isValid()) {
    // extend_ is set while a Shift and cursor key is being handled, so the block stretches from
    // the anchor to the new cell. The anchor is checked because its row or column may have been
    // removed since.
    if (extend_ && anchorRow_ >= 0 && model_->index(anchorRow_, anchorCol_).isValid()) {
      SelectBlock(anchorRow_, anchorCol_, current.row(), current.column());
      // NoUpdate moves the current cell without touching the block just selected.
      selectionModel()->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
    } else {
      // Any other move selects the one cell and makes it the anchor for the next block.
      selectionModel()->setCurrentIndex(current, QItemSelectionModel::ClearAndSelect);
      anchorRow_ = current.row();
      anchorCol_ = current.column();
    }
    scrollTo(current);
  } else {
    selectionModel()->clearSelection();
    selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    // This covers a current cell in a fixed column beside an ordinary row; one in a fixed row
    // needs no scrolling.
    if (row >= grid->FixedRows()) {
      // Keep the row in sight all the same.
      QModelIndex inRow = model_->index(row - grid->FixedRows(), 0);
      if (inRow.isValid()) scrollTo(inRow);
    }
  }
}

void GridView::keyPressEvent(QKeyEvent* event) {
  // Every key belongs to the grid: no editor, no keyboard search.
  event->accept();
  const int key = event->key();
  const Qt::KeyboardModifiers m = event->modifiers();
  if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
    // Shift+Tab may come as Backtab or as Tab with Shift held, and both mean backwards.
    const bool forward = key == Qt::Key_Tab && !m.testFlag(Qt::ShiftModifier);
    // Control+Tab leaves the grid. QWidget's version is named on purpose: the item view's own,
    // with Tab navigation on, would turn the request back into a Tab key press for this method.
    if (m.testFlag(Qt::ControlModifier)) QWidget::focusNextPrevChild(forward);
    else emit TabMove(forward);
    return;
  }
  // Shift with a cursor key draws the block from where it stands.
  const bool cursor = key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Left || key == Qt::Key_Right ||
                      key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
  // The flag holds only while the slots of KeyDown run. The Sync that moves the cell must
  // therefore happen inside that signal; one made later would select a single cell instead of a
  // block.
  extend_ = cursor && m.testFlag(Qt::ShiftModifier);
  emit KeyDown(VirtualKeyCode(key, m), key, m);
  extend_ = false;
}

// Gives the smallest rectangle around the selection in grid positions, both corners included. With
// no grid, or with neither a selection nor a current cell, it returns false and leaves the
// arguments untouched.
bool GridView::SelectedBlock(int& row1, int& col1, int& row2, int& col2) const {
  const cell::Grid* g = model_->Grid();
  if (!g) return false;
  const QModelIndexList list = selectionModel()->selectedIndexes();
  QModelIndex current = currentIndex();
  if (list.isEmpty() && !current.isValid()) return false;
  int r1 = current.isValid() ? current.row() : list.front().row(), r2 = r1;
  int c1 = current.isValid() ? current.column() : list.front().column(), c2 = c1;
  // A selection takes precedence over the current cell, which may lie outside it and must not
  // widen the rectangle.
  if (!list.isEmpty()) {
    r1 = r2 = list.front().row();
    c1 = c2 = list.front().column();
  }
  for (const QModelIndex& i : list) {
    r1 = std::min(r1, i.row());
    r2 = std::max(r2, i.row());
    c1 = std::min(c1, i.column());
    c2 = std::max(c2, i.column());
  }
  // With one fixed row and column, view cells (2, 1) to (4, 3) come out as (3, 2) to (5, 4).
  row1 = r1 + model_->FixedRows();
  row2 = r2 + model_->FixedRows();
  col1 = c1 + model_->FixedCols();
  col2 = c2 + model_->FixedCols();
  return true;
}

// Takes view positions in any order; sorting them lets a block be drawn upwards or to the left of
// its anchor.
void GridView::SelectBlock(int row1, int col1, int row2, int col2) {
  QItemSelection block(model_->index(std::min(row1, row2), std::min(col1, col2)),
                       model_->index(std::max(row1, row2), std::max(col1, col2)));
  selectionModel()->select(block, QItemSelectionModel::ClearAndSelect);
}

void GridView::FitColumns(const cell::Grid& grid) {
  // As wide as the grid asks, wider where a text needs it; a column the
  // user has resized keeps its width.
  sizing_ = true;
  const int fc = grid.FixedCols();
  // Room beside the text: a focus margin of 2 pixels gives 2 * 2 + 6 = 10.
  const int pad = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 6;
  for (int c = fc; c < grid.Cols(); ++c) {
    const int section = c - fc;
    if (userWidths_.contains(section)) continue;
    int w = std::max(1, Px(grid.ColWidth(c)));
    // Starts at row 0, so header texts in the fixed rows widen their columns too. A grid width of
    // 960 twips is 64 pixels; a text of 70 with a pad of 10 makes the column 80.
    for (int r = 0; r < grid.Rows(); ++r) {
      const std::string& t = grid.Text(r, c);
      if (!t.empty()) w = std::max(w, fontMetrics().horizontalAdvance(QString::fromStdString(t)) + pad);
    }
    if (horizontalHeader()->sectionSize(section) != w) horizontalHeader()->resizeSection(section, w);
  }
  // Cleared only after the last resize, since sectionResized is sent from within resizeSection.
  sizing_ = false;
}

void GridView::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) {
    QModelIndex at = indexAt(event->position().toPoint());
    // Remembered for the release, which reports a click only if this press hit a cell.
    pressedOnCell_ = at.isValid();
    if (at.isValid()) {
      anchorRow_ = at.row();
      anchorCol_ = at.column();
      selectionModel()->select(at, QItemSelectionModel::ClearAndSelect);
    }
    // MouseDown goes out before CellPressed, and also when the press missed every cell. The
    // current index is not moved here: listeners get the grid position, and Sync shows where the
    // grid's current cell ends up.
    emit MouseDown(1, event->globalPosition().toPoint());
    if (at.isValid()) emit CellPressed(at.row() + model_->FixedRows(), at.column() + model_->FixedCols());
    return;
  }
  // Other buttons leave the selection and the anchor as they are.
  if (int code = MouseButtonCode(event->button())) emit MouseDown(code, event->globalPosition().toPoint());
}

void GridView::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  // Where the button is let go does not matter; the press decides whether this was a click.
  if (event->button() != Qt::LeftButton || !pressedOnCell_) return;
  pressedOnCell_ = false;
  emit Clicked();
}

void GridView::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is no new click; it edits the cell.
  event->accept();
  // Qt sends another release after the double click; with the flag cleared, it does not emit a
  // second Clicked.
  pressedOnCell_ = false;
  if (event->button() != Qt::LeftButton) return;
  const QModelIndex at = indexAt(event->position().toPoint());
  if (at.isValid()) emit CellDoubleClicked(at.row() + model_->FixedRows(), at.column() + model_->FixedCols());
}

void GridView::mouseMoveEvent(QMouseEvent* event) {
  // Dragging with the left button draws a block from the pressed cell.
  event->accept();
  // An anchor of -1 means that no cell has been pressed or made current since this grid was shown.
  if (!event->buttons().testFlag(Qt::LeftButton) || anchorRow_ < 0) return;
  QModelIndex at = indexAt(event->position().toPoint());
  if (at.isValid() && model_->index(anchorRow_, anchorCol_).isValid())
    SelectBlock(anchorRow_, anchorCol_, at.row(), at.column());
}

bool GridView::eventFilter(QObject* watched, QEvent* event) {
  // Presses on the headers and the corner: the right button pops up the
  // grid's menu like anywhere else on the grid; nothing selects a column.
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (event->type() == QEvent::MouseButtonPress)
        if (int code = MouseButtonCode(e->button())) emit MouseDown(code, e->globalPosition().toPoint());
      // Returning true ends the event here, so the header or corner never handles it. The second
      // press of a double click is swallowed without another MouseDown.
      return true;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
      return true;
    default:
      // Everything else, painting included, must go on to its widget.
      return QTableView::eventFilter(watched, event);
  }
}

}  // namespace xandor::ui

namespace xandor::ui {

// Qt sends the later move and drop events only if the drag is accepted on entry.
void GridView::dragEnterEvent(QDragEnterEvent* event) {
  if (DraggedFile(event->mimeData()).isEmpty()) return event->ignore();
  event->acceptProposedAction();
}

// Has to be overridden as well, because the item view's own handler follows the drag and drop
// mode, which is off.
void GridView::dragMoveEvent(QDragMoveEvent* event) {
  if (DraggedFile(event->mimeData()).isEmpty()) return event->ignore();
  event->acceptProposedAction();
}

void GridView::dropEvent(QDropEvent* event) {
  const QString path = DraggedFile(event->mimeData());
  if (path.isEmpty()) return event->ignore();
  event->acceptProposedAction();
  // One path goes out even when the drag carries several files.
  emit FileDropped(path);
}

}  // namespace xandor::ui

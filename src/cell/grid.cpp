/*
 * Holds the cell table as a vector of rows that is kept rectangular, with the column widths in a
 * parallel vector. Reads and writes of a cell pass through one bounds check, and resizing pulls
 * the current cell back inside the new size.
 */
#include "cell/grid.h"

#include <algorithm>

namespace xandor::cell {

Grid::Grid(int rows, int cols, int fixedRows, int fixedCols)
    : rows_(0), cols_(cols), fixedRows_(fixedRows), fixedCols_(fixedCols), widths_(cols, 0) {
  SetRows(rows);
  // SetRows has just ensured at least one row beyond the fixed ones, so the first free row exists.
  row_ = fixedRows;
  col_ = fixedCols;
}

void Grid::Check(int row, int col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) Fail(FailureKind::Subscript, "Subscript out of range");
}

void Grid::SetRows(int rows) {
  // Both limits are tested before anything is resized, so a refused count leaves the grid as it
  // was.
  if (rows < fixedRows_ + 1 || rows < 1) Fail(FailureKind::InvalidCall, "Invalid property value");
  if (rows > kMaxRows) Fail(FailureKind::Overflow, "Overflow");
  cells_.resize(static_cast<size_t>(rows), std::vector<Cell>(static_cast<size_t>(cols_)));
  rows_ = rows;
  // Shrinking from 10 rows to 5 with row 9 current makes row 4 current.
  if (row_ >= rows_) row_ = rows_ - 1;
  ++version_;
}

void Grid::SetCols(int cols) {
  if (cols < fixedCols_ + 1 || cols < 1) Fail(FailureKind::InvalidCall, "Invalid property value");
  for (auto& r : cells_) r.resize(static_cast<size_t>(cols));
  // Added columns take the width of the last existing column.
  widths_.resize(static_cast<size_t>(cols), widths_.empty() ? 0 : widths_.back());
  cols_ = cols;
  if (col_ >= cols_) col_ = cols_ - 1;
  ++version_;
}

const std::string& Grid::Text(int row, int col) const {
  Check(row, col);
  return cells_[static_cast<size_t>(row)][static_cast<size_t>(col)].text;
}

void Grid::SetText(int row, int col, std::string text) {
  Check(row, col);
  cells_[static_cast<size_t>(row)][static_cast<size_t>(col)].text = std::move(text);
  ++version_;
}

int Grid::Alignment(int row, int col) const {
  Check(row, col);
  return cells_[static_cast<size_t>(row)][static_cast<size_t>(col)].alignment;
}

void Grid::SetAlignment(int row, int col, int code) {
  Check(row, col);
  cells_[static_cast<size_t>(row)][static_cast<size_t>(col)].alignment = code;
  ++version_;
}

int Grid::ColWidth(int col) const {
  // Row 0 stands in for the row, since a grid has at least one.
  Check(0, col);
  return widths_[static_cast<size_t>(col)];
}

void Grid::SetColWidth(int col, int twips) {
  Check(0, col);
  widths_[static_cast<size_t>(col)] = twips;
  ++version_;
}

void Grid::SetRow(int row) {
  if (row < 0 || row >= rows_) Fail(FailureKind::Subscript, "Invalid Row value");
  row_ = row;
  ++version_;
}

void Grid::SetCol(int col) {
  if (col < 0 || col >= cols_) Fail(FailureKind::Subscript, "Invalid Col value");
  col_ = col;
  ++version_;
}

bool Grid::SameContent(const Grid& o) const {
  // The version count is left out, so grids with different edit histories can compare equal.
  return rows_ == o.rows_ && cols_ == o.cols_ && fixedRows_ == o.fixedRows_ && fixedCols_ == o.fixedCols_ &&
         row_ == o.row_ && col_ == o.col_ && widths_ == o.widths_ && cells_ == o.cells_;
}

void Grid::Restore(const Grid& o) {
  // The assignment also copies the other grid's count, so the own one is saved first. With 12 here
  // and 7 there the result is 13, a number that a view of either grid has not yet seen.
  unsigned long long version = version_;
  *this = o;
  version_ = std::max(version, o.version_) + 1;
}

}  // namespace xandor::cell

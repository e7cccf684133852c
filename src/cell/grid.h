// The grid control of the workbench as a plain model: row and column
// counts, fixed rows and columns, per-cell text and alignment, column widths
// and a current cell. Setting the current cell outside the grid, and any
// cell access outside it, fails with the Subscript failure that the calling
// command catches.
#pragma once

#include <string>
#include <vector>

#include "workspace/failure.h"

namespace xandor::cell {

class Grid {
 public:
  // Row counts are 16-bit: a grid never grows beyond this many rows.
  static constexpr int kMaxRows = 32767;

  Grid(int rows, int cols, int fixedRows, int fixedCols);

  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  int FixedRows() const { return fixedRows_; }
  int FixedCols() const { return fixedCols_; }
  // New rows and columns are empty; texts of the rows and columns that
  // remain are kept. Fewer rows than the fixed ones fail, and so do more
  // than kMaxRows (Overflow).
  void SetRows(int rows);
  void SetCols(int cols);
  void AddRow() { SetRows(rows_ + 1); }

  const std::string& Text(int row, int col) const;
  void SetText(int row, int col, std::string text);
  int Alignment(int row, int col) const;
  void SetAlignment(int row, int col, int code);
  int ColWidth(int col) const;
  void SetColWidth(int col, int twips);

  // Current cell.
  int Row() const { return row_; }
  int Col() const { return col_; }
  void SetRow(int row);
  void SetCol(int col);
  // The current cell's text.
  const std::string& CurrentText() const { return Text(row_, col_); }
  void SetCurrentText(std::string text) { SetText(row_, col_, std::move(text)); }

  // Bumped on every change, so a view knows when to refresh.
  unsigned long long Version() const { return version_; }

  // Same counts, texts, alignments, widths and current cell.
  bool SameContent(const Grid& other) const;
  // Takes over the other grid's content; counts as a change.
  void Restore(const Grid& other);

 private:
  void Check(int row, int col) const;
  struct Cell {
    std::string text;
    int alignment = 0;
    bool operator==(const Cell&) const = default;
  };
  int rows_, cols_, fixedRows_, fixedCols_;
  std::vector<std::vector<Cell>> cells_;
  std::vector<int> widths_;
  int row_ = 0, col_ = 0;
  unsigned long long version_ = 0;
};

}  // namespace xandor::cell

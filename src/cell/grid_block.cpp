// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/grid_block.h"

#include <algorithm>
#include <utility>

#include "workspace/text.h"

namespace xandor::cell {

namespace {

// Moves rectangular blocks of cells between a grid and plain text. CopyBlock writes tabs and line
// feeds; ParseBlock goes the other way, cutting the text into rows and the rows into trimmed
// cells, and PasteBlock writes the parsed cells into the grid. PasteBlock makes its checks before
// the first change, so a refused block leaves the grid as it was. The rows are views into the
// caller's text until their cells are copied into strings.
constexpr int kAlignCentreTop = 3;

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(' ');
  return std::string(s.substr(b, e - b + 1));
}

std::vector<std::string_view> SplitRows(std::string_view text) {
  std::vector<std::string_view> rows;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') continue;
    rows.push_back(text.substr(start, i - start));
    // CR LF is one row end; without the skip, the LF would add an empty row after each such line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) rows.push_back(text.substr(start));
  return rows;
}

std::vector<std::string> SplitCells(std::string_view row, char separator) {
  std::vector<std::string> cells;
  // Tabs and commas keep empty fields, so "1,,3" gives three cells and an empty row gives one
  // empty cell. Runs of blanks count as one separator, and an empty row then gives no cells.
  if (separator != ' ') {
    size_t start = 0;
    for (;;) {
      size_t at = row.find(separator, start);
      cells.push_back(Trim(row.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
      if (at == std::string_view::npos) break;
      start = at + 1;
    }
    return cells;
  }
  size_t i = 0;
  while (i < row.size()) {
    while (i < row.size() && row[i] == ' ') ++i;
    if (i == row.size()) break;
    size_t start = i;
    while (i < row.size() && row[i] != ' ') ++i;
    cells.emplace_back(row.substr(start, i - start));
  }
  return cells;
}

}  // namespace

std::string CopyBlock(const Grid& g, int row1, int col1, int row2, int col2) {
  if (row1 > row2) std::swap(row1, row2);
  if (col1 > col2) std::swap(col1, col2);
  std::string out;
  for (int r = row1; r <= row2; ++r) {
    for (int c = col1; c <= col2; ++c) {
      if (c > col1) out += '\t';
      out += g.Text(r, c);
    }
    out += '\n';
  }
  return out;
}

std::vector<std::vector<std::string>> ParseBlock(std::string_view text) {
  // Chosen once for the whole text: in a block that holds a tab, "1,5" stays one cell.
  char separator = text.find('\t') != std::string_view::npos   ? '\t'
                   : text.find(',') != std::string_view::npos ? ','
                                                              : ' ';
  std::vector<std::vector<std::string>> rows;
  for (std::string_view row : SplitRows(text)) rows.push_back(SplitCells(row, separator));
  // Tests both forms of an empty row that SplitCells can give; empty rows inside the block stay,
  // so the rows below them keep their places.
  while (!rows.empty() && (rows.back().empty() || (rows.back().size() == 1 && rows.back()[0].empty())))
    rows.pop_back();
  return rows;
}

int PasteBlock(Grid& g, int row, int col, std::string_view text) {
  auto block = ParseBlock(text);
  if (block.empty()) return 0;
  if (row < g.FixedRows() || col < g.FixedCols() || row >= g.Rows() || col >= g.Cols())
    Fail(FailureKind::InvalidCall, std::string(kPasteTooWide) + "choose a cell of the grid's data first.");
  size_t width = 0;
  for (const auto& r : block) width = std::max(width, r.size());
  int room = g.Cols() - col;
  if (static_cast<int>(width) > room)
    Fail(FailureKind::InvalidCall, std::string(kPasteTooWide) + "it has " + Str(static_cast<long long>(width)) +
                                       " columns, and from column " + Str(col) + " on the grid has " + Str(room) +
                                       ".");
  // Index of the last pasted row. Five rows pasted at row 7 of a 10-row grid end at row 11, so the
  // grid grows to 13 rows and row 12 stays empty.
  long long last = static_cast<long long>(row) + static_cast<long long>(block.size()) - 1;
  if (last + 2 > Grid::kMaxRows)
    Fail(FailureKind::InvalidCall, std::string(kPasteTooWide) + "it has " +
                                       Str(static_cast<long long>(block.size())) + " rows, and the grid holds at most " +
                                       Str(Grid::kMaxRows) + " rows.");
  if (last > g.Rows() - 2) {
    int old = g.Rows();
    g.SetRows(static_cast<int>(last) + 2);
    if (g.FixedCols() > 0)
      for (int r = old; r < g.Rows(); ++r) {
        g.SetText(r, 0, Str(r));
        g.SetAlignment(r, 0, kAlignCentreTop);
      }
  }
  // A row shorter than the widest leaves the grid's texts beyond its end untouched, while an empty
  // cell of the block clears its target.
  for (size_t i = 0; i < block.size(); ++i)
    for (size_t j = 0; j < block[i].size(); ++j)
      g.SetText(row + static_cast<int>(i), col + static_cast<int>(j), block[i][j]);
  g.SetRow(static_cast<int>(last));
  g.SetCol(col + static_cast<int>(width) - 1);
  return static_cast<int>(block.size());
}

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
// Spreadsheet-style block copy and paste on a grid: text in, cells out.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cell/grid.h"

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

}  // namespace xandor::cell

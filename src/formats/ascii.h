// Free ASCII pattern files: Y, XY and XYZ values in free format or one
// record per line, and the three writers.
#pragma once

#include <string_view>

#include "formats/registry.h"
#include "workspace/session.h"

namespace xandor {

// The free-format reading of records of k numbers (1: Y, 2: X and Y, 3: X, Y
// and Z as the esd) behind the skipped lines and the lines of text before
// the first number, with the report lines of mnuY, mnuXY and mnuXYZ as its
// notes. A file that is not text, has no number, ends within a record or
// holds more records than a pattern holds is refused.
ReadResult ReadFreeData(std::string_view bytes, const ReadOptions& options, int k);

// The line reading of mnuAscii1..3: one point a line behind the skipped
// lines and the header text, its first 1, 2 or 3 values (1: Y; 2: X, Y;
// 3: X, Y, Z), a value a line lacks read as 0.
ReadResult ReadLineData(std::string_view bytes, const ReadOptions& options, int values);

// Free-format readers (mnuY, mnuXY, mnuXYZ).
void ReadFreeY(Session& s);
void ReadFreeXY(Session& s);
void ReadFreeXYZ(Session& s);

// Line readers (mnuAscii1, mnuAscii2, mnuAscii3): the first 1, 2 or 3
// values of every line.
void ReadAsciiLines(Session& s, int values);

// The bytes of mnuSaveY, mnuSaveXY and mnuSaveXYZ (columns 1, 2, 3): the
// title line (the title cut to 30 characters, "modified by", the program
// and the options' date and time), then a point a line: y, or x and y, or
// x, y and the esd (1.0 where the pattern has none, with a note).
WriteResult WriteAsciiData(const PatternData& pattern, const WriteOptions& options, int columns);

// Writers (mnuSaveY, mnuSaveXY, mnuSaveXYZ): 1, 2 or 3 columns.
void SaveAscii(Session& s, int columns);

}  // namespace xandor

// Free ASCII pattern files: Y, XY and XYZ values in free format or one
// record per line, and the three writers.
#pragma once

#include "workspace/session.h"

namespace xandor {

// Free-format readers (mnuY, mnuXY, mnuXYZ).
void ReadFreeY(Session& s);
void ReadFreeXY(Session& s);
void ReadFreeXYZ(Session& s);

// Line readers (mnuAscii1, mnuAscii2, mnuAscii3): the first 1, 2 or 3
// values of every line.
void ReadAsciiLines(Session& s, int values);

// Writers (mnuSaveY, mnuSaveXY, mnuSaveXYZ): 1, 2 or 3 columns.
void SaveAscii(Session& s, int columns);

}  // namespace xandor

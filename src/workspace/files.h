// File selection and line counting.
#pragma once

#include <string>

#include "workspace/session.h"

namespace xandor {

inline constexpr const char* kOpenFilter =
    "text file (*.txt) |*.txt|data file (*.dat) |*.dat|GSAS lst file (*.lst) |*.lst|show all (*.*) |*.*";
inline constexpr const char* kSaveFilter = "text file (*.txt) |*.txt|data file (*.dat) |*.dat|show all (*.*) |*.*";

// mode 1 open, 2 save; ok -1 when a file was chosen, else 0. Sets InputPath
// or OutputPath, makes the chosen file's folder the current folder and
// closes all files.
void ChooseFile(Session& s, i16 mode, i16& ok);

// The open dialog for an input file: InputPath emptied first, and emptied
// again when no file was chosen. true when one was.
bool ChooseInputPath(Session& s);

// Number of lines of a file (whole-line rule); stops at 32767; an unreadable
// file counts what was reached (0). Closes all files.
void numar_linii(Session& s, const std::string& path, i16& count);

// The same count without the 16-bit limit, for the readers' arithmetic.
long long CountLines(Session& s, const std::string& path);

}  // namespace xandor

// File selection and line counting.
#pragma once

#include <string>
#include <string_view>

#include "workspace/session.h"

namespace xandor {

inline constexpr const char* kOpenFilter =
    "text file (*.txt) |*.txt|data file (*.dat) |*.dat|GSAS lst file (*.lst) |*.lst|show all (*.*) |*.*";
inline constexpr const char* kSaveFilter = "text file (*.txt) |*.txt|data file (*.dat) |*.dat|show all (*.*) |*.*";

// mode 1 open, 2 save; ok -1 when a file was chosen, else 0. Sets InputPath
// or OutputPath, makes the chosen file's folder the current folder and
// closes all files. nameEnd: what the save dialog proposes behind the name
// of the file read last (FileDialogRequest::nameEnd).
void ChooseFile(Session& s, i16 mode, i16& ok, std::string_view nameEnd = {});

// The end of a proposed name for a file of the kind of source, made from
// it: the mark, then source's extension ("_clean" and "scan.dat":
// "_clean.dat").
std::string SameKindEnd(std::string_view source, std::string_view mark);

// The open dialog for an input file: InputPath emptied first, and emptied
// again when no file was chosen. true when one was.
bool ChooseInputPath(Session& s);

// Number of lines of a file (whole-line rule); stops at 32767; an unreadable
// file counts what was reached (0). Closes all files.
void numar_linii(Session& s, const std::string& path, i16& count);

// The same count without the 16-bit limit, for the readers' arithmetic.
long long CountLines(Session& s, const std::string& path);

}  // namespace xandor

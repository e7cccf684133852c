// SPDX-License-Identifier: GPL-3.0-or-later
// What the desktop knows about the readers and writers of the main window:
// the file-name filters of each reader's open dialog, and, for a file that
// is dropped or opened from the command line, which reader to use.
#pragma once

#include <QString>
#include <QStringList>
#include <string>

namespace xandor::ui {

// The open dialog's filter list for a reader ("DBWS files (*.dbw *.dat)"
// then "All files (*)"), in the "description |patterns|..." form the
// platform's file dialog takes; empty for a command that is not a reader.
std::string ReaderFilter(const std::string& command);

// A dialog filter list with "*.*" (which on this desktop hides files
// without a dot) widened to "*".
std::string WidenShowAll(const std::string& filter);

// The reader for a file chosen by its content and name, among the readers
// the program has; "mnuXY" (free-format x, y) when nothing else fits.
std::string GuessReader(const QString& path);

// The workbench import for a text file of reflections: "mnuImport5" when
// its first line of numbers holds five values, else "mnuImportascii".
std::string GuessGridImport(const QString& path);

}  // namespace xandor::ui

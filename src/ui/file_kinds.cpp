// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_kinds.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <algorithm>
#include <map>

#include "formats/registry.h"

namespace xandor::ui {

namespace {

// The first lines of a file, as text (bytes beyond Latin-1 kept as they are).
QStringList Head(const QString& path, int lines, QByteArray* raw = nullptr) {
  QFile f(path);
  QStringList out;
  // A file that cannot be opened gives no lines and leaves raw untouched, so GuessReader falls
  // through to the suffix.
  if (!f.open(QIODevice::ReadOnly)) return out;
  // At most 8192 bytes are read, so fewer lines than asked for may come back and the last may be
  // cut short.
  QByteArray data = f.read(8192);
  if (raw) *raw = data;
  for (const QByteArray& l : data.split('\n')) {
    if (out.size() >= lines) break;
    out << QString::fromLatin1(l).trimmed();
  }
  return out;
}

// Counts a line only if every item is a number: "1.0, 2.5;3" gives 3, while "1 2 abc" and a blank
// line give 0. A comma separates, so "1,5" counts as two.
int NumbersOn(const QString& line) {
  static const QRegularExpression sep(QStringLiteral("[\\s,;]+"));
  int n = 0;
  for (const QString& item : line.split(sep, Qt::SkipEmptyParts)) {
    bool ok = false;
    item.toDouble(&ok);
    if (!ok) return 0;
    ++n;
  }
  return n;
}

}  // namespace

std::string ReaderFilter(const std::string& command) {
  const FormatDescriptor* f = FormatOfCommand(command);
  if (!f || f->open.name != command || f->filter.empty()) return {};
  return f->filter + " |" + f->filterPatterns + "|All files (*) |*";
}

std::string WidenShowAll(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  // Descriptions and patterns alternate, so the patterns sit at odd positions. Only an entry that
  // is exactly "*.*" changes; "*.dat;*.*" stays as it is.
  for (qsizetype i = 1; i < parts.size(); i += 2)
    if (parts[i].trimmed() == "*.*") parts[i] = "*";
  return parts.join('|').toStdString();
}

std::string GuessReader(const QString& path) {
  QFile file(path);
  std::string bytes;
  if (file.open(QIODevice::ReadOnly)) bytes = file.readAll().toStdString();
  // The content checks of the formats, as xandor-convert makes them.
  const std::string name = path.toStdString();
  for (const FormatDescriptor* f : FormatsByContent(bytes, name, 0))
    if (!f->open.name.empty()) return f->open.name;
  // A binary file: the binary reader.
  if (bytes.find('\0') != std::string::npos)
    for (const FormatDescriptor* f : Formats())
      if (f->binary && !f->open.name.empty()) return f->open.name;
  // Else the name: the first reader whose dialog filter names its suffix,
  // among the suffixes that tell a format (not those of any text file).
  const std::string suffix = QFileInfo(path).suffix().toLower().toStdString();
  static const char* const kAnyText[] = {"txt", "dat", "asc", "csv", "xy", "raw"};
  if (!suffix.empty() && std::find(std::begin(kAnyText), std::end(kAnyText), suffix) == std::end(kAnyText))
    for (const FormatDescriptor* f : Formats()) {
      const std::string patterns = ";" + f->filterPatterns + ";";
      if (!f->open.name.empty() && patterns.find(";*." + suffix + ";") != std::string::npos) return f->open.name;
    }
  return "mnuXY";
}

std::string GuessGridImport(const QString& path) {
  for (const QString& l : Head(path, 50)) {
    // Titles and blank lines count as 0 and are passed over, so the first purely numeric line
    // decides.
    int n = NumbersOn(l);
    if (n > 0) return n >= 5 ? "mnuImport5" : "mnuImportascii";
  }
  return "mnuImportascii";
}

}  // namespace xandor::ui

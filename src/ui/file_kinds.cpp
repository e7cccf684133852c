// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/file_kinds.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cmath>
#include <map>

namespace xandor::ui {

namespace {

struct Kind {
  const char* description;
  const char* patterns;  // ";"-separated
};

// Keyed by menu command and built once, on the first call. The pointer that ReaderFilter takes
// into the map stays valid because the map never changes.
const std::map<std::string, Kind>& Readers() {
  static const std::map<std::string, Kind> readers = {
      {"mnuDbws", {"DBWS files (*.dbw *.dat)", "*.dbw;*.dat"}},
      {"mnuGsasESD", {"GSAS (*.gsa *.gsas *.raw *.fxye)", "*.gsa;*.gsas;*.raw;*.fxye"}},
      {"mnuGsasSTD", {"GSAS (*.gsa *.gsas *.raw *.fxye)", "*.gsa;*.gsas;*.raw;*.fxye"}},
      {"mnuPhilips", {"Philips PC-UDF (*.udf)", "*.udf"}},
      {"mnuScintag", {"Scintag ASCII (*.txt *.dat *.ars)", "*.txt;*.dat;*.ars"}},
      {"mnuSiemens", {"Siemens ASCII (*.uxd *.txt)", "*.uxd;*.txt"}},
      {"mnuWppf", {"WPPF/Profit (*.wpf *.dat)", "*.wpf;*.dat"}},
      {"mnumxp18", {"MXP18 binary (*.mxp *.raw *.dat)", "*.mxp;*.raw;*.dat"}},
  };
  return readers;
}

constexpr Kind kText = {"Text files (*.txt *.dat *.xy *.asc *.csv)", "*.txt;*.dat;*.xy;*.asc;*.csv"};

// These commands share the one filter in kText instead of having entries in the map.
bool IsTextReader(const std::string& c) {
  return c == "mnuY" || c == "mnuXY" || c == "mnuXYZ" || c == "mnuAscii1" || c == "mnuAscii2" || c == "mnuAscii3";
}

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
  const Kind* k = nullptr;
  auto it = Readers().find(command);
  if (it != Readers().end()) k = &it->second;
  else if (IsTextReader(command)) k = &kText;
  // An empty result tells the caller that the command has no filter of its own, and FileDialog
  // then keeps the one requested.
  if (!k) return {};
  return std::string(k->description) + " |" + k->patterns + "|All files (*) |*";
}

std::string WidenShowAll(const std::string& filter) {
  QStringList parts = QString::fromStdString(filter).split('|');
  // Descriptions and patterns alternate, so the patterns sit at odd positions. Only an entry that
  // is exactly "*.*" changes; "*.dat;*.*" stays as it is.
  for (qsizetype i = 1; i < parts.size(); i += 2)
    if (parts[i].trimmed() == "*.*") parts[i] = "*";
  return parts.join('|').toStdString();
}

// Content is tried before the suffix because readers share suffixes such as .raw and .dat. The
// first match wins, so the order of the tests matters.
std::string GuessReader(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  QByteArray raw;
  const QStringList head = Head(path, 6, &raw);
  // A binary file: MXP18 is the only binary reader.
  if (raw.contains('\0')) return "mnumxp18";
  for (const QString& l : head) {
    // A BANK line without STD is taken as the ESD kind.
    if (l.startsWith("BANK", Qt::CaseInsensitive)) return l.contains("STD", Qt::CaseInsensitive) ? "mnuGsasSTD" : "mnuGsasESD";
    if (l.startsWith("_FILEVERSION") || l.startsWith("_DRIVE"))
      return "mnuSiemens";
  }
  // DBWS: start, step and end of the scan (then a title), the intensities
  // several to a line below.
  if (head.size() >= 2) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList first = head[0].split(space, Qt::SkipEmptyParts);
    bool ok[3] = {false, false, false};
    if (first.size() >= 3) {
      const double start = first[0].toDouble(&ok[0]), step = first[1].toDouble(&ok[1]), end = first[2].toDouble(&ok[2]);
      // A step of zero or less gives 0, which avoids the division and fails the n >= 1 test below.
      const double n = step > 0 ? (end - start) / step : 0;
      // "10 0.02 90" gives 80 / 0.02 = 4000 steps, a whole number within the tolerance for
      // rounding. The second line must also hold five numbers or more, which keeps out a plain
      // three-column list.
      if (ok[0] && ok[1] && ok[2] && n >= 1 && std::abs(n - std::round(n)) < 1e-3 && NumbersOn(head[1]) >= 5)
        return "mnuDbws";
    }
  }
  // Suffixes that several readers share, such as .raw, .dat and .txt, are not tested here and end
  // at mnuXY.
  if (suffix == "udf") return "mnuPhilips";
  if (suffix == "uxd") return "mnuSiemens";
  if (suffix == "gsa" || suffix == "gsas" || suffix == "fxye") return "mnuGsasESD";
  if (suffix == "dbw") return "mnuDbws";
  if (suffix == "wpf") return "mnuWppf";
  if (suffix == "mxp") return "mnumxp18";
  if (suffix == "ars") return "mnuScintag";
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

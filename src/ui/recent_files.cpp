// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/recent_files.h"

#include <QSettings>

namespace xandor::ui {

// Entries lacking a path or a reader are skipped and do not count towards kMax.
QList<RecentFile> RecentFiles::Load() {
  QSettings s;
  QList<RecentFile> out;
  int n = s.beginReadArray("recentFiles");
  for (int i = 0; i < n && out.size() < kMax; ++i) {
    s.setArrayIndex(i);
    RecentFile f{s.value("path").toString(), s.value("reader").toString()};
    if (!f.path.isEmpty() && !f.command.isEmpty()) out << f;
  }
  s.endArray();
  return out;
}

void RecentFiles::Store(const QList<RecentFile>& list) {
  QSettings s;
  // Removing the old array first clears entries beyond the new length; going from 10 files to 3
  // would otherwise leave seven behind in the settings.
  s.remove("recentFiles");
  s.beginWriteArray("recentFiles", static_cast<int>(list.size()));
  for (int i = 0; i < list.size(); ++i) {
    s.setArrayIndex(i);
    s.setValue("path", list[i].path);
    s.setValue("reader", list[i].command);
  }
  s.endArray();
}

void RecentFiles::Add(const RecentFile& f) {
  QList<RecentFile> list = Load();
  // Matching is by path alone, so opening a file again with another reader replaces its entry
  // instead of adding a second one.
  list.removeIf([&](const RecentFile& e) { return e.path == f.path; });
  list.prepend(f);
  while (list.size() > kMax) list.removeLast();
  Store(list);
}

void RecentFiles::Remove(const QString& path) {
  QList<RecentFile> list = Load();
  list.removeIf([&](const RecentFile& e) { return e.path == path; });
  Store(list);
}

void RecentFiles::Clear() { Store({}); }

}  // namespace xandor::ui

// SPDX-License-Identifier: GPL-3.0-or-later
// The files opened last, newest first, each with the reader that read it;
// kept between runs.
#pragma once

#include <QList>
#include <QString>

namespace xandor::ui {

struct RecentFile {
  QString path;
  QString command;  // the reader's control name ("mnuDbws")
  bool operator==(const RecentFile&) const = default;
};

class RecentFiles {
 public:
  static constexpr int kMax = 10;

  // The list as kept.
  static QList<RecentFile> Load();
  // Puts the file first (once), keeping at most kMax entries.
  static void Add(const RecentFile& f);
  static void Remove(const QString& path);
  static void Clear();

 private:
  static void Store(const QList<RecentFile>& list);
};

}  // namespace xandor::ui

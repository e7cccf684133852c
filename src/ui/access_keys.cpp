// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/access_keys.h"

#include <QAction>

namespace xandor::ui {

QChar AccessKey(const QString& caption) {
  // Stopping one short of the end means a trailing ampersand names no key, and an empty caption
  // skips the loop.
  for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    // A doubled ampersand stands for a literal one, so both are passed over: "R&&D &File" gives f.
    if (caption[i + 1] == '&') {
      ++i;
      continue;
    }
    return caption[i + 1].toLower();
  }
  return {};
}

QString WithAccessKey(const QString& caption, QSet<QChar>& taken) {
  if (!AccessKey(caption).isNull()) return caption;
  auto usable = [&](qsizetype i) { return caption[i].isLetterOrNumber() && !taken.contains(caption[i].toLower()); };
  qsizetype pick = -1;
  // With s taken, "Save File" becomes "Save &File" here; the second loop would have given "S&ave
  // File".
  for (qsizetype i = 0; i < caption.size() && pick < 0; ++i)
    if ((i == 0 || !caption[i - 1].isLetterOrNumber()) && usable(i)) pick = i;
  for (qsizetype i = 0; i < caption.size() && pick < 0; ++i)
    if (usable(i)) pick = i;
  if (pick < 0) return caption;
  taken.insert(caption[pick].toLower());
  QString out = caption;
  out.insert(pick, '&');
  return out;
}

void SetCaptionsWithAccessKeys(const QList<QAction*>& actions, const QList<QString>& captions) {
  QSet<QChar> taken;
  for (const QString& c : captions) {
    QChar k = AccessKey(c);
    if (!k.isNull()) taken.insert(k);
  }
  // The shorter list sets the end, so surplus actions keep their text.
  for (qsizetype i = 0; i < actions.size() && i < captions.size(); ++i) {
    QString text = WithAccessKey(captions[i], taken);
    if (actions[i]->text() != text) actions[i]->setText(text);
  }
}

}  // namespace xandor::ui

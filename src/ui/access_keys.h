// SPDX-License-Identifier: GPL-3.0-or-later
// Access keys ("&File") for menus whose captions come without them: each
// caption without one gets the first letter or digit not yet taken in its
// menu, word starts first; captions that have one keep it.
#pragma once

#include <QList>
#include <QSet>
#include <QString>

class QAction;

namespace xandor::ui {

// The access key of a caption ("&File" -> 'f'), or a null QChar.
QChar AccessKey(const QString& caption);

// caption with an access key that is not in taken (lower case), which
// gains it; the caption unchanged when it has one already or no free
// letter is left.
QString WithAccessKey(const QString& caption, QSet<QChar>& taken);

// Sets the captions of the actions of one menu (or menu bar) from their
// plain captions, keys of the captions that carry one reserved first.
void SetCaptionsWithAccessKeys(const QList<QAction*>& actions, const QList<QString>& captions);

}  // namespace xandor::ui

// SPDX-License-Identifier: GPL-3.0-or-later
// The program's help window: the help document in a text browser, with
// Back, Forward, Home and a search field. Links within the document and to
// other local pages open here; addresses outside go to the desktop's
// browser.
#pragma once

#include <QMainWindow>
#include <QUrl>

class QAction;
class QLineEdit;
class QTextBrowser;

namespace xandor::ui {

class HelpWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Shows the document (a local file); false when it cannot be read.
  bool Open(const QString& path);
  QTextBrowser* Browser() const { return browser_; }
  QLineEdit* SearchField() const { return search_; }
  // Finds the search field's text from the cursor on (backwards with
  // backward), wrapping round once; false when it is not in the document.
  bool FindNext(bool backward = false);

 private:
  void LinkClicked(const QUrl& url);
  void ShowTitle();

  QTextBrowser* browser_ = nullptr;
  QLineEdit* search_ = nullptr;
  QUrl home_;
};

}  // namespace xandor::ui

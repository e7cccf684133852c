// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/help_window.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTextBrowser>
#include <QToolBar>

#include "ui/program_icon.h"

namespace xandor::ui {

// Qt::Window keeps this a window of its own even with a parent, which still deletes it.
HelpWindow::HelpWindow(QWidget* parent) : QMainWindow(parent, Qt::Window) {
  setObjectName("HelpWindow");
  setWindowIcon(ProgramIcon());
  browser_ = new QTextBrowser(this);
  browser_->setObjectName("helpBrowser");
  // The browser follows no link by itself; each click comes to LinkClicked, which decides where it
  // opens.
  browser_->setOpenLinks(false);
  browser_->setOpenExternalLinks(false);
  setCentralWidget(browser_);
  connect(browser_, &QTextBrowser::anchorClicked, this, &HelpWindow::LinkClicked);
  connect(browser_, &QTextBrowser::sourceChanged, this, &HelpWindow::ShowTitle);

  QToolBar* bar = addToolBar("Navigation");
  bar->setObjectName("helpToolBar");
  bar->setMovable(false);
  QAction* back = bar->addAction(QIcon::fromTheme("go-previous"), "&Back");
  back->setObjectName("helpBack");
  back->setShortcut(QKeySequence::Back);
  // There is nothing to go back to yet; backwardAvailable switches the action from here on.
  back->setEnabled(false);
  connect(back, &QAction::triggered, browser_, &QTextBrowser::backward);
  connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
  QAction* forward = bar->addAction(QIcon::fromTheme("go-next"), "&Forward");
  forward->setObjectName("helpForward");
  forward->setShortcut(QKeySequence::Forward);
  forward->setEnabled(false);
  connect(forward, &QAction::triggered, browser_, &QTextBrowser::forward);
  connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
  QAction* home = bar->addAction(QIcon::fromTheme("go-home"), "&Contents");
  home->setObjectName("helpHome");
  connect(home, &QAction::triggered, browser_, &QTextBrowser::home);
  bar->addSeparator();
  auto* label = new QLabel("&Search: ", bar);
  search_ = new QLineEdit(bar);
  search_->setObjectName("helpSearch");
  search_->setClearButtonEnabled(true);
  search_->setPlaceholderText("word or phrase, Enter for the next");
  search_->setMaximumWidth(320);
  label->setBuddy(search_);
  bar->addWidget(label);
  bar->addWidget(search_);
  connect(search_, &QLineEdit::returnPressed, this, [this] { FindNext(); });
  QAction* find = new QAction("Find", this);
  find->setShortcut(QKeySequence::Find);
  connect(find, &QAction::triggered, this, [this] {
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
  });
  // The action is in no menu or toolbar, so it is added to the window for its shortcut to work
  // there.
  addAction(find);
  QAction* next = new QAction("Find next", this);
  next->setShortcut(QKeySequence::FindNext);
  // The lambda drops the checked flag that triggered carries, which would otherwise arrive as
  // FindNext's backward.
  connect(next, &QAction::triggered, this, [this] { FindNext(); });
  addAction(next);
  QAction* previous = new QAction("Find previous", this);
  previous->setShortcut(QKeySequence::FindPrevious);
  connect(previous, &QAction::triggered, this, [this] { FindNext(true); });
  addAction(previous);
  QAction* close = new QAction("Close", this);
  close->setShortcuts({QKeySequence::Close, QKeySequence(Qt::Key_Escape)});
  connect(close, &QAction::triggered, this, &QWidget::close);
  addAction(close);

  // Two thirds of the screen, at most a comfortable reading width.
  QScreen* screen = QGuiApplication::primaryScreen();
  QSize avail = screen ? screen->availableGeometry().size() : QSize(1024, 768);
  // With 1920 x 1080 available, the width of 1280 is cut to 900 and the height is 810. Without a
  // screen it is 682 by 576.
  resize(std::min(900, avail.width() * 2 / 3), avail.height() * 3 / 4);
}

bool HelpWindow::Open(const QString& path) {
  QFileInfo info(path);
  // A failure leaves the page on show as it was.
  if (!info.isFile() || !info.isReadable()) return false;
  QUrl url = QUrl::fromLocalFile(info.absoluteFilePath());
  home_ = url;
  // Lets relative names, such as those of images, be found beside the document.
  browser_->setSearchPaths({info.absolutePath()});
  browser_->setSource(url);
  ShowTitle();
  return true;
}

void HelpWindow::LinkClicked(const QUrl& url) {
  // Resolved against the page on show: a link to #cells becomes that page's address with the
  // fragment, which is local and stays in this window, while a web address goes to the desktop.
  QUrl target = browser_->source().resolved(url);
  if (target.isLocalFile() || target.scheme().isEmpty()) {
    browser_->setSource(target);
    return;
  }
  QDesktopServices::openUrl(target);
}

void HelpWindow::ShowTitle() {
  // Runs on each sourceChanged and at the end of Open; a page without a title gets the plain
  // caption.
  QString t = browser_->documentTitle();
  setWindowTitle(t.isEmpty() ? QStringLiteral("Xandor help") : t + QStringLiteral(" - Xandor help"));
}

bool HelpWindow::FindNext(bool backward) {
  const QString text = search_->text();
  if (text.isEmpty()) return false;
  QTextDocument::FindFlags flags;
  if (backward) flags |= QTextDocument::FindBackward;
  // A hit is selected and moves the cursor, so the next call goes on from there.
  if (browser_->find(text, flags)) return true;
  // From the other end once.
  QTextCursor c = browser_->textCursor();
  // Forward wraps to the start, backward to the end. The second search decides the result; when it
  // fails too, the cursor stays at that end.
  c.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
  browser_->setTextCursor(c);
  return browser_->find(text, flags);
}

}  // namespace xandor::ui

// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/report_view.h"

#include <QEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>

namespace xandor::ui {

namespace {

// The document keeps lines as paragraphs; the pad's line end is CR LF.
QString ToDocumentText(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

// Events through which the user reaches the text: what was appended before
// must be in the document first.
bool ReachesText(QEvent::Type t) {
  switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Drop:
      return true;
    default:
      return false;
  }
}

}  // namespace

ReportView::ReportView(QWidget* parent) : QPlainTextEdit(parent) {
  // Once per round of pending events: a zero timer fires when the event
  // loop (or a command's pending-events call) next runs.
  flushTimer_ = new QTimer(this);
  flushTimer_->setSingleShot(true);
  flushTimer_->setInterval(0);
  connect(flushTimer_, &QTimer::timeout, this, &ReportView::Flush);
  connect(this, &QPlainTextEdit::textChanged, this, &ReportView::TextChanged);
}

void ReportView::Append(std::string_view text) {
  pending_.append(text);
  if (!flushTimer_->isActive()) flushTimer_->start();
}

void ReportView::Replace(const std::string& text) {
  pending_.clear();
  flushTimer_->stop();
  writing_ = true;
  setPlainText(ToDocumentText(text));
  writing_ = false;
}

void ReportView::Flush() {
  flushTimer_->stop();
  if (pending_.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  const bool following = bar->value() == bar->maximum();
  const QString text = ToDocumentText(pending_);
  pending_.clear();
  writing_ = true;
  QTextCursor c(document());
  c.movePosition(QTextCursor::End);
  c.insertText(text);
  writing_ = false;
  // Keep following the end once the document's new size is laid out.
  if (following && !scrollPending_) {
    scrollPending_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          scrollPending_ = false;
          QScrollBar* b = verticalScrollBar();
          b->setValue(b->maximum());
        },
        Qt::QueuedConnection);
  }
  emit Flushed();
}

std::string ReportView::Text() {
  Flush();
  QString s = toPlainText();
  s.replace(QChar('\n'), QStringLiteral("\r\n"));
  return s.toStdString();
}

bool ReportView::event(QEvent* e) {
  if (!pending_.empty() && ReachesText(e->type())) Flush();
  return QPlainTextEdit::event(e);
}

bool ReportView::viewportEvent(QEvent* e) {
  if (!pending_.empty() && ReachesText(e->type())) Flush();
  return QPlainTextEdit::viewportEvent(e);
}

void ReportView::TextChanged() {
  if (!writing_) emit EditedByUser();
}

}  // namespace xandor::ui

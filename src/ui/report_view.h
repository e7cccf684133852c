// SPDX-License-Identifier: GPL-3.0-or-later
// The report pad's view: a plain text editor that follows the pad. Appended
// text is collected and goes into the document once per round of pending
// events, so a command that reports many lines lays the document out once
// per round instead of once per line.
#pragma once

#include <QPlainTextEdit>
#include <string>
#include <string_view>

class QTimer;

namespace xandor::ui {

class ReportView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit ReportView(QWidget* parent = nullptr);

  // Text appended to the pad (lines end with CR LF); shown with the next
  // round of pending events, or at once by Flush.
  void Append(std::string_view text);
  // The whole pad afresh; what was still to be shown is dropped with it.
  void Replace(const std::string& text);
  // Puts what was appended into the document now, keeping the view at the
  // end when it was there.
  void Flush();
  bool HasPending() const { return !pending_.empty(); }
  // The document's text with CR LF line ends, everything appended included.
  std::string Text();

 signals:
  // The user changed the text (not the pad's own appends or replacements).
  void EditedByUser();
  // Appended text went into the document.
  void Flushed();

 protected:
  bool event(QEvent* e) override;
  bool viewportEvent(QEvent* e) override;

 private:
  void TextChanged();

  std::string pending_;
  QTimer* flushTimer_ = nullptr;
  bool writing_ = false;
  bool scrollPending_ = false;
};

}  // namespace xandor::ui

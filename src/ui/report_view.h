// SPDX-License-Identifier: GPL-3.0-or-later
// The report pad's view: the pad's lines in one buffer, of which only the
// lines in sight are laid out and painted, so that a listing of a million
// lines shows as quickly as a short one. Appended text is collected and goes
// in once per round of pending events. The lines can be selected with the
// mouse and the keyboard, copied and searched; when the window allows it the
// user may also type into them.
#pragma once

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QPoint>
#include <QString>
#include <QTextCursor>
#include <string>
#include <string_view>
#include <vector>

class QTextLayout;
class QTimer;

namespace xandor::ui {

class ReportView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // A place between two characters: a line and a column, counted in the
  // line's UTF-16 units.
  struct Place {
    int line = 0;
    int column = 0;
    friend bool operator==(Place a, Place b) { return a.line == b.line && a.column == b.column; }
    friend bool operator<(Place a, Place b) { return a.line < b.line || (a.line == b.line && a.column < b.column); }
  };

  explicit ReportView(QWidget* parent = nullptr);
  ~ReportView() override;

  // Text appended to the pad (lines end with CR LF); shown with the next
  // round of pending events, or at once by Flush.
  void Append(std::string_view text);
  // The whole pad afresh; what was still to be shown is dropped with it.
  void Replace(const std::string& text);
  // Puts what was appended into the view now, keeping the view at the end
  // when it was there.
  void Flush();
  bool HasPending() const { return !pending_.empty(); }
  // The text with CR LF line ends, everything appended included.
  std::string Text();
  // The text with LF line ends, as it shows.
  QString PlainText();

  // The lines shown: an empty text is one empty line, and a text that ends
  // with a line end has an empty last line.
  int LineCount() const { return static_cast<int>(starts_.size()); }
  QString Line(int n) const;

  // Typing, deleting and pasting are refused while read-only (the start).
  void SetReadOnly(bool on);
  bool IsReadOnly() const { return readOnly_; }

  // The selection runs from the anchor to the cursor.
  Place Cursor() const { return cursor_; }
  Place Anchor() const { return anchor_; }
  bool HasSelection() const { return !(cursor_ == anchor_); }
  // The selected text, LF between lines.
  QString SelectedText() const;
  void SelectAll();
  // Puts the selection on the clipboard (nothing when there is none).
  void Copy();
  // Selects from anchor to cursor (places beyond the text are taken in).
  void Select(Place anchor, Place cursor);
  // Places as offsets into PlainText, and back.
  int OffsetOf(Place p) const;
  Place PlaceOfOffset(int offset) const;
  // Moves the cursor as the keys do; KeepAnchor extends the selection.
  void MoveCursor(QTextCursor::MoveOperation op, QTextCursor::MoveMode mode = QTextCursor::MoveAnchor);
  // Finds text (case ignored, within a line) after the selection, or before
  // it backward, selects it and brings it into sight; false when there is
  // none up to the text's end (start).
  bool Find(const QString& text, bool backward = false);

 signals:
  // The user changed the text (not the pad's own appends or replacements).
  void EditedByUser();
  // Appended text went into the view.
  void Flushed();

 protected:
  bool event(QEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  void changeEvent(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;
  // Tab moves the focus on, unless the user may type (then it is typed).
  bool focusNextPrevChild(bool next) override;

 private:
  void ClearText();
  std::string_view LineBytes(int n) const;
  int LineLength(int n) const { return Line(n).size(); }
  size_t ByteOffset(Place p) const;
  Place End() const;
  // Replaces the selection by text the user typed or pasted.
  void TypeIn(const QString& text);
  // Takes back the last edit, or (redo) does again the last one taken back.
  void Undo(bool redo);
  // The place of a byte offset in the text.
  Place PlaceOf(size_t offset) const;
  // Puts inserted (CR LF line ends) in place of the bytes from..to.
  void Splice(size_t from, size_t to, const std::string& inserted);
  void Edited(Place anchor, Place cursor);
  void Layout(int n, QTextLayout& layout) const;
  Place PlaceAt(QPoint viewportPoint) const;
  int LineHeight() const { return lineHeight_; }
  // The height of a line in the font, as a text layout gives it.
  void MeasureFont();
  int VisibleLines() const;
  void UpdateScrollBars();
  void EnsureCursorVisible();
  void SetSelection(Place anchor, Place cursor);
  void SelectWordAt(Place p);

  std::string text_;            // the lines, each ending CR LF but the last
  std::vector<size_t> starts_;  // where each line begins in text_
  size_t longest_ = 0;          // the longest line's length in bytes
  bool ascii_ = true;           // no character beyond ASCII in text_
  int widest_ = 0;              // the widest line laid out so far, pixels
  int lineHeight_ = 1;
  std::string pending_;
  QTimer* flushTimer_ = nullptr;
  Place cursor_, anchor_;
  bool readOnly_ = true;
  bool dragging_ = false;
  // The user's edits, to undo and redo: appends only add at the end, so the
  // offsets stay true until the text is replaced.
  struct Edit {
    size_t from;
    std::string removed, inserted;
  };
  std::vector<Edit> undo_, redo_;
  QElapsedTimer sinceDoubleClick_;  // a press soon after selects the line
  QPoint doubleClickAt_;
};

}  // namespace xandor::ui

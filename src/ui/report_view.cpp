// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/report_view.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace xandor::ui {

namespace {

// Space around the text, as a text document leaves it.
constexpr int kMargin = 4;
// Tab stops every so many pixels, as in a plain text editor.
constexpr qreal kTabStop = 80;

// Events through which the user reaches the text: what was appended before
// must be in the view first.
bool ReachesText(QEvent::Type t) {
  switch (t) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Drop:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

// ORs the bytes together instead of stopping early: the top bit of the result is set exactly when
// some byte is 0x80 or above. Empty text counts as ASCII.
bool IsAscii(std::string_view s) {
  unsigned char any = 0;
  for (char c : s) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// Lines of the buffer with LF ends: every CR there is one of a CR LF.
QString WithLf(std::string_view s) {
  // remove_copy drops the CRs and keeps the LFs, so each line end shrinks from two bytes to one.
  std::string lf;
  lf.reserve(s.size());
  std::remove_copy(s.begin(), s.end(), std::back_inserter(lf), '\r');
  return QString::fromUtf8(lf.data(), static_cast<qsizetype>(lf.size()));
}

bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// ---- The text ----

// Adds text to a buffer of lines, every line end (CR LF, CR, LF, U+2028,
// U+2029) written as CR LF, with the starts of the lines it begins.
void AddLines(std::string_view in, std::string& text, std::vector<size_t>& starts, size_t& longest) {
  QByteArray clean;
  if (!IsAscii(in)) {
    // Shown as Unicode: what is not UTF-8 becomes replacement characters.
    clean = QString::fromUtf8(in.data(), static_cast<qsizetype>(in.size())).toUtf8();
    in = std::string_view(clean.constData(), static_cast<size_t>(clean.size()));
  }
  // The sixteenth allows for single LFs growing into CR LF. Reserving at least double the old
  // capacity keeps many small appends from copying the whole buffer each time.
  const size_t room = text.size() + in.size() + in.size() / 16;
  if (room > text.capacity()) text.reserve(std::max(room, 2 * text.capacity()));
  const char* p = in.data();
  const size_t n = in.size();
  size_t run = 0;
  // Copies the run of bytes before the line end in one go, then records the start of the next
  // line. The length is taken before CR LF is added, so longest counts bytes without line ends.
  // starts must already hold an entry. For "a\nb" added to an empty buffer, text becomes "a\r\nb",
  // starts {0, 3} and longest 1.
  auto lineEnd = [&](size_t at, size_t skip) {
    text.append(p + run, at - run);
    longest = std::max(longest, text.size() - starts.back());
    text.append("\r\n", 2);
    starts.push_back(text.size());
    run = at + skip;
  };
  for (size_t i = 0; i < n;) {
    const char c = p[i];
    if (c == '\r') {
      // A CR directly followed by LF is one line end, so both bytes are skipped together.
      const size_t skip = i + 1 < n && p[i + 1] == '\n' ? 2 : 1;
      lineEnd(i, skip);
      i += skip;
    } else if (c == '\n') {
      lineEnd(i, 1);
      ++i;
    } else if (c == '\xE2' && i + 2 < n && p[i + 1] == '\x80' && (p[i + 2] == '\xA8' || p[i + 2] == '\xA9')) {
      lineEnd(i, 3);
      i += 3;
    } else {
      ++i;
    }
  }
  // What follows the last line end stays an open line without CR LF; the next call continues it.
  text.append(p + run, n - run);
  longest = std::max(longest, text.size() - starts.back());
}

// What assistive tools read of the view: its text, the cursor and the
// selection, as offsets into the text with LF line ends.
class ReportAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit ReportAccessible(ReportView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  // QAccessibleWidget does not know of the text interface added here, so it must be handed out
  // explicitly for assistive tools to find it.
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(t);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = View()->IsReadOnly();
    s.editable = !s.readOnly;
    s.multiLine = true;
    s.selectableText = true;
    return s;
  }
  QString text(QAccessible::Text t) const override {
    // PlainText() flushes first, so the value includes text that was appended but not yet shown.
    if (t == QAccessible::Value) return View()->PlainText();
    return QAccessibleWidget::text(t);
  }

  // There is at most one selection, so an index other than 0 reports an empty range. The lesser
  // place comes first, whichever way the user dragged.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0 || !View()->HasSelection()) return;
    *start = View()->OffsetOf(std::min(View()->Anchor(), View()->Cursor()));
    *end = View()->OffsetOf(std::max(View()->Anchor(), View()->Cursor()));
  }
  int selectionCount() const override { return View()->HasSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  // Collapses the selection onto the cursor; the text is left alone.
  void removeSelection(int) override { View()->Select(View()->Cursor(), View()->Cursor()); }
  // The anchor goes to start and the cursor to end; Select() clamps both and scrolls the cursor
  // into view.
  void setSelection(int, int start, int end) override {
    View()->Select(View()->PlaceOfOffset(start), View()->PlaceOfOffset(end));
  }
  int cursorPosition() const override { return View()->OffsetOf(View()->Cursor()); }
  void setCursorPosition(int position) override {
    const ReportView::Place p = View()->PlaceOfOffset(position);
    View()->Select(p, p);
  }
  // Joins the lines with LF, so the offsets match those from OffsetOf(). Only the first and last
  // lines are cut; those between are taken whole.
  QString text(int start, int end) const override {
    const ReportView::Place a = View()->PlaceOfOffset(start), b = View()->PlaceOfOffset(end);
    QString s;
    for (int line = a.line; line <= b.line; ++line) {
      const QString l = View()->Line(line);
      const int from = line == a.line ? a.column : 0, to = line == b.line ? b.column : static_cast<int>(l.size());
      s += l.mid(from, to - from);
      if (line < b.line) s += u'\n';
    }
    return s;
  }
  int characterCount() const override {
    const int last = View()->LineCount() - 1;
    return View()->OffsetOf({last, static_cast<int>(View()->Line(last).size())});
  }
  // No screen positions are given out: the rectangle is empty and a point maps to no offset.
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int start, int end) override { setSelection(0, start, end); }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

 private:
  ReportView* View() const { return static_cast<ReportView*>(widget()); }
};

// Qt calls this for objects of other classes too; returning null leaves them to its other
// factories.
QAccessibleInterface* MakeAccessible(const QString& className, QObject* object) {
  if (className == QLatin1String(ReportView::staticMetaObject.className()) && object && object->isWidgetType())
    return new ReportAccessible(static_cast<ReportView*>(object));
  return nullptr;
}

}  // namespace

ReportView::ReportView(QWidget* parent) : QAbstractScrollArea(parent) {
  // A static local runs its initializer once, so the factory is installed with the first view and
  // not again for later ones.
  static const bool accessible = [] {
    QAccessible::installFactory(MakeAccessible);
    return true;
  }();
  (void)accessible;
  // Once per round of pending events: a zero timer fires when the event
  // loop (or a command's pending-events call) next runs.
  flushTimer_ = new QTimer(this);
  flushTimer_->setSingleShot(true);
  flushTimer_->setInterval(0);
  connect(flushTimer_, &QTimer::timeout, this, &ReportView::Flush);
  // One line always exists, even in empty text; End(), the clamps to LineCount() - 1 and AddLines
  // all rely on it.
  starts_.push_back(0);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled, false);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAcceptDrops(true);
  setAccessibleName("Report");
  // The scroll ranges depend on the line height, so the font is measured first.
  MeasureFont();
  UpdateScrollBars();
}

ReportView::~ReportView() = default;

// Resets the buffer and the facts derived from it to one empty line. The cursor, the anchor and
// the undo lists still refer to the old text, so the caller must reset them as Replace() does.
void ReportView::ClearText() {
  ascii_ = true;
  text_.clear();
  starts_.assign(1, 0);
  longest_ = 0;
  widest_ = 0;
}

std::string_view ReportView::LineBytes(int n) const {
  const size_t b = starts_[n];
  const size_t e = n + 1 < LineCount() ? starts_[n + 1] - 2 : text_.size();
  return std::string_view(text_).substr(b, e - b);
}

QString ReportView::Line(int n) const {
  if (n < 0 || n >= LineCount()) return {};
  const std::string_view s = LineBytes(n);
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Columns count UTF-16 units while the buffer is UTF-8, so a line with other than ASCII characters
// has the part before the column encoded again to count its bytes. Column 1 in "é=1" is 2 bytes
// into the line.
size_t ReportView::ByteOffset(Place p) const {
  const std::string_view s = LineBytes(p.line);
  if (IsAscii(s)) return starts_[p.line] + static_cast<size_t>(p.column);
  return starts_[p.line] + static_cast<size_t>(Line(p.line).left(p.column).toUtf8().size());
}

ReportView::Place ReportView::End() const { return {LineCount() - 1, LineLength(LineCount() - 1)}; }

// Only collects the text; the timer is started once per batch, so many appended lines cost one
// update of the view.
void ReportView::Append(std::string_view text) {
  pending_.append(text);
  if (!flushTimer_->isActive()) flushTimer_->start();
}

void ReportView::Replace(const std::string& text) {
  // Appended text still waiting belongs to the old contents and would otherwise turn up after the
  // new text.
  pending_.clear();
  flushTimer_->stop();
  ClearText();
  // Undo steps hold byte offsets into the text just dropped.
  undo_.clear();
  redo_.clear();
  ascii_ = IsAscii(text);
  AddLines(text, text_, starts_, longest_);
  cursor_ = anchor_ = Place{};
  UpdateScrollBars();
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
  viewport()->update();
}

void ReportView::Flush() {
  flushTimer_->stop();
  if (pending_.empty()) return;
  QScrollBar* bar = verticalScrollBar();
  // Read before the text grows: afterwards the maximum is larger, and a view that was at the
  // bottom would look scrolled up.
  const bool following = bar->value() == bar->maximum();
  const Place end = End();
  const bool cursorAtEnd = cursor_ == end, anchorAtEnd = anchor_ == end;
  if (QAccessible::isActive()) {
    QAccessibleTextInsertEvent inserted(this, OffsetOf(end), WithLf(pending_));
    QAccessible::updateAccessibility(&inserted);
  }
  // The flag holds only while the whole text is ASCII; it lets OffsetOf() and PlaceOfOffset() work
  // from line starts alone.
  ascii_ = ascii_ && IsAscii(pending_);
  // New text goes behind everything else, so the byte offsets kept in undo_ and redo_ stay valid.
  AddLines(pending_, text_, starts_, longest_);
  // clear() keeps the capacity, so after a burst of more than 1 MiB the string is swapped for a
  // fresh one to give the memory back.
  if (pending_.capacity() > (size_t{1} << 20)) std::string().swap(pending_);
  else pending_.clear();
  // A cursor at the end stays there, as in a text editor.
  if (cursorAtEnd) cursor_ = End();
  if (anchorAtEnd) anchor_ = End();
  UpdateScrollBars();
  if (following) bar->setValue(bar->maximum());
  viewport()->update();
  emit Flushed();
}

// Returns a copy with CR LF line ends, as the buffer holds them; PlainText() gives LF.
std::string ReportView::Text() {
  Flush();
  return text_;
}

QString ReportView::PlainText() {
  Flush();
  return WithLf(text_);
}

void ReportView::SetReadOnly(bool on) {
  readOnly_ = on;
  // Input methods are offered only while the text can be edited.
  setAttribute(Qt::WA_InputMethodEnabled, !on);
  viewport()->update();
}

ReportView::Place ReportView::PlaceOf(size_t offset) const {
  const int line = static_cast<int>(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) - 1;
  const std::string_view head = std::string_view(text_).substr(starts_[line], offset - starts_[line]);
  if (IsAscii(head)) return {line, static_cast<int>(head.size())};
  return {line, static_cast<int>(QString::fromUtf8(head.data(), static_cast<qsizetype>(head.size())).size())};
}

// Replaces the bytes from..to and repairs the line starts without parsing the text again. inserted
// must already use CR LF. Putting "\r\n" at byte 1 of "ab\r\ncd" turns the starts {0, 4} into {0,
// 3, 6}: 0 is kept, 3 comes from the insertion, and 4 moves on by 2.
void ReportView::Splice(size_t from, size_t to, const std::string& inserted) {
  // Both lines must be looked up while text_ and starts_ still agree.
  const int first = PlaceOf(from).line, last = PlaceOf(to).line;
  ascii_ = ascii_ && IsAscii(inserted);
  text_.replace(from, to - from, inserted);
  const ptrdiff_t delta = static_cast<ptrdiff_t>(inserted.size()) - static_cast<ptrdiff_t>(to - from);
  std::vector<size_t> next(starts_.begin(), starts_.begin() + first + 1);
  next.reserve(starts_.size() + 16);
  for (size_t at = inserted.find("\r\n"); at != std::string::npos; at = inserted.find("\r\n", at + 2))
    next.push_back(from + at + 2);
  for (size_t i = static_cast<size_t>(last) + 1; i < starts_.size(); ++i)
    next.push_back(static_cast<size_t>(static_cast<ptrdiff_t>(starts_[i]) + delta));
  starts_ = std::move(next);
  // The longest line may have been cut or joined, so all lines are measured again; this needs the
  // new starts_ in place.
  longest_ = 0;
  for (int i = 0; i < LineCount(); ++i) longest_ = std::max(longest_, LineBytes(i).size());
}

// All user edits except undo and redo come through here. Empty text deletes the selection; with no
// selection either, nothing happens and no undo step is made.
void ReportView::TypeIn(const QString& typed) {
  if (readOnly_) return;
  const size_t from = ByteOffset(std::min(anchor_, cursor_)), to = ByteOffset(std::max(anchor_, cursor_));
  // The typed text with the pad's line ends, in place of the selection.
  std::string inserted;
  // AddLines needs a line start to measure from; these starts and the length are scratch values,
  // as Splice() works out the real ones.
  std::vector<size_t> starts{0};
  size_t unused = 0;
  const QByteArray u = typed.toUtf8();
  AddLines(std::string_view(u.constData(), static_cast<size_t>(u.size())), inserted, starts, unused);
  if (inserted.empty() && from == to) return;
  // Copied before Splice() overwrites these bytes, so that Undo() can put them back.
  std::string removed = text_.substr(from, to - from);
  Splice(from, to, inserted);
  // Typing on where the last typing ended is one step to undo.
  Edit* last = undo_.empty() ? nullptr : &undo_.back();
  // Joins only pure insertions that touch: after "ab" typed at byte 10, a "c" at byte 12 extends
  // the same step. A step that replaced text, a move of the cursor, or a new line end starts
  // another.
  if (last && last->removed.empty() && removed.empty() && last->from + last->inserted.size() == from &&
      inserted.find('\r') == std::string::npos) {
    last->inserted += inserted;
  } else {
    undo_.push_back({from, std::move(removed), inserted});
  }
  // The undone steps were recorded against a text that this edit has changed.
  redo_.clear();
  const Place after = PlaceOf(from + inserted.size());
  Edited(after, after);
}

// Undo swaps the inserted bytes for the removed ones, redo the reverse, and the step moves to the
// other list. Taking steps strictly last first keeps their offsets valid, since each finds the
// text as it was right after that edit.
void ReportView::Undo(bool redo) {
  std::vector<Edit>& from = redo ? redo_ : undo_;
  if (readOnly_ || from.empty()) return;
  Edit e = std::move(from.back());
  from.pop_back();
  // gone and back refer to strings inside e, so e may be moved to the other list only after their
  // last use.
  const std::string& gone = redo ? e.removed : e.inserted;
  const std::string& back = redo ? e.inserted : e.removed;
  Splice(e.from, e.from + gone.size(), back);
  // The text put back is left selected; if nothing was put back, both places are the same and only
  // the cursor shows.
  const Place a = PlaceOf(e.from), b = PlaceOf(e.from + back.size());
  (redo ? undo_ : redo_).push_back(std::move(e));
  Edited(a, b);
}

void ReportView::Edited(Place anchor, Place cursor) {
  anchor_ = anchor;
  cursor_ = cursor;
  // The scroll range must cover the new lines first, or the scroll to the cursor would be cut
  // short.
  UpdateScrollBars();
  EnsureCursorVisible();
  viewport()->update();
  emit EditedByUser();
}

// ---- Selection, copying and finding ----

void ReportView::SetSelection(Place anchor, Place cursor) {
  anchor_ = anchor;
  cursor_ = cursor;
  if (QAccessible::isActive()) {
    QAccessibleTextCursorEvent moved(this, OffsetOf(cursor_));
    QAccessible::updateAccessibility(&moved);
  }
  EnsureCursorVisible();
  viewport()->update();
}

QString ReportView::SelectedText() const {
  const Place a = std::min(anchor_, cursor_), b = std::max(anchor_, cursor_);
  if (a == b) return {};
  const size_t from = ByteOffset(a), to = ByteOffset(b);
  return WithLf(std::string_view(text_).substr(from, to - from));
}

void ReportView::Select(Place anchor, Place cursor) {
  // The line is clamped before the column, because the column's limit is the length of that line.
  auto clamp = [this](Place p) {
    p.line = std::clamp(p.line, 0, LineCount() - 1);
    p.column = std::clamp(p.column, 0, LineLength(p.line));
    return p;
  };
  SetSelection(clamp(anchor), clamp(cursor));
}

int ReportView::OffsetOf(Place p) const {
  // Each line end is one character (LF) there.
  if (ascii_) return static_cast<int>(starts_[p.line]) - p.line + p.column;
  // With other characters present, bytes do not equal UTF-16 units, so the lengths of all earlier
  // lines are added up, each with 1 for its LF.
  int offset = 0;
  for (int i = 0; i < p.line; ++i) offset += LineLength(i) + 1;
  return offset + p.column;
}

ReportView::Place ReportView::PlaceOfOffset(int offset) const {
  offset = std::max(offset, 0);
  if (ascii_) {
    int lo = 0, hi = LineCount() - 1;
    while (lo < hi) {
      // Rounding up is needed: with lo and hi adjacent, rounding down would give mid == lo and the
      // loop would never end.
      const int mid = (lo + hi + 1) / 2;
      if (static_cast<int>(starts_[mid]) - mid <= offset) lo = mid;
      else hi = mid - 1;
    }
    return {lo, std::min(offset - (static_cast<int>(starts_[lo]) - lo), LineLength(lo))};
  }
  for (int i = 0; i < LineCount(); ++i) {
    const int length = LineLength(i);
    if (offset <= length || i + 1 == LineCount()) return {i, std::min(offset, length)};
    offset -= length + 1;
  }
  return End();
}

void ReportView::SelectAll() {
  // Pending text is taken in first so that it is selected too. The view is not scrolled to the
  // cursor at the end.
  Flush();
  anchor_ = Place{};
  cursor_ = End();
  viewport()->update();
}

void ReportView::Copy() {
  // Without a selection the clipboard keeps what it has.
  if (!HasSelection()) return;
  QApplication::clipboard()->setText(SelectedText());
}

void ReportView::MoveCursor(QTextCursor::MoveOperation op, QTextCursor::MoveMode mode) {
  Place p = cursor_;
  const QString line = Line(p.line);
  // A plain Left or Right with a selection only drops it, landing on its near edge instead of
  // moving a character.
  const bool collapse = mode == QTextCursor::MoveAnchor && HasSelection();
  switch (op) {
    case QTextCursor::Start: p = Place{}; break;
    case QTextCursor::End: p = End(); break;
    case QTextCursor::StartOfLine:
    case QTextCursor::StartOfBlock: p.column = 0; break;
    case QTextCursor::EndOfLine:
    case QTextCursor::EndOfBlock: p.column = line.size(); break;
    case QTextCursor::Left:
    case QTextCursor::PreviousCharacter:
      if (collapse) {
        p = std::min(anchor_, cursor_);
      } else if (p.column > 0) {
        --p.column;
        // A character beyond U+FFFF takes two UTF-16 units; landing on the second would split it,
        // so the cursor steps over both. If such a character fills columns 1 and 2, Left from 3
        // goes to 1.
        if (p.column > 0 && line[p.column].isLowSurrogate()) --p.column;
      } else if (p.line > 0) {
        p = {p.line - 1, LineLength(p.line - 1)};
      }
      break;
    case QTextCursor::Right:
    case QTextCursor::NextCharacter:
      if (collapse) {
        p = std::max(anchor_, cursor_);
      } else if (p.column < line.size()) {
        ++p.column;
        if (p.column < line.size() && line[p.column].isLowSurrogate()) ++p.column;
      } else if (p.line + 1 < LineCount()) {
        p = {p.line + 1, 0};
      }
      break;
    case QTextCursor::WordLeft:
    case QTextCursor::PreviousWord:
      // Skips back over separators, then over the word. From column 6 in "Rwp = 12" it passes " =
      // " to 3 and the word to 0. At column 0 it goes only to the end of the line above.
      if (p.column == 0) {
        if (p.line > 0) p = {p.line - 1, LineLength(p.line - 1)};
        break;
      }
      while (p.column > 0 && !IsWordChar(line[p.column - 1])) --p.column;
      while (p.column > 0 && IsWordChar(line[p.column - 1])) --p.column;
      break;
    case QTextCursor::WordRight:
    case QTextCursor::NextWord:
      // Goes past the rest of the word and the separators after it: from column 0 in "Rwp = 12" to
      // column 6. The end of a line is a stop of its own.
      if (p.column == line.size()) {
        if (p.line + 1 < LineCount()) p = {p.line + 1, 0};
        break;
      }
      while (p.column < line.size() && IsWordChar(line[p.column])) ++p.column;
      while (p.column < line.size() && !IsWordChar(line[p.column])) ++p.column;
      break;
    case QTextCursor::Up:
    case QTextCursor::PreviousBlock:
      if (p.line > 0) {
        --p.line;
        // A shorter line cuts the column, and the cut column is the one kept for the next move.
        p.column = std::min(p.column, LineLength(p.line));
      } else {
        p.column = 0;
      }
      break;
    case QTextCursor::Down:
    case QTextCursor::NextBlock:
      if (p.line + 1 < LineCount()) {
        ++p.line;
        p.column = std::min(p.column, LineLength(p.line));
      } else {
        p.column = line.size();
      }
      break;
    default: return;
  }
  SetSelection(mode == QTextCursor::KeepAnchor ? anchor_ : p, p);
}

// Searches line by line without regard to case, so a match cannot span a line end. There is no
// wrapping round: when nothing is found, the selection stays and the result is false.
bool ReportView::Find(const QString& text, bool backward) {
  Flush();
  if (text.isEmpty()) return false;
  auto hit = [&](int line, int at) {
    SetSelection({line, at}, {line, at + static_cast<int>(text.size())});
    return true;
  };
  auto haystack = [&](int line) {
    QString s = Line(line);
    // A no-break space matches a typed space; the swap is one unit for one, so the columns found
    // still fit the line.
    s.replace(QChar::Nbsp, u' ');
    return s;
  };
  if (!backward) {
    // Starting behind the selection makes a repeated search go on to the next hit.
    const Place from = std::max(anchor_, cursor_);
    for (int line = from.line, offset = from.column; line < LineCount(); ++line, offset = 0) {
      const qsizetype at = haystack(line).indexOf(text, offset, Qt::CaseInsensitive);
      if (at >= 0) return hit(line, static_cast<int>(at));
    }
    return false;
  }
  // Backward: a hit that begins before the selection.
  Place from = std::min(anchor_, cursor_);
  int offset;
  if (from.column > 0) {
    // lastIndexOf takes the last column at which a hit may begin. With a selection from column 5
    // that is 4, so the current hit is not found again.
    offset = from.column - 1;
  } else if (from.line > 0) {
    --from.line;
    offset = LineLength(from.line) - 1;
  } else {
    return false;
  }
  for (int line = from.line; line >= 0; --line) {
    if (line != from.line) offset = LineLength(line) - 1;
    // An empty line gives -1, which lastIndexOf would read as counting from the end, so the line
    // is passed over.
    if (offset < 0) continue;
    const qsizetype at = haystack(line).lastIndexOf(text, offset, Qt::CaseInsensitive);
    if (at >= 0) return hit(line, static_cast<int>(at));
  }
  return false;
}

// On a separator only that one character is selected; past the end of the line the selection is
// empty.
void ReportView::SelectWordAt(Place p) {
  const QString line = Line(p.line);
  int b = p.column, e = p.column;
  if (b < line.size() && IsWordChar(line[b])) {
    while (b > 0 && IsWordChar(line[b - 1])) --b;
    while (e < line.size() && IsWordChar(line[e])) ++e;
  } else if (e < line.size()) {
    ++e;
  }
  SetSelection({p.line, b}, {p.line, e});
}

// ---- Geometry ----

void ReportView::MeasureFont() {
  QTextLayout layout;
  layout.setText(QStringLiteral("Xg"));
  layout.setFont(font());
  layout.beginLayout();
  const QTextLine line = layout.createLine();
  layout.endLayout();
  // Measured from a QTextLayout because the lines are painted with one. Rounding up keeps lines
  // from overlapping, and the minimum of 1 keeps divisions by the line height valid.
  lineHeight_ = std::max(1, static_cast<int>(std::ceil(line.isValid() ? line.height() : fontMetrics().lineSpacing())));
}

int ReportView::VisibleLines() const {
  // Counts whole lines only: a viewport 208 pixels high with lines of 16 gives 200 / 16 = 12. At
  // least 1, so a tiny view can still scroll.
  return std::max(1, (viewport()->height() - 2 * kMargin) / LineHeight());
}

void ReportView::UpdateScrollBars() {
  QScrollBar* v = verticalScrollBar();
  const int visible = VisibleLines();
  // The vertical bar counts lines, the horizontal one pixels.
  v->setRange(0, std::max(0, LineCount() - visible));
  v->setPageStep(visible);
  v->setSingleStep(1);
  // Widths from the longest line in a fixed-pitch font, or wider where a
  // line laid out was wider (tabs, wide characters).
  const qint64 estimate = static_cast<qint64>(longest_) * fontMetrics().horizontalAdvance(u'x');
  const int content = static_cast<int>(std::min<qint64>(std::max<qint64>(estimate, widest_), 1 << 30)) + 2 * kMargin;
  QScrollBar* h = horizontalScrollBar();
  // One character more than the text, so the cursor behind the longest line has room.
  h->setRange(0, std::max(0, content + fontMetrics().horizontalAdvance(u'x') - viewport()->width()));
  h->setPageStep(std::max(1, viewport()->width()));
  h->setSingleStep(std::max(1, fontMetrics().horizontalAdvance(u'x') * 2));
}

void ReportView::Layout(int n, QTextLayout& layout) const {
  layout.setText(Line(n));
  layout.setFont(font());
  QTextOption option;
  option.setWrapMode(QTextOption::NoWrap);
  option.setTabStopDistance(kTabStop);
  layout.setTextOption(option);
  layout.setCacheEnabled(true);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  // The width is far beyond real lines, so each text line becomes one layout line; callers rely on
  // this when they use lineAt(0).
  if (line.isValid()) line.setLineWidth(1e7);
  layout.endLayout();
}

ReportView::Place ReportView::PlaceAt(QPoint point) const {
  const int first = verticalScrollBar()->value();
  int line = first + (point.y() - kMargin) / LineHeight();
  // Integer division rounds towards zero, so a point slightly above the text would count as the
  // first line. Taking the line above instead lets a drag past the top edge scroll the view.
  if (point.y() < kMargin) line = first - 1;
  line = std::clamp(line, 0, LineCount() - 1);
  QTextLayout layout;
  Layout(line, layout);
  // Turns the viewport position into one within the full line, undoing the margin and the
  // horizontal scroll.
  const qreal x = point.x() - kMargin + horizontalScrollBar()->value();
  return {line, layout.lineAt(0).xToCursor(x)};
}

void ReportView::EnsureCursorVisible() {
  QScrollBar* v = verticalScrollBar();
  const int visible = VisibleLines();
  if (cursor_.line < v->value()) v->setValue(cursor_.line);
  else if (cursor_.line >= v->value() + visible) v->setValue(cursor_.line - visible + 1);
  QTextLayout layout;
  Layout(cursor_.line, layout);
  const int x = static_cast<int>(layout.lineAt(0).cursorToX(cursor_.column));
  QScrollBar* h = horizontalScrollBar();
  const int room = viewport()->width() - 2 * kMargin;
  // The range is widened before scrolling, because a scroll bar cuts values beyond its maximum.
  if (x > widest_) {
    widest_ = x;
    UpdateScrollBars();
  }
  if (x < h->value()) h->setValue(x);
  else if (x >= h->value() + room) h->setValue(x - room + 1);
}

// ---- Events ----

bool ReportView::event(QEvent* e) {
  // Keys and input methods arrive at the view itself, mouse and context menu events at the
  // viewport, so both handlers flush. The flush comes first so that places are worked out on the
  // complete text.
  if (!pending_.empty() && ReachesText(e->type())) Flush();
  return QAbstractScrollArea::event(e);
}

bool ReportView::viewportEvent(QEvent* e) {
  if (!pending_.empty() && ReachesText(e->type())) Flush();
  return QAbstractScrollArea::viewportEvent(e);
}

void ReportView::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) {
    // The widest line was measured in the old font.
    widest_ = 0;
    MeasureFont();
    UpdateScrollBars();
  }
  QAbstractScrollArea::changeEvent(e);
}

void ReportView::resizeEvent(QResizeEvent* e) {
  QScrollBar* v = verticalScrollBar();
  // Noted before the range changes, so a view at the bottom can be put back there after the
  // resize.
  const bool atEnd = v->value() == v->maximum();
  QAbstractScrollArea::resizeEvent(e);
  UpdateScrollBars();
  if (atEnd) v->setValue(v->maximum());
}

// Vertical steps are lines, not pixels, so the deltas are not used and the whole viewport is
// repainted.
void ReportView::scrollContentsBy(int, int) { viewport()->update(); }

void ReportView::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  const QPalette& pal = palette();
  p.fillRect(e->rect(), pal.brush(QPalette::Base));
  const int height = LineHeight();
  const int first = verticalScrollBar()->value();
  const int x0 = kMargin - horizontalScrollBar()->value();
  const Place a = std::min(anchor_, cursor_), b = std::max(anchor_, cursor_);
  const bool showCursor = hasFocus();
  QTextCharFormat selected;
  selected.setBackground(pal.brush(QPalette::Highlight));
  selected.setForeground(pal.brush(QPalette::HighlightedText));
  p.setPen(pal.color(QPalette::Text));
  int widest = widest_;
  // Only lines in the viewport are laid out, so the cost of painting does not grow with the length
  // of the text.
  for (int n = first, y = kMargin; n < LineCount() && y < viewport()->height(); ++n, y += height) {
    if (y + height < e->rect().top()) continue;
    QTextLayout layout;
    Layout(n, layout);
    const int lineWidth = static_cast<int>(layout.lineAt(0).naturalTextWidth());
    widest = std::max(widest, lineWidth);
    QList<QTextLayout::FormatRange> ranges;
    // The first and last selected lines are covered from or up to their column, the lines between
    // entirely.
    if (a.line <= n && n <= b.line && !(a == b)) {
      const int from = n == a.line ? a.column : 0;
      const int to = n == b.line ? b.column : static_cast<int>(layout.text().size());
      if (to > from) ranges.push_back({from, to - from, selected});
      // A selected line end shows as a narrow box after the line.
      if (n < b.line)
        p.fillRect(QRect(x0 + lineWidth, y, fontMetrics().horizontalAdvance(u' '), height), selected.background());
    }
    layout.draw(&p, QPointF(x0, y), ranges);
    if (showCursor && n == cursor_.line) layout.drawCursor(&p, QPointF(x0, y), cursor_.column, 1);
  }
  if (widest > widest_) {
    // Wider than the longest line promised: the bars follow after painting.
    widest_ = widest;
    // Queued, because new scroll ranges can move or resize the viewport while it is being painted.
    QMetaObject::invokeMethod(this, &ReportView::UpdateScrollBars, Qt::QueuedConnection);
  }
}

void ReportView::keyPressEvent(QKeyEvent* e) {
  struct Move {
    QKeySequence::StandardKey key;
    QTextCursor::MoveOperation op;
    QTextCursor::MoveMode mode;
  };
  static const Move moves[] = {
      {QKeySequence::MoveToNextChar, QTextCursor::Right, QTextCursor::MoveAnchor},
      {QKeySequence::MoveToPreviousChar, QTextCursor::Left, QTextCursor::MoveAnchor},
      {QKeySequence::MoveToNextWord, QTextCursor::NextWord, QTextCursor::MoveAnchor},
      {QKeySequence::MoveToPreviousWord, QTextCursor::PreviousWord, QTextCursor::MoveAnchor},
      {QKeySequence::MoveToNextLine, QTextCursor::Down, QTextCursor::MoveAnchor},
      {QKeySequence::MoveToPreviousLine, QTextCursor::Up, QTextCursor::MoveAnchor},
      {QKeySequence::MoveToStartOfLine, QTextCursor::StartOfLine, QTextCursor::MoveAnchor},
      {QKeySequence::MoveToEndOfLine, QTextCursor::EndOfLine, QTextCursor::MoveAnchor},
      {QKeySequence::MoveToStartOfDocument, QTextCursor::Start, QTextCursor::MoveAnchor},
      {QKeySequence::MoveToEndOfDocument, QTextCursor::End, QTextCursor::MoveAnchor},
      {QKeySequence::SelectNextChar, QTextCursor::Right, QTextCursor::KeepAnchor},
      {QKeySequence::SelectPreviousChar, QTextCursor::Left, QTextCursor::KeepAnchor},
      {QKeySequence::SelectNextWord, QTextCursor::NextWord, QTextCursor::KeepAnchor},
      {QKeySequence::SelectPreviousWord, QTextCursor::PreviousWord, QTextCursor::KeepAnchor},
      {QKeySequence::SelectNextLine, QTextCursor::Down, QTextCursor::KeepAnchor},
      {QKeySequence::SelectPreviousLine, QTextCursor::Up, QTextCursor::KeepAnchor},
      {QKeySequence::SelectStartOfLine, QTextCursor::StartOfLine, QTextCursor::KeepAnchor},
      {QKeySequence::SelectEndOfLine, QTextCursor::EndOfLine, QTextCursor::KeepAnchor},
      {QKeySequence::SelectStartOfDocument, QTextCursor::Start, QTextCursor::KeepAnchor},
      {QKeySequence::SelectEndOfDocument, QTextCursor::End, QTextCursor::KeepAnchor},
  };
  // Movement keys come before the editing keys and work in a read-only view too.
  for (const Move& m : moves) {
    if (e->matches(m.key)) {
      MoveCursor(m.op, m.mode);
      return;
    }
  }
  // A page: the cursor goes as far as the view scrolls.
  const bool pageDown = e->matches(QKeySequence::MoveToNextPage) || e->matches(QKeySequence::SelectNextPage);
  const bool pageUp = e->matches(QKeySequence::MoveToPreviousPage) || e->matches(QKeySequence::SelectPreviousPage);
  if (pageDown || pageUp) {
    const int step = pageDown ? VisibleLines() : -VisibleLines();
    QScrollBar* v = verticalScrollBar();
    v->setValue(v->value() + step);
    Place p = cursor_;
    // The cursor moves by the same number of lines as the view, stopping at the first or last
    // line, so it keeps its height on screen where it can.
    p.line = std::clamp(p.line + step, 0, LineCount() - 1);
    p.column = std::min(p.column, LineLength(p.line));
    const bool keep = e->matches(QKeySequence::SelectNextPage) || e->matches(QKeySequence::SelectPreviousPage);
    SetSelection(keep ? anchor_ : p, p);
    return;
  }
  if (e->matches(QKeySequence::SelectAll)) return SelectAll();
  if (e->matches(QKeySequence::Copy)) return Copy();
  if (!readOnly_) {
    if (e->matches(QKeySequence::Paste)) return TypeIn(QApplication::clipboard()->text());
    if (e->matches(QKeySequence::Undo)) return Undo(false);
    if (e->matches(QKeySequence::Redo)) return Undo(true);
    if (e->matches(QKeySequence::Cut)) {
      // Copying must come first, since TypeIn({}) deletes the selection.
      Copy();
      return TypeIn({});
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return TypeIn(QStringLiteral("\n"));
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) {
      if (!HasSelection()) {
        // Moves the cursor one character and puts the anchor back where it was, which selects that
        // character for TypeIn({}) to delete. At the start of a line Backspace selects the line
        // end and so joins two lines; at the start of the text nothing is selected and nothing
        // happens.
        const Place keep = cursor_;
        MoveCursor(e->key() == Qt::Key_Backspace ? QTextCursor::Left : QTextCursor::Right);
        anchor_ = keep;
      }
      return TypeIn({});
    }
    const QString typed = e->text();
    const bool control = e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier);
    if (!typed.isEmpty() && !control && (typed[0].isPrint() || typed[0] == u'\t')) return TypeIn(typed);
  }
  QAbstractScrollArea::keyPressEvent(e);
}

void ReportView::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(e);
  const Place p = PlaceAt(e->position().toPoint());
  // A press soon after a double click and close to it is a triple click, which selects the line
  // together with its end.
  const bool third = sinceDoubleClick_.isValid() &&
                     sinceDoubleClick_.elapsed() < QApplication::doubleClickInterval() &&
                     (e->position().toPoint() - doubleClickAt_).manhattanLength() < QApplication::startDragDistance();
  // One use only: the next press is an ordinary click again.
  sinceDoubleClick_.invalidate();
  // Returns before dragging_ is set, so a small movement of the mouse does not undo the line
  // selection.
  if (third) return SetSelection({p.line, 0}, p.line + 1 < LineCount() ? Place{p.line + 1, 0} : End());
  SetSelection(e->modifiers() & Qt::ShiftModifier ? anchor_ : p, p);
  dragging_ = true;
}

void ReportView::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(e);
  // PlaceAt() may give a line outside the view, and SetSelection() then scrolls to it, so dragging
  // past an edge scrolls.
  SetSelection(anchor_, PlaceAt(e->position().toPoint()));
}

void ReportView::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !dragging_) return QAbstractScrollArea::mouseReleaseEvent(e);
  dragging_ = false;
  QClipboard* clip = QApplication::clipboard();
  // Where the platform has a separate mouse selection, as X11 does, it gets the text; the ordinary
  // clipboard is untouched.
  if (HasSelection() && clip->supportsSelection()) clip->setText(SelectedText(), QClipboard::Selection);
}

void ReportView::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return QAbstractScrollArea::mouseDoubleClickEvent(e);
  SelectWordAt(PlaceAt(e->position().toPoint()));
  // Keeps the word selected if the mouse moves before the button is released.
  dragging_ = false;
  sinceDoubleClick_.start();
  doubleClickAt_ = e->position().toPoint();
}

void ReportView::contextMenuEvent(QContextMenuEvent* e) {
  QMenu menu(this);
  if (!readOnly_) {
    menu.addAction("&Undo", this, [this] { Undo(false); })->setEnabled(!undo_.empty());
    menu.addAction("&Redo", this, [this] { Undo(true); })->setEnabled(!redo_.empty());
    menu.addSeparator();
    QAction* cut = menu.addAction("Cu&t", this, [this] {
      Copy();
      TypeIn({});
    });
    cut->setEnabled(HasSelection());
  }
  menu.addAction("&Copy", this, &ReportView::Copy)->setEnabled(HasSelection());
  if (!readOnly_) {
    menu.addAction("&Paste", this, [this] { TypeIn(QApplication::clipboard()->text()); })
        ->setEnabled(!QApplication::clipboard()->text().isEmpty());
  }
  menu.addSeparator();
  menu.addAction("Select &all", this, &ReportView::SelectAll);
  menu.exec(e->globalPos());
}

void ReportView::inputMethodEvent(QInputMethodEvent* e) {
  // Only committed text is inserted; text still being composed is not drawn.
  if (!readOnly_ && !e->commitString().isEmpty()) TypeIn(e->commitString());
  e->accept();
}

bool ReportView::focusNextPrevChild(bool next) {
  // Refusing to move the focus while editing lets Tab reach keyPressEvent, where it is typed. In a
  // read-only view Tab moves on as usual.
  return readOnly_ ? QAbstractScrollArea::focusNextPrevChild(next) : false;
}

void ReportView::focusInEvent(QFocusEvent* e) {
  // The cursor is painted only with focus, so gaining or losing it needs a repaint.
  viewport()->update();
  QAbstractScrollArea::focusInEvent(e);
}

void ReportView::focusOutEvent(QFocusEvent* e) {
  viewport()->update();
  QAbstractScrollArea::focusOutEvent(e);
}

}  // namespace xandor::ui

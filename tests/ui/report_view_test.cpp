// SPDX-License-Identifier: GPL-3.0-or-later
// The report pad's line view on its own: the text it keeps, selecting and
// copying with the mouse and the keys, finding, following the end, and
// typing when it is allowed.
#include "ui/report_view.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "app/batch.h"
#include "support/test_support.h"
#include "ui/main_window.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace xandor {
namespace {

using ui::ReportView;
using Place = ReportView::Place;

std::vector<QString> Lines(const ReportView& v) {
  std::vector<QString> out;
  for (int i = 0; i < v.LineCount(); ++i) out.push_back(v.Line(i));
  return out;
}

// Where a column of a line is in the view's viewport (the text starts 4
// pixels in; every test line here is ASCII in a fixed-pitch font).
QPoint At(const ReportView& v, int line, int column) {
  const QFontMetrics fm(v.font());
  return {4 + fm.horizontalAdvance(v.Line(line).left(column)), 4 + line * fm.lineSpacing() + fm.lineSpacing() / 2};
}

void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods = {}) {
  QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, mods);
  QApplication::sendEvent(w, &e);
}

struct View {
  View() {
    QFont font("Courier");
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    v.setFont(font);
    v.resize(400, 300);
    v.show();
  }
  ReportView v;
};

// Every line end the pad may hold shows as a line break and comes back as
// CR LF; appends of separate rounds stay apart, and text that is not UTF-8
// shows as replacement characters.
TEST(ReportView, KeepsThePadsLines) {
  struct Case {
    std::vector<std::string> rounds;
    std::string text;
    std::vector<QString> lines;
  } cases[] = {
      {{}, "", {""}},
      {{"one\r\ntwo\r\n"}, "one\r\ntwo\r\n", {"one", "two", ""}},
      {{"a\nb\rc\r\n\r\nd"}, "a\r\nb\r\nc\r\n\r\nd", {"a", "b", "c", "", "d"}},
      {{"a\r", "\nb"}, "a\r\n\r\nb", {"a", "", "b"}},
      {{"x\xE2\x80\xA8y\xE2\x80\xA9z"}, "x\r\ny\r\nz", {"x", "y", "z"}},
      {{"\xFF ok \xC3\xA9\r\n"}, "\xEF\xBF\xBD ok \xC3\xA9\r\n", {QString(QChar::ReplacementCharacter) + " ok \u00e9", ""}},
  };
  for (const auto& c : cases) {
    View w;
    w.v.Replace("old\r\n");
    for (const std::string& r : c.rounds) {
      w.v.Append(r);
      EXPECT_TRUE(w.v.HasPending());
      QCoreApplication::processEvents();
      EXPECT_FALSE(w.v.HasPending());
    }
    const std::string shown = w.v.Text().substr(5);
    EXPECT_EQ(shown, c.text);
    w.v.Replace(c.text);
    EXPECT_EQ(w.v.Text(), c.text);
    EXPECT_EQ(Lines(w.v), c.lines) << c.text;
  }
}

// The mouse selects (dragging, Shift+click, a double click for a word, a
// third click for the line), the keys extend and select all, and copying
// puts the selection, LF between lines, on the clipboard.
TEST(ReportView, SelectsAndCopies) {
  View w;
  w.v.Replace("alpha beta\r\ngamma delta\r\nepsilon\r\n");
  QWidget* port = w.v.viewport();
  Mouse(port, QEvent::MouseButtonPress, At(w.v, 0, 6), Qt::LeftButton);
  Mouse(port, QEvent::MouseMove, At(w.v, 1, 5), Qt::LeftButton);
  Mouse(port, QEvent::MouseButtonRelease, At(w.v, 1, 5), Qt::NoButton);
  EXPECT_EQ(w.v.SelectedText(), "beta\ngamma");
  Mouse(port, QEvent::MouseButtonPress, At(w.v, 2, 3), Qt::LeftButton, Qt::ShiftModifier);
  Mouse(port, QEvent::MouseButtonRelease, At(w.v, 2, 3), Qt::NoButton, Qt::ShiftModifier);
  EXPECT_EQ(w.v.SelectedText(), "beta\ngamma delta\neps");
  w.v.Copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "beta\ngamma delta\neps");

  Mouse(port, QEvent::MouseButtonDblClick, At(w.v, 1, 8), Qt::LeftButton);
  EXPECT_EQ(w.v.SelectedText(), "delta");
  Mouse(port, QEvent::MouseButtonPress, At(w.v, 1, 8), Qt::LeftButton);
  Mouse(port, QEvent::MouseButtonRelease, At(w.v, 1, 8), Qt::NoButton);
  EXPECT_EQ(w.v.SelectedText(), "gamma delta\n");

  w.v.setFocus();
  QTest::keyClick(&w.v, Qt::Key_Up);
  QTest::keyClick(&w.v, Qt::Key_Home);
  EXPECT_FALSE(w.v.HasSelection());
  QTest::keyClick(&w.v, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&w.v, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(w.v.SelectedText(), "gamma delta\ne");
  QTest::keyClick(&w.v, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(w.v.SelectedText(), "gamma delta\n");
  QTest::keyClick(&w.v, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(&w.v, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), w.v.PlainText());
}

// Find looks on from the selection, ignores case, and stops at the end (or
// the start, backward); the window's find goes round once.
TEST(ReportView, Finds) {
  View w;
  w.v.Replace("Alpha\r\nbeta alpha\r\n\r\nalphabet\r\n");
  struct Step {
    bool backward;
    bool found;
    Place from, to;
  } steps[] = {
      {false, true, {0, 0}, {0, 5}},  {false, true, {1, 5}, {1, 10}}, {false, true, {3, 0}, {3, 5}},
      {false, false, {3, 0}, {3, 5}}, {true, true, {1, 5}, {1, 10}},  {true, true, {0, 0}, {0, 5}},
      {true, false, {0, 0}, {0, 5}},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(w.v.Find("ALPHA", s.backward), s.found);
    EXPECT_EQ(w.v.Anchor(), s.from);
    EXPECT_EQ(w.v.Cursor(), s.to);
  }
  EXPECT_FALSE(w.v.Find("a\nb"));

  ScriptedPlatform platform;
  platform.SetClock(*ParseClock(test::kTestClock));
  Session session{platform};
  ui::Convert3Main window(session);
  window.FindField()->setText("VERSION");
  ASSERT_TRUE(window.FindInPad());
  const Place hit = window.Pad()->Cursor();
  EXPECT_EQ(window.Pad()->SelectedText(), "version");
  EXPECT_TRUE(window.FindInPad());
  EXPECT_EQ(window.Pad()->Cursor(), hit);
  EXPECT_TRUE(window.FindInPad(true));
  EXPECT_EQ(window.Pad()->Cursor(), hit);
}

// The view follows appended lines while it shows the end, also through a
// change of size, and stays where the user scrolled to otherwise; the page
// keys move the cursor and the view by a page.
TEST(ReportView, FollowsTheEnd) {
  View w;
  QScrollBar* bar = w.v.verticalScrollBar();
  for (int i = 0; i < 1000; ++i) w.v.Append("line " + std::to_string(i) + "\r\n");
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->maximum(), 1001 - bar->pageStep());
  EXPECT_EQ(bar->value(), bar->maximum());
  w.v.resize(400, 150);
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), bar->maximum());

  bar->setValue(10);
  w.v.Append("more\r\n");
  QCoreApplication::processEvents();
  EXPECT_EQ(bar->value(), 10);

  w.v.setFocus();
  w.v.MoveCursor(QTextCursor::Start);
  bar->setValue(0);
  QTest::keyClick(&w.v, Qt::Key_PageDown);
  EXPECT_EQ(bar->value(), bar->pageStep());
  EXPECT_EQ(w.v.Cursor().line, bar->pageStep());
  QTest::keyClick(&w.v, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(w.v.Cursor(), (Place{1001, 0}));
  EXPECT_EQ(bar->value(), bar->maximum());
}

// A line wider than the view scrolls sideways, tabs counted at their width
// once the line has been in sight; a short one does not.
TEST(ReportView, ScrollsSideways) {
  struct Case {
    std::string text;
    bool scrolls;
  } cases[] = {{"short", false}, {std::string(200, 'x'), true}, {"\t\t\t\t\tx", true}};
  for (const auto& c : cases) {
    View w;
    w.v.resize(300, 200);
    w.v.Replace(c.text);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w.v));
    w.v.viewport()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.v.horizontalScrollBar()->maximum() > 0, c.scrolls) << c.text;
  }
}

// Assistive tools read the text, the cursor and the selection as offsets
// into the text with LF line ends, in every place of the text.
TEST(ReportView, ReadByAssistiveTools) {
  for (const char* text : {"ab\r\n\r\ncd e\r\n", "\xC3\xA9t\xC3\xA9\r\nx \xF0\x9F\x98\x80 y"}) {
    View w;
    w.v.Replace(text);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&w.v);
    ASSERT_NE(a, nullptr);
    QAccessibleTextInterface* t = a->textInterface();
    ASSERT_NE(t, nullptr);
    const QString plain = w.v.PlainText();
    EXPECT_EQ(t->characterCount(), plain.size());
    EXPECT_EQ(t->text(0, t->characterCount()), plain);
    std::vector<Place> places;
    for (int line = 0; line < w.v.LineCount(); ++line)
      for (int column = 0; column <= w.v.Line(line).size(); ++column) places.push_back({line, column});
    ASSERT_EQ(places.size(), static_cast<size_t>(plain.size()) + 1);
    for (size_t i = 0; i < places.size(); ++i) {
      EXPECT_EQ(w.v.OffsetOf(places[i]), static_cast<int>(i)) << text;
      EXPECT_EQ(w.v.PlaceOfOffset(static_cast<int>(i)), places[i]) << text;
    }
    t->setSelection(0, 1, 5);
    EXPECT_EQ(w.v.SelectedText(), plain.mid(1, 4));
    int start = 0, end = 0;
    t->selection(0, &start, &end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(1, 5));
    EXPECT_EQ(t->cursorPosition(), 5);
  }
}

// Typed keys change the text only when typing is allowed; then they replace
// the selection, across lines too, can be undone, and the view says so.
TEST(ReportView, TypingWhenAllowed) {
  View w;
  int edits = 0;
  QObject::connect(&w.v, &ReportView::EditedByUser, [&edits] { ++edits; });
  w.v.Replace("first\r\nsecond\r\nthird\r\n");
  w.v.Append("fourth\r\n");
  w.v.setFocus();
  QTest::keyClicks(&w.v, "x");
  QTest::keyClick(&w.v, Qt::Key_Return);
  EXPECT_EQ(w.v.Text(), "first\r\nsecond\r\nthird\r\nfourth\r\n");
  EXPECT_EQ(edits, 0);

  w.v.SetReadOnly(false);
  w.v.MoveCursor(QTextCursor::Start);
  w.v.MoveCursor(QTextCursor::Right);
  w.v.MoveCursor(QTextCursor::Down, QTextCursor::KeepAnchor);
  w.v.MoveCursor(QTextCursor::Down, QTextCursor::KeepAnchor);
  QKeyEvent typed(QEvent::KeyPress, Qt::Key_Eacute, Qt::NoModifier, QStringLiteral("\u00e9"));
  QApplication::sendEvent(&w.v, &typed);
  EXPECT_EQ(w.v.Text(), "f\xC3\xA9hird\r\nfourth\r\n");
  QTest::keyClick(&w.v, Qt::Key_Return);
  QTest::keyClick(&w.v, Qt::Key_Backspace);
  QTest::keyClick(&w.v, Qt::Key_Return);
  QTest::keyClick(&w.v, Qt::Key_Delete);
  EXPECT_EQ(w.v.Text(), "f\xC3\xA9\r\nird\r\nfourth\r\n");
  EXPECT_EQ(Lines(w.v), (std::vector<QString>{"fé", "ird", "fourth", ""}));
  EXPECT_EQ(w.v.Cursor(), (Place{1, 0}));
  EXPECT_EQ(edits, 5);
  // Later appends and lookups see the edited lines.
  w.v.Append("fifth\r\n");
  EXPECT_TRUE(w.v.Find("FIFTH"));
  EXPECT_EQ(w.v.Cursor(), (Place{3, 5}));

  // Undo takes the edits back one by one (letters typed on count as one),
  // past the append; redo does them again.
  w.v.MoveCursor(QTextCursor::EndOfLine);
  QTest::keyClicks(&w.v, "ab");
  EXPECT_EQ(w.v.Line(3), "fifthab");
  QTest::keyClick(&w.v, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(w.v.Line(3), "fifth");
  for (int i = 0; i < 5; ++i) QTest::keyClick(&w.v, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(w.v.Text(), "first\r\nsecond\r\nthird\r\nfourth\r\nfifth\r\n");
  EXPECT_EQ(w.v.SelectedText(), "irst\nsecond\nt");
  QTest::keyClick(&w.v, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(w.v.Text(), "f\xC3\xA9hird\r\nfourth\r\nfifth\r\n");
  EXPECT_EQ(edits, 5 + 2 + 6 + 1);  // each key, each undo and redo
}

}  // namespace
}  // namespace xandor

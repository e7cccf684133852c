/*
 * Drives the Qt platform object through its dialogs, busy pointer, event handling, clock,
 * launching and named windows, and checks what the user or the desktop would get. A modal call
 * blocks the test, so WhenModal is first given a callback, and the blocking call follows; the
 * callback reads the open dialog into captured locals and then answers it, which lets the call
 * return to the checks. Requests to open something on the desktop end in a handler object that
 * records the URLs. The override cursor and the URL handlers belong to the whole application, so
 * the tests that change them also put them back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QUrl>

#include "support/test_support.h"
#include "ui/qt_platform.h"
#include "ui_support.h"

namespace xandor {
namespace {

using test::WhenModal;
using ui::QtPlatform;

// The input alternates captions and patterns, split at bars. Qt filters by what stands in the
// parentheses, so "all (*.txt)|*.*" has to become "all (*.*)", and the semicolons in "*.gsa;*.gss"
// become spaces. A caption with no pattern after it gives no entry.
TEST(QtPlatform, FilterListInQtForm) {
  struct Case {
    const char* filter;
    QStringList expected;
  } cases[] = {
      {"text file (*.txt) |*.txt|data file (*.dat) |*.dat|show all (*.*) |*.*",
       {"text file (*.txt)", "data file (*.dat)", "show all (*.*)"}},
      // The pattern after the bar is what filters, whatever the caption says.
      {"Gsas files|*.gsa;*.gss|all (*.txt)|*.*", {"Gsas files (*.gsa *.gss)", "all (*.*)"}},
      {"", {}},
      {"dangling caption", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::QtNameFilters(c.filter), c.expected) << c.filter;
}

// Several cases click a button other than the default, such as No while Yes is the default, so a
// result simply taken from the default would fail. The Escape cases rely on Qt choosing the escape
// button itself: Cancel where there is one, No in a Yes/No box.
TEST(QtPlatform, MessageBoxButtonsAndDefault) {
  struct Case {
    MsgButtons buttons;
    MsgResult def;
    QMessageBox::StandardButtons set;
    QMessageBox::StandardButton click;  // NoButton: Escape
    MsgResult result;
    QMessageBox::StandardButton defQt;
  } cases[] = {
      {MsgButtons::OKCancel, MsgResult::Cancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, MsgResult::OK,
       QMessageBox::Cancel},
      {MsgButtons::OKCancel, MsgResult::Cancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton,
       MsgResult::Cancel, QMessageBox::Cancel},
      {MsgButtons::YesNo, MsgResult::No, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, MsgResult::Yes, QMessageBox::No},
      {MsgButtons::YesNo, MsgResult::No, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, MsgResult::No, QMessageBox::No},
      {MsgButtons::YesNoCancel, MsgResult::Yes, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
       QMessageBox::No, MsgResult::No, QMessageBox::Yes},
      {MsgButtons::OK, MsgResult::OK, QMessageBox::Ok, QMessageBox::Ok, MsgResult::OK, QMessageBox::Ok},
  };
  QtPlatform p;
  for (const auto& c : cases) {
    QMessageBox::StandardButtons seen;
    QMessageBox::StandardButton seenDefault = QMessageBox::NoButton;
    QString seenTitle, seenText;
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      // A failed ASSERT leaves just this callback, not the whole test.
      ASSERT_NE(box, nullptr);
      seen = box->standardButtons();
      // Maps the default button's pointer back to its enum value, which can still be compared
      // after the box is gone.
      seenDefault = box->standardButton(box->defaultButton());
      seenTitle = box->windowTitle();
      seenText = box->text();
      if (c.click == QMessageBox::NoButton) QTest::keyClick(box, Qt::Key_Escape);
      else box->button(c.click)->click();
    });
    MsgResult r = p.MsgBox("Are you sure ?", c.buttons, "Xandor 1.0", c.def);
    EXPECT_EQ(seen, c.set);
    EXPECT_EQ(seenDefault, c.defQt);
    EXPECT_EQ(seenTitle, "Xandor 1.0");
    EXPECT_EQ(seenText, "Are you sure ?");
    EXPECT_EQ(r, c.result);
  }
}

TEST(QtPlatform, InputBoxAnswerOrEmptyOnCancel) {
  QtPlatform p;
  QString label, title, proposed;
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QInputDialog*>(w);
    ASSERT_NE(d, nullptr);
    label = d->labelText();
    title = d->windowTitle();
    proposed = d->textValue();
    // The blanks around 12 are deliberate: the answer must come back untrimmed.
    d->setTextValue(" 12 ");
    QMetaObject::invokeMethod(d, "accept");
  });
  EXPECT_EQ(p.InputBox("How many lines want to ignore ?", "Xandor 1.0", "1"), " 12 ");
  EXPECT_EQ(label, "How many lines want to ignore ?");
  EXPECT_EQ(title, "Xandor 1.0");
  EXPECT_EQ(proposed, "1");

  // Cancelling must give an empty string, not the text that was proposed.
  WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_EQ(p.InputBox("Title ?", "Xandor 1.0", "proposed"), "");
}

// The user types a name into a file dialog's name box.
void Type(QFileDialog* d, const char* name) {
  // This is the object name inside Qt's own file dialog; a native system dialog has no such child
  // widget to find.
  auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText(name);
}

// The name argument works both ways: its folder is where the dialog starts, and an accepted choice
// is written back to it. The filter index counts from 1, so 2 selects "data file (*.dat)" and 1
// selects "text file (*.txt)".
TEST(QtPlatform, FileDialogs) {
  test::TempDir dir;
  // The file has to exist, since the open dialog accepts existing files only.
  std::string existing = dir.Write("data.dat", "1 2\r\n");
  QtPlatform p;
  FileDialogRequest open;
  open.filter = "text file (*.txt) |*.txt|data file (*.dat) |*.dat|show all (*.*) |*.*";
  open.filterIndex = 2;
  open.title = "Open a DBWS file";
  std::string name = dir.File("start.dat");

  QString filter, title, folder;
  QFileDialog::FileMode mode{};
  QFileDialog::AcceptMode accept{};
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    filter = d->selectedNameFilter();
    title = d->windowTitle();
    folder = d->directory().absolutePath();
    mode = d->fileMode();
    accept = d->acceptMode();
    // A bare name is resolved against the dialog's folder, so the result is expected to be the
    // full path.
    Type(d, "data.dat");
    // QFileDialog makes accept protected, so it is called by its slot name.
    QMetaObject::invokeMethod(d, "accept");
  });
  auto chosen = p.FileDialog(open, name);
  EXPECT_EQ(filter, "data file (*.dat)");
  EXPECT_EQ(title, "Open a DBWS file");
  EXPECT_EQ(folder.toStdString(), dir.path().string());
  EXPECT_EQ(mode, QFileDialog::ExistingFile);
  EXPECT_EQ(accept, QFileDialog::AcceptOpen);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, existing);
  EXPECT_EQ(name, existing);

  FileDialogRequest save = open;
  save.save = true;
  save.filterIndex = 1;
  bool confirms = false;
  WhenModal([&](QWidget* w) {
    auto* d = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(d, nullptr);
    filter = d->selectedNameFilter();
    accept = d->acceptMode();
    confirms = !d->testOption(QFileDialog::DontConfirmOverwrite);
    Type(d, "out.txt");
    QMetaObject::invokeMethod(d, "accept");
  });
  chosen = p.FileDialog(save, name);
  EXPECT_EQ(filter, "text file (*.txt)");
  EXPECT_EQ(accept, QFileDialog::AcceptSave);
  EXPECT_TRUE(confirms);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(*chosen, dir.File("out.txt"));
  EXPECT_EQ(name, dir.File("out.txt"));

  WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  // After a cancel there is no result, and name still holds out.txt from the save before.
  EXPECT_FALSE(p.FileDialog(open, name));
  EXPECT_EQ(name, dir.File("out.txt"));
}

// Qt keeps override cursors on one stack for the application, so each platform object must take
// off no more than it put on.
TEST(QtPlatform, BusyPointerBalanced) {
  QtPlatform p;
  p.SetBusy(true);
  p.SetBusy(true);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  p.SetBusy(false);
  p.SetBusy(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // An unmatched release leaves someone else's pointer alone.
  QApplication::setOverrideCursor(Qt::CrossCursor);
  // Nothing is outstanding for p here, so the cross cursor set by the test must stay on the stack.
  p.SetBusy(false);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
  QApplication::restoreOverrideCursor();
  // A platform that goes while busy gives the pointer back.
  {
    QtPlatform q;
    q.SetBusy(true);
  }
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(QtPlatform, DoEventsRunsPendingEventsNowAndThen) {
  QtPlatform p;
  // DoEvents skips calls that follow the last run too closely; the pause makes sure the first call
  // is not held back.
  QThread::msleep(40);
  int ran = 0;
  // A queued call waits in the event queue, so ran changes only once events are processed.
  QMetaObject::invokeMethod(qApp, [&] { ++ran; }, Qt::QueuedConnection);
  p.DoEvents();
  EXPECT_EQ(ran, 1);
  QElapsedTimer t;
  t.start();
  QMetaObject::invokeMethod(qApp, [&] { ++ran; }, Qt::QueuedConnection);
  p.DoEvents();
  // On a slow machine the second call may come late enough to run the event, so the check applies
  // only when little time has passed.
  if (t.elapsed() < 25) {
    EXPECT_EQ(ran, 1);  // too soon after the last time
  }
  QThread::msleep(40);
  p.DoEvents();
  // The second event ran in either the previous call or this one, so the total is 2 both ways.
  EXPECT_EQ(ran, 2);
}

TEST(QtPlatform, ClockAndFolder) {
  QtPlatform p;
  DateTime now = p.Now();
  QDateTime q = QDateTime::currentDateTime();
  // The two clock readings are taken at different moments, so only the date is compared.
  EXPECT_EQ(now.year, q.date().year());
  EXPECT_EQ(now.month, q.date().month());
  EXPECT_EQ(now.day, q.date().day());
  EXPECT_EQ(p.ProgramFolder(), QCoreApplication::applicationDirPath().toStdString());
}

// Catches what would go to the desktop's handlers.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  UrlCatcher() {
    // Qt calls the handler by its name as a string, so Catch must remain a slot with that name,
    // taking a QUrl.
    for (const char* s : {"http", "https", "file"}) QDesktopServices::setUrlHandler(s, this, "Catch");
  }
  ~UrlCatcher() override {
    // Without this, Qt would keep sending these schemes to an object that is gone.
    for (const char* s : {"http", "https", "file"}) QDesktopServices::unsetUrlHandler(s);
  }
  QList<QUrl> urls;
 public slots:
  void Catch(const QUrl& url) { urls << url; }
};

// Blanks around an address are dropped, a relative path is joined to the folder, and an absolute
// path ignores it. A target written as a file: URL is refused, although a plain path reaches the
// desktop as one.
TEST(QtPlatform, OpenDocumentOnlyWebAddressesOrFiles) {
  UrlCatcher catcher;
  QtPlatform p;
  struct Case {
    const char* target;
    const char* folder;
    bool ok;
    const char* url;  // what the desktop is asked to open, if anything
  } cases[] = {
      {"https://xandor.example.org/", "", true, "https://xandor.example.org/"},
      {"  http://example.org/page.html ", "", true, "http://example.org/page.html"},
      {"/opt/xandor/xandor.html", "/elsewhere", true, "file:///opt/xandor/xandor.html"},
      {"xandor.html", "/opt/xandor", true, "file:///opt/xandor/xandor.html"},
      {"file:///etc/passwd", "", false, nullptr},
      {"javascript:alert(1)", "", false, nullptr},
      {"mailto:someone@example.org", "", false, nullptr},
      {"ftp://example.org/x", "", false, nullptr},
      {"", "", false, nullptr},
  };
  for (const auto& c : cases) {
    // Each case starts with an empty list, so a count of 1 means this call alone.
    catcher.urls.clear();
    EXPECT_EQ(p.OpenDocument(c.target, c.folder), c.ok) << c.target;
    if (c.url) {
      ASSERT_EQ(catcher.urls.size(), 1) << c.target;
      EXPECT_EQ(catcher.urls[0].toString(), c.url);
    } else {
      EXPECT_TRUE(catcher.urls.isEmpty()) << c.target;
    }
  }
}

TEST(QtPlatform, StartProgram) {
  UrlCatcher catcher;
  QtPlatform p;
  // No editor: the desktop's handler opens the file.
  EXPECT_TRUE(p.StartProgram("", {"/tmp/some file.txt"}));
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0].toLocalFile(), "/tmp/some file.txt");
  EXPECT_FALSE(p.StartProgram("", {}));
  // Arguments go as they are, no shell in between.
  test::TempDir dir;
  // If a shell read this argument, it would split it at the semicolon and create the file "shell";
  // its absence is checked below.
  std::string marker = dir.File("x; touch " + dir.File("shell"));
  // With sh -c, the argument after the script becomes $0 and the next one $1, so "ok" is written
  // to the "out" path.
  EXPECT_TRUE(p.StartProgram("/bin/sh", {"-c", "printf ok > \"$1\"", "sh", dir.File("out")}));
  EXPECT_TRUE(p.StartProgram("/bin/true", {marker}));
  // The program runs on its own after StartProgram returns, so its output is polled for up to 100
  // times 20 ms, about two seconds.
  for (int i = 0; i < 100 && test::ReadFile(dir.File("out")).empty(); ++i) QThread::msleep(20);
  EXPECT_EQ(test::ReadFile(dir.File("out")), "ok");
  QThread::msleep(50);
  EXPECT_FALSE(std::filesystem::exists(dir.File("shell")));
  EXPECT_FALSE(p.StartProgram("/nonexistent/editor", {"a.txt"}));
}

TEST(QtPlatform, NamedWindowsShownOnceClosedAndLoadedAfresh) {
  QtPlatform p;
  int made = 0;
  p.ShowWindow("frmRefine");  // nothing registered yet
  EXPECT_EQ(p.Window("frmRefine"), nullptr);
  p.RegisterWindow("frmRefine", [&] {
    ++made;
    auto* w = new QWidget;
    w->setWindowTitle("XandorCell");
    return w;
  });
  p.ShowWindow("frmRefine");
  // A QPointer turns null when its widget is deleted, which lets the test see the deletion later.
  QPointer<QWidget> first = p.Window("frmRefine");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isVisible());
  p.ShowWindow("frmRefine");
  // The second show must reuse the window, so the factory has run once.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(p.Window("frmRefine"), first.data());

  p.CloseWindow("frmRefine");
  EXPECT_EQ(p.Window("frmRefine"), nullptr);
  // Closing forgets the window at once but deletes it later; the test runs no event loop here, so
  // it delivers the deferred deletion itself.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());
  p.ShowWindow("frmRefine");
  EXPECT_EQ(made, 2);
  p.CloseWindow("frmRefine");
  // Closing a name that was never registered must do nothing.
  p.CloseWindow("never shown");
}

}  // namespace
}  // namespace xandor

#include "qt_platform_test.moc"

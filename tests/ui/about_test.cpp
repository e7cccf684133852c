/*
 * Opens the About window through the main window's mnuAbout action on a real QtPlatform, then
 * checks how it looks and what mouse presses on it do. AboutFixture builds the platform, session
 * and windows afresh for each test and each table row, because a press may close the window or
 * change a label. The main window is created but not shown, which lets the second test see that
 * closing About brings it up.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QTest>
#include <memory>

#include "app/all_commands.h"
#include "support/test_support.h"
#include "ui/about_window.h"
#include "ui/main_window.h"
#include "ui/qt_platform.h"
#include "workspace/session.h"

namespace xandor {
namespace {

// The About window as the Help menu shows it, on the real platform.
struct AboutFixture {
  // The platform is given the main window before the action runs; the contents test expects that
  // window as About's parent.
  AboutFixture() {
    window = std::make_unique<ui::Convert3Main>(session);
    platform.SetMainWindow(window.get());
    window->Action("mnuAbout")->trigger();
    about = platform.Window("About");
  }
  ~AboutFixture() {
    if (about) about->close();
    // No event loop runs at this point, so a window waiting for deleteLater would outlive the
    // fixture. Sending the deferred deletes here destroys it while the main window, session and
    // platform still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  QLabel* Label(const char* name) const { return about->findChild<QLabel*>(name); }
  // Declaration order matters: the session is built on the platform and the window on the session,
  // and they are destroyed in reverse.
  ui::QtPlatform platform;
  Session session{platform};
  std::unique_ptr<ui::Convert3Main> window;
  // A QPointer turns null when the widget is deleted, so the destructor and the tests can tell a
  // deleted window from a hidden one.
  QPointer<QWidget> about;
};

TEST(AboutWindow, ContentsAndLook) {
  AboutFixture f;
  ASSERT_TRUE(f.about);
  EXPECT_TRUE(f.about->isVisible());
  EXPECT_EQ(f.about->windowTitle(), "About...");
  Qt::WindowFlags flags = f.about->windowFlags();
  // Qt::Tool is made of several bits that other window types share, so the type is masked out and
  // compared as a whole rather than tested with a single AND.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint));
  EXPECT_EQ(f.about->size(), QSize(356, 194));
  EXPECT_EQ(f.about->parentWidget(), f.window.get());  // not in the task bar

  QLabel* title = f.Label("lblAbout3");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Xandor 1.0");
  EXPECT_TRUE(title->font().bold());
  EXPECT_EQ(title->font().pointSize(), 12);
  EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(Qt::blue));
  EXPECT_EQ(f.Label("lblAbout1")->text(), "version 0.2.1998-09-10");
  EXPECT_EQ(f.Label("lblAbout2")->text(), ui::kAboutText);
  QLabel* image = f.Label("Image1");
  EXPECT_EQ(image->toolTip(), "Tools for X-ray diffraction.");
  EXPECT_FALSE(image->pixmap().isNull());
  EXPECT_EQ(image->geometry(), QRect(16, 16, 32, 32));

  // Drawn as set: the blue line across, the title in blue.
  QImage im = f.about->grab().toImage();
  EXPECT_EQ(im.pixelColor(180, 64), QColor(Qt::blue));
  EXPECT_EQ(im.pixelColor(180, 30), f.about->palette().color(QPalette::Base));
  // Smoothed glyph edges blend blue with the background, so only clearly blue pixels count: pure
  // blue (0, 0, 255) passes, while a half blend with white, about (127, 127, 255), fails on red
  // and green. QRect's bottom and right are inclusive, hence the <= in the loops.
  int bluePixels = 0;
  QRect r = title->geometry();
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      QColor c = im.pixelColor(x, y);
      if (c.blue() > 150 && c.red() < 100 && c.green() < 100) ++bluePixels;
    }
  EXPECT_GT(bluePixels, 20);

  // Shown again from the menu: the same window comes to the front.
  QWidget* before = f.about;
  f.window->Action("mnuAbout")->trigger();
  EXPECT_EQ(f.platform.Window("About"), before);
}

TEST(AboutWindow, PressesOnPictureAndLabels) {
  struct Case {
    const char* target;
    Qt::MouseButton button;
    Qt::KeyboardModifiers mods;
    // Only the right button with exactly Ctrl and Alt shows the text. The rows around that case
    // add Shift, drop Alt or change the button, and each of them must close the window.
    bool hiddenText;  // else the window closes
  } cases[] = {
      {"Image1", Qt::RightButton, Qt::ControlModifier | Qt::AltModifier, true},
      {"Image1", Qt::RightButton, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier, false},
      {"Image1", Qt::RightButton, Qt::ControlModifier, false},
      {"Image1", Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier, false},
      {"Image1", Qt::LeftButton, Qt::NoModifier, false},
      {"lblAbout1", Qt::LeftButton, Qt::NoModifier, false},
      {"lblAbout2", Qt::LeftButton, Qt::NoModifier, false},
      {"lblAbout3", Qt::LeftButton, Qt::NoModifier, false},
  };
  for (const auto& c : cases) {
    AboutFixture f;
    ASSERT_TRUE(f.about);
    EXPECT_FALSE(f.window->isVisible());
    QLabel* target = f.Label(c.target);
    // The picture gets a press without a release, so it has to react to the press alone; the
    // labels get a full click.
    if (std::string(c.target) == "Image1") QTest::mousePress(target, c.button, c.mods, QPoint(5, 5));
    else QTest::mouseClick(target, c.button, c.mods, QPoint(2, 2));
    if (c.hiddenText) {
      EXPECT_TRUE(f.about->isVisible()) << c.target;
      EXPECT_EQ(f.Label("lblAbout2")->text(), "This version was compiled for my homepage...\napril 98......");
    } else {
      // Closed may mean deleted or just hidden, so a null pointer counts as well.
      EXPECT_FALSE(f.about && f.about->isVisible()) << c.target << " " << c.button << " " << c.mods;
      EXPECT_TRUE(f.window->isVisible()) << c.target;
    }
  }
}

}  // namespace
}  // namespace xandor

// The desktop program: the main window on the Qt desktop.
#include <QApplication>

#include "ui/main_window.h"
#include "ui/program_icon.h"
#include "ui/qt_platform.h"
#include "workspace/session.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Xandor");
  QApplication::setWindowIcon(xandor::ui::ProgramIcon());
  xandor::ui::QtPlatform platform;
  xandor::Session session(platform);
  xandor::ui::Convert3Main window(session);
  platform.SetMainWindow(&window);
  window.show();
  return app.exec();
}

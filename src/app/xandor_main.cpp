// The desktop program: the main window on the Qt desktop.
//
// XANDOR_OPEN=NAME in the environment runs the command NAME (for instance
// mnuRefine, the workbench) as its menu item would once the main window is
// up; used to take pictures of the windows.
#include <QApplication>
#include <QTimer>
#include <csignal>
#include <string>

#include "ui/main_window.h"
#include "ui/program_icon.h"
#include "ui/qt_platform.h"
#include "ui/workbench_window.h"
#include "workspace/session.h"

int main(int argc, char** argv) {
  // A file reaching the size limit is a write failure, not the end.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Xandor");
  QApplication::setWindowIcon(xandor::ui::ProgramIcon());
  xandor::ui::QtPlatform platform;
  xandor::Session session(platform);
  xandor::ui::Convert3Main window(session);
  platform.SetMainWindow(&window);
  xandor::ui::RegisterWorkbenchWindow(platform, session, window);
  window.show();
  const QByteArray open = qgetenv("XANDOR_OPEN");
  if (!open.isEmpty())
    QTimer::singleShot(0, &window, [&window, name = open.toStdString()] { window.RunCommand(name); });
  return app.exec();
}

// The desktop program: the main window on the Qt desktop.
//
// xandor [FILE...] opens the files as if they had been dropped on the
// window; --help and --version answer without opening a window.
//
// XANDOR_OPEN=NAME in the environment runs the command NAME (for instance
// mnuRefine, the workbench) as its menu item would once the main window is
// up; used to take pictures of the windows.
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <cstring>
#include <iostream>
#include <csignal>
#include <string>

#include "formats/xylib_file.h"
#include "ui/desktop_platform.h"
#include "ui/main_window.h"
#include "ui/program_icon.h"
#include "ui/workbench_window.h"
#include "workspace/session.h"

int main(int argc, char** argv) {
  // A file reaching the size limit is a write failure, not the end.
  std::signal(SIGXFSZ, SIG_IGN);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << "usage: xandor [FILE...]\n"
                   "Tools for X-ray diffraction: converts step-scan patterns between diffractometer\n"
                   "formats and refines unit cells. Each FILE is opened as if dropped on the window.\n"
                   "  -h, --help     show this help and exit\n"
                   "  --version      show the version and exit\n"
                   "Qt's own options (-platform, -style, ...) are accepted too.\n"
                   "See also xandor-batch(1), xandor-convert(1) and Help > Contents (F1).\n";
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << xandor::VersionText("xandor") << "\n";
      return 0;
    }
  }
  // The process that forks xylib's children, while this one is small.
  xandor::XyStartChildServer();
  QApplication app(argc, argv);
  QApplication::setOrganizationName("Xandor");
  QApplication::setApplicationName("Xandor");
  QApplication::setApplicationVersion(xandor::kVersion);
  QApplication::setDesktopFileName("xandor");
  QApplication::setWindowIcon(xandor::ui::ProgramIcon());
  xandor::ui::DesktopPlatform platform;
  xandor::Session session(platform);
  xandor::ui::Convert3Main window(session);
  platform.SetMainWindow(&window);
  xandor::ui::RegisterWorkbenchWindow(platform, session, window);
  window.show();
  QStringList files = QApplication::arguments().mid(1);
  // The command XANDOR_OPEN names runs after the files named are read.
  const std::string open = qgetenv("XANDOR_OPEN").toStdString();
  QTimer::singleShot(0, &window, [&window, files, open] {
    for (const QString& f : files) window.OpenDropped(f);
    if (!open.empty()) window.RunCommand(open);
  });
  return app.exec();
}

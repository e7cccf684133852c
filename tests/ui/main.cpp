// The Qt tests run in one QApplication (offscreen), with settings of their
// own in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Settings the windows keep go to a test folder, and start empty.
  QStandardPaths::setTestModeEnabled(true);
  QSettings("Xandor", "Xandor").clear();
  QTemporaryDir settings;
  QApplication::setOrganizationName("XandorTests");
  QApplication::setApplicationName("XandorTests");
  QSettings::setDefaultFormat(QSettings::IniFormat);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

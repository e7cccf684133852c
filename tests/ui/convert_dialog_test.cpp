// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/all_commands.h"
#include "app/batch.h"
#include "support/test_support.h"
#include "ui_support.h"
#include "ui/convert_dialog.h"
#include "ui/main_window.h"
#include "ui/report_view.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace xandor {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  // The clock is set before the window exists, and the window is a pointer so that it can be made
  // after that. The fixed time is what lets a test compare the time line below the summary.
  Fixture() {
    platform.SetClock(*ParseClock(test::kTestClock));
    window = std::make_unique<ui::Convert3Main>(session);
    window->show();
  }
  // The working directory belongs to the whole process, so a change made during one test would
  // carry over into the next.
  ~Fixture() { fs::current_path(start); }
  // Members are built in this order and destroyed in reverse: the session refers to the platform
  // and the window to the session, so each must outlive the one after it.
  fs::path start = fs::current_path();
  ScriptedPlatform platform;
  Session session{platform};
  std::unique_ptr<ui::Convert3Main> window;

  // The dialog opened from the File menu.
  ui::ConvertDialog* Open() {
    // The trigger returns with the dialog still open, so the caller can go on to work it. The
    // result is null if no dialog was made, hence the check after each call.
    window->Action("mnuConvertMany")->trigger();
    return window->findChild<ui::ConvertDialog*>();
  }
};

// Eight points from 10 to 10.14 degrees.
std::string Dbws(int peak) {
  // Eight fields of eight characters, CR LF and the closing null take 67 of the 80 bytes. peak
  // goes into the fourth count and the title, so 2 gives 1002 and "sample 2" and the files can be
  // told apart.
  char data[80];
  std::snprintf(data, sizeof data, "     120     135     150%8d     260     540    1210    2980\r\n", 1000 + peak);
  return "  10.000   0.020  10.140 sample " + std::to_string(peak) + "\r\n" + data;
}

TEST(ConvertDialog, ConvertsThreeFilesAndPutsTheSummaryInThePad) {
  test::TempDir dir;
  fs::create_directory(dir.path() / "out");
  QStringList files;
  for (int i = 0; i < 3; ++i) files << QString::fromStdString(dir.Write("s" + std::to_string(i) + ".dat", Dbws(i)));
  // One of them is there already and stays as it is.
  test::WriteFile(dir.File("out/s2.gsa"), "kept\r\n");
  // Declared after dir and so destroyed before it: the working directory is restored before the
  // temporary folder goes.
  Fixture f;
  ui::ConvertDialog* d = f.Open();
  ASSERT_NE(d, nullptr);
  // The three chosen at once in the multi-select dialog.
  QFileDialog::FileMode mode{};
  // Set up before the click, which does not return until the modal dialog has closed. The folder
  // is set first because the quoted names are relative to it.
  test::WhenModal([&](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    ASSERT_NE(fd, nullptr);
    mode = fd->fileMode();
    fd->setDirectory(QString::fromStdString(dir.path().string()));
    fd->findChild<QLineEdit*>("fileNameEdit")->setText("\"s0.dat\" \"s1.dat\" \"s2.dat\"");
    // accept is protected in QFileDialog, so it is called by name through the meta-object.
    QMetaObject::invokeMethod(fd, "accept");
  });
  QTest::mouseClick(d->findChild<QPushButton*>("cmdAddFiles"), Qt::LeftButton);
  EXPECT_EQ(mode, QFileDialog::ExistingFiles);
  ASSERT_EQ(d->Files(), files);
  ASSERT_TRUE(d->SetTarget("gsas-esd"));
  d->findChild<QLineEdit*>("txtFolder")->setText(QString::fromStdString(dir.File("out")));
  // The spy is connected before the conversion starts. Its wait needs a signal that arrives during
  // the wait, so the click must return before the work is done.
  QSignalSpy finished(d, &ui::ConvertDialog::Finished);
  QTest::mouseClick(d->findChild<QPushButton*>("cmdConvert"), Qt::LeftButton);
  ASSERT_TRUE(finished.wait(10000));

  const std::string pad = f.session.pad.Text();
  EXPECT_NE(pad.find("Convert many files to gsas-esd.\r\n"), std::string::npos) << pad;
  EXPECT_NE(pad.find("converted: " + files[0].toStdString() + " (dbws) -> " + dir.File("out/s0.gsa")),
            std::string::npos)
      << pad;
  // s2.gsa already exists, so of three files one is skipped and two are converted.
  EXPECT_NE(pad.find("skipped: " + files[2].toStdString() + ": exists: use --force"), std::string::npos) << pad;
  EXPECT_NE(pad.find("converted 2 of 3 files, 1 skipped\r\n2026-12-22 3:37:21\r\n"), std::string::npos) << pad;
  EXPECT_EQ(test::ReadFile(dir.File("out/s2.gsa")), "kept\r\n");
  EXPECT_TRUE(f.window->Pad()->PlainText().contains("converted 2 of 3 files, 1 skipped"));

  // Overwrite on: all three, the existing one replaced.
  d->findChild<QCheckBox*>("chkOverwrite")->setChecked(true);
  QTest::mouseClick(d->findChild<QPushButton*>("cmdConvert"), Qt::LeftButton);
  ASSERT_TRUE(finished.wait(10000));
  // The line end directly after "files" matters: it rules out a skipped count such as the first
  // run's ", 1 skipped".
  EXPECT_NE(f.session.pad.Text().find("converted 3 of 3 files\r\n"), std::string::npos);
  EXPECT_EQ(test::ReadFile(dir.File("out/s2.gsa")).substr(0, 8), "sample 2");
}

// A file of several blocks: without a block it fails with advice the
// dialog can act on; with the block typed in its box it is converted.
TEST(ConvertDialog, TheBlockOfAMultiBlockFile) {
  test::TempDir dir;
  // A Bruker RAW file of three ranges (tests/data/samples).
  const QString file = QString::fromStdString(
      dir.Write("ranges.raw", test::ReadFile(std::string(XANDOR_SOURCE_DIR) + "/tests/data/samples/format1.raw")));
  Fixture f;
  ui::ConvertDialog* d = f.Open();
  ASSERT_NE(d, nullptr);
  d->SetFiles({file});
  ASSERT_TRUE(d->SetTarget("xy"));
  QSignalSpy finished(d, &ui::ConvertDialog::Finished);
  QTest::mouseClick(d->findChild<QPushButton*>("cmdConvert"), Qt::LeftButton);
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_NE(f.session.pad.Text().find("failed: " + file.toStdString() +
                                      ": the file holds 3 blocks: choose its block under \"Block of a multi-block file\""),
            std::string::npos)
      << f.session.pad.Text();
  // The files and the target stay set after the failed run, so only the block has to be added
  // before converting again.
  d->findChild<QLineEdit*>("txtBlock")->setText("2");
  QTest::mouseClick(d->findChild<QPushButton*>("cmdConvert"), Qt::LeftButton);
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_NE(f.session.pad.Text().find("converted 1 of 1 files"), std::string::npos) << f.session.pad.Text();
  // No output folder was given, so the result lies beside its source.
  EXPECT_TRUE(fs::is_regular_file(dir.File("ranges.xy")));
}

TEST(ConvertDialog, CancelStopsAfterTheCurrentFile) {
  test::TempDir dir;
  QStringList files;
  // Forty files leave plenty of work outstanding when the cancel comes.
  for (int i = 0; i < 40; ++i) files << QString::fromStdString(dir.Write("c" + std::to_string(i) + ".dat", Dbws(i)));
  Fixture f;
  ui::ConvertDialog* d = f.Open();
  ASSERT_NE(d, nullptr);
  d->SetFiles(files);
  ASSERT_TRUE(d->SetTarget("xy"));
  QSignalSpy finished(d, &ui::ConvertDialog::Finished);
  d->Start();
  // Cancel follows Start with no event processing by the test in between. Finished must still
  // arrive, since the test waits for it.
  d->Cancel();
  ASSERT_TRUE(finished.wait(10000));
  const std::string pad = f.session.pad.Text();
  EXPECT_NE(pad.find(": cancelled\r\n"), std::string::npos) << pad;
  EXPECT_NE(pad.find(" skipped\r\n"), std::string::npos) << pad;
  // What was converted is whole; what was not started is not there.
  EXPECT_FALSE(fs::exists(dir.File("c39.xy")));
}

}  // namespace
}  // namespace xandor

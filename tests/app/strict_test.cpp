// SPDX-License-Identifier: GPL-3.0-or-later
// xandor-batch --strict: exit status 5 when a command ended through its
// failure path; the other statuses as they are. And a save that meets the
// file-size limit: the process lives on, the writer reports its error line
// and the old file is left whole.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "app/batch.h"
#include "support/test_support.h"

namespace xandor {
namespace {

using test::RunBatchBinary;
using test::TempDir;

TEST(Strict, ExitsFiveOnlyWhenACommandFailed) {
  TempDir dir;
  const std::string good = dir.Write("good.dat", "  10.000   0.020  10.040  three\r\n     100.     200.     300.\r\n");
  const std::string bad = dir.Write("bad.dat", "not a pattern");
  const std::string clock = "--clock \"2026-12-22 03:37:21\" ";
  struct Case {
    std::string script;
    int plain, strict;
  } cases[] = {
      {"open " + good + "\nrun mnuDbws\n", kBatchOk, kBatchOk},
      // A reader ending in its error line.
      {"open " + bad + "\nrun mnuDbws\n", kBatchOk, kBatchFailed},
      // A save that cannot be made, then a command that succeeds.
      {"open " + good + "\nrun mnuDbws\nanswer t\nsave " + dir.File("no/such/folder.dat") +
           "\nrun mnuSaveDbws\nrun mnuWithout\n",
       kBatchOk, kBatchFailed},
      // The statuses that exist win.
      {"run mnuNoSuchCommand\n", kBatchScriptError, kBatchScriptError},
      {"open " + bad + "\nrun mnuDbws\nanswer unused\n", kBatchUnusedAnswers, kBatchUnusedAnswers},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunBatchBinary(c.script, out, err, clock), c.plain) << c.script << err;
    EXPECT_EQ(RunBatchBinary(c.script, out, err, clock + "--strict"), c.strict) << c.script << err;
  }
}

TEST(FileSizeLimit, SaveFailsTheProcessLivesTheOldFileStays) {
  TempDir dir;
  const std::string dbws = test::QuartzDbws();
  const std::string in = dir.Write("quartz.dat", dbws);
  const std::string old = "OLD GSAS FILE\r\n";
  const std::string esd = dir.Write("quartz.gsa", old);
  const std::string script =
      dir.Write("script.txt", "open " + in + "\nrun mnuDbws\nanswer quartz\nsave " + esd + "\nrun mnuSaveGsasESD\n");
  // The save (about 56 KB) passes the limit of 16 blocks; the report does not.
  const std::string cmd = "bash -c \"ulimit -f 16 && exec '" + std::string(XANDOR_BATCH_EXE) + "' --strict '" +
                          script + "' > '" + dir.File("pad.txt") + "' 2> '" + dir.File("err.txt") + "'\"";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc)) << "ended by a signal";
  EXPECT_EQ(WEXITSTATUS(rc), kBatchFailed);
  const auto pad = test::SplitCrLf(test::ReadFile(dir.File("pad.txt")));
  ASSERT_GE(pad.size(), 2u);
  // The error line, the cause, then the date and time.
  EXPECT_EQ(pad[pad.size() - 3], "An error has occured.");
  EXPECT_EQ(pad[pad.size() - 2], esd + " was not saved: File too large (the file-size limit); the old file is kept as it was.");
  EXPECT_EQ(test::ReadFile(esd), old);
  size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 5u);  // input, old file, script, pad and errors: no temporary file left
}

}  // namespace
}  // namespace xandor

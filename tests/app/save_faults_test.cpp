// SPDX-License-Identifier: GPL-3.0-or-later
// Saves of xandor-batch under real faults of the machine: a full file
// system, a read-only one, its own output on a full device; and --strict
// counting the commands that refuse their work.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/batch.h"
#include "support/test_support.h"

namespace xandor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The exit status of a shell command (-1 when a signal ended it).
int Shell(const std::string& cmd) {
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A private mount namespace with a fresh file system on folder: what
// `mount` makes there is seen only by the command. Exit 99 when it cannot
// be made (no privilege, no unshare).
std::string InNamespace(const std::string& folder, const std::string& mount, const std::string& cmd) {
  return "unshare -m sh -c " +
         Quote("mount --make-rprivate / 2>/dev/null; " + mount + " " + folder + " 2>/dev/null || exit 99; " + cmd);
}

// A GSAS ESD save of 56 KB over an old file, on a file system too small
// for it and on one mounted read-only: the old file stays, and the pad
// names the fault behind the writer's error line.
TEST(SaveFaults, AFullAndAReadOnlyFileSystemKeepTheOldFile) {
  TempDir dir;
  const std::string in = dir.Write("quartz.dat", test::QuartzDbws());
  const std::string mnt = dir.File("mnt");
  fs::create_directory(mnt);
  const std::string old = "OLD GSAS FILE\r\n";
  struct Case {
    std::string prepare, mount, cause;
  } cases[] = {
      {"", "mount -t tmpfs -o size=32k none", "No space left on device"},
      {"", "mount -t tmpfs -o size=1m none",  ""},  // room enough: saved
      {"mount -o remount,ro,bind " + mnt + " && ", "mount -t tmpfs -o size=1m none", "Read-only file system"},
  };
  for (const Case& c : cases) {
    const std::string esd = mnt + "/quartz.gsa";
    const std::string script = dir.Write("script.txt", "open " + in + "\nrun mnuDbws\nanswer quartz\nsave " + esd +
                                                           "\nrun mnuSaveGsasESD\n");
    // Paths without blanks or quotes (a TempDir's): no quoting inside the
    // quoted command.
    const std::string batch = std::string(XANDOR_BATCH_EXE) + " --strict " + script + " > " + dir.File("pad.txt") +
                              "; echo $? > " + dir.File("rc.txt") + "; cat " + esd + " > " + dir.File("after.txt");
    const std::string cmd =
        InNamespace(mnt, c.mount, "cp " + dir.Write("old.gsa", old) + " " + esd + " && " + c.prepare + batch);
    const int rc = Shell(cmd);
    if (rc == 99 || rc == -1) GTEST_SKIP() << "no private mount namespace here (root and unshare needed)";
    ASSERT_EQ(rc, 0) << c.mount;
    const auto pad = test::SplitCrLf(ReadFile(dir.File("pad.txt")));
    if (c.cause.empty()) {
      EXPECT_EQ(ReadFile(dir.File("rc.txt")), "0\n");
      EXPECT_NE(ReadFile(dir.File("after.txt")), old);
      continue;
    }
    EXPECT_EQ(ReadFile(dir.File("rc.txt")), std::to_string(kBatchFailed) + "\n") << c.cause;
    EXPECT_EQ(ReadFile(dir.File("after.txt")), old) << c.cause;
    ASSERT_GE(pad.size(), 3u);
    EXPECT_EQ(pad[pad.size() - 3], "An error has occured.");
    EXPECT_EQ(pad[pad.size() - 2], esd + " was not saved: " + c.cause + "; the old file is kept as it was.");
  }
}

// The runner's own output is its result: when it cannot be written the
// exit status says so, whatever the script did.
TEST(SaveFaults, TheRunnersOwnOutputOnAFullDevice) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  TempDir dir;
  const std::string script = dir.Write("script.txt", "run mnuWithout\nprint pad\n");
  EXPECT_EQ(Shell(Quote(XANDOR_BATCH_EXE) + " " + Quote(script) + " > /dev/full 2> " + Quote(dir.File("err.txt"))),
            kBatchOutputFailed);
  EXPECT_EQ(ReadFile(dir.File("err.txt")), "xandor-batch: the output could not be written: No space left on device\n");
  // Without a print line the pad is written at the end: the same.
  const std::string quiet = dir.Write("quiet.txt", "run mnuWithout\n");
  EXPECT_EQ(Shell(Quote(XANDOR_BATCH_EXE) + " " + Quote(quiet) + " > /dev/full 2> /dev/null"), kBatchOutputFailed);
  EXPECT_EQ(Shell(Quote(XANDOR_BATCH_EXE) + " " + Quote(quiet) + " > /dev/null"), kBatchOk);
}

// Under --strict a command that refuses its work (nothing to write, its
// output would be its input, no table in the listing) counts as failed.
TEST(SaveFaults, StrictCountsRefusals) {
  TempDir dir;
  const std::string listing = dir.Write("_hstdmp.dat", "Program HSTDMP\r\n");
  const std::string plain = dir.Write("plain.lst", "no table here\r\n");
  const std::string rfl = dir.Write("list.rfl", "   1   0   0 1 1 1 1 10. 1. 1 1\r\n");
  struct Case {
    const char* what;
    std::string script;
  } cases[] = {
      {"HSTDMP on its own output", "open " + listing + "\nrun mnuHstdmpold\n"},
      {"HSTDMP without a table", "open " + plain + "\nrun mnuHstdmpold\n"},
      {"REFLIST into its input", "open " + rfl + "\nsave " + rfl + "\nrun mnu_reflist\n"},
      {"a writer without data", "run mnuSaveXY\n"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(test::RunBatchBinary(c.script, out, err), kBatchOk) << c.what << err;
    EXPECT_EQ(test::RunBatchBinary(c.script, out, err, "--strict"), kBatchFailed) << c.what << err;
  }
  EXPECT_EQ(ReadFile(listing), "Program HSTDMP\r\n");
}

}  // namespace
}  // namespace xandor

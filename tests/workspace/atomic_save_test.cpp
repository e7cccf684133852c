// SPDX-License-Identifier: GPL-3.0-or-later
// Saves through the file table: put in place whole or not at all, links
// followed for chosen names and refused for fixed ones, modes kept.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "workspace/textfile.h"

namespace xandor {
namespace {

namespace fs = std::filesystem;
using test::KindOf;
using test::ReadFile;
using test::TempDir;

// The names in a folder.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct Fault {
  explicit Fault(const char* v) { setenv("XANDOR_OUTPUT_FAULT", v, 1); }
  ~Fault() { unsetenv("XANDOR_OUTPUT_FAULT"); }
};

// A save that fails at any step leaves the old file and no temporary file;
// one that succeeds replaces (or extends) it.
TEST(AtomicSave, FailureAtEveryStepLeavesTheOldFile) {
  const std::string body(300, 'n');
  for (bool append : {false, true}) {
    for (const char* fault : {"write:0", "write:5", "write:200", "fsync", "rename", ""}) {
      for (bool existed : {true, false}) {
        TempDir dir;
        const std::string path = dir.File("out.dat");
        if (existed) test::WriteFile(path, "OLD\r\n");
        bool failed = false;
        {
          Fault f(fault);
          FileTable files;
          try {
            OutputFile& out = append ? files.OpenAppend(path) : files.OpenOutput(path);
            out.Print(body);
            files.CloseAll();
          } catch (const Failure& e) {
            failed = true;
            EXPECT_EQ(e.what(), "Cannot write " + path) << fault;
            files.CloseAllQuietly();
          }
        }
        const std::string old = existed ? "OLD\r\n" : "";
        const std::string what = std::string(fault) + (append ? " append" : " output") + (existed ? " over" : " new");
        EXPECT_EQ(failed, *fault != 0) << what;
        if (failed) {
          EXPECT_EQ(Names(dir.path()), existed ? std::vector<std::string>{"out.dat"} : std::vector<std::string>{})
              << what;
          if (existed) {
            EXPECT_EQ(ReadFile(path), old) << what;
          }
        } else {
          EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.dat"}) << what;
          EXPECT_EQ(ReadFile(path), (append ? old : "") + body) << what;
        }
      }
    }
  }
}

TEST(AtomicSave, NothingReplacedUntilClosedAndAbandonedByTheDestructor) {
  TempDir dir;
  const std::string path = dir.Write("out.dat", "OLD");
  {
    FileTable files;
    files.OpenOutput(path).Print("new");
    EXPECT_EQ(ReadFile(path), "OLD");
    EXPECT_EQ(Names(dir.path()).size(), 2u);  // the temporary file beside it
  }
  EXPECT_EQ(ReadFile(path), "OLD");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.dat"});
}

TEST(AtomicSave, KeepsPermissionBitsAndNewFilesFollowTheMask) {
  TempDir dir;
  const std::string path = dir.Write("out.dat", "OLD");
  ::chmod(path.c_str(), 0640);
  FileTable files;
  files.OpenOutput(path).Print("new");
  files.CloseAll();
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  const mode_t mask = ::umask(022);
  files.OpenOutput(dir.File("fresh.dat")).Print("x");
  files.CloseAll();
  ::umask(mask);
  ASSERT_EQ(::stat(dir.File("fresh.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(AtomicSave, ChosenLinkIsFollowedFixedNameLinkIsRefused) {
  TempDir dir;
  fs::create_directory(dir.path() / "elsewhere");
  const std::string target = dir.Write("elsewhere/real.dat", "REAL");
  fs::create_symlink("elsewhere/real.dat", dir.path() / "link.dat");
  FileTable files;
  // A chosen name: the link's target gets the new content, the link stays.
  files.OpenAppend(dir.File("link.dat")).Print("+more");
  files.CloseAll();
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.dat"));
  EXPECT_EQ(ReadFile(target), "REAL+more");
  // A dangling link names the file it creates.
  fs::create_symlink("elsewhere/new.dat", dir.path() / "dangling.dat");
  files.OpenOutput(dir.File("dangling.dat")).Print("made");
  files.CloseAll();
  EXPECT_EQ(ReadFile(dir.File("elsewhere/new.dat")), "made");
  // A fixed name: refused, nothing written anywhere.
  EXPECT_EQ(KindOf([&] { files.OpenOutputNoLink(dir.File("link.dat")); }), FailureKind::FileOpen);
  try {
    files.OpenOutputNoLink(dir.File("link.dat"));
  } catch (const Failure& e) {
    EXPECT_EQ(e.what(), LinkRefusedText(dir.File("link.dat")));
  }
  EXPECT_EQ(ReadFile(target), "REAL+more");
  EXPECT_FALSE(files.AnyOpen());
  EXPECT_EQ(Names(dir.path() / "elsewhere"), (std::vector<std::string>{"new.dat", "real.dat"}));
}

TEST(AtomicSave, ReadOnlyTargetIsRefusedAsBefore) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes read-only files";
  TempDir dir;
  const std::string path = dir.Write("ro.dat", "OLD");
  ::chmod(path.c_str(), 0444);
  FileTable files;
  EXPECT_EQ(KindOf([&] { files.OpenOutput(path); }), FailureKind::FileOpen);
  EXPECT_EQ(ReadFile(path), "OLD");
  // A writable file in a folder that takes no new names is saved in place.
  ::chmod(path.c_str(), 0644);
  ::chmod(dir.path().c_str(), 0555);
  files.OpenOutput(path).Print("new");
  files.CloseAll();
  ::chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(ReadFile(path), "new");
}

TEST(AtomicSave, NamesThatNameNoFileAreRefusedAtOpen) {
  TempDir dir;
  FileTable files;
  for (const std::string& path : {std::string(), dir.File("sub/"), dir.File("missing/out.dat"), dir.path().string()})
    EXPECT_EQ(KindOf([&] { files.OpenOutput(path); }), FailureKind::FileOpen) << path;
  EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(AtomicSave, FailurePathIsCountedOnlyWhileAFailureIsHandled) {
  FileTable files;
  files.CloseAllQuietly();
  EXPECT_EQ(files.Failures(), 0);
  try {
    Fail(FailureKind::Other, "x");
  } catch (const Failure&) {
    files.CloseAllQuietly();
  }
  EXPECT_EQ(files.Failures(), 1);
}

}  // namespace
}  // namespace xandor

namespace xandor {
namespace {

// The pad's fallback file has a fixed name in the current folder: a link
// planted there is refused, and the pad says so instead of "appended".
TEST(AtomicSave, PadBackupRefusesAPlantedLink) {
  TempDir dir;
  test::TestSession t;
  fs::current_path(dir.path());
  const std::string victim = dir.Write("precious.txt", "precious");
  fs::create_symlink("precious.txt", dir.path() / "rpbavkup.dat");
  t.session.pad.SetCapacity(20);
  AddToReport(t.session, "0123456789");
  AddToReport(t.session, "abcdefghij");
  EXPECT_EQ(ReadFile(victim), "precious");
  EXPECT_EQ(t.Pad(), "2026-12-22 3:37:21\r\nAn error has occured. rpbavkup.dat is a symbolic link; it was not written");
}

}  // namespace
}  // namespace xandor

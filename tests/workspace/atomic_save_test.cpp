// SPDX-License-Identifier: GPL-3.0-or-later
// Saves through the file table: put in place whole or not at all, links
// followed for chosen names and refused for fixed ones, owner, group and
// mode kept, targets that are not files refused, the temporary files of
// killed saves removed. Permission faults are real: the saves run as an
// unprivileged user.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <functional>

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

// Saves put in place together: in place after the commit, not before; when
// the file system's one write-out fails each file is flushed on its own and
// still put in place; a file whose own flush or rename fails keeps the old.
TEST(AtomicSave, DeferredSavesArePutInPlaceTogether) {
  for (const char* fault : {"", "syncfs", "fsync", "rename"}) {
    SCOPED_TRACE(fault);
    TempDir dir;
    const std::vector<std::string> names = {"a.dat", "b.dat", "c.dat"};
    for (const std::string& n : names) test::WriteFile(dir.File(n), "OLD");
    Fault f(fault);
    DeferredSaves deferred;
    FileTable files;
    for (const std::string& n : names) {
      files.OpenOutput(dir.File(n)).Print("new " + n);
      files.CloseAll();
    }
    for (const std::string& n : names) EXPECT_EQ(ReadFile(dir.File(n)), "OLD");
    const std::vector<std::string> causes = DeferredSaves::Commit(deferred.Take());
    ASSERT_EQ(causes.size(), names.size());
    const bool lost = std::string(fault) == "fsync" || std::string(fault) == "rename";
    for (size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(causes[i].empty(), !lost) << causes[i];
      EXPECT_EQ(ReadFile(dir.File(names[i])), lost ? "OLD" : "new " + names[i]);
    }
    EXPECT_EQ(Names(dir.path()), names);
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

// Runs f in a child process as an unprivileged user (nobody, when this
// process is root; else this process's own user) and returns what it
// printed into its string; "skip: ..." when the user cannot be changed.
std::string AsUser(const std::function<std::string()>& f) {
  int fds[2];
  if (::pipe(fds) != 0) return "skip: no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    std::string out;
    if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                             ::setresuid(65534, 65534, 65534) != 0))
      out = "skip: cannot become nobody";
    else
      out = f();
    if (::write(fds[1], out.data(), out.size()) < 0) _exit(2);
    _exit(0);
  }
  ::close(fds[1]);
  std::string out;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

// A save's outcome as text: "ok", or the failure's text and cause line.
std::string SaveOutcome(const std::string& path, const std::string& bytes, bool append = false) {
  FileTable files;
  try {
    OutputFile& out = append ? files.OpenAppend(path) : files.OpenOutput(path);
    out.Print(bytes);
    files.CloseAll();
    return "ok";
  } catch (const Failure& e) {
    files.CloseAllQuietly();
    return std::string(e.what()) + " | " + e.cause();
  }
}

// A folder an unprivileged user may enter and read but not write, holding
// a file that user may write, another it may only read, and a folder it
// may write.
struct SharedFolder {
  TempDir dir;
  std::string writable, readOnly, open;
  SharedFolder() {
    ::chmod(dir.path().c_str(), 0755);
    writable = dir.Write("mine.dat", std::string(36000, 'o'));
    readOnly = dir.Write("theirs.dat", "THEIRS");
    ::chmod(writable.c_str(), 0666);
    ::chmod(readOnly.c_str(), 0644);
    open = dir.File("open");
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
    if (::geteuid() != 0) ::chmod(readOnly.c_str(), 0444);
  }
};

// A writable file in a folder that takes no new names is refused, never
// written in place: a save that failed half-way would leave a piece of the
// new file where the old one was. A file the user may not write, and a new
// name in that folder, fail with the fault named.
TEST(AtomicSave, AFolderThatTakesNoNewNamesRefusesTheSave) {
  SharedFolder shared;
  const std::string result = AsUser([&] {
    // The file-size limit would stop an in-place write half-way.
    struct rlimit limit {10240, 10240};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
    return SaveOutcome(shared.writable, std::string(100000, 'n')) + "\n" + SaveOutcome(shared.readOnly, "new") +
           "\n" + SaveOutcome(shared.dir.File("fresh.dat"), "new") + "\n" +
           SaveOutcome(shared.open + "/fresh.dat", "new");
  });
  if (result.rfind("skip:", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ(result, "Cannot open " + shared.writable + " | " + CannotWriteInFolderText(shared.writable) + "\n" +
                        "Cannot open " + shared.readOnly + " | " + SaveCauseText(shared.readOnly, EACCES, true) +
                        "\n" + "Cannot open " + shared.dir.File("fresh.dat") + " | " +
                        SaveCauseText(shared.dir.File("fresh.dat"), EACCES, false) + "\nok");
  EXPECT_EQ(ReadFile(shared.writable), std::string(36000, 'o'));
  EXPECT_EQ(ReadFile(shared.readOnly), "THEIRS");
  EXPECT_EQ(Names(shared.dir.path()), (std::vector<std::string>{"mine.dat", "open", "theirs.dat"}));
}

// The new file has the old one's owner, group and mode from its first byte
// on: the temporary file is created private and given them at once.
TEST(AtomicSave, OwnerGroupAndModeAreTheOldFilesBeforeTheFirstByte) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  TempDir dir;
  const std::string path = dir.Write("secret.dat", "OLD");
  ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  FileTable files;
  OutputFile& out = files.OpenOutput(path);
  std::string temp;
  for (const std::string& name : Names(dir.path()))
    if (name != "secret.dat") temp = dir.File(name);
  ASSERT_FALSE(temp.empty());
  struct stat st;
  ASSERT_EQ(::stat(temp.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  out.Print("new");
  files.CloseAll();
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(ReadFile(path), "new");

  // A user who may write a file of a group it is not in: the new file is
  // its own, and the group gets no access to it.
  const std::string shared = dir.Write("group.dat", "OLD");
  ::chmod(dir.path().c_str(), 0777);
  ASSERT_EQ(::chown(shared.c_str(), 65534, 5678), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0664), 0);
  const std::string result = AsUser([&] { return SaveOutcome(shared, "new"); });
  if (result.rfind("skip:", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ(result, "ok");
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(st.st_uid, 65534u);
}

// Not files: folders, FIFOs and sockets are refused with a line that says
// what they are (a FIFO would hold the program until a reader came); a
// character device is written as it is.
TEST(AtomicSave, TargetsThatAreNotFilesAreRefusedDevicesAreWritten) {
  TempDir dir;
  const std::string fifo = dir.File("pipe.dat");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A reader, so that a write into the FIFO would not block this test.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string socket = dir.File("socket.dat");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
  const bool bound = ::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  fs::create_directory(dir.path() / "folder");
  struct Case {
    std::string path;
    const char* what;
  } cases[] = {{fifo, "a named pipe (FIFO)"}, {socket, "a socket"}, {dir.File("folder"), "a folder"}};
  for (const Case& c : cases) {
    if (!bound && c.path == socket) continue;
    EXPECT_EQ(SaveOutcome(c.path, "data"), "Cannot open " + c.path + " | " + NotAFileText(c.path, c.what));
    EXPECT_EQ(SaveOutcome(c.path, "data", true), "Cannot open " + c.path + " | " + NotAFileText(c.path, c.what));
  }
  char buf[8];
  EXPECT_EQ(::read(reader, buf, sizeof buf), 0);  // nothing reached the FIFO
  ::close(reader);
  ::close(sock);
  EXPECT_EQ(SaveOutcome("/dev/null", "data"), "ok");
  if (fs::exists("/dev/full"))
    EXPECT_EQ(SaveOutcome("/dev/full", "data"),
              "Cannot write /dev/full | /dev/full could not be written: No space left on device.");
}

// A save killed before it was put in place leaves its temporary file; the
// next save into that folder removes it, and those older than a day, but
// not those of live processes nor files of other names.
TEST(AtomicSave, TemporaryFilesOfKilledSavesAreRemovedByTheNextSave) {
  TempDir dir;
  const std::string path = dir.Write("out.dat", "OLD");
  const pid_t pid = ::fork();
  if (pid == 0) {
    FileTable files;
    files.OpenOutput(path).Print(std::string(1 << 17, 'x'));
    ::raise(SIGKILL);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::string killed = "." + std::string("out.dat") + ".xandor-";
  ASSERT_EQ(Names(dir.path()).size(), 2u);
  const std::string left = Names(dir.path())[0];
  EXPECT_EQ(left.rfind(killed, 0), 0u) << left;
  EXPECT_NE(left.find("-" + std::to_string(pid) + "-" + std::to_string(pid) + "-"), std::string::npos) << left;

  // Another machine's, fresh and a day old; one of another program.
  const std::string elsewhere = dir.Write(".a.dat.xandor-zzzzzz-1-1-1.tmp", "not ours: no hex host");
  const std::string otherHost = dir.Write(".b.dat.xandor-000000-1-1-1.tmp", "fresh, another machine");
  const std::string oldOne = dir.Write(".c.dat.xandor-000000-1-1-2.tmp", "a day old");
  const std::string foreign = dir.Write(".d.dat.1-1.tmp", "another program's");
  const struct timeval old[2] = {{std::time(nullptr) - 90000, 0}, {std::time(nullptr) - 90000, 0}};
  ::utimes(oldOne.c_str(), old);
  ::utimes(foreign.c_str(), old);
  // A save of this live process, still open.
  FileTable open;
  open.OpenOutput(dir.File("busy.dat")).Print("busy");

  FileTable files;
  files.OpenOutput(dir.File("next.dat")).Print("next");
  files.CloseAll();
  std::vector<std::string> names = Names(dir.path());
  EXPECT_EQ(std::count(names.begin(), names.end(), left), 0);
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_TRUE(fs::exists(otherHost));
  EXPECT_FALSE(fs::exists(oldOne));
  EXPECT_TRUE(fs::exists(foreign));
  EXPECT_EQ(names.size(), 6u);  // out, next, the open save's, and three
  EXPECT_EQ(ReadFile(path), "OLD");
  open.CloseAll();
  EXPECT_EQ(ReadFile(dir.File("busy.dat")), "busy");
}

// A name of 255 bytes, the longest a file system takes, still saves: the
// temporary name is cut to fit.
TEST(AtomicSave, TheLongestNameSaves) {
  TempDir dir;
  for (const std::string& name : {std::string(255, 'n'), std::string(243, 'n'),
                                  std::string(252, 'n') + "\xc3\xa9" + "n"}) {
    const std::string path = dir.File(name);
    EXPECT_EQ(SaveOutcome(path, "first"), "ok") << name.size();
    EXPECT_EQ(SaveOutcome(path, "+more", true), "ok") << name.size();
    EXPECT_EQ(ReadFile(path), "first+more");
    fs::remove(path);
  }
  EXPECT_TRUE(Names(dir.path()).empty());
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

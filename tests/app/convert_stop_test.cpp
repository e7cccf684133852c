// SPDX-License-Identifier: GPL-3.0-or-later
// xandor-convert stopped from outside: SIGTERM and SIGINT end the run with
// the files begun finished and a summary, kill -9 takes its workers with it;
// no temporary file stays, and what a killed run left is removed by the
// next one.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"
#include "workspace/textfile.h"

namespace xandor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;

// Many X, Y files: a run of some seconds on two workers.
std::vector<std::string> ManyInputs(const TempDir& dir, int count) {
  fs::create_directory(dir.path() / "in");
  fs::create_directory(dir.path() / "out");
  std::vector<std::string> inputs;
  for (int i = 0; i < count; ++i) {
    std::string body;
    for (int k = 0; k < 1000; ++k) body += std::to_string(10 + 0.02 * k) + " " + std::to_string(100 + k) + "\n";
    inputs.push_back(dir.Write("in/p" + std::to_string(i) + ".xy", body));
  }
  return inputs;
}

// Starts xandor-convert with -j 2 into dir/out; its standard output and
// error go to dir/stdout and dir/stderr.
pid_t Start(const TempDir& dir, const std::vector<std::string>& inputs) {
  std::vector<std::string> args = {XANDOR_CONVERT_EXE, "--quiet", "-j", "2", "--to", "dbws", "--start", "10",
                                   "--step", "0.02", "-o", dir.File("out")};
  args.insert(args.end(), inputs.begin(), inputs.end());
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(dir.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(dir.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The processes whose parent is pid.
std::vector<pid_t> Children(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (long child; in >> child;) children.push_back(static_cast<pid_t>(child));
  return children;
}

// Whether a process still runs (a zombie does not).
bool Runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The outputs and the temporary files in a folder.
std::pair<int, int> Count(const fs::path& folder) {
  int outputs = 0, temps = 0;
  for (const auto& e : fs::directory_iterator(folder))
    (e.path().filename().string()[0] == '.' ? temps : outputs)++;
  return {outputs, temps};
}

// Waits until the converter has its two workers (false after 10 s).
bool WaitForWorkers(pid_t pid, std::vector<pid_t>& workers) {
  for (int i = 0; i < 1000; ++i) {
    workers = Children(pid);
    if (workers.size() == 2) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(ConvertStop, ATermOrIntSignalFinishesTheFilesBegunAndSaysHowManyWereDone) {
  for (int sig : {SIGTERM, SIGINT}) {
    TempDir dir;
    const std::vector<std::string> inputs = ManyInputs(dir, 2000);
    const pid_t pid = Start(dir, inputs);
    std::vector<pid_t> workers;
    ASSERT_TRUE(WaitForWorkers(pid, workers));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    kill(pid, sig);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    for (pid_t w : workers) EXPECT_FALSE(Runs(w)) << w;
    const auto [outputs, temps] = Count(dir.path() / "out");
    EXPECT_EQ(temps, 0);
    EXPECT_LT(outputs, 2000);
    const std::string summary = ReadFile(dir.File("stdout"));
    EXPECT_EQ(summary.rfind("converted " + std::to_string(outputs) + " of 2000 files, " +
                                std::to_string(2000 - outputs) + " skipped in ",
                            0),
              0u)
        << summary;
    EXPECT_NE(ReadFile(dir.File("stderr")).find(std::string("stopped by ") + (sig == SIGTERM ? "SIGTERM" : "SIGINT")),
              std::string::npos);
  }
}

TEST(ConvertStop, WorkersStopWhenTheirConverterIsKilled) {
  TempDir dir;
  const std::vector<std::string> inputs = ManyInputs(dir, 2000);
  const pid_t pid = Start(dir, inputs);
  std::vector<pid_t> workers;
  ASSERT_TRUE(WaitForWorkers(pid, workers));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // Each worker finishes the file it has begun, at most, and removes the
  // temporary files of the outputs the converter had not yet put in place.
  for (int i = 0; i < 500 && (Runs(workers[0]) || Runs(workers[1])); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  for (pid_t w : workers) EXPECT_FALSE(Runs(w)) << w;
  const auto after = Count(dir.path() / "out");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Count(dir.path() / "out"), after);
  EXPECT_LT(after.first, 2000);
  EXPECT_EQ(after.second, 0);
}

// A killed save left its temporary file in the output folder; the next
// run removes it (its process is gone) and leaves files of other names.
TEST(ConvertStop, TheNextRunRemovesWhatAKilledRunLeft) {
  TempDir dir;
  const std::vector<std::string> inputs = ManyInputs(dir, 2);
  const pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  // The temporary name of this machine's processes: made by a save that
  // is abandoned, then renamed for the process that is gone.
  std::string own;
  {
    FileTable files;
    files.OpenOutput(dir.File("out/p0.dbws")).Print("x");
    for (const auto& e : fs::directory_iterator(dir.path() / "out")) own = e.path().filename().string();
    const std::string mark = "-" + std::to_string(getpid()) + "-" + std::to_string(getpid()) + "-";
    const size_t at = own.find(mark);
    ASSERT_NE(at, std::string::npos) << own;
    const std::string stale = own.substr(0, at) + "-" + std::to_string(dead) + "-" + std::to_string(dead) + "-" +
                              own.substr(at + mark.size());
    fs::copy_file(dir.File("out/" + own), dir.File("out/" + stale));
    own = stale;
  }
  const std::string other = dir.Write("out/.keep.tmp", "another program's");
  ASSERT_TRUE(fs::exists(dir.File("out/" + own)));
  const pid_t pid = Start(dir, inputs);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(dir.File("stderr"));
  EXPECT_FALSE(fs::exists(dir.File("out/" + own)));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(Count(dir.path() / "out"), std::make_pair(2, 1));
}

}  // namespace
}  // namespace xandor

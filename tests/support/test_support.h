// Shared helpers of the test programs: temporary folders and files, a
// session on the scripted platform, and running xandor-batch.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "workspace/scripted.h"
#include "workspace/session.h"

namespace xandor::test {

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Full path of a file in the folder.
  std::string File(const std::string& name) const { return (path_ / name).string(); }
  // Writes bytes to a file of the folder and returns its full path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A DBWS file of 3,501 points, 10 to 80 degrees in steps of 0.02, titled
// quartz: a pattern of some size for whole conversions.
std::string QuartzDbws();

// A pattern of three points, 10 to 10.04 degrees in steps of 0.02, with x,
// y (100, 200, 300), z (10) and the range, titled three: every writer takes it.
void ThreePointPattern(Pattern& p);

// What a shell command writes to its standard output; status, when given,
// receives its exit status as pclose gives it.
std::string CommandOutput(const std::string& command, int* status = nullptr);
// The output of a python3 script (standard error joined to it) run by
// /usr/bin/python3 from a file of that name in the test's temporary folder.
// The first number of every line of a text file that holds one (lines
// starting with '#' left out): a peak list's 2 theta values.
std::vector<double> FirstNumbers(const std::string& path);

std::string RunPython3(const std::string& script, const std::string& name, int* status = nullptr);

// A loaded session on the scripted platform with a fixed clock of
// 2026-12-22 3:37:21, whose pad starts empty (the banner is cleared).
struct TestSession {
  TestSession();
  // The file dialog makes the chosen file's folder the current folder; the
  // folder the test started in is put back.
  ~TestSession();
  std::filesystem::path startFolder;
  ScriptedPlatform platform;
  Session session;
  // Runs a registered command through the command runner.
  void Run(const std::string& name);
  // The pad's text.
  const std::string& Pad() const { return session.pad.Text(); }
  // The pad's lines (split on CR LF).
  std::vector<std::string> PadLines() const;
};

inline constexpr const char* kTestClock = "2026-12-22 3:37:21";

// Runs xandor-batch in-process on a script; fills out and err.
int RunScript(const std::string& script, std::string& out, std::string& err,
              const std::string& clock = kTestClock, const std::string& baseFolder = {});

// Runs the built xandor-batch binary with the script on standard input.
int RunBatchBinary(const std::string& script, std::string& out, std::string& err,
                   const std::string& extraArgs = "--clock \"2026-12-22 03:37:21\"");

// Runs f and returns the kind of the failure it throws; fails the test when
// it throws nothing.
template <typename F>
FailureKind KindOf(F&& f) {
  try {
    f();
  } catch (const Failure& e) {
    return e.kind();
  }
  ADD_FAILURE() << "no failure thrown";
  return FailureKind::Other;
}

// Splits text on CR LF.
std::vector<std::string> SplitCrLf(const std::string& text);

}  // namespace xandor::test

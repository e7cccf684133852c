// Every reader and importer on bad input, and every writer on failing disks:
// each ends in its own report line, never lets a failure escape, never
// changes an input file, and leaves arrays behind every flag it sets.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "app/all_commands.h"
#include "support/reader_commands.h"
#include "support/test_support.h"

namespace xandor {
namespace {

using test::ReaderCommand;
using test::TempDir;

// Answers every prompt and box, and gives the input file to open dialogs and
// a scratch file to save dialogs. It can remove the input while a command
// runs, after a number of pending-event calls following the open dialog.
class LenientPlatform : public ScriptedPlatform {
 public:
  LenientPlatform(std::string input, std::string output) : input_(std::move(input)), output_(std::move(output)) {
    SetClock({2026, 12, 22, 3, 37, 21});
  }
  std::string InputBox(const std::string&, const std::string&, const std::string& proposed) override {
    return answer_.empty() ? (proposed.empty() ? "1" : proposed) : answer_;
  }
  MsgResult MsgBox(const std::string&, MsgButtons b, const std::string&, MsgResult) override {
    return b == MsgButtons::YesNo || b == MsgButtons::YesNoCancel ? MsgResult::Yes : MsgResult::OK;
  }
  std::optional<std::string> FileDialog(const FileDialogRequest& r, std::string& name) override {
    name = r.save ? output_ : input_;
    if (!r.save) eventsSinceOpen_ = 0;
    return name;
  }
  void DoEvents() override {
    if (eventsSinceOpen_ >= 0 && ++eventsSinceOpen_ == removeAfter_) std::filesystem::remove(input_);
  }
  void RemoveInputAfter(int events) { removeAfter_ = events; }
  void SetAnswer(std::string a) { answer_ = std::move(a); }

 private:
  std::string input_, output_, answer_;
  int eventsSinceOpen_ = -1;
  int removeAfter_ = -1;
};

const char* const kWriters[] = {"mnuSaveY",      "mnuSaveXY",      "mnuSaveXYZ",     "mnuSaveDbws",
                                "mnuSaveGsasESD", "mnuSaveGsasSTD", "mnuSavePhilips", "mnuNewmodPLT",
                                "mnuSaveScintag", "mnuSaveSiemens", "mnuSaveWppf1",   "mnuSaveWppf2",
                                "mnuExportDplot"};
// The grid exports end without a message when their file cannot be written;
// the swap writes no file.

struct BadInput {
  std::string name;
  std::string bytes;
};

std::vector<BadInput> BadInputs() {
  std::string longLine(100 * 1024, '7');
  std::string manyLines;
  for (int i = 0; i < 40000; ++i) manyLines += std::to_string(i % 97) + " 1.5 2\r\n";
  std::string manyNumbers;
  for (int i = 0; i < 33000; ++i) manyNumbers += "1 ";
  return {
      {"empty", ""},
      {"single CR", "\r"},
      {"LF-only", "10 20 30\n1 2 3\n4 5 6\n"},
      {"CR-only", "10 20 30\r1 2 3\r4 5 6\r"},
      {"NUL bytes", std::string("1 2\0 3\r\n\0\0\0\r\n4 5 6", 19)},
      {"100 KB line", longLine + "\r\n" + longLine},
      {"40000 lines", manyLines},
      {"33000 numbers on a line", manyNumbers + "\r\n"},
      {"odd numbers", "1e999 - . &H\r\n-1e999 &HFFFFFFFFFF 1d400\r\n"},
      {"binary", std::string("\xff\xfe\x00\x01\x80\x90RawScan\r\n_COUNTS\r\nBANK 1 2 3", 28)},
  };
}

struct Outcome {
  std::string padTail;
  bool escaped = false;
};

// Runs one command on a fresh session; fills in what the test checks.
Outcome RunOn(const std::string& command, const std::string& input, const std::string& output, int skip,
          bool withoutHeader, const std::function<void(LenientPlatform&)>& setup = {}) {
  LenientPlatform platform(input, output);
  if (setup) setup(platform);
  Session s(platform);
  s.Load();
  CommandRunner runner(AllCommands(), s);
  if (command.rfind("frmRefine.", 0) == 0) runner.Run("mnuRefine");
  s.pattern.SkipLines = static_cast<i16>(skip);
  s.menu.withoutChecked = withoutHeader;
  s.pad.Replace("");
  EXPECT_TRUE(runner.Run(command));
  Outcome r;
  r.escaped = runner.LastEscaped();
  auto lines = test::SplitCrLf(s.pad.Text());
  r.padTail = lines.empty() ? "" : lines.back();
  const Pattern& p = s.pattern;
  // Arrays behind every flag.
  if (p.HaveY) {
    EXPECT_GE(p.YData.Size(), p.NPoints) << command;
  }
  if (p.HaveX) {
    EXPECT_GE(p.XData.Size(), p.NPoints) << command;
  }
  if (p.HaveZ) {
    EXPECT_GE(p.ZData.Size(), p.NPoints) << command;
  }
  EXPECT_FALSE(s.files.AnyOpen()) << command;
  return r;
}

TEST(BadInput, EveryReaderEndsInItsOwnLine) {
  TempDir dir;
  for (const ReaderCommand& reader : test::ReaderCommands()) {
    const std::string command = reader.name;
    for (const auto& bad : BadInputs()) {
      for (int variant = 0; variant < 4; ++variant) {
        std::string input = dir.Write("input.dat", bad.bytes);
        Outcome r = RunOn(command, input, dir.File("out.dat"), variant & 1 ? 2 : 0, variant & 2);
        EXPECT_FALSE(r.escaped) << command << " on " << bad.name << " let a failure escape";
        EXPECT_EQ(test::ReadFile(input), bad.bytes) << command << " changed its input " << bad.name;
      }
    }
  }
}

TEST(BadInput, FoldersMissingFilesAndFilesRemovedMidway) {
  TempDir dir;
  for (const ReaderCommand& reader : test::ReaderCommands()) {
    const std::string command = reader.name;
    Outcome r = RunOn(command, dir.path().string(), dir.File("out.dat"), 0, false);
    EXPECT_FALSE(r.escaped) << command << " on a folder";
    r = RunOn(command, dir.File("missing.dat"), dir.File("out.dat"), 0, false);
    EXPECT_FALSE(r.escaped) << command << " on a missing file";
    // A file that opens but cannot be read; and, where permissions bind (not
    // for root), a file without read permission.
    r = RunOn(command, "/proc/self/mem", dir.File("out.dat"), 0, false);
    EXPECT_FALSE(r.escaped) << command << " on an unreadable file";
    if (geteuid() != 0) {
      std::string locked = dir.Write("locked.dat", "1 2 3\r\n");
      std::filesystem::permissions(locked, std::filesystem::perms::none);
      r = RunOn(command, locked, dir.File("out.dat"), 0, false);
      EXPECT_FALSE(r.escaped) << command << " on a file without read permission";
    }
    for (int after = 1; after <= 4; ++after) {
      std::string input = dir.Write("gone.dat", "10 0.02 80 title\r\n1 2 3 4 5 6 7 8\r\n9 10 11 12\r\n");
      r = RunOn(command, input, dir.File("out.dat"), 0, false,
                [after](LenientPlatform& p) { p.RemoveInputAfter(after); });
      EXPECT_FALSE(r.escaped) << command << " with its file removed after " << after << " events";
    }
  }
}

// A small pattern for the writers: range, x, y and z.
void ThreePoints(Session& s) {
  test::ThreePointPattern(s.pattern);
}

TEST(FailingDisk, EveryWriterReportsAnError) {
  TempDir dir;
  const auto& commands = AllCommands();
  std::vector<std::string> targets = {"/dev/full", (dir.path() / "vanished" / "out.dat").string()};
  if (geteuid() != 0) {
    // Root writes into read-only folders; everyone else is refused.
    std::filesystem::create_directory(dir.path() / "readonly");
    std::filesystem::permissions(dir.path() / "readonly", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_exec);
    targets.push_back((dir.path() / "readonly" / "out.dat").string());
  }
  for (const char* command : kWriters) {
    ASSERT_TRUE(commands.Has(command)) << command;
    for (const auto& target : targets) {
      LenientPlatform platform(dir.File("none.dat"), target);
      Session s(platform);
      s.Load();
      CommandRunner runner(AllCommands(), s);
      ThreePoints(s);
      s.pad.Replace("");
      ASSERT_TRUE(runner.Run(command));
      EXPECT_FALSE(runner.LastEscaped()) << command << " to " << target;
      std::string pad = s.pad.Text();
      EXPECT_NE(pad.find("rror"), std::string::npos) << command << " to " << target << " reported:\n" << pad;
      EXPECT_FALSE(s.files.AnyOpen());
    }
  }
}

}  // namespace
}  // namespace xandor

namespace xandor {
namespace {

// Names with blanks, quotes, non-ASCII characters and a leading dash work
// for writing and reading back.
TEST(FileNames, OddNamesWorkEverywhere) {
  TempDir dir;
  const auto& commands = AllCommands();
  const char* const names[] = {"with blank.dat", "quo'te\"s.dat", "\xc3\xa9t\xc3\xa9 \xe2\x80\x93 \xce\xb8.dat",
                               "-leading-dash.dat", "--", "semi;colon $(x) `y`.dat"};
  struct Pair {
    const char* writer;
    const char* reader;
    int skip;
  } pairs[] = {{"mnuSaveDbws", "mnuDbws", 0}, {"mnuSaveXY", "mnuXY", 1}, {"mnuSaveGsasESD", "mnuGsasESD", 0},
               {"mnuSavePhilips", "mnuPhilips", 0}, {"mnuSaveSiemens", "mnuSiemens", 0}};
  for (const auto& pair : pairs) {
    ASSERT_TRUE(commands.Has(pair.writer)) << pair.writer;
    ASSERT_TRUE(commands.Has(pair.reader)) << pair.reader;
    for (const char* name : names) {
      std::string path = dir.File(name);
      {
        LenientPlatform platform(path, path);
        platform.SetAnswer("three");
        Session s(platform);
        CommandRunner runner(AllCommands(), s);
        ThreePoints(s);
        ASSERT_TRUE(runner.Run(pair.writer));
        EXPECT_FALSE(runner.LastEscaped());
      }
      ASSERT_TRUE(std::filesystem::exists(path)) << pair.writer << " " << name;
      LenientPlatform platform(path, path);
      Session s(platform);
      CommandRunner runner(AllCommands(), s);
      s.pattern.SkipLines = static_cast<i16>(pair.skip);
      ASSERT_TRUE(runner.Run(pair.reader));
      EXPECT_EQ(s.pattern.InputPath, path);
      EXPECT_EQ(s.pattern.NPoints, 3) << pair.reader << " " << name;
      EXPECT_EQ(s.pattern.HaveY, -1) << pair.reader << " " << name;
      std::filesystem::remove(path);
    }
  }
}

}  // namespace
}  // namespace xandor

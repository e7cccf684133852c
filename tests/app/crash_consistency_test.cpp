// SPDX-License-Identifier: GPL-3.0-or-later
// Every command that writes a file, with its save failing at the first
// byte, in the middle, when flushed to the disk and when put in place: the
// file it would replace is left byte for byte, no temporary file stays, and
// the command ends through its failure path. A second table finds the
// commands that write files by running every command of the table, so that
// a new writer cannot be missed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "app/all_commands.h"
#include "formats/registry.h"
#include "support/answering_platform.h"
#include "support/test_support.h"

namespace xandor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::AnsweringPlatform;

// A reflection list every list reader takes: one reflection and the end
// record, in fixed columns, and as free-format numbers (eleven for the
// reflection; the last of the second line and the third line are the end
// record).
const char* const kReflections =
    "   1   0   0     10.      1.   4\r\n   0   0   0      0.      0.   0\r\n   0   0\r\n";

std::string Listing() {
  std::string s = "GSAS listing\r\nProgram HSTDMP version 1\r\n";
  for (int i = 0; i < 10; ++i) s += "heading\r\n";
  for (int i = 1; i <= 3; ++i) s += "    " + std::to_string(i) + "   R  10.00" + std::to_string(i) + "  100.0  99.0\r\n";
  return s;
}

struct Writer {
  const char* command;
  const char* target;  // the file written, in the input's folder
};

// Every command that writes a file: the formats' writers (from the format
// registry) and the others.
const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = [] {
    std::vector<Writer> w = {
        {"mnuHstdmpold", "_hstdmp.dat"},
        {"mnu_reflist", "out.dat"},       {"mnuRemovechars", "out.dat"},
        {"frmRefine.mnuExport", "out.dat"}, {"frmRefine.mnuExportStdGridToAscii", "out.dat"},
        {"frmRefine.mnuOverlapFullprof", "out.dat"}, {"frmRefine.mnuOverlapGsas", "out.dat"},
        {"frmRefine.mnuOverlapShelx", "out.dat"},
        {"frmRefine.mnuExportCif", "out.dat"},
    };
    for (const FormatDescriptor* f : Formats())
      if (!f->save.name.empty()) w.push_back({f->save.name.c_str(), "out.dat"});
    return w;
  }();
  return writers;
}

// The CIF export writes the cell of the last least-squares run: silicon
// from ten reflections.
void RefineSilicon(Session& s, CommandRunner& runner) {
  runner.Run("frmRefine.mnuSetDataType(0)");  // the grid holds 2 theta
  s.workbench->Select(s, "CmbCellType", 0);
  s.workbench->SetText(s, "txtRefine(0)", "5.43");
  s.workbench->SetText(s, "txt", "1.5405929");
  s.workbench->Paste(s, "grid", 1, 1,
                     "1 1 1 28.441 1\n2 2 0 47.300 1\n3 1 1 56.120 1\n4 0 0 69.126 1\n3 3 1 76.372 1\n"
                     "4 2 2 88.025 1\n5 1 1 94.947 1\n4 4 0 106.701 1\n5 3 1 114.084 1\n6 2 0 127.534 1\n");
  s.workbench->Check(s, "chkRefine(0)", 1);
  s.workbench->Check(s, "chkRefine(7)", 1);
  runner.Run("frmRefine.mnuCELLLSTSQ");
}

// The folder's files and their bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    files[e.path().filename().string()] = test::ReadFile(e.path().string());
  return files;
}

struct Outcome {
  bool escaped = false;
  bool failed = false;  // the command went through its failure path
  bool open = false;
  std::string pad;
};

// Runs one command with a loaded pattern and workbench in a fresh session.
Outcome RunCommand(const std::string& command, const std::string& input, const std::string& output) {
  AnsweringPlatform platform(input, output);
  Session s(platform);
  s.Load();
  CommandRunner runner(AllCommands(), s);
  if (command.rfind("frmRefine.", 0) == 0 || command == "mnuRefine") {
    runner.Run("mnuRefine");
    for (int i = 0; i < 6; ++i) s.workbench->SetText(s, "txtRefine(" + std::to_string(i) + ")", i < 3 ? "5" : "90");
    s.workbench->SetText(s, "txt", "1.5406");
    if (command == "frmRefine.mnuExportCif") RefineSilicon(s, runner);
  }
  test::ThreePointPattern(s.pattern);
  s.pad.Replace("");
  const int before = s.failureReports + s.files.Failures();
  runner.Run(command);
  Outcome r;
  r.escaped = runner.LastEscaped();
  r.failed = s.failureReports + s.files.Failures() != before;
  r.open = s.files.AnyOpen();
  r.pad = s.pad.Text();
  return r;
}

struct Fault {
  explicit Fault(const std::string& v) {
    if (!v.empty()) setenv("XANDOR_OUTPUT_FAULT", v.c_str(), 1);
  }
  ~Fault() { unsetenv("XANDOR_OUTPUT_FAULT"); }
};

TEST(CrashConsistency, EveryWriterLeavesTheOldFileWhenItsSaveFails) {
  const std::string old = "OLD FILE\r\n";  // 10 bytes: "write:20" fails within the new bytes
  for (const Writer& w : Writers()) {
    ASSERT_TRUE(AllCommands().Has(w.command)) << w.command;
    for (const std::string fault : {"", "write:0", "write:20", "fsync", "rename"}) {
      TempDir dir;
      const std::string input = dir.Write("input.dat", w.command == std::string("mnuHstdmpold") ? Listing() : kReflections);
      const std::string target = dir.Write(w.target, old);
      const auto before = Snapshot(dir.path());
      Outcome r;
      {
        Fault f(fault);
        r = RunCommand(w.command, input, dir.File("out.dat"));
      }
      const std::string what = std::string(w.command) + " with fault \"" + fault + "\"\n" + r.pad;
      EXPECT_FALSE(r.escaped) << what;
      EXPECT_FALSE(r.open) << what;
      auto after = Snapshot(dir.path());
      if (fault.empty()) {
        // Without a fault the file is replaced or extended, and the table
        // above means something.
        EXPECT_FALSE(r.failed) << what;
        EXPECT_NE(after[w.target], old) << what;
        after[w.target] = old;
      } else {
        EXPECT_TRUE(r.failed) << what;
        // The command's error line, then the cause: the fault, and that
        // the old file is kept (nothing claims the job was done).
        const std::string named = w.target == std::string("_hstdmp.dat") ? w.target : dir.File(w.target);
        const auto lines = test::SplitCrLf(r.pad);
        const auto cause = std::find(lines.begin(), lines.end(), SaveCauseText(named, EIO, true));
        ASSERT_NE(cause, lines.end()) << what;
        EXPECT_NE(cause, lines.begin()) << what;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Probably finished the job..."), 0) << what;
      }
      EXPECT_EQ(after, before) << what;
    }
  }
}

// Runs every command of the table once without faults and lists those that
// created or changed a file; they must all be in the table of writers.
TEST(CrashConsistency, TheTableHoldsEveryCommandThatWritesAFile) {
  std::set<std::string> listed, found;
  for (const Writer& w : Writers()) listed.insert(w.command);
  for (const std::string& command : AllCommands().Names()) {
    for (const std::string& bytes : {std::string(kReflections), Listing()}) {
      TempDir dir;
      const std::string input = dir.Write("input.dat", bytes);
      const auto before = Snapshot(dir.path());
      RunCommand(command, input, dir.File("out.dat"));
      if (Snapshot(dir.path()) != before) found.insert(command);
    }
  }
  EXPECT_EQ(found, listed);
}

}  // namespace
}  // namespace xandor

// SPDX-License-Identifier: GPL-3.0-or-later
// xylib reads in a child process: a reader that crashes, hangs or asks for
// all memory ends the command with its line and leaves the workspace's
// pattern, while the files xylib reads still read as before.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/all_commands.h"
#include "formats/pattern_fixture.h"
#include "formats/xylib_file.h"

namespace xandor::test {
namespace {

// Damaged UXD files on which xylib 1.6's reader frees a block twice.
const char* const kTwoMarkers = "_FILEVERSION=2\n_DRIVE=COUPLED\n_2THETACOUNTS\n10 5\n_2THETACOUNTS\n";
const char* const kNoCounts = "_FILEVERSION=2\n_DRIVE=COUPLED\n_START=10\n_STEPSIZE=0.02\n_COUNTS=0\n_2THETACOUNTS\n10 5\n";

// Sets an environment variable for the life of a scope.
class Env {
 public:
  Env(const char* name, const char* value) : name_(name) { setenv(name, value, 1); }
  ~Env() { unsetenv(name_); }

 private:
  const char* name_;
};

struct Outcome {
  std::vector<std::string> lines;
  Pattern pattern;
};

// Reads bytes with "Any format" over a pattern of three points titled kept.
Outcome ReadOverKept(const std::string& bytes, const std::string& name = "damaged.uxd") {
  TempDir dir;
  TestSession t;
  PutPattern(t.session.pattern, {1, 2, 3}, 10, 0.5, "kept");
  t.platform.Open(dir.Write(name, bytes));
  CommandRunner runner(AllCommands(), t.session);
  EXPECT_TRUE(runner.Run("mnuOpenAny"));
  EXPECT_FALSE(runner.LastEscaped());
  return {t.PadLines(), t.session.pattern};
}

void ExpectKept(const Pattern& p) {
  EXPECT_EQ(p.NPoints, 3);
  EXPECT_EQ(p.Title, "kept");
  EXPECT_EQ(p.YData.Values(), (std::vector<double>{1, 2, 3}));
}

TEST(XylibChild, ACrashingReaderEndsTheCommandNotTheProgram) {
  for (const char* bytes : {kTwoMarkers, kNoCounts}) {
    SCOPED_TRACE(bytes);
    const Outcome o = ReadOverKept(bytes);
    ASSERT_GE(o.lines.size(), 2u);
    EXPECT_EQ(o.lines[o.lines.size() - 2], "Format: Bruker Diffrac-AT UXD (uxd)");
    // SIGBUS or SIGABRT from glibc, SIGABRT from a sanitizer's report.
    EXPECT_EQ(o.lines.back().rfind("xylib could not read this file (it stopped on signal ", 0), 0u) << o.lines.back();
    EXPECT_EQ(o.lines.back().back(), ')');
    ExpectKept(o.pattern);
  }
  // The same reader on a sound file of the same layout still reads.
  const Outcome sound = ReadOverKept("_FILEVERSION=2\n_DRIVE=COUPLED\n_START=10\n_STEPSIZE=0.02\n_2THETACOUNTS\n10 5\n10.02 7\n");
  EXPECT_EQ(sound.pattern.NPoints, 2);
  EXPECT_EQ(sound.pattern.YData.Values(), (std::vector<double>{5, 7}));
  EXPECT_NE(std::find(sound.lines.begin(), sound.lines.end(), "Done..."), sound.lines.end());
}

// The time limit, a signal in the guess, the memory limit: through the
// child's test faults.
TEST(XylibChild, LimitsAndSignalsEndInTheirLine) {
  const std::string text = "10 5\n10.02 7\n";
  {
    Env fault("XANDOR_XYLIB_FAULT", "hang"), seconds("XANDOR_XYLIB_SECONDS", "1");
    EXPECT_EQ(XyChildLimits().seconds, 1);
    const Outcome o = ReadOverKept(text, "slow.xy");
    EXPECT_EQ(o.lines.back(), "xylib could not read this file (it took longer than 1 s)");
    ExpectKept(o.pattern);
  }
  {
    Env fault("XANDOR_XYLIB_FAULT", "signal");
    const Outcome o = ReadOverKept(text, "bus.xy");
    EXPECT_EQ(o.lines.back(), "xylib could not read this file (it stopped on signal 7)");
    ExpectKept(o.pattern);
  }
  if (XyMemoryLimited()) {
    Env fault("XANDOR_XYLIB_FAULT", "memory");
    const Outcome o = ReadOverKept(text, "big.xy");
    EXPECT_EQ(o.lines.back(), "This file is of no known format (xylib: out of memory).");
    ExpectKept(o.pattern);
  }
  EXPECT_EQ(XyChildLimits().seconds, 20);
  EXPECT_EQ(XyChildLimits().memoryBytes, 2ULL << 30);
  for (const char* bad : {"0", "-3", "2x", ""}) {
    Env seconds("XANDOR_XYLIB_SECONDS", bad);
    EXPECT_EQ(XyChildLimits().seconds, 20) << bad;
  }
}

// What the child hands back is what xylib read: the blocks, their names and
// metadata, the columns with their names, the values and the point numbers.
TEST(XylibChild, TheChildHandsBackEveryBlockColumnAndValue) {
  const std::string uxd =
      "_FILEVERSION=1\n_SAMPLE='two ranges'\n; (Data for Range number 1)\n_DRIVE=COUPLED\n_STEPSIZE=0.02\n"
      "_START=10\n_2THETACOUNTS\n10.00 5\n10.02 6\n; (Data for Range number 2)\n_DRIVE=COUPLED\n_STEPSIZE=0.5\n"
      "_START=20\n_COUNTS\n 7 8 9\n";
  const XyFile f = XyFile::Load(uxd, "uxd");
  ASSERT_EQ(f.Blocks(), 2);
  EXPECT_EQ(f.Meta(), (XyMeta{{"FILEVERSION", "1"}, {"SAMPLE", "'two ranges'"}}));
  EXPECT_EQ(f.Points(0), 2);
  EXPECT_EQ(f.Points(1), 3);
  EXPECT_EQ(f.Values(0, 2, 2), (std::vector<double>{5, 6}));
  EXPECT_EQ(f.Values(1, 1, 3), (std::vector<double>{20, 20.5, 21}));
  EXPECT_EQ(f.Values(1, 2, 3), (std::vector<double>{7, 8, 9}));
  EXPECT_EQ(f.Values(1, 0, 3), (std::vector<double>{0, 1, 2}));
  EXPECT_EQ(KindOf([&] { f.Values(0, 2, 3); }), FailureKind::Subscript);
  EXPECT_EQ(KindOf([&] { f.Columns(2); }), FailureKind::Subscript);
  EXPECT_EQ(KindOf([&] { f.ColumnName(0, 9); }), FailureKind::Subscript);
  // xylib's own message comes back as a Failure.
  try {
    XyFile::Load("_FILEVERSION=2\n_2THETACOUNTS\n", "uxd");
    ADD_FAILURE() << "no failure";
  } catch (const XyStopped&) {
    ADD_FAILURE() << "the child stopped";
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find("missing _DRIVE"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace xandor::test

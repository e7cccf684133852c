// SPDX-License-Identifier: GPL-3.0-or-later
// A command's failure ending: the files closed quietly (the failure counted),
// the hooks and the line in their order, the failure's own text where the
// command gives no line.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "workspace/commands.h"

namespace xandor {
namespace {

using test::TempDir;
using test::TestSession;

// One row of the table: the ending under test, the text the body throws, and the pad lines
// expected in their exact order.
struct Case {
  const char* name;
  FailureEnding ending;
  const char* thrown;
  std::vector<std::string> pad;
  // Also decides the expected failure count: files that stay open were not closed quietly, so
  // nothing is counted.
  bool filesLeftOpen;
};

// Both hooks write to the pad, so their place around the line can be read there; the second also
// adds the failure's text, which shows that it receives the failure itself.
FailureEnding Hooked() {
  FailureEnding e{"the line"};
  e.first = [](Session& s, const Failure&) { AddToReport(s, "first"); };
  e.then = [](Session& s, const Failure& f) { AddToReport(s, std::string("then: ") + f.what()); };
  return e;
}

FailureEnding KeepingFiles() {
  FailureEnding e{"An error has occured."};
  e.closeFiles = false;
  return e;
}

// Quiet drops the line but not the hooks, so the two variants expect an empty pad and the two hook
// lines.
FailureEnding Quiet(bool hooked) {
  FailureEnding e = hooked ? Hooked() : FailureEnding{"the line"};
  e.quiet = true;
  return e;
}

TEST(RunOrReport, EndsTheCommandAsItsEndingSays) {
  const Case cases[] = {
      {"fixed line", FailureEnding{"An error has occured."}, "Overflow", {"An error has occured."}, false},
      {"own text", FailureEnding{}, "Wrong wavelength...", {"Wrong wavelength..."}, false},
      {"own text, none given", FailureEnding{}, "", {"Error"}, false},
      {"text behind the line", FailureEnding{"An error has occured... ", true}, "boom",
       {"An error has occured... boom"}, false},
      {"hooks around the line", Hooked(), "boom", {"first", "the line", "then: boom"}, false},
      {"files kept", KeepingFiles(), "boom", {"An error has occured."}, true},
      {"quiet: no line", Quiet(false), "boom", {}, false},
      {"quiet: only the hooks", Quiet(true), "boom", {"first", "then: boom"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TestSession t;
    // Taken before the run because the later check is on the difference, not on the total.
    const int before = t.session.files.Failures();
    bool after = false;
    RunOrReport(t.session, c.ending, [&] {
      // Gives the ending an open file to close or keep; the failure on the next line then has to
      // skip the rest of the body.
      t.session.files.OpenOutput(dir.File("out.txt"));
      Fail(FailureKind::Other, c.thrown);
      after = true;
    });
    EXPECT_FALSE(after);
    EXPECT_EQ(t.PadLines(), c.pad);
    EXPECT_EQ(t.session.files.AnyOpen(), c.filesLeftOpen);
    EXPECT_EQ(t.session.files.Failures() - before, c.filesLeftOpen ? 0 : 1);
    // Only the row that keeps its files still has one open here, and it is closed after the checks
    // so that it cannot affect them.
    t.session.files.CloseAllQuietly();
  }
}

TEST(RunOrReport, ABodyThatEndsWellAddsNothingAndOnlyFailuresAreCaught) {
  TestSession t;
  RunOrReport(t.session, "An error has occured.", [&] { AddToReport(t.session, "Done..."); });
  EXPECT_EQ(t.PadLines(), std::vector<std::string>{"Done..."});
  // A std::logic_error is not a Failure, so it must reach the caller instead of turning into a pad
  // line.
  EXPECT_THROW(RunOrReport(t.session, "An error has occured.", [] { throw std::logic_error("bug"); }),
               std::logic_error);
}

}  // namespace
}  // namespace xandor

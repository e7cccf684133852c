// SPDX-License-Identifier: GPL-3.0-or-later
// Every verb's argument is checked before anything runs: a line of the wrong
// form stops the script with its line number and what is wrong; a line of
// the right form that needs the workbench stops it when it runs.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace xandor {
namespace {

TEST(BatchVerbs, ALineOfTheWrongFormStopsTheScriptBeforeAnythingRuns) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"run", "unknown command \"\""},
      {"cancel x", "cancel takes no argument"},
      {"dismiss now", "dismiss takes no argument"},
      {"open", "a path is missing"},
      {"save", "a path is missing"},
      {"button ok", "unknown button \"ok\" (OK, Cancel, Yes, No)"},
      {"set txtRefine(0)", "missing arguments"},
      {"type", "missing arguments"},
      {"check chk 2", "check takes 0 or 1"},
      {"check chk 1 2", "too many arguments"},
      {"check chk", "missing arguments"},
      {"select lst x", "not a number: x"},
      {"select lst 1x", "not a number: 1x"},
      {"cell grid3 1 1 a", "unknown grid \"grid3\""},
      {"cell grid 1", "missing arguments"},
      {"cell grid 1 x y", "not a number: x"},
      {"paste grid1 1 1", "missing arguments"},
      {"click grid 1 x", "not a number: x"},
      {"click grid 1 2 3", "too many arguments"},
      {"key grid 1 2", "too many arguments"},
      {"key grid1 ", "a number is missing"},
      {"key sheet 1", "unknown grid \"sheet\""},
      {"print Pad", "print takes pad, workspace, state, grid or grid1"},
      {"Run mnuWithout", "unknown verb \"Run\""},
  };
  for (const auto& c : cases) {
    std::string out, err;
    // The first line would write to the pad: it must not run.
    EXPECT_EQ(test::RunScript(std::string("run mnuWithout\n# a comment\n") + c.line + "\n", out, err), 2) << c.line;
    EXPECT_EQ(err, std::string("script line 3: ") + c.message + "\n") << c.line;
    EXPECT_EQ(out, "") << c.line;
  }
}

TEST(BatchVerbs, WorkbenchLinesOfTheRightFormNeedTheWorkbenchWhenTheyRun) {
  for (const char* line : {"set txtRefine(0) 4", "type txt a b", "check chk 1", "select lst -2", "cell grid 1 2 x y",
                           "paste grid1 1 1 a\\tb", "click grid 1 2", "key grid1 13", "print grid"}) {
    std::string out, err;
    EXPECT_EQ(test::RunScript(std::string("run mnuWithout\n") + line + "\n", out, err), 2) << line;
    EXPECT_EQ(err, "script line 2: the workbench is not loaded\n") << line;
    // The first line ran; the pad is written at the end unless a print line was given.
    if (std::string(line).rfind("print", 0) != 0) {
      EXPECT_NE(out.find("No header in the inputfile."), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace xandor

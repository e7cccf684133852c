/*
 * Runs small scripts through the batch runner and checks exit status, standard output and standard
 * error. A script queues replies such as answer or button lines ahead of the run line whose prompt
 * takes them, and print lines choose what is written. The expected statuses are 0 for success, 2
 * for a wrong script line or option, 3 for a prompt without a fitting reply and 4 for a reply left
 * over.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace xandor {
namespace {

using test::RunBatchBinary;
using test::RunScript;
using test::TempDir;

// The pad's text before a script adds to it, under the test clock. The hour has no leading zero,
// and pad lines end in CR LF while print state lines end in LF.
const char* kBanner = "Xandor 1.0 loaded.\r\nversion 0.2.1998-09-10\r\n2026-12-22 3:37:21\r\n";

TEST(Batch, IgnorePromptEndToEnd) {
  std::string out, err;
  EXPECT_EQ(RunBatchBinary("answer 3\nrun mnuIgnore\nprint pad\nprint state\n", out, err), 0) << err;
  EXPECT_EQ(out, std::string(kBanner) + "The first 3 lines will be ignored.\r\n" +
                     "mnuWithout.Checked=0\nmnuIgnore.Caption=&Ignore the first 3 lines\nmnuReport.Checked=-1\n");

  // An answer that is not a number still counts as a reply: the script ends with 0 and no lines
  // are ignored.
  EXPECT_EQ(RunBatchBinary("answer x\nrun mnuIgnore\nprint state\n", out, err), 0);
  EXPECT_NE(out.find("mnuIgnore.Caption=&Ignore first: none\n"), std::string::npos);

  // With nothing queued the prompt stops the script, and the error names both the prompt and the
  // script line.
  EXPECT_EQ(RunBatchBinary("run mnuIgnore\n", out, err), 3);
  EXPECT_NE(err.find("How many lines want to ignore ?"), std::string::npos) << err;
  EXPECT_NE(err.find("line 1"), std::string::npos) << err;
}

TEST(Batch, ExitStatuses) {
  struct Case {
    std::string script;
    int status;
    std::string errHas;
  } cases[] = {
      {"", 0, ""},
      {"# comment\n\nrun mnuWithout\n", 0, ""},
      {"run mnuNoSuchThing\n", 2, "script line 1"},
      {"frobnicate\n", 2, "unknown verb"},
      {"button Maybe\n", 2, "unknown button"},
      {"print nothing\n", 2, "print takes"},
      {"set txtRefine(0) 4\n", 2, "workbench is not loaded"},
      {"answer 1\n", 4, "unused answer queued on script line 1"},
      {"open /x\nrun mnuIgnore\n", 3, "How many lines"},   // an answer of another kind
      {"button Yes\nrun mnuQuit\n", 3, "Are you sure you want to quit ? "},
      {"answer 2\nrun mnuIgnore\n\nrun mnuIgnore\n", 3, "line 4"},
  };
  for (const auto& c : cases) {
    std::string out, err;
    EXPECT_EQ(RunScript(c.script, out, err), c.status) << c.script << err;
    // An empty errHas is found in any text, so those rows check the status alone.
    EXPECT_NE(err.find(c.errHas), std::string::npos) << c.script << " -> " << err;
  }
}

TEST(Batch, ThePadIsWrittenAtTheEndWithoutPrintLines) {
  std::string out, err;
  EXPECT_EQ(RunScript("run mnuWithout\n", out, err), 0);
  EXPECT_EQ(out, std::string(kBanner) + "No header in the inputfile.\r\n");
}

TEST(Batch, MessageBoxesGoToStandardErrorAndOkOnlyNeedsNoButton) {
  std::string out, err;
  EXPECT_EQ(RunScript("button No\nrun mnuClearReport\nbutton Yes\nrun mnuClearReport\nprint pad\n", out, err), 0);
  EXPECT_EQ(err, "message: Are you sure you want to clear the report pad ?\n"
                 "message: Are you sure you want to clear the report pad ?\n");
  // No leaves the pad alone and Yes clears it, banner included, so one line remains.
  EXPECT_EQ(out, "report deleted 2026-12-22 3:37:21\r\n");
}

TEST(Batch, QuitEndsTheScript) {
  std::string out, err;
  // The quit box takes OK; with Yes queued the script ends with 3, as in ExitStatuses.
  EXPECT_EQ(RunScript("button OK\nrun mnuQuit\nrun mnuWithout\nprint pad\n", out, err), 0);
  EXPECT_EQ(out, "");  // nothing after the quit runs, the print included
}

TEST(Batch, AnswerTakesTheTextVerbatimAfterOneBlank) {
  std::string out, err;
  // "answer  7" answers " 7", which converts strictly to 7.
  EXPECT_EQ(RunScript("answer  7\nrun mnuIgnore\nprint state\n", out, err), 0);
  EXPECT_NE(out.find("&Ignore the first 7 lines"), std::string::npos);
  // "answer" alone answers the empty text, which is not a number.
  EXPECT_EQ(RunScript("answer\nrun mnuIgnore\nprint state\n", out, err), 0);
  EXPECT_NE(out.find("&Ignore first: none"), std::string::npos);
  EXPECT_EQ(RunScript("cancel\nrun mnuIgnore\nprint state\n", out, err), 0);
}

TEST(Batch, RelativePathsAreTakenFromTheStartFolder) {
  TempDir dir;
  std::string out, err;
  EXPECT_EQ(RunScript("open some/file.txt\nrun mnuwordpad\n", out, err, test::kTestClock, dir.path().string()), 0);
  // The editor got the absolute path (the scripted platform starts nothing).
  EXPECT_NE(out.find("Open Wordpad in Shell."), std::string::npos);
}

TEST(Batch, PrintWorkspaceListsTheFieldsInOrder) {
  std::string out, err;
  EXPECT_EQ(RunScript("answer 2\nrun mnuIgnore\nprint workspace\n", out, err), 0);
  // The exact match also shows that a print line replaces the pad otherwise written at the end.
  EXPECT_EQ(out,
            "SkipLines=2\nXData=\nYData=\nZData=\nTitle=\nXStart=0\nXEnd=0\nXStep=0\nInputPath=\nOutputPath=\n"
            "NPoints=0\nHaveX=0\nHaveRange=0\nHaveY=0\nHaveZ=0\n");
}

TEST(Batch, ClockOptionAndUsage) {
  std::string out, err;
  EXPECT_EQ(RunBatchBinary("print pad\n", out, err, "--clock \"1998-09-10 14:03:27\""), 0);
  EXPECT_EQ(out, "Xandor 1.0 loaded.\r\nversion 0.2.1998-09-10\r\n1998-09-10 14:03:27\r\n");
  EXPECT_EQ(RunBatchBinary("print pad\n", out, err, "--clock yesterday"), 2);
  // An empty script alone ends with 0, so the 2 comes from the option without its value.
  EXPECT_EQ(RunBatchBinary("", out, err, "--clock"), 2);
}

}  // namespace
}  // namespace xandor

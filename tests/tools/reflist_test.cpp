/*
 * Runs the mnu_reflist command on small GSAS reflection lists and compares the Shelx lines it
 * writes, byte for byte, and the lines it leaves in the pad. Convert is the shared path: it queues
 * the input file, the output file and the batch answer on the scripted platform, runs the command
 * and reads the output back. The cancelled dialog test queues its own answers, and the last test
 * sends the same steps as a script to the batch program. Answers have to be queued before the
 * command runs and in the order it asks for them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace xandor {
namespace {

using test::ReadFile;
using test::TempDir;
using test::TestSession;

// The line written for a 0 0 0 record: three indices of 4 columns, two reals of 8 and a batch
// number of 4. A list that just runs out, without such a record, gets no line like this, as
// EndOfInput expects.
const char* kEnd = "   0   0   0      0.      0.   0\r\n";

// Runs the tool on an input with a batch answer; the output's bytes.
std::string Convert(TestSession& t, const TempDir& dir, const std::string& input, const std::string& batch,
                    const std::string& outName = "out.hkl") {
  // The input is written anew on each call, but an output file left by an earlier call is not
  // removed. A second call with the same folder and name therefore returns the old content
  // followed by the new.
  std::string in = dir.Write("in.rfl", input);
  t.platform.Open(in);
  t.platform.Save(dir.File(outName));
  t.platform.Answer(batch);
  t.Run("mnu_reflist");
  return ReadFile(dir.File(outName));
}

TEST(Reflist, RecordsToShelxLinesAndReport) {
  TempDir dir;
  TestSession t;
  // Of the eleven values in a record, the output shows the three indices, the eighth and ninth
  // values as whole numbers, and the batch answer. So 1234.567 and 12.34 become 1235. and 12., and
  // 0.5 becomes 1. The last record uses commas and follows the first 0 0 0, which shows that
  // reading goes on past an end record.
  std::string out = Convert(t, dir,
                            " 1 -2 3 0 0 0 0 1234.567 12.34 0 0\r\n"
                            "  2  0  0  1 1 1 1 -1234.567 0.5 1 1\r\n"
                            "0 0 0\r\n"
                            "3,3,3,0,0,0,0,12345678,0.00001234,0,0\r\n"
                            " 0 0 0\r\n",
                            "1");
  // 12345678. takes nine characters in a field of eight, so it touches the index before it and
  // moves the rest of its line one column to the right.
  EXPECT_EQ(out, std::string("   1  -2   3   1235.     12.   1\r\n"
                             "   2   0   0  -1235.      1.   1\r\n") +
                     kEnd +
                     // after a 0 0 0 record every line carries batch 0; an
                     // exponent text form is written as the whole number
                     "   3   3   312345678.      0.   0\r\n" + kEnd);
  const std::string in = dir.File("in.rfl");
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "-------------------------------------------------",
                              "Trying to read a GSAS Reflection file.",
                              "Please wait...",
                              "Warning: the file must be saved with the option R/ascii in Reflist program",
                              "Intended output: h, k, l, Fosq, esd(Fosq) and a batch number.",
                              "The output format is for Shelx .hkl file",
                              "The file is " + in,
                              "The output file is " + dir.File("out.hkl"),
                              "If the file exists the data will be merged.",
                              in + " was succesfully converted.",
                              "2026-12-22 3:37:21",
                          }));
  const auto& shown = t.platform.History();
  // The three prompts are the input dialog, the output dialog and the batch question, in that
  // order; the first is counted here but not looked into.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].dialog.filter, "show all (*.*) |*.*");
  EXPECT_EQ(shown[1].dialog.title, "Xandor 1.0 - Output file");
  EXPECT_TRUE(shown[1].dialog.save);
  EXPECT_EQ(shown[1].dialogName, "");
  EXPECT_EQ(shown[2].text, "Batch number for Shelx");
  EXPECT_EQ(shown[2].proposed, "");
  EXPECT_EQ(t.platform.BusyDepth(), 0);
}

TEST(Reflist, AppendsToAnExistingFileAndBatchAnswers) {
  TempDir dir;
  TestSession t;
  test::WriteFile(dir.File("out.hkl"), "kept\r\n");
  // Fourteen values on one line: eleven make the record and the last three are the 0 0 0 that ends
  // the list. Records are therefore told apart by counting values, not by line ends.
  const std::string record = "4 5 6 0 0 0 0 10 1 0 0 0 0 0";
  Convert(t, dir, record, "7x");  // leading-number rule: 7
  std::string out = Convert(t, dir, record, "");  // empty answer: 0
  EXPECT_EQ(out, std::string("kept\r\n") + "   4   5   6     10.      1.   7\r\n" + kEnd +
                     "   4   5   6     10.      1.   0\r\n" + kEnd);
}

// The written field is the whole expected output, since each case starts in a fresh folder. In the
// cut-short case the first record is complete and still must not appear, so lines may reach the
// file only once the whole list has been read. The 40000 case fails because a signed 16-bit number
// ends at 32767.
TEST(Reflist, EndOfInput) {
  struct Case {
    std::string input;
    std::string written;
    bool success;
  } cases[] = {
      // Trailing blanks and line ends end the list normally.
      {"1 1 1 0 0 0 0 5 1 0 0\r\n\r\n", "   1   1   1      5.      1.   1\r\n", true},
      {"1 1 1 0 0 0 0 5 1 0 0 \t \r\n  \r\n\n", "   1   1   1      5.      1.   1\r\n", true},
      {"", "", true},
      // A record cut short: nothing is appended, the output stays as it was.
      {"1 1 1 0 0 0 0 5 1 0 0\r\n2 2 2 0 0 0\r\n", "", false},
      // h beyond 16 bits.
      {"40000 1 1 0 0 0 0 5 1 0 0\r\n", "", false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestSession t;
    EXPECT_EQ(Convert(t, dir, c.input, "1"), c.written) << c.input;
    std::vector<std::string> lines = t.PadLines();
    if (c.success) {
      // A successful run ends with this line and then the time, hence the last but one; a failed
      // run ends with two trap lines and no time.
      EXPECT_EQ(lines[lines.size() - 2], dir.File("in.rfl") + " was succesfully converted.") << c.input;
    } else {
      EXPECT_EQ(lines[lines.size() - 2], "Here is an error trap routine... ") << c.input;
      EXPECT_EQ(lines.back(), "Probably finished the job...") << c.input;
    }
    EXPECT_FALSE(t.session.files.AnyOpen());
    EXPECT_EQ(t.platform.BusyDepth(), 0);
  }
}

TEST(Reflist, CancelledOutputDialogEndsSilently) {
  TempDir dir;
  TestSession t;
  t.platform.Open(dir.Write("in.rfl", "0 0 0"));
  // Dismiss answers the output dialog. No batch answer is queued, because the command has to stop
  // before that question.
  t.platform.Dismiss();
  t.Run("mnu_reflist");
  EXPECT_EQ(t.PadLines().back(), "The file is " + dir.File("in.rfl"));
  EXPECT_EQ(t.session.pattern.OutputPath, "");
  EXPECT_EQ(t.platform.BusyDepth(), 0);
}

TEST(Reflist, ThroughTheBatchRunner) {
  TempDir dir;
  // As in the append test, the trailing three zeros are the end record, so the expected output
  // closes with the zero line.
  std::string in = dir.Write("in.rfl", "1 -2 3 0 0 0 0 1234.567 12.34 0 0 0 0 0");
  std::string outPath = dir.Write("out.hkl", "existing\r\n");
  std::string out, err;
  ASSERT_EQ(test::RunBatchBinary("open " + in + "\nsave " + outPath + "\nanswer 1\nrun mnu_reflist\n", out, err), 0)
      << err;
  EXPECT_EQ(ReadFile(outPath), "existing\r\n   1  -2   3   1235.     12.   1\r\n   0   0   0      0.      0.   0\r\n");
}

}  // namespace
}  // namespace xandor

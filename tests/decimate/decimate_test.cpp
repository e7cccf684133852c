/*
 * Checks the thinning of reflection lists: a reflection is written only if its 2 theta lies more
 * than a tolerance beyond that of the last one kept. Two tests call the angle calculation
 * directly. The others go through the workbench menu, with the cell boxes, both files and the
 * answers supplied by a fixture, and compare the output file and the end of the report pad. The
 * output file is appended to, so loops over cases delete it and empty the pad between runs. One
 * last path runs the same command through the batch program.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "decimate/decimate.h"
#include "support/test_support.h"
#include "tools/shelx.h"

namespace xandor::decimate {
namespace {

using test::SplitCrLf;

// Builds the array the angle calculation expects. The direct cell has lengths at 1 to 3, angles at
// 4 to 6 and the volume at 7; element 0 is a filler. A failed inversion is reported as a test
// failure, but the array is still returned.
cell::CellArray Reciprocal(Session& s, double a, double b, double c, double alpha, double beta, double gamma) {
  cell::CellArray direct{0, a, b, c, alpha, beta, gamma, cell::CellVolume(a, b, c, alpha, beta, gamma)}, recip{};
  i16 err = 0;
  cell::ReciprocalCell(s, direct, recip, err);
  EXPECT_EQ(err, 0);
  return recip;
}

TEST(TwoTheta, AgreesWithAnIndependentCellGeometry) {
  test::TestSession t;
  // 2 theta from the d spacings of python3-gemmi's UnitCell.calculate_d.
  const cell::CellArray triclinic = Reciprocal(t.session, 5.1, 6.2, 7.3, 80, 95, 105);
  // An oblique cell with mixed index signs brings in the cross terms that right angles would hide.
  // For 0 0 1 the spacing is about 7.18, not the axis length 7.3, which gives 12.31 degrees.
  struct Case {
    i16 h, k, l;
    double twoTheta;
  } cases[] = {{1, 2, 3, 52.30541580814886},
               {-2, 1, 1, 36.647090070484246},
               {3, -1, 2, 62.714218830129205},
               {0, 0, 1, 12.313787615798537}};
  for (const Case& c : cases)
    EXPECT_NEAR(TwoTheta(t.session, triclinic, 1.540562, c.h, c.k, c.l), c.twoTheta, 1e-6) << c.h << c.k << c.l;
  // An empty pad shows that no failure line was printed on the way.
  EXPECT_EQ(t.Pad(), "");
}

TEST(TwoTheta, FailuresReportAndGiveZero) {
  test::TestSession t;
  // With a reciprocal length of 0.2, sin theta for h 0 0 is wavelength * h * 0.1. At wavelength 5
  // this gives 1.5 for h = 3, which has no angle, and exactly 1 for h = 2, which gives 180
  // degrees.
  const cell::CellArray cubic = Reciprocal(t.session, 5, 5, 5, 90, 90, 90);
  // The indices are 16-bit, and so are their products: 200 * 200 = 40000 passes 32767, while 150 *
  // 150 = 22500 fits but its double, 45000, does not. A wavelength of 0 gives 0 without any
  // message.
  struct Case {
    i16 h, k, l;
    double lambda;
    double twoTheta;
    const char* report;
  } cases[] = {
      {200, 0, 0, 1.540562, 0, "Error in 2 theta calculation...?\r\n"},   // h*h beyond 16 bits
      {150, 150, 0, 1.540562, 0, "Error in 2 theta calculation...?\r\n"}, // squares fit, 2*h*k does not
      {3, 0, 0, 5, 0, "Fatal error in ASN function.\r\n"},                // sin theta 1.5
      {2, 0, 0, 5, 180, ""},                                              // sin theta 1: the right angle
      {1, 0, 0, 0, 0, ""},
  };
  for (const Case& c : cases) {
    // The whole pad is compared below, so the text of the previous case must go.
    t.session.pad.Replace("");
    EXPECT_NEAR(TwoTheta(t.session, cubic, c.lambda, c.h, c.k, c.l), c.twoTheta, 1e-9) << c.h << " " << c.lambda;
    EXPECT_EQ(t.Pad(), c.report) << c.h << " " << c.lambda;
  }
}

// One decimation run on the scripted platform: the input file, the output
// file and the prompt answers are queued in the order the command asks.
class DecimateTest : public ::testing::Test {
 protected:
  // Each test gets a fresh fixture, so changes to the session, the folder or the boxes do not
  // reach the next test.
  test::TestSession t;
  test::TempDir dir;
  // Texts as a user would type them. They are copied into the workbench only when a run starts, so
  // a test changes them before calling Run or RunOn.
  CellBoxes boxes{{"5.0", "5.0", "5.0", "90.", "90.", "90."}, "1.540562"};
  // Only a path; the file does not exist until a run or a test creates it.
  std::string outPath = dir.File("out.hkl");

  void SetUp() override {
    // The workbench has to be loaded before its boxes can be filled and its menu items run. What
    // loading writes and asks is then cleared away, so tests see only their own output.
    t.Run("mnuRefine");
    t.session.pad.Replace("");
    t.platform.ClearHistory();
  }

  void TearDown() override {
    // Holds for refused, cancelled and failed runs too: the busy state must be back at its start
    // and no file left open.
    EXPECT_EQ(t.platform.BusyDepth(), 0);
    EXPECT_FALSE(t.session.files.AnyOpen());
  }

  // The boxes typed into the workbench, then its Decimate menu item.
  void Run(ListFormat format) {
    // Fills the boxes anew at each run, so a loop may change one box per case.
    cell::Workbench& w = *cell::GetWorkbench(t.session);
    for (int i = 0; i < 6; ++i) w.txtRefine[i].text = boxes.cell[i];
    w.txt.text = boxes.wavelength;
    t.Run(format == ListFormat::Fullprof ? "frmRefine.mnuOverlapFullprof"
          : format == ListFormat::Gsas   ? "frmRefine.mnuOverlapGsas"
                                         : "frmRefine.mnuOverlapShelx");
  }

  // Input given as bytes; the batch answer is given only to the variants
  // that ask for it.
  void RunOn(ListFormat format, const std::string& input, const std::string& tolerance = "0.01",
             const std::string& batch = "1") {
    // Queued in the order the command uses them: input file, output file, tolerance, batch number.
    t.platform.Open(dir.Write("in.dat", input));
    t.platform.Save(outPath);
    t.platform.Answer(tolerance);
    // SHELX lists carry a batch number on each line and the command does not ask for one; an extra
    // answer would stay queued.
    if (format != ListFormat::Shelx) t.platform.Answer(batch);
    Run(format);
  }

  // Returns the whole file, including blocks that earlier runs appended to the same path.
  std::vector<std::string> Output() const { return SplitCrLf(test::ReadFile(outPath)); }
  bool OutputWritten() const { return std::filesystem::exists(outPath); }
  // Gives the last n lines, or all of them when the pad holds fewer, so a short report fails a
  // comparison instead of reading before the start.
  std::vector<std::string> LastPadLines(size_t n) const {
    std::vector<std::string> lines = t.PadLines();
    return {lines.end() - static_cast<long>(std::min(n, lines.size())), lines.end()};
  }
};

TEST_F(DecimateTest, ShelxRunReportsTableFilesAndCounts) {
  // The 0 0 0 record ends the list and is not counted: four lines in the file, three found.
  const std::string in = dir.Write("in.hkl",
                                   "   1   0   0    100.     10.   1\r\n"
                                   "   0   1   0    200.     20.   2\r\n"
                                   "   1   1   0    300.     30.   3\r\n"
                                   "   0   0   0      0.      0.   0\r\n");
  t.platform.Open(in);
  t.platform.Save(outPath);
  t.platform.Answer("0.01");
  Run(ListFormat::Shelx);

  // The second column is the reciprocal cell: 1/5 = 0.2 for the lengths and 1/125 = 0.008 for the
  // volume in the last row.
  const std::vector<std::string> pad = {
      "-------------------------------------------------",
      "Direct and reciprocal values of the parameters:",
      "  5.0000           0.2000  ",
      "  5.0000           0.2000  ",
      "  5.0000           0.2000  ",
      " 90.0000          90.0000  ",
      " 90.0000          90.0000  ",
      " 90.0000          90.0000  ",
      "125.0000           0.0080  ",
      "-------------------------------------------------",
      "Trying to read and \"decimate\" a shelx hkl file.",
      "Please wait...",
      "Intended output: h, k, l, Fosq, esd(Fosq) ",
      "The output format is for Shelx .hkl file",
      "The file is " + in,
      "The output file is " + outPath,
      "If the file exists the data will be merged.",
      "3 lines found...",
      "1 lines discarded...",
  };
  EXPECT_EQ(t.PadLines(), pad);
  // 0 1 0 has the 2 theta of 1 0 0; the batch comes from each line.
  EXPECT_EQ(test::ReadFile(outPath),
            "   1   0   0    100.     10.   1\r\n"
            "   1   1   0    300.     30.   3\r\n"
            "   0   0   0      0.      0.   0\r\n");
  // One prompt, the tolerance; SHELX lists carry their batch numbers.
  int prompts = 0;
  // The history also holds the file dialogs, so only prompts are counted.
  for (const auto& shown : t.platform.History())
    if (shown.what == "prompt") {
      ++prompts;
      EXPECT_EQ(shown.text, "Input 2 theta limit (degrees) : ");
      EXPECT_EQ(shown.title, "Xandor 1.0");
      EXPECT_EQ(shown.proposed, "0.01");
    }
  EXPECT_EQ(prompts, 1);
}

TEST_F(DecimateTest, KeepsOnlyWhatLiesBeyondTheLastKeptReflection) {
  // a* large, b* = c* small: the 2 theta of these rows are about 10.000,
  // 10.005, 10.020, 10.025, then 10.000 and 10.025 again.
  boxes = {{"4.0774", "129", "129", "90", "90", "90"}, "0.71073"};
  // The input has no closing 0 0 0 record; the command adds one to the output by itself. The
  // intensities 11 to 16 tell the rows apart where indices repeat.
  RunOn(ListFormat::Shelx,
        "   1   0   0     11.      1.   1\r\n"
        "   1   1   0     12.      1.   1\r\n"
        "   1   2   0     13.      1.   1\r\n"
        "   1   2   1     14.      1.   1\r\n"
        "   1   0   0     15.      1.   1\r\n"
        "   1   2   1     16.      1.   1\r\n");
  // With a tolerance of 0.01, 10.000 is kept and 10.005 dropped; 10.020 is 0.020 beyond the last
  // kept and stays; 10.025 is only 0.005 beyond that. The later 10.000 lies below 10.020 and is
  // dropped too: the comparison looks forward only, so the order of the input matters.
  EXPECT_EQ(Output(), (std::vector<std::string>{"   1   0   0     11.      1.   1", "   1   2   0     13.      1.   1",
                                                kShelxEndLine}));
  EXPECT_EQ(LastPadLines(2), (std::vector<std::string>{"6 lines found...", "4 lines discarded..."}));
}

TEST_F(DecimateTest, FullprofDropsTheFirstLineAndReadsFixedColumns) {
  boxes.cell = {"20", "20", "20", "90", "90", "90"};
  // Fields touch; columns beyond 28 are not read; the batch is asked once.
  RunOn(ListFormat::Fullprof,
        "FOU file of some phase\r\n"
        "   1   0   0 1234.56   12.34   99.9  5\r\n"
        "  -2   1  -3   55.5     0.4\r\n"
        "   0   0   0\r\n"
        "   3   0   0    1.      1.\r\n",
        "0.01", "7");
  // Three indices of 4 columns and two values of 8 make up the 28 columns read. The values are
  // rounded to whole numbers, 1234.56 to 1235 and 55.5 to 56. The 0 0 0 line ends the list, so 3 0
  // 0 is never read.
  EXPECT_EQ(Output(), (std::vector<std::string>{"   1   0   0   1235.     12.   7", "  -2   1  -3     56.      0.   7",
                                                kShelxEndLine}));
  const std::vector<std::string> pad = t.PadLines();
  // The table of the cell takes the first ten lines, two rules, a heading and seven values, so the
  // text of the variant starts at index 10.
  EXPECT_EQ(pad[10], "Trying to read and \"decimate\" a Fullprof fou file.");
  EXPECT_EQ(LastPadLines(3), (std::vector<std::string>{"the first line in .fou file ignored...", "2 lines found...",
                                                       "0 lines discarded..."}));
  // The batch number is the last thing asked, after the files and the tolerance.
  const auto& batchPrompt = t.platform.History().back();
  EXPECT_EQ(batchPrompt.text, "Batch number for Shelx");
  EXPECT_EQ(batchPrompt.title, "Xandor 1.0");
  EXPECT_EQ(batchPrompt.proposed, "1");
}

TEST_F(DecimateTest, GsasTakesTheFifthAndSixthOfEightNumbersAfterTheIndices) {
  boxes.cell = {"20", "20", "20", "90", "90", "90"};
  // Free format across lines; the 0 0 0 record ends the list after three
  // numbers. The batch answer is read by the leading-number rule.
  RunOn(ListFormat::Gsas,
        "  1 0 0  9.1 9.2 9.3 9.4  1234.56 12.34  9.7 9.8\r\n"
        "  2,1,0\r\n 1 2 3 4\r\n 500 6.5 7 8\r\n"
        "  0 0 0\r\n"
        "  3 0 0  1 1 1 1 1 1 1 1\r\n",
        "0.004", "3rd");
  // The first record gives 1234.56 and 12.34. The second runs over three lines, and its fifth and
  // sixth numbers are 500 and 6.5; the half goes up to 7. The batch answer "3rd" is read as 3.
  EXPECT_EQ(Output(), (std::vector<std::string>{"   1   0   0   1235.     12.   3", "   2   1   0    500.      7.   3",
                                                kShelxEndLine}));
  const std::vector<std::string> pad = t.PadLines();
  EXPECT_EQ(pad[10], "Trying to read a GSAS Reflection file.");
  EXPECT_EQ(pad[12], "Warning: the file must be saved with the option R/ascii in Reflist program");
  EXPECT_EQ(LastPadLines(2), (std::vector<std::string>{"2 lines found...", "0 lines discarded..."}));
}

TEST_F(DecimateTest, BatchAnswers) {
  // The same answer is treated differently by the two variants: "x" is a type mismatch for
  // FULLPROF but 0 for GSAS, which also cuts 2.5 to 2. A number beyond 16 bits, such as 40000,
  // still fails there.
  struct Case {
    ListFormat format;
    const char* answer;
    const char* batchField;  // nullptr: the command fails with the given line
    const char* report;
  } cases[] = {
      {ListFormat::Fullprof, "12", "  12", nullptr},
      {ListFormat::Fullprof, "x", nullptr, "Type mismatch"},
      {ListFormat::Fullprof, "", nullptr, "Type mismatch"},
      {ListFormat::Gsas, "x", "   0", nullptr},
      {ListFormat::Gsas, "2.5", "   2", nullptr},
      {ListFormat::Gsas, "40000", nullptr, "Overflow"},
  };
  for (const Case& c : cases) {
    // The output of the previous case would otherwise stand first in the file, and a refused
    // answer could not be told from an accepted one.
    std::filesystem::remove(outPath);
    t.session.pad.Replace("");
    // Both forms describe the reflection 1 0 0 with intensity 5 and esd 1, so the expected lines
    // differ only in the batch field. The FULLPROF form needs a first line to be dropped.
    const std::string record =
        c.format == ListFormat::Gsas ? "1 0 0 0 0 0 0 5 1 0 0\r\n" : "first\r\n   1   0   0      5.      1.\r\n";
    RunOn(c.format, record, "0.01", c.answer);
    if (c.batchField) {
      EXPECT_EQ(Output()[0], std::string("   1   0   0      5.      1.") + c.batchField) << c.answer;
    } else {
      EXPECT_EQ(LastPadLines(1)[0], c.report) << c.answer;
      // The batch number is settled before the output file is created, so a bad answer leaves no
      // file behind.
      EXPECT_FALSE(OutputWritten()) << c.answer;
    }
  }
}

TEST_F(DecimateTest, ToleranceRangesComparedInSinglePrecision) {
  // The limits themselves are accepted: 0.005 for FULLPROF, 1 for SHELX, 0.0005 and 0.5 for GSAS.
  // In single precision 0.005 is slightly less than the double 0.005, so a limit kept in double
  // precision would refuse it.
  struct Case {
    ListFormat format;
    const char* answer;
    const char* refusal;  // nullptr when accepted
  } cases[] = {
      {ListFormat::Fullprof, "0.004", "Incorrect value, try again..."},
      {ListFormat::Fullprof, "0.005", nullptr},
      {ListFormat::Shelx, "0.6", nullptr},
      {ListFormat::Shelx, "1", nullptr},
      {ListFormat::Shelx, "1.001", "Incorrect value, try again..."},
      {ListFormat::Gsas, "0.004", nullptr},
      {ListFormat::Gsas, "0.0005", nullptr},
      {ListFormat::Gsas, "0.0004", "Incorrect value, try again..."},
      {ListFormat::Gsas, "0.5", nullptr},
      {ListFormat::Gsas, "0.6", "Incorrect value, try again..."},
      {ListFormat::Shelx, "abc", "Type mismatch"},
      {ListFormat::Shelx, "", "Type mismatch"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(outPath);
    t.session.pad.Replace("");
    // An empty list is enough, since only the acceptance of the tolerance is tested.
    t.platform.Open(dir.Write("in.dat", ""));
    t.platform.Save(outPath);
    t.platform.Answer(c.answer);
    // The batch number is asked only after an accepted tolerance. An answer queued for a refused
    // one would be left over and fail the check on pending items.
    if (c.format != ListFormat::Shelx && !c.refusal) t.platform.Answer("1");
    Run(c.format);
    if (c.refusal) {
      EXPECT_EQ(LastPadLines(1)[0], c.refusal) << c.answer;
      EXPECT_FALSE(OutputWritten()) << c.answer;
    } else {
      // An accepted run over an empty list still writes the closing record, which tells it from a
      // refusal.
      EXPECT_EQ(Output(), std::vector<std::string>{kShelxEndLine}) << c.answer;
    }
    EXPECT_TRUE(t.platform.Pending().empty()) << c.answer;
  }
}

TEST_F(DecimateTest, CellAndWavelengthChecksComeFirst) {
  // Zero, negative and unreadable cell values all give the same message, unlike an unreadable
  // tolerance, which is a type mismatch. A wavelength of 0 is not among the refused ones; another
  // test relies on it.
  struct Case {
    int box;  // 0..5 a cell box, 6 the wavelength
    const char* text;
    const char* report;
  } cases[] = {
      {0, "200", "Incorrect cell parameters. Try again."},  // lengths too are limited to 180
      {2, "0", "Incorrect cell parameters. Try again."},
      {3, "-90", "Incorrect cell parameters. Try again."},
      {5, "abc", "Incorrect cell parameters. Try again."},
      {4, "180.01", "Incorrect cell parameters. Try again."},
      {6, "5.01", "Wrong wavelength..."},
      {6, "-0.1", "Wrong wavelength..."},
  };
  for (const Case& c : cases) {
    // Starts from valid boxes again, so that only the box of this case can be the cause.
    boxes = {{"5.0", "5.0", "5.0", "90.", "90.", "90."}, "1.540562"};
    (c.box < 6 ? boxes.cell[c.box] : boxes.wavelength) = c.text;
    t.session.pad.Replace("");
    t.platform.ClearHistory();
    // No file or answer is queued: the run must stop before it asks for anything.
    Run(ListFormat::Shelx);
    // The message is the whole report; not even the table of the cell is printed before the check.
    EXPECT_EQ(t.PadLines(), std::vector<std::string>{c.report}) << c.text;
    EXPECT_TRUE(t.platform.History().empty()) << c.text;
  }
}

TEST_F(DecimateTest, CancelledDialogsEndWithTheirMessage) {
  // The input dialog comes first, so one dismissal ends the run before the output file or the
  // tolerance is asked for.
  t.platform.Dismiss();
  Run(ListFormat::Gsas);
  EXPECT_EQ(LastPadLines(4),
            (std::vector<std::string>{"Warning: the file must be saved with the option R/ascii in Reflist program",
                                      "Intended output: h, k, l, Fosq, esd(Fosq) ",
                                      "The output format is for Shelx .hkl file", "Input file: operation cancelled"}));
  EXPECT_EQ(t.platform.History().back().what, "open");

  t.session.pad.Replace("");
  const std::string in = dir.Write("in.dat", "   1   0   0\r\n");
  t.platform.Open(in);
  // Here the input is chosen and the second dialog, for the output, is dismissed.
  t.platform.Dismiss();
  Run(ListFormat::Fullprof);
  EXPECT_EQ(LastPadLines(2), (std::vector<std::string>{"The file is " + in, "Output file: operation cancelled"}));
  EXPECT_EQ(t.platform.History().back().what, "save");
  EXPECT_FALSE(OutputWritten());
}

TEST_F(DecimateTest, WavelengthZeroDropsEveryReflection) {
  // The angle of each reflection is then 0, without a message, and never lies beyond the starting
  // point. The reflections are read and counted, but all are discarded.
  boxes.wavelength = "0";
  RunOn(ListFormat::Shelx, "   1   0   0     10.      1.   1\r\n   1   1   0     10.      1.   1\r\n");
  EXPECT_EQ(Output(), std::vector<std::string>{kShelxEndLine});
  EXPECT_EQ(LastPadLines(2), (std::vector<std::string>{"2 lines found...", "2 lines discarded..."}));
}

TEST_F(DecimateTest, FailedTwoThetaDropsTheReflectionAndTheListGoesOn) {
  RunOn(ListFormat::Shelx,
        "   1   0   0     10.      1.   1\r\n"
        " 200   0   0     10.      1.   1\r\n"  // h*h beyond 16 bits
        "   7   0   0     10.      1.   1\r\n"  // sin theta 1.08
        "   1   1   0     10.      1.   1\r\n");
  // A failed angle costs only its own line: 1 0 0 at about 17.7 degrees and 1 1 0 at about 25.2
  // are both kept, and the two failures between them count as discarded.
  EXPECT_EQ(Output(), (std::vector<std::string>{"   1   0   0     10.      1.   1", "   1   1   0     10.      1.   1",
                                                kShelxEndLine}));
  EXPECT_EQ(LastPadLines(4), (std::vector<std::string>{"Error in 2 theta calculation...?", "Fatal error in ASN function.",
                                                       "4 lines found...", "2 lines discarded..."}));
}

TEST_F(DecimateTest, AReadingFailureEndsTheListLikeItsEnd) {
  // The found value is the number of whole records before the trouble. Lines after it are not
  // read, as the first two cases show with a further 1 1 0 line.
  struct Case {
    ListFormat format;
    const char* input;
    int found;
  } cases[] = {
      {ListFormat::Shelx, "   1   0   0     10.      1.   1\r\n   1   x   0     10.      1.   1\r\n   1   1   0\r\n", 1},
      {ListFormat::Shelx, "   1   0   0     10.      1.   1\r\n   1   0\r\n   1   1   0     10.      1.   1\r\n", 1},
      {ListFormat::Shelx, "   1   0   0     10.      1.   1\r\n\r\n", 1},
      {ListFormat::Shelx, "   1   0   0     10.      1.   x\r\n", 0},  // the batch too is strict
      {ListFormat::Gsas, "1 0 0 0 0 0 0 10 1 0 0\r\n1 1 0 0 0\r\n", 1},
      {ListFormat::Gsas, "1 0 0 0 0 0 0 1e99 1 0 0\r\n", 0},        // beyond single precision
      {ListFormat::Fullprof, "", 0},                                // without the first-line message
      {ListFormat::Fullprof, "only a first line", 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(outPath);
    t.session.pad.Replace("");
    RunOn(c.format, c.input);
    const std::vector<std::string> out = Output();
    // The kept records plus the closing one. An assertion, because the last element is read next.
    ASSERT_EQ(out.size(), static_cast<size_t>(c.found + 1)) << c.input;
    EXPECT_EQ(out.back(), kShelxEndLine) << c.input;
    const std::string found = std::to_string(c.found);
    EXPECT_EQ(LastPadLines(2), (std::vector<std::string>{found + " lines found...", "0 lines discarded..."})) << c.input;
  }
  // Refers to the last case of the loop, where a first line exists and is dropped although no data
  // follow.
  EXPECT_EQ(LastPadLines(3)[0], "the first line in .fou file ignored...");
  t.session.pad.Replace("");
  // The empty file again, on a cleared pad: with no first line to drop, the message must not
  // appear.
  RunOn(ListFormat::Fullprof, "");
  EXPECT_EQ(t.Pad().find("first line"), std::string::npos);
}

TEST_F(DecimateTest, TheCountStopsAt32767) {
  // With every reflection discarded the output stays one line long, however large the input.
  boxes.wavelength = "0";
  std::string input;
  // One line more than a signed 16-bit count can hold.
  for (int i = 0; i < 32768; ++i) input += "   1   0   0      1.      1.   1\r\n";
  RunOn(ListFormat::Shelx, input);
  EXPECT_EQ(Output(), std::vector<std::string>{kShelxEndLine});
  EXPECT_EQ(LastPadLines(2), (std::vector<std::string>{"32767 lines found...", "32767 lines discarded..."}));
}

TEST_F(DecimateTest, EachRunAppendsItsOwnBlock) {
  // Text that was in the file before must survive unchanged.
  test::WriteFile(outPath, "kept as it was\r\n");
  const std::string list = "   1   0   0     10.      1.   4\r\n";
  RunOn(ListFormat::Shelx, list);
  // The second run writes the same reflection again: it starts its own comparison and does not
  // look at what the file already holds. Each block has its own closing record.
  RunOn(ListFormat::Shelx, list);
  EXPECT_EQ(test::ReadFile(outPath), "kept as it was\r\n"
                                     "   1   0   0     10.      1.   4\r\n" +
                                         std::string(kShelxEndLine) + "\r\n" +
                                         "   1   0   0     10.      1.   4\r\n" + kShelxEndLine + "\r\n");
}

TEST_F(DecimateTest, FileFailuresEndWithTheirDescriptionAndNoCounts) {
  const std::string folder = dir.File("folder");
  std::filesystem::create_directory(folder);
  t.platform.Open(dir.Write("in.dat", "   1   0   0     10.      1.   4\r\n"));
  // A folder can be chosen as a path but not opened as a file, so the run fails on the output
  // side.
  t.platform.Save(folder);
  t.platform.Answer("0.01");
  Run(ListFormat::Shelx);
  EXPECT_EQ(LastPadLines(2), (std::vector<std::string>{"Cannot open " + folder, NotAFileText(folder, "a folder")}));

  // Now the input is the one that cannot be opened. No output file may appear, so the input has to
  // be opened before the output is created.
  t.platform.Open(dir.File("missing.dat"));
  t.platform.Save(outPath);
  t.platform.Answer("0.01");
  Run(ListFormat::Shelx);
  EXPECT_EQ(LastPadLines(1)[0], "Cannot open " + dir.File("missing.dat"));
  EXPECT_FALSE(OutputWritten());

  // Writing fails once the list is read: the description replaces the counts.
  if (std::filesystem::exists("/dev/full")) {
    t.platform.Open(dir.Write("in.dat", "   1   0   0     10.      1.   4\r\n"));
    t.platform.Save("/dev/full");
    t.platform.Answer("0.01");
    Run(ListFormat::Shelx);
    // Three lines are compared to show that the description follows the merge notice directly,
    // with no counts between or after them.
    EXPECT_EQ(LastPadLines(3), (std::vector<std::string>{"If the file exists the data will be merged.",
                                                         "Cannot write /dev/full",
                                                         "/dev/full could not be written: No space left on device."}));
  }
}

TEST(DecimateBatch, ShelxListOfACubicCellFromXandorBatch) {
  test::TempDir dir;
  const std::string in = dir.Write("cubic.hkl",
                                   "   1   0   0    100.     10.   1\r\n"
                                   "   0   1   0    100.     10.   1\r\n"
                                   "   1   1   0     50.      5.   1\r\n");
  const std::string out = dir.File("decimated.hkl");
  std::string stdOut, stdErr;
  // The script follows the fixture's order: load the workbench, set the boxes, queue files and
  // tolerance, then run the command. Only the first length is given, because type 0 is the cubic
  // cell.
  const int status = test::RunBatchBinary("run mnuRefine\n"
                                          "select CmbCellType 0\n"
                                          "set txtRefine(0) 5\n"
                                          "set txt 1.540562\n"
                                          "open " + in + "\n"
                                          "save " + out + "\n"
                                          "answer 0.01\n"
                                          "run frmRefine.mnuOverlapShelx\n"
                                          "print pad\n",
                                          stdOut, stdErr);
  EXPECT_EQ(status, 0) << stdErr;
  // 0 1 0 has the same 2 theta as 1 0 0 and is dropped; 1 1 0 lies beyond it and stays.
  EXPECT_EQ(test::ReadFile(out),
            "   1   0   0    100.     10.   1\r\n"
            "   1   1   0     50.      5.   1\r\n"
            "   0   0   0      0.      0.   0\r\n");
  // Searched for rather than compared whole, since the printed pad begins with the cell table and
  // the paths.
  EXPECT_NE(stdOut.find("The output file is " + out + "\r\nIf the file exists the data will be merged.\r\n"
                        "3 lines found...\r\n1 lines discarded...\r\n"),
            std::string::npos)
      << stdOut;
}

}  // namespace
}  // namespace xandor::decimate

namespace xandor::decimate {
namespace {

// Lists written on other systems: lines that end in LF alone read as CR LF
// lines do (the FULLPROF title line included).
TEST_F(DecimateTest, FullprofLinesEndingInLfAlone) {
  boxes.cell = {"20", "20", "20", "90", "90", "90"};
  // The title must end at its LF; otherwise it would swallow the records after it. There is no 0 0
  // 0 line either, so the end of the file closes the list.
  RunOn(ListFormat::Fullprof,
        "FOU file of some phase\n"
        "   1   0   0 1234.56   12.34   99.9  5\n"
        "  -2   1  -3   55.5     0.4\n",
        "0.01", "7");
  // The same lines as from the CR LF list, and the output itself is still split at CR LF.
  EXPECT_EQ(Output(), (std::vector<std::string>{"   1   0   0   1235.     12.   7", "  -2   1  -3     56.      0.   7",
                                                kShelxEndLine}));
}

}  // namespace
}  // namespace xandor::decimate

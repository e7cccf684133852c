// SPDX-License-Identifier: GPL-3.0-or-later
// The pattern operations as commands: their prompts, their accounts, the
// workspace left as it was when they refuse, Edit > Undo, and the writers
// of 2 theta that refuse a pattern on another axis.
#include <gtest/gtest.h>

#include <cmath>

#include "pattern/commands.h"
#include "workspace/text.h"
#include "support/test_support.h"

namespace xandor::pattern {
namespace {

using test::TestSession;

// Ten points, 20 to 20.18 degrees, with esds, measured with Cu K-alpha1.
void TenPoints(Pattern& p, double lambda = 1.540562) {
  PatternData d;
  // The x axis is given as a range, without x values: the last of the ten points is 20 + 9 * 0.02
  // = 20.18.
  d.hasRange = true;
  d.start = 20;
  d.step = 0.02;
  d.end = 20.18;
  for (int i = 0; i < 10; ++i) {
    d.y.push_back(100 + 10 * i);
    d.esd.push_back(10);
  }
  d.title = "ten";
  // A lambda of 0 stands for a wavelength that is not known.
  d.radiation.lambda1 = lambda;
  PutPatternData(p, d);
  // Set on the workspace itself, so that the tests can see whether an operation or its undo keeps
  // the path.
  p.InputPath = "/data/ten.xy";
}

// Doubles are compared exactly, since an undo must bring back the same values and not merely close
// ones. InputPath is left out, so a test that cares about it checks it separately.
bool SamePattern(const Pattern& a, const Pattern& b) {
  return a.NPoints == b.NPoints && a.HaveX == b.HaveX && a.HaveY == b.HaveY && a.HaveZ == b.HaveZ &&
         a.HaveRange == b.HaveRange && a.XData.Values() == b.XData.Values() && a.YData.Values() == b.YData.Values() &&
         a.ZData.Values() == b.ZData.Values() && a.XStart == b.XStart && a.XStep == b.XStep && a.Axis == b.Axis &&
         a.Wavelength == b.Wavelength && a.Title == b.Title;
}

TEST(PatternCommands, ToQWritesItsAccountAndUndoPutsEveryStepBack) {
  TestSession t;
  TenPoints(t.session.pattern);
  const Pattern original = t.session.pattern;
  t.Run("mnuToQ");
  // The whole pad is compared, the closing time stamp included, so this relies on the test session
  // running on a fixed clock.
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{
                              "-------------------------------------------------", "Pattern: x axis to Q.",
                              "x axis: 2 theta to Q, wavelength 1.540562 A",
                              "10 points, Q from 1.41644890440679 to 1.42906548574623 1/A", "Done...",
                              "2026-12-22 3:37:21"}));
  // A reference, so p shows the workspace after each later command, while original and onQ are
  // copies that stay as they were taken.
  const Pattern& p = t.session.pattern;
  EXPECT_EQ(p.Axis, XAxis::Q);
  EXPECT_EQ(p.HaveX, kTrue);
  // Equal steps in 2 theta are unequal in Q, so start and step no longer describe the points and
  // the x values have to be stored.
  EXPECT_EQ(p.HaveRange, kFalse);
  // XData counts from 1. The first point is at 2 theta = 20, so theta is 10 degrees and Q = 4 pi
  // sin(10) / 1.540562 = 1.41645.
  EXPECT_NEAR(p.XData(1), 4 * M_PI * std::sin(10 * M_PI / 180) / 1.540562, 1e-14);
  const Pattern onQ = p;

  // Answers are queued before the command runs, because it asks for them while it is running.
  t.platform.Answer("0.005");
  t.Run("mnuRebin");
  EXPECT_EQ(p.HaveRange, kTrue);
  EXPECT_EQ(p.XStep, 0.005);
  // Undo takes back one operation at a time, the latest first: the rebinning here, then the change
  // of axis. The third call finds nothing left and must not touch the pattern.
  t.Run("mnuUndo");
  EXPECT_TRUE(SamePattern(p, onQ));
  t.Run("mnuUndo");
  EXPECT_TRUE(SamePattern(p, original));
  EXPECT_EQ(p.InputPath, "/data/ten.xy");
  t.Run("mnuUndo");
  EXPECT_EQ(t.PadLines().back(), "Not done: no pattern operation to undo.");
  EXPECT_TRUE(SamePattern(p, original));
}

TEST(PatternCommands, UndoIsRefusedOnceTheWorkspaceHasChanged) {
  TestSession t;
  TenPoints(t.session.pattern);
  t.Run("mnuToD");
  // The pattern is replaced without a command, so the step kept by mnuToD is still there but no
  // longer belongs to the workspace. Undoing it would overwrite the new pattern with the old one.
  TenPoints(t.session.pattern, 0.7093);  // a file read since
  const Pattern read = t.session.pattern;
  t.Run("mnuUndo");
  EXPECT_EQ(t.PadLines().back(), "Not done: the pattern has changed since the x axis to d.");
  EXPECT_TRUE(SamePattern(t.session.pattern, read));
}

TEST(PatternCommands, AnUnknownWavelengthIsAskedFor) {
  TestSession t;
  TenPoints(t.session.pattern, 0);
  t.platform.Answer("cu k alpha 1");  // a radiation of the workbench's list
  t.Run("mnuToD");
  EXPECT_EQ(t.session.pattern.Axis, XAxis::D);
  // The wavelength given at the prompt is stored with the pattern, not just used for the
  // conversion.
  EXPECT_EQ(t.session.pattern.Wavelength, 1.540562);
  EXPECT_EQ(t.platform.History().front().text,
            "The wavelength of this pattern is not known. Wavelength (A) it was measured with:");

  // A fresh session, because the first one now has a wavelength and would not ask.
  TestSession u;
  TenPoints(u.session.pattern, 0);
  u.platform.Cancel();
  u.Run("mnuToQ");
  EXPECT_EQ(u.PadLines().back(), "Not done: no wavelength given.");
  EXPECT_EQ(u.session.pattern.Axis, XAxis::TwoTheta);
  // The cancelled prompt counts as one failure, reported once.
  EXPECT_EQ(u.session.failureReports, 1);
}

TEST(PatternCommands, RefusalsLeaveTheWorkspaceAsItWas) {
  // The figures follow from the ten points. At 40 A the sine for the first point would be 40 /
  // 1.540562 * sin(10 degrees), about 4.5, so no angle exists. The range 30-40 lies wholly above
  // 20.18 and holds no point, and a smoothing width of 11 is one more than the pattern has.
  struct Case {
    const char* name;
    const char* command;
    std::vector<std::string> answers;
    bool empty;  // an empty workspace
    const char* line;
  } cases[] = {
      {"empty workspace", "mnuToQ", {}, true, "Not done: there is no pattern in the workspace."},
      {"empty, stripping", "mnuStripKa2", {}, true, "Not done: there is no pattern in the workspace."},
      {"empty, normalising", "mnuNormalise", {}, true, "Not done: there is no pattern in the workspace."},
      {"axis already", "mnuToTwoTheta", {}, false, "Not done: the x axis is 2 theta already."},
      {"step too wide", "mnuRebin", {"1"}, false,
       "Not done: the step 1 is wider than the pattern's range, 20 to 20.18."},
      {"step not a number", "mnuRebin", {"fine"}, false, "Not done: \"fine\" is not a number."},
      {"no wavelength", "mnuNewWavelength", {"copper"}, false,
       "Not done: \"copper\" is neither a wavelength nor a radiation of the list."},
      {"beyond reach", "mnuNewWavelength", {"40"}, false,
       "Not done: no point of the pattern has an angle at 40 A."},
      {"nothing kept", "mnuMerge", {}, false,
       "Not done: no pattern is kept: keep patterns for comparison (View menu) first, then read the last one."},
      {"normalise choice", "mnuNormalise", {"3"}, false, "Not done: \"3\" is neither 1 nor 2."},
      {"smoothing text", "mnuSmooth", {"11"}, false, "Not done: \"11\" is not a width and an order such as 11,2."},
      {"smoothing wider", "mnuSmooth", {"11,2"}, false, "Not done: the pattern has fewer points than the width, 11."},
      {"background width", "mnuSubtractBackground", {"2.5"}, false,
       "Not done: the half-width must be a whole number of points from 1."},
      {"background order", "mnuSubtractBackground", {"poly 12"}, false,
       "Not done: \"poly 12\": the order must be a whole number from 0 to 10."},
      {"background ranges", "mnuSubtractBackground", {"poly 1: 30-40"}, false,
       "Not done: a polynomial of order 1 needs 2 points in the ranges, there are 0."},
  };
  for (const Case& c : cases) {
    // A new session for each case keeps unused answers and pad lines of one case out of the next.
    TestSession t;
    if (!c.empty) TenPoints(t.session.pattern);
    const Pattern before = t.session.pattern;
    for (const std::string& a : c.answers) t.platform.Answer(a);
    t.Run(c.command);
    EXPECT_EQ(t.PadLines().back(), c.line) << c.name;
    EXPECT_TRUE(SamePattern(t.session.pattern, before)) << c.name;
    // A refused operation must not leave an undo step either, or the next Undo would seem to take
    // back something that never happened.
    EXPECT_TRUE(t.session.patternUndo.empty()) << c.name;
  }
}

TEST(PatternCommands, PolynomialBackgroundTakesOffAStraightLine) {
  TestSession t;
  TenPoints(t.session.pattern);  // 100 + 10 i: a straight line
  const Pattern before = t.session.pattern;
  t.platform.Answer("poly 1");
  t.Run("mnuSubtractBackground");
  const std::vector<std::string> lines = t.PadLines();
  // The lines are indexed up to 4 below, so a shorter pad has to end the test here.
  ASSERT_GE(lines.size(), 5u) << t.Pad();
  EXPECT_EQ(lines[2], "Background (polynomial of order 1, fitted to the points below it, 1 pass) subtracted: from 100 to 190");
  // rfind with position 0 tests for a beginning. In t, which runs from -1 to 1, the line has the
  // value 145 in the middle and the slope 4.5 * 10 = 45. The text stops after the 4 so that a
  // rounded 44.99... passes as well.
  EXPECT_EQ(lines[3].rfind("The background is the sum of c_k t^k, t = (x - 20.09) / 0.0899999999999999: c0 = 145, c1 = 4", 0),
            0u)
      << lines[3];
  EXPECT_EQ(lines[4], "The esds stay as they were: the background is taken as exact.");
  for (int i = 1; i <= 10; ++i) EXPECT_NEAR(t.session.pattern.YData(i), 0, 1e-9) << i;
  t.Run("mnuUndo");
  EXPECT_TRUE(SamePattern(t.session.pattern, before));
}

TEST(PatternCommands, MergeTakesTheKeptPatterns) {
  TestSession t;
  TenPoints(t.session.pattern);
  // The pattern is kept twice, and the merge adds the one in the workspace: three equal patterns
  // in all.
  t.Run("mnuKeepPattern");
  t.Run("mnuKeepPattern");
  t.platform.Answer("1");
  t.Run("mnuMerge");
  const Pattern& p = t.session.pattern;
  ASSERT_EQ(p.NPoints, 10) << t.Pad();
  // The points coincide, so nothing is interpolated and the sum is exact: 3 * 190 = 570. The
  // variances add too, giving an esd of sqrt(3 * 100).
  EXPECT_EQ(p.YData(10), 3 * 190.0);
  EXPECT_NEAR(p.ZData(1), std::sqrt(300.0), 1e-12);

  // Patterns that do not overlap.
  TestSession u;
  TenPoints(u.session.pattern);
  u.Run("mnuKeepPattern");
  // Only the start is moved: from 40 on, no point meets the kept copy, which ends at 20.18.
  u.session.pattern.XStart = 40;
  const Pattern apart = u.session.pattern;
  u.platform.Answer("2");
  u.Run("mnuMerge");
  EXPECT_EQ(u.PadLines().back(), "Not done: the patterns do not overlap.");
  EXPECT_TRUE(SamePattern(u.session.pattern, apart));
}

// Files "Any format" reads (text columns): the workspace's ten points once
// more with 5 counts each, and half a step off with 1 count each.
std::string Columns(double start, double counts) {
  // No esd column is written, so the merge has to take the variance from the counts: 5 for a value
  // of 5.
  std::string text;
  for (int i = 0; i < 10; ++i) text += Str(start + 0.02 * i) + " " + Str(counts) + "\n";
  return text;
}

TEST(PatternCommands, MergeWithFilesReadsThemAsAnyFormatDoes) {
  test::TempDir dir;
  const std::string same = dir.Write("same.xy", Columns(20, 5)), off = dir.Write("off.xy", Columns(20.01, 1));
  TestSession t;
  TenPoints(t.session.pattern);
  const Pattern before = t.session.pattern;
  // The queue follows the dialogs in order: a file, Yes for another one, the second file, No to
  // end the list, then 1 for the sum.
  t.platform.Open(same);
  t.platform.Button("Yes");
  t.platform.Open(off);
  t.platform.Button("No");
  t.platform.Answer("1");
  t.Run("mnuMergeFiles");
  const Pattern& p = t.session.pattern;
  // The points of the workspace's pattern where the files have points: 20.02 to 20.18.
  ASSERT_EQ(p.NPoints, 9) << t.Pad();
  // The shifted file starts at 20.01, so the workspace's point at 20 drops out and point 1 of the
  // result is the old second one, 110 counts, with 5 and 1 added.
  for (int i = 1; i <= 9; ++i) EXPECT_NEAR(p.YData(i), 100 + 10 * i + 5 + 1, 1e-9) << i;
  EXPECT_NEAR(p.ZData(1), std::sqrt(100 + 5 + 0.5 * 0.5 * 2), 1e-9);  // 10^2 + 5 + two halves of 1
  EXPECT_EQ(p.Title, "ten");
  EXPECT_EQ(p.InputPath, "/data/ten.xy");
  const std::string pad = t.Pad();
  EXPECT_NE(pad.find(same + " open; its format is found from its content"), std::string::npos) << pad;
  EXPECT_NE(pad.find("Sum of 3 patterns on the points of pattern 1 from 20.02 to 20.18 degrees: 9 points"),
            std::string::npos)
      << pad;
  EXPECT_NE(pad.find("Pattern 2 and pattern 1: one names no wavelength; both are taken as measured with the same."),
            std::string::npos);
  t.Run("mnuUndo");
  EXPECT_TRUE(SamePattern(t.session.pattern, before));

  // Refusals leave the workspace as it was: the dialog cancelled, a file
  // that reads as nothing, a file that does not overlap.
  const std::string empty = dir.Write("empty.xy", ""), apart = dir.Write("apart.xy", Columns(40, 1));
  struct Case {
    std::string file;  // empty: the dialog cancelled
    std::string line;
  } cases[] = {
      {"", "Not done: no file chosen."},
      {empty, "Not done: nothing was read from " + empty + "."},
      {apart, "Not done: the patterns do not overlap."},
  };
  for (const Case& c : cases) {
    // TenPoints builds the same pattern in every session, so the copy taken from the first session
    // serves as the reference here too.
    TestSession u;
    TenPoints(u.session.pattern);
    if (c.file.empty()) {
      u.platform.Dismiss();
    } else {
      u.platform.Open(c.file);
      u.platform.Button("No");
      u.platform.Answer("2");
    }
    u.Run("mnuMergeFiles");
    EXPECT_EQ(u.PadLines().back(), c.line) << c.file;
    EXPECT_TRUE(SamePattern(u.session.pattern, before)) << c.file;
    EXPECT_EQ(u.session.pattern.InputPath, "/data/ten.xy");
    EXPECT_TRUE(u.session.patternUndo.empty()) << c.file;
  }
}

TEST(PatternCommands, WritersOf2ThetaRefuseAnotherAxisAndTheOthersSayIt) {
  test::TempDir dir;
  TestSession t;
  TenPoints(t.session.pattern);
  t.Run("mnuToQ");
  // No answer or file name is queued for these writers: the refusal is expected before either is
  // asked for.
  for (const char* writer : {"mnuSaveDbws", "mnuSaveGsasESD", "mnuSavePhilips", "mnuSaveFxye", "mnuSavePdCif"}) {
    t.Run(writer);
    EXPECT_EQ(t.PadLines().back(),
              "Not done: the x axis is Q, and this format holds 2 theta: put the pattern on 2 theta first "
              "(Pattern, x axis to 2 theta).")
        << writer;
  }
  t.platform.Answer("ten");
  t.platform.Save(dir.File("ten.xye"));
  t.Run("mnuSaveXye");
  const std::vector<std::string> xye = test::SplitCrLf(test::ReadFile(dir.File("ten.xye")));
  ASSERT_GE(xye.size(), 4u) << t.Pad();
  // The first line of the file is left unchecked. The two after it name the wavelength and the
  // axis, without which the x column could be taken for 2 theta.
  EXPECT_EQ(xye[1], "# wavelength: 1.540562");
  EXPECT_EQ(xye[2], "# x: Q (1/A)");
  EXPECT_EQ(xye[3], "1.416449 100 10");
  t.platform.Answer("ten");
  t.platform.Save(dir.File("ten.csv"));
  t.Run("mnuSaveCsv");
  EXPECT_EQ(test::SplitCrLf(test::ReadFile(dir.File("ten.csv")))[0], "q,intensity,esd");
  // Back on 2 theta, with its range again, the writer takes it.
  t.Run("mnuToTwoTheta");
  EXPECT_NEAR(t.session.pattern.XData(10), 20.18, 1e-12);
  // The converted x values are evenly spaced to within rounding, so the way back has to recognise
  // them as a range again, with the step exactly 0.02. The test of the writer below starts from
  // this state.
  EXPECT_EQ(t.session.pattern.HaveRange, kTrue);
  EXPECT_EQ(t.session.pattern.XStep, 0.02);
  t.platform.Answer("ten");
  t.platform.Save(dir.File("ten.dbws"));
  t.Run("mnuSaveDbws");
  EXPECT_TRUE(std::filesystem::exists(dir.File("ten.dbws"))) << t.Pad();
}

}  // namespace
}  // namespace xandor::pattern

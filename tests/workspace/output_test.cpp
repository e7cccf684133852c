/*
 * Checks the questions asked before a pattern is written out, and the intensity figures reported
 * for it. The check wants intensities first, then asks for a title, and only then sees to the
 * range and the X values, by asking or by computing. Yes and no are -1 and 0 throughout, both in
 * the pattern's flags and in the result. Answers are consumed in the order they are queued, so
 * each test queues them in the order of the dialogue.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "workspace/output.h"

namespace xandor {
namespace {

using test::TestSession;

// YData counts from 1, so y[0] lands in YData(1). The point count is 16 bits wide, so the list
// must stay within 32767 values.
void SetY(Pattern& p, std::vector<double> y) {
  p.NPoints = static_cast<i16>(y.size());
  p.YData.Resize(static_cast<long long>(y.size()));
  for (size_t i = 0; i < y.size(); ++i) p.YData(static_cast<long long>(i) + 1) = y[i];
  p.HaveY = -1;
}

TEST(CheckDataForOutput, WithoutIntensitiesRefusesBeforeTheTitlePrompt) {
  TestSession t;
  i16 ok = 7;
  CheckDataForOutput(t.session, -1, 0, -1, ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(t.PadLines(), std::vector<std::string>{"I don't have any data..."});
  // A single history entry, the message itself, proves that the title was not asked for.
  ASSERT_EQ(t.platform.History().size(), 1u);
  EXPECT_EQ(t.platform.History()[0].text, "I don't have any data. Read a data file and then try again.");
  EXPECT_EQ(t.platform.History()[0].title, "Xandor 1.0");
}

TEST(CheckDataForOutput, TitlePromptProposesTheTitleAndCancelEmptiesIt) {
  TestSession t;
  SetY(t.session.pattern, {1, 2});
  t.session.pattern.Title = "quartz";
  t.platform.Cancel();
  i16 ok = 0;
  // With the first two flags at 0 no range is needed, so the title is the only question.
  // Cancelling it empties the title but does not stop the output.
  CheckDataForOutput(t.session, 0, 0, -1, ok);
  EXPECT_EQ(ok, -1);
  EXPECT_EQ(t.session.pattern.Title, "");
  EXPECT_EQ(t.platform.History()[0].text, "Set a title for this datafile: ");
  EXPECT_EQ(t.platform.History()[0].proposed, "quartz");
}

TEST(CheckDataForOutput, RangeDialogueFillsRangeAndX) {
  TestSession t;
  SetY(t.session.pattern, {1, 2, 3});
  // Queued in the order asked: the title, the button of the message, the start and the step. The
  // same order gives history entries 2 and 3 below, the start and step prompts.
  t.platform.Answer("t");
  t.platform.Button("OK");
  t.platform.Answer("10");
  t.platform.Answer("0.5");
  i16 ok = 0;
  CheckDataForOutput(t.session, 0, -1, -1, ok);
  EXPECT_EQ(ok, -1);
  const Pattern& p = t.session.pattern;
  // Three points make two steps: 10 + 2 * 0.5 = 11.
  EXPECT_EQ(p.XEnd, 11);
  EXPECT_EQ(p.XData.Values(), (std::vector<double>{10, 10.5, 11}));
  EXPECT_EQ(p.HaveRange, 0);  // not set: asked again next time
  EXPECT_EQ(p.HaveX, 0);
  EXPECT_EQ(t.PadLines(), std::vector<std::string>{"I don't have the X data range."});
  EXPECT_EQ(t.platform.History()[2].proposed, "0");
  EXPECT_EQ(t.platform.History()[3].proposed, "0.01");
}

TEST(CheckDataForOutput, XFromAKnownRangeIsComputed) {
  TestSession t;
  SetY(t.session.pattern, {1, 2});
  // With the range marked as known, only the title is asked for, and X follows from start and
  // step: 5, then 5 + 0.25.
  t.session.pattern.HaveRange = -1;
  t.session.pattern.XStart = 5;
  t.session.pattern.XStep = 0.25;
  t.platform.Answer("t");
  i16 ok = 0;
  CheckDataForOutput(t.session, -1, -1, -1, ok);
  EXPECT_EQ(ok, -1);
  EXPECT_EQ(t.session.pattern.XData.Values(), (std::vector<double>{5, 5.25}));
  EXPECT_EQ(t.PadLines(), std::vector<std::string>{"Computing X values..."});
}

TEST(CheckDataForOutput, RangeDialogueStops) {
  struct Case {
    std::vector<std::string> answers;  // after the title; "!OK"/"!Cancel" are buttons, "^" a cancel
    std::vector<std::string> pad;
    // The start left behind after the stop. A number is stored before it is judged, so the refused
    // -1 remains, while "abc" or a cancel fails earlier and leaves 0.
    double xstart;
  } cases[] = {
      {{"!Cancel"}, {"I don't have the X data range."}, 0},
      {{"!OK", "-1", "0.01"}, {"I don't have the X data range."}, -1},  // "Incorrect values"; -1 stays
      {{"!OK", "1", "0"}, {"I don't have the X data range."}, 1},
      {{"!OK", "abc"},
       {"I don't have the X data range.", "An error occured in VerificaDate routine. Have you inserted good values ?"},
       0},
      {{"!OK", "^"},
       {"I don't have the X data range.", "An error occured in VerificaDate routine. Have you inserted good values ?"},
       0},
  };
  for (const auto& c : cases) {
    TestSession t;
    SetY(t.session.pattern, {1, 2});
    t.platform.Answer("t");
    for (const auto& a : c.answers) {
      // The mark is cut off here, so "!OK" queues the button "OK".
      if (a[0] == '!') t.platform.Button(a.substr(1));
      else if (a == "^") t.platform.Cancel();
      else t.platform.Answer(a);
    }
    i16 ok = 7;
    CheckDataForOutput(t.session, -1, 0, -1, ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(t.PadLines(), c.pad);
    EXPECT_EQ(t.session.pattern.XStart, c.xstart);
    // Nothing may be left in the queue, which proves that the dialogue went as far as the row says
    // and did not stop sooner.
    EXPECT_TRUE(t.platform.Pending().empty());
  }
}

// The limits next to the refused values: a start of 0 passes where -1 does not, and a step may be
// negative but not 0. Two points end at 0 + 1 * -0.5 = -0.5.
TEST(CheckDataForOutput, NegativeStepAndZeroStartAreAccepted) {
  TestSession u;
  SetY(u.session.pattern, {1, 2});
  u.platform.Answer("t");
  u.platform.Button("OK");
  u.platform.Answer("0");
  u.platform.Answer("-0.5");
  i16 ok = 0;
  CheckDataForOutput(u.session, -1, 0, -1, ok);
  EXPECT_EQ(ok, -1);
  EXPECT_EQ(u.session.pattern.XEnd, -0.5);
}

// The average is rounded towards minus infinity, not towards zero, which would turn -0.5 into 0.
// The maximum is sought from 0 upwards, so -3 and -5 give 0 and not -3.
TEST(IntensityStats, AverageRoundsDownMaximumStartsAtZero) {
  struct Case {
    std::vector<double> y;
    double average, maximum;
  } cases[] = {
      {{12, 13, 13.7}, 12, 13.7},  // 12.9
      {{-1, 0}, -1, 0},            // -0.5 rounds down; all below 0 give 0
      {{-3, -5}, -4, 0},
  };
  for (const auto& c : cases) {
    Array1<double> y;
    y.Resize(static_cast<long long>(c.y.size()));
    y.Values() = c.y;
    // Values that no row expects, so a result left unwritten would be noticed.
    double average = 99, maximum = 99;
    i16 ok = 0;
    IntensityStats(static_cast<i16>(c.y.size()), y, average, maximum, ok);
    EXPECT_EQ(ok, -1);
    EXPECT_EQ(average, c.average);
    EXPECT_EQ(maximum, c.maximum);
  }
}

// A count of 0 leaves nothing to divide by. The failure is reported first, and both figures still
// follow as 0 instead of being left out.
TEST(IntensityStats, NoPointsFailsKeepingTheCallersAverage) {
  TestSession t;
  t.session.pattern.NPoints = 0;
  t.session.pattern.HaveY = -1;
  ReportIntensityStats(t.session);
  EXPECT_EQ(t.PadLines(), (std::vector<std::string>{"An error has occured; still trying...",
                                                    "The average value of intensity is 0",
                                                    "The maximum value of intensity is 0"}));
}

}  // namespace
}  // namespace xandor

/*
 * Prepares the session's pattern for writing: asks for a title and any missing x range, fills in
 * the x values, and reports intensity statistics. CheckDataForOutput sets ok to -1 only as its
 * last step, so a refusal, a cancel or a caught Failure leaves it 0.
 */
#include "workspace/output.h"

#include "workspace/commands.h"

namespace xandor {

namespace {

// Asks for the start and step of the x range; false when the user stopped.
bool RangeDialogue(Session& s) {
  Pattern& p = s.pattern;
  AddToReport(s, "I don't have the X data range.");
  if (s.MsgBox("I don't have the x data range. You have to enter the start 2 theta value and step.",
               MsgButtons::OKCancel) == MsgResult::Cancel)
    return false;
  p.XStart = CDbl(s.InputBox("Enter initial 2 theta", "0"));
  p.XStep = CDbl(s.InputBox("Enter step 2 theta", "0.01"));
  // n points span n - 1 steps: 101 points from 10 by 0.02 end at 12.
  p.XEnd = Finite(p.XStart + Sub16(p.NPoints, 1) * p.XStep);
  if (p.XStart < 0 || p.XStep == 0) {
    ++s.refusals;
    s.MsgBox("Incorrect values");
    return false;
  }
  return true;
}

void FillX(Pattern& p) {
  // Resize fails when NPoints is below 1, which ends CheckDataForOutput through RunOrReport.
  p.XData.Resize(p.NPoints);
  // Each value comes from its index, so rounding errors do not add up along the pattern.
  for (long long i = 1; i <= p.NPoints; ++i) p.XData(i) = p.XStart + (i - 1) * p.XStep;
}

}  // namespace

void CheckDataForOutput(Session& s, i16 needRange, i16 needX, i16 needY, i16& ok) {
  ok = kFalse;
  Pattern& p = s.pattern;
  RunOrReport(s, "An error occured in VerificaDate routine. Have you inserted good values ?", [&] {
    if (needY && p.HaveY != kTrue) {
      ReportRefusal(s, "I don't have any data...");
      s.MsgBox("I don't have any data. Read a data file and then try again.");
      return;
    }
    p.Title = s.InputBox("Set a title for this datafile: ", p.Title);
    if (needRange && p.HaveRange != kTrue) {
      if (!RangeDialogue(s)) return;
    }
    if (needX && p.HaveX != kTrue) {
      if (p.HaveRange != 0) {
        FillX(p);
        AddToReport(s, "Computing X values...");
      } else {
        if (!RangeDialogue(s)) return;
        FillX(p);
      }
    }
    ok = kTrue;
  });
}

void IntensityStats(i16 count, const Array1<double>& y, double& average, double& maximum, i16& ok) {
  ok = kFalse;
  try {
    maximum = 0;
    double sum = 0;
    for (long long i = 1; i <= count; ++i) {
      if (y(i) > maximum) maximum = y(i);
      sum += y(i);
    }
    // Intensities 3, 4 and 4 sum to 11 and average 3. With count 0 the loop is skipped and Div
    // fails, leaving average untouched.
    average = Int(Div(sum, count));
    ok = kTrue;
  } catch (const Failure&) {
    ok = kFalse;
  }
}

void ReportIntensityStats(Session& s) {
  double average = 0, maximum = 0;
  i16 ok = 0;
  IntensityStats(s.pattern.NPoints, s.pattern.YData, average, maximum, ok);
  // Failed statistics do not stop the report: the lines below then show average 0 and the maximum
  // reached so far.
  if (ok != kTrue) AddToReport(s, "An error has occured; still trying...");
  AddToReport(s, "The average value of intensity is " + Str(average));
  AddToReport(s, "The maximum value of intensity is " + Str(maximum));
}

}  // namespace xandor

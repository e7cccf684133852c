#include "formats/common.h"

namespace xandor {

void ReportSeparator(Session& s) { AddToReport(s, kDashLine); }

void ReportDone(Session& s) { AddToReport(s, "Done...\r\n" + s.NowText()); }

void ReportNow(Session& s) { AddToReport(s, s.NowText()); }

void ReportSkipLines(Session& s) { AddToReport(s, Str(s.pattern.SkipLines) + " line(s) will be ignored."); }

bool ChooseInputFile(Session& s) {
  s.pattern.ClearFlags();
  s.pattern.InputPath.clear();
  i16 ok = 0;
  ChooseFile(s, 1, ok);
  if (ok != kTrue) {
    s.pattern.InputPath.clear();
    return false;
  }
  return true;
}

void DiscardLines(InputFile& f, long long n) {
  for (long long i = 0; i < n; ++i) f.LineInput();
}

bool PrepareOutput(Session& s, i16 needRange, i16 needX, i16 needY) {
  i16 ok = 0;
  CheckDataForOutput(s, needRange, needX, needY, ok);
  if (ok != kTrue) return false;
  ChooseFile(s, 2, ok);
  return ok == kTrue;
}

}  // namespace xandor

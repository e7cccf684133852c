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

std::string DropKeyword(std::string_view line, size_t n) {
  if (line.size() < n) Fail(FailureKind::InvalidCall, "Invalid procedure call or argument");
  return std::string(line.substr(n));
}

std::string WithoutClosing(std::string_view text, std::string_view closing) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  if (end >= closing.size() && text.substr(end - closing.size(), closing.size()) == closing)
    return std::string(text.substr(0, end - closing.size()));
  return std::string(text);
}

void RequirePoints(const Pattern& p) {
  if (p.NPoints < 1) Fail(FailureKind::BadResize, "Subscript out of range");
}

void WriteFieldLines(OutputFile& out, const Pattern& p, int perLine,
                     const std::function<std::string(double)>& field) {
  std::string line;
  for (long long i = 1; i <= p.NPoints; ++i) {
    line += field(p.YData(i));
    if (i % perLine == 0 || i == p.NPoints) {
      out.PrintLn(line);
      line.clear();
    }
  }
}

}  // namespace xandor

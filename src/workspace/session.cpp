#include "workspace/session.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <utility>

namespace xandor {

Session::Session(Platform& p, Settings s) : platform(p), settings(std::move(s)), pad(settings.padCapacity) {}

Session::~Session() = default;

void Session::Load() {
  AddToReport(*this, std::string(kAppTitle) + " loaded." + "\r\n" + kVersionLine + "\r\n" + NowText());
  pattern.SkipLines = 0;
  menu = MainMenuState{};
}

void AddToReport(Session& s, std::string_view text) {
  if (std::current_exception()) ++s.failureReports;
  s.platform.DoEvents();
  std::string line(text);
  line += "\r\n";
  if (s.pad.TryAppend(line)) return;
  // The pad refuses more text: save it to the fallback file in the current
  // folder and start the pad afresh. The new text is dropped.
  // A fixed name in the current folder: a link planted there is refused.
  std::string problem, cause;
  try {
    OutputFile backup("rpbavkup.dat", true, true);
    backup.Print(s.pad.Text());
    backup.Print("\r\n");
    backup.Close();
  } catch (const Failure& e) {
    problem = e.what();
    if (!e.cause().empty()) cause = "\r\n" + e.cause();
  }
  if (!problem.empty()) s.pad.Replace(s.NowText() + "\r\n" + "An error has occured. " + problem + cause);
  else s.pad.Replace(s.NowText() + "\r\n" + "An error has occured. Report appended to rpbavkup.dat");
}

void ReportRefusal(Session& s, std::string_view text) {
  ++s.refusals;
  AddToReport(s, text);
}

}  // namespace xandor

namespace xandor {

PatternData PatternToData(const Pattern& p) {
  PatternData d;
  const size_t n = p.NPoints > 0 ? static_cast<size_t>(p.NPoints) : 0;
  auto first = [n](const Array1<double>& a) {
    const std::vector<double>& v = a.Values();
    return std::vector<double>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
  };
  if (p.HaveY == kTrue) d.y = first(p.YData);
  if (p.HaveX == kTrue) d.x = first(p.XData);
  if (p.HaveZ == kTrue) d.esd = first(p.ZData);
  d.hasRange = p.HaveRange == kTrue;
  d.start = p.XStart;
  d.step = p.XStep;
  d.end = p.XEnd;
  d.title = p.Title;
  d.axis = p.Axis;
  d.radiation = {p.Wavelength, p.Wavelength2, p.Ka2Ratio};
  d.metadata = p.Metadata;
  return d;
}

void PutPatternData(Pattern& p, PatternData d) {
  const long long n = static_cast<long long>(d.y.size());
  // Checked before anything changes: a pattern that does not fit leaves the
  // workspace as it was.
  if (n < 1) Fail(FailureKind::BadResize, "Subscript out of range");
  if (n > kMaxPoints) Fail(FailureKind::Overflow, "Overflow");
  p.ClearFlags();
  p.NPoints = static_cast<decltype(p.NPoints)>(n);
  p.YData.Values() = std::move(d.y);
  p.HaveY = n > 0 ? kTrue : kFalse;
  if (!d.x.empty()) {
    p.XData.Values() = std::move(d.x);
    p.HaveX = kTrue;
  }
  if (!d.esd.empty()) {
    p.ZData.Values() = std::move(d.esd);
    p.HaveZ = kTrue;
  }
  if (d.hasRange) {
    p.XStart = d.start;
    p.XStep = d.step;
    p.XEnd = d.end;
    p.HaveRange = kTrue;
  }
  p.Title = std::move(d.title);
  p.Axis = d.axis;
  p.Wavelength = d.radiation.lambda1;
  p.Wavelength2 = d.radiation.lambda2;
  p.Ka2Ratio = d.radiation.ratio;
  p.Metadata = std::move(d.metadata);
}

}  // namespace xandor

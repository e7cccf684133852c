#include "workspace/session.h"

#include <algorithm>
#include <cstdio>
#include <exception>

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

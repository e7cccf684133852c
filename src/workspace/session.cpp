#include "workspace/session.h"

#include <cstdio>

namespace xandor {

Session::Session(Platform& p, Settings s) : platform(p), settings(std::move(s)), pad(settings.padCapacity) {}

Session::~Session() = default;

void Session::Load() {
  AddToReport(*this, std::string(kAppTitle) + " loaded." + "\r\n" + kVersionLine + "\r\n" + NowText());
  pattern.SkipLines = 0;
  menu = MainMenuState{};
}

void AddToReport(Session& s, std::string_view text) {
  s.platform.DoEvents();
  std::string line(text);
  line += "\r\n";
  if (s.pad.TryAppend(line)) return;
  // The pad refuses more text: save it to the fallback file in the current
  // folder and start the pad afresh. The new text is dropped.
  if (std::FILE* f = std::fopen("rpbavkup.dat", "ab")) {
    const std::string& old = s.pad.Text();
    std::fwrite(old.data(), 1, old.size(), f);
    std::fwrite("\r\n", 1, 2, f);
    std::fclose(f);
  }
  s.pad.Replace(s.NowText() + "\r\n" + "An error has occured. Report appended to rpbavkup.dat");
}

}  // namespace xandor

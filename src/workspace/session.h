// One run of the program: the pattern workspace, the report pad, the open
// files, the file dialog's state, the main window's menu states and the
// loaded workbench. Every command works on a Session.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "workspace/array1.h"
#include "workspace/failure.h"
#include "workspace/form.h"
#include "workspace/pattern_data.h"
#include "workspace/platform.h"
#include "workspace/report.h"
#include "workspace/text.h"
#include "workspace/textfile.h"
#include "workspace/version.h"

namespace xandor {

namespace peaks {
struct PeakState;
}

inline constexpr const char* kVersionLine = "version 0.2.1998-09-10";

// The most points a pattern holds, and the most the classic formats hold,
// whose counts and readers are 16-bit.
inline constexpr long long kMaxPoints = 10'000'000;
inline constexpr long long kClassicPoints = 32767;

// The pattern workspace.
struct Pattern {
  i16 SkipLines = 0;
  Array1<double> XData, YData, ZData;
  std::string Title;
  double XStart = 0, XEnd = 0, XStep = 0;
  std::string InputPath, OutputPath;
  long long NPoints = 0;  // at most kMaxPoints
  i16 HaveX = 0, HaveRange = 0, HaveY = 0, HaveZ = 0;
  // Wavelength in angstrom where the file read last names one, else 0;
  // a second line (K-alpha2) and its intensity ratio where it names them.
  double Wavelength = 0;
  double Wavelength2 = 0, Ka2Ratio = 0;
  // What the x values (or the range) are: 2 theta unless an operation
  // changed the axis.
  XAxis Axis = XAxis::TwoTheta;
  // The file's metadata as key and value, in the file's order.
  std::vector<std::pair<std::string, std::string>> Metadata;

  // What every reader does first: all four flags 0, no title, no
  // wavelength, no metadata, a 2 theta axis.
  void ClearFlags() {
    HaveX = HaveRange = HaveY = HaveZ = 0;
    Title.clear();
    Wavelength = Wavelength2 = Ka2Ratio = 0;
    Axis = XAxis::TwoTheta;
    Metadata.clear();
  }
};

// The workspace's pattern as plain data, and a plain pattern put into the
// workspace (the flags, arrays and count set from it; SkipLines, the paths
// kept). x and a range may both be given: the x values as the file wrote
// them and the range they follow. A pattern of no points, or of more than
// the workspace holds, fails and leaves the workspace as it was. A pattern
// handed over with std::move gives its values up instead of being copied.
PatternData PatternToData(const Pattern& p);
void PutPatternData(Pattern& p, PatternData d);

// States of the main window's menu items that the program keeps.
struct MainMenuState {
  bool withoutChecked = false;                       // mnuWithout
  std::string ignoreCaption = "&Ignore first: none";  // mnuIgnore
  bool reportChecked = true;                         // mnuReport
};

struct Settings {
  size_t padCapacity = ReportPad::kDefaultCapacity;
  // Editor started by "&Open file in Wordpad" with the file as its argument;
  // empty means the desktop's handler for text files.
  std::string editor;
  // The author's page when "_wwwauthor.page" cannot be read.
  std::string defaultAuthorPage = "https://github.com/xandor-xrd/xandor";
};

class Session {
 public:
  explicit Session(Platform& platform, Settings settings = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Platform& platform;
  Settings settings;
  Pattern pattern;
  ReportPad pad;
  FileTable files;
  // The file dialog's name, which persists between uses.
  std::string dialogFileName;
  MainMenuState menu;
  // The loaded workbench window, or none.
  std::unique_ptr<FormModel> workbench;
  // The peak search's options and its last peak list (peaks/commands.h);
  // none until a peak command or option is first used.
  std::shared_ptr<peaks::PeakState> peaks;
  // Report lines written while a failure was being handled: the failure
  // lines of the commands (xandor-batch --strict looks at it).
  int failureReports = 0;
  // Refusals: a command that ended on purpose without doing its work
  // (nothing to write, its output would be its input); xandor-batch --strict
  // counts them with the failures.
  int refusals = 0;
  // What Edit > Undo puts back: the workspace before each pattern operation
  // and as the operation left it (an undo is refused once the workspace has
  // changed since), the latest last.
  struct PatternUndo {
    std::string operation;
    Pattern before, after;
  };
  std::vector<PatternUndo> patternUndo;
  // Patterns kept for comparison (View > Keep for comparison), which a
  // merge takes together with the workspace's.
  std::vector<PatternData> keptPatterns;

  // The main window's load: the banner and the Header settings.
  void Load();

  // Current date and time, and their general text form.
  DateTime Now() { return platform.Now(); }
  std::string NowText() { return DateTimeText(platform.Now()); }

  // Prompt and message box with the program's title by default.
  std::string InputBox(const std::string& prompt, const std::string& proposed = {},
                       const std::string& title = kAppTitle) {
    return platform.InputBox(prompt, title, proposed);
  }
  MsgResult MsgBox(const std::string& text, MsgButtons buttons = MsgButtons::OK,
                   MsgResult defaultButton = MsgResult::OK, const std::string& title = kAppTitle) {
    return platform.MsgBox(text, buttons, title, defaultButton);
  }
};

// Appends text and CR LF to the report pad, with the fallback to
// "rpbavkup.dat" when the pad refuses it. Never fails.
void AddToReport(Session& s, std::string_view text);

// A refusal's report line: appended, and counted in Session::refusals.
void ReportRefusal(Session& s, std::string_view text);

// The hourglass for the life of a scope.
class BusyPointer {
 public:
  explicit BusyPointer(Session& s) : s_(s) { s_.platform.SetBusy(true); }
  ~BusyPointer() { s_.platform.SetBusy(false); }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  Session& s_;
};

}  // namespace xandor

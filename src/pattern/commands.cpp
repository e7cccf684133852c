// SPDX-License-Identifier: GPL-3.0-or-later
#include "pattern/commands.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "cell/model.h"
#include "pattern/axes.h"
#include "pattern/filters.h"
#include "pattern/ka2.h"
#include "pattern/rebin.h"
#include "workspace/text.h"

namespace xandor::pattern {

namespace {

// Runs the menu commands that change the session's pattern, and reports what they did. An
// operation runs inside Command: its body copies the workspace pattern into PatternData, asks for
// its parameters and calls a function that returns a Result. Checked turns a refused Result into a
// failure, and PutResult stores an accepted one with an undo entry, so a refusal before that point
// leaves the pattern as it was. Undo works from those entries, and merging takes its other
// patterns from the session's kept list or from files. Registration needs the any-format reader to
// be in the table already, and the 2 theta guard wraps only writers it finds there.
constexpr size_t kUndoDepth = 20;
constexpr size_t kMostMergedFiles = 64;  // files one Merge with files reads

// Leaves the command by way of Fail and does not return, so callers go on without an else. It adds
// the opening words and the full stop, so a reason is passed without either.
[[noreturn]] void NotDone(const std::string& why) { Fail(FailureKind::Other, "Not done: " + why + "."); }

// The failure path of every pattern command: its own line, nothing open.
FailureEnding Ending() {
  FailureEnding e{""};
  e.closeFiles = false;
  return e;
}

// Runs an operation's command: the dash line and the title, then the body,
// which refuses through NotDone; the workspace stays as it was then.
template <class F>
void Command(Session& s, const std::string& title, F&& body) {
  // The heading is written outside RunOrReport, so it stands in the report even when the command
  // is then refused.
  AddToReport(s, kDashLine);
  AddToReport(s, title);
  RunOrReport(s, Ending(), [&] {
    // This test sits inside the guarded part so that its refusal is reported like that of the
    // body. The closing "Done..." is reached only when the body returns normally.
    if (s.pattern.HaveY != kTrue || s.pattern.NPoints < 1) NotDone("there is no pattern in the workspace");
    body();
    AddToReport(s, "Done...\r\n" + s.NowText());
  });
}

// Hands back the reference it was given. Callers pass a temporary, which lives only to the end of
// the full expression, so use the result inside the same call, as the PutResult calls do, and do
// not store the reference.
const Result& Checked(const Result& r) {
  if (!r.ok()) NotDone(r.error);
  return r;
}

// Reduces a name to lower-case letters and digits so that spacing, hyphens and case do not matter:
// "Cu -K alpha 1" becomes "cukalpha1". The casts to unsigned char are needed because the character
// functions are undefined for negative values.
std::string Squeeze(const std::string& text) {
  std::string out;
  for (char c : text)
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool StrictNumber(const std::string& text, double& v) {
  const size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return false;
  const size_t e = text.find_last_not_of(" \t");
  const std::string t = text.substr(b, e - b + 1);
  char* end = nullptr;
  v = std::strtod(t.c_str(), &end);
  return end != t.c_str() && *end == '\0' && std::isfinite(v);
}

// The workbench's wavelength where it is loaded and holds one, for the
// prompts' proposals.
std::string ProposedWavelength(Session& s) {
  // The workbench's text is proposed only if ParseWavelength can read it, so accepting the
  // proposal unchanged gives a usable wavelength. The text itself is passed on, which keeps a
  // radiation's name as a name.
  if (cell::Workbench* w = cell::GetWorkbench(s))
    if (w->DataType() != cell::kTypeEnergy && ParseWavelength(w->txt.text) > 0) return w->txt.text;
  return "1.540562";
}

// The pattern's wavelength, asked for when it is not known.
double PatternWavelength(Session& s) {
  // An answer given here is not stored in the session by this function; it reaches the workspace
  // only through the result of the operation that asked.
  if (s.pattern.Wavelength > 0) return s.pattern.Wavelength;
  const std::string answer =
      s.InputBox("The wavelength of this pattern is not known. Wavelength (A) it was measured with:",
                 ProposedWavelength(s));
  if (answer.empty()) NotDone("no wavelength given");
  const double l = ParseWavelength(answer);
  if (!(l > 0)) NotDone("\"" + answer + "\" is not a wavelength");
  return l;
}

// Checks only that the answer is a finite number. Sign and range are left to the operation that
// receives it.
double AskNumber(Session& s, const std::string& prompt, const std::string& proposed, const std::string& what) {
  const std::string answer = s.InputBox(prompt, proposed);
  if (answer.empty()) NotDone("no " + what + " given");
  double v = 0;
  if (!StrictNumber(answer, v)) NotDone("\"" + answer + "\" is not a number");
  return v;
}

void AxisCommand(Session& s, XAxis to) {
  Command(s, std::string("Pattern: x axis to ") + AxisName(to) + ".", [&] {
    const PatternData d = PatternToData(s.pattern);
    // Refused here so that a conversion to the same axis does not use up an undo entry.
    if (d.axis == to) NotDone(std::string("the x axis is ") + AxisName(to) + " already");
    const bool needsLambda = d.axis == XAxis::TwoTheta || to == XAxis::TwoTheta;
    // Between d and Q no wavelength enters, so the user is not asked for one and 0 is passed.
    const double lambda = needsLambda ? PatternWavelength(s) : 0;
    PutResult(s, std::string("x axis to ") + AxisName(to), Checked(ToAxis(d, to, lambda)));
  });
}

}  // namespace

// Taken from the type of NPoints itself, so the limit follows if that field's type changes.
size_t MaxWorkspacePoints() { return static_cast<size_t>(std::numeric_limits<decltype(Pattern::NPoints)>::max()); }

void PutResult(Session& s, const std::string& operation, const Result& r) {
  // Tested before anything is written: a result that is too long leaves both the pattern and the
  // undo list untouched.
  if (r.pattern.size() > MaxWorkspacePoints())
    NotDone("the result has " + std::to_string(r.pattern.size()) + " points, more than the workspace's " +
            std::to_string(MaxWorkspacePoints()));
  Session::PatternUndo u;
  u.operation = operation;
  u.before = s.pattern;
  PutPatternData(s.pattern, r.pattern);
  // Read back from the workspace after the write, not taken from the result, because UndoPattern
  // compares this copy with what the workspace holds later.
  u.after = s.pattern;
  s.patternUndo.push_back(std::move(u));
  // The oldest entry goes first: the 21st operation pushes out the first, and 20 can still be
  // undone.
  if (s.patternUndo.size() > kUndoDepth) s.patternUndo.erase(s.patternUndo.begin());
  for (const std::string& line : r.notes) AddToReport(s, line);
}

// Returns 0 for anything that is not a wavelength, so callers test for a value above 0. A text
// that reads as a number is settled there and is not tried as a radiation name, so "-1" gives 0.
double ParseWavelength(const std::string& text) {
  double v = 0;
  if (StrictNumber(text, v)) return v > 0 ? v : 0;
  const std::string want = Squeeze(text);
  // A text of punctuation alone squeezes to nothing and must not match a list item that does the
  // same.
  if (want.empty()) return 0;
  const auto& items = cell::RadiationItems();
  for (size_t i = 0; i < items.size(); ++i)
    if (Squeeze(items[i]) == want) {
      // A listed radiation whose wavelength cannot be had counts as not understood, instead of
      // ending the caller's command with another message.
      try {
        return cell::RadiationWavelength(static_cast<int>(i));
      } catch (const Failure&) {
        return 0;
      }
    }
  return 0;
}

void ToQ(Session& s) { AxisCommand(s, XAxis::Q); }
void ToD(Session& s) { AxisCommand(s, XAxis::D); }
void ToTwoTheta(Session& s) { AxisCommand(s, XAxis::TwoTheta); }

void NewWavelengthCommand(Session& s) {
  Command(s, "Pattern: recomputed for a new wavelength.", [&] {
    PatternData d = PatternToData(s.pattern);
    // The old wavelength goes into the local copy, where NewWavelength looks for it. On a d or Q
    // axis it is not needed and not asked for.
    if (d.axis == XAxis::TwoTheta) d.radiation.lambda1 = PatternWavelength(s);
    const std::string answer =
        s.InputBox("New wavelength (A), or a radiation of the list (Cu -K alpha 1, Mo -K alpha, ...):", "1.540562");
    if (answer.empty()) NotDone("no wavelength given");
    const double l = ParseWavelength(answer);
    if (!(l > 0)) NotDone("\"" + answer + "\" is neither a wavelength nor a radiation of the list");
    PutResult(s, "new wavelength", Checked(NewWavelength(d, l)));
  });
}

void StripKa2Command(Session& s) {
  Command(s, "Pattern: K-alpha2 stripped.", [&] {
    const PatternData d = PatternToData(s.pattern);
    std::string how;
    const Radiation doublet = DoubletFor(d.radiation, how);
    // Reported before the stripping, so the doublet chosen is on record even if StripKa2 refuses.
    AddToReport(s, "Doublet: " + how);
    PutResult(s, "K-alpha2 stripping", Checked(StripKa2(d, doublet)));
  });
}

void SubtractBackgroundCommand(Session& s) {
  Command(s, "Pattern: background subtracted.", [&] {
    const PatternData d = PatternToData(s.pattern);
    BackgroundOptions o;
    const std::string answer = s.InputBox(
        "Background (SNIP): clipping half-width in points, about the base width of the widest peak; or poly N, a "
        "polynomial of order N fitted to the points below it; or poly N: 20-25, 40-45, one fitted to those x ranges:",
        std::to_string(o.halfWidth));
    if (answer.empty()) NotDone("no half-width given");
    // The first character that is not blank decides: p or P means a polynomial, anything else is
    // read as a half-width. An answer of blanks only fails the first test, which also keeps the
    // index valid, and is then refused as no number.
    if (answer.find_first_not_of(" \t") != std::string::npos &&
        std::tolower(static_cast<unsigned char>(answer[answer.find_first_not_of(" \t")])) == 'p') {
      PolynomialBackgroundOptions poly;
      std::string why;
      if (!ParsePolynomialBackground(answer, poly, why)) NotDone("\"" + answer + "\": " + why);
      PutResult(s, "background subtraction", Checked(SubtractPolynomialBackground(d, poly)));
      // Leaves only the body; Command still writes its closing line.
      return;
    }
    double w = 0;
    if (!StrictNumber(answer, w)) NotDone("\"" + answer + "\" is not a number");
    // Both whole and bounded before the cast to int: 12.5 is refused, and 100000 is the largest
    // value taken.
    if (w != std::floor(w) || w < 1 || w > 100000) NotDone("the half-width must be a whole number of points from 1");
    o.halfWidth = static_cast<int>(w);
    PutResult(s, "background subtraction", Checked(SubtractBackground(d, o)));
  });
}

// Splits at the first comma, so "11,2" gives width 11 and order 2, while "11,2,3" fails because
// "2,3" is not a number. The outputs are written only on success. Whether the width is odd is not
// tested here.
bool ParseSmoothing(const std::string& text, int& width, int& order) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  double w = 0, o = 0;
  if (!StrictNumber(text.substr(0, comma), w) || !StrictNumber(text.substr(comma + 1), o)) return false;
  if (w != std::floor(w) || o != std::floor(o) || w < 0 || o < 0 || w > 100001 || o > 100000) return false;
  width = static_cast<int>(w);
  order = static_cast<int>(o);
  return true;
}

void SmoothCommand(Session& s) {
  Command(s, "Pattern: smoothed.", [&] {
    const PatternData d = PatternToData(s.pattern);
    const std::string answer = s.InputBox("Savitzky-Golay smoothing: width in points (odd), order:", "11,2");
    if (answer.empty()) NotDone("no width and order given");
    int width = 0, order = 0;
    if (!ParseSmoothing(answer, width, order)) NotDone("\"" + answer + "\" is not a width and an order such as 11,2");
    PutResult(s, "smoothing", Checked(Smooth(d, width, order)));
  });
}

void RebinCommand(Session& s) {
  Command(s, "Pattern: rebinned onto an equal step.", [&] {
    const PatternData d = PatternToData(s.pattern);
    // The pattern's own step is proposed if it has one, otherwise the mean spacing: 101 points
    // from 10 to 12 give 2 / 100 = 0.02. The absolute value covers x values that fall.
    std::string proposed = d.hasRange && d.step > 0 ? Str(d.step) : std::string();
    if (proposed.empty() && d.size() >= 2) {
      const std::vector<double> x = d.XValues();
      proposed = Str(std::abs(x.back() - x.front()) / static_cast<double>(d.size() - 1));
    }
    const double step =
        AskNumber(s, std::string("New step (") + AxisUnit(d.axis) + "):", proposed, "step");
    // The workspace's limit goes along with the step because a small step can ask for a huge
    // result: 0.000001 over 100 degrees is about 100 million points.
    PutResult(s, "rebinning", Checked(Rebin(d, step, MaxWorkspacePoints())));
  });
}

void MergeCommand(Session& s) {
  Command(s, "Pattern: merged with the kept patterns.", [&] {
    if (s.keptPatterns.empty())
      NotDone("no pattern is kept: keep patterns for comparison (View menu) first, then read the last one");
    const std::string answer = s.InputBox("Merge the kept patterns and this one: 1 sum, 2 mean", "1");
    if (answer.empty()) NotDone("no choice given");
    double choice = 0;
    if (!StrictNumber(answer, choice) || (choice != 1 && choice != 2)) NotDone("\"" + answer + "\" is neither 1 nor 2");
    // A copy, so that adding and reordering leave the session's kept patterns as they are.
    std::vector<PatternData> all = s.keptPatterns;
    // Added at the end, then rotated to the front: kept A, B and the workspace's W go from A, B, W
    // to W, A, B.
    all.push_back(PatternToData(s.pattern));
    // The workspace's pattern gives the grid.
    std::rotate(all.rbegin(), all.rbegin() + 1, all.rend());
    PutResult(s, "merge", Checked(Merge(all, choice == 1 ? MergeMode::Sum : MergeMode::Mean)));
  });
}

void MergeFilesCommand(Session& s, const CommandFn& readAnyFormat) {
  Command(s, "Pattern: merged with files.", [&] {
    if (!readAnyFormat) NotDone("this program has no reader of any format");
    // The workspace's pattern goes in first, in the same leading place as in MergeCommand, and is
    // taken before the readers overwrite it.
    std::vector<PatternData> all{PatternToData(s.pattern)};
    {
      // The readers take the workspace; what it held comes back however
      // the reading ends.
      struct Restore {
        // The destructor puts the pattern back on a normal end of the block and also when a reader
        // or NotDone throws.
        Session& s;
        Pattern before;
        ~Restore() { s.pattern = std::move(before); }
      } restore{s, s.pattern};
      for (;;) {
        // Emptied before each read so that the data of the previous file cannot pass for the new
        // one in the check below.
        s.pattern.ClearFlags();
        s.pattern.NPoints = 0;
        readAnyFormat(s);
        const std::string path = s.pattern.InputPath;
        if (path.empty()) break;  // the dialog cancelled
        // One file that gives no points ends the whole merge; the files read before it are given
        // up too.
        if (s.pattern.HaveY != kTrue || s.pattern.NPoints < 1) NotDone("nothing was read from " + path);
        all.push_back(PatternToData(s.pattern));
        // The list also holds the workspace's own pattern, so the limit is reached at 65 entries,
        // which is 64 files.
        if (all.size() > kMostMergedFiles) {
          AddToReport(s, std::to_string(kMostMergedFiles) + " files, the most one merge takes, are read.");
          break;
        }
        if (s.MsgBox(std::to_string(all.size()) + " patterns to merge: this one and " +
                         std::to_string(all.size() - 1) + (all.size() == 2 ? " file" : " files") +
                         ". Add another file?",
                     MsgButtons::YesNo, MsgResult::No) != MsgResult::Yes)
          break;
      }
    }
    // By now the block above has closed and the workspace holds its own pattern again. PutResult
    // relies on that: it saves the workspace as the state to undo to.
    if (all.size() < 2) NotDone("no file chosen");
    const std::string answer = s.InputBox("Merge this pattern and the files: 1 sum, 2 mean", "1");
    if (answer.empty()) NotDone("no choice given");
    double choice = 0;
    if (!StrictNumber(answer, choice) || (choice != 1 && choice != 2)) NotDone("\"" + answer + "\" is neither 1 nor 2");
    PutResult(s, "merge", Checked(Merge(all, choice == 1 ? MergeMode::Sum : MergeMode::Mean)));
  });
}

void NormaliseCommand(Session& s) {
  Command(s, "Pattern: normalised.", [&] {
    const PatternData d = PatternToData(s.pattern);
    // Only steers the proposals: a count above 0 makes the monitor the proposed choice and fills
    // in its value, and the user can still change both.
    const double monitor = MonitorOf(d);
    const std::string answer =
        s.InputBox("Normalise: 1 to a highest intensity, 2 to a monitor count", monitor > 0 ? "2" : "1");
    if (answer.empty()) NotDone("no choice given");
    double choice = 0;
    if (!StrictNumber(answer, choice) || (choice != 1 && choice != 2)) NotDone("\"" + answer + "\" is neither 1 nor 2");
    if (choice == 1) {
      const double top = AskNumber(s, "Highest intensity after normalising:", "100", "intensity");
      PutResult(s, "normalising", Checked(NormaliseToMaximum(d, top)));
      return;
    }
    const double own = AskNumber(s, "Monitor count of this pattern:", monitor > 0 ? Str(monitor) : std::string(),
                                 "monitor count");
    const double reference = AskNumber(s, "Normalise to the monitor count:", "1", "monitor count");
    PutResult(s, "normalising", Checked(NormaliseToMonitor(d, own, reference)));
  });
}

// Does not go through Command, since what it needs is an undo entry and not a loaded pattern.
void UndoPattern(Session& s) {
  AddToReport(s, kDashLine);
  AddToReport(s, "Undo.");
  RunOrReport(s, Ending(), [&] {
    if (s.patternUndo.empty()) NotDone("no pattern operation to undo");
    Session::PatternUndo& u = s.patternUndo.back();
    const PatternData now = PatternToData(s.pattern), left = PatternToData(u.after);
    // The saved state may be put back only over the result it belongs to; otherwise a pattern read
    // or changed since would be lost.
    if (now.x != left.x || now.y != left.y || now.esd != left.esd || now.hasRange != left.hasRange ||
        now.start != left.start || now.step != left.step || now.axis != left.axis) {
      // The older entries go as well, because they lead back from states that the workspace no
      // longer descends from.
      s.patternUndo.clear();
      NotDone("the pattern has changed since the " + u.operation);
    }
    Pattern before = u.before;
    // The file paths and the line count stay as they are now; only the pattern itself goes back.
    before.SkipLines = s.pattern.SkipLines;
    before.InputPath = s.pattern.InputPath;
    before.OutputPath = s.pattern.OutputPath;
    s.pattern = std::move(before);
    // Copied because u refers to the entry that pop_back destroys, and the name is still needed
    // for the report.
    const std::string op = u.operation;
    s.patternUndo.pop_back();
    AddToReport(s, "The pattern before the " + op + " is back: " + Str(static_cast<long long>(s.pattern.NPoints)) +
                       " points, x axis " + AxisName(s.pattern.Axis) + ".");
    AddToReport(s, "Done...\r\n" + s.NowText());
  });
}

// With no pattern loaded it does nothing and reports nothing. The copy kept is independent of the
// workspace, so later operations do not alter it.
void KeepPattern(Session& s) {
  if (s.pattern.HaveY != kTrue || s.pattern.NPoints < 1) return;
  s.keptPatterns.push_back(PatternToData(s.pattern));
}

void ClearKeptPatterns(Session& s) { s.keptPatterns.clear(); }

// Call it after the writers are registered: a name not found in the table is passed over and stays
// unguarded.
void GuardTwoThetaWriters(CommandTable& t, const std::vector<std::string>& writers) {
  for (const std::string& name : writers) {
    const CommandFn* found = t.Find(name);
    if (!found) continue;
    // The function is copied before Replace changes the entry that found points to; calling
    // through the pointer afterwards would reach the guard itself.
    CommandFn writer = *found;
    t.Replace(name, [writer](Session& s) {
      // Without a pattern the call goes through, so the writer deals with that case in its own
      // way.
      if (s.pattern.HaveY != kTrue || s.pattern.Axis == XAxis::TwoTheta) return writer(s);
      AddToReport(s, kDashLine);
      RunOrReport(s, Ending(), [&] {
        NotDone(std::string("the x axis is ") + AxisName(s.pattern.Axis) +
                ", and this format holds 2 theta: put the pattern on 2 theta first (Pattern, x axis to 2 theta)");
      });
    });
  }
}

void RegisterPatternCommands(CommandTable& t) {
  // The reader of "Any format", registered before these.
  const CommandFn* any = t.Find("mnuOpenAny");
  // The reader is captured by value as it stands at registration. If there is none, the empty
  // function is still registered with the command, and MergeFilesCommand refuses when it is run.
  const CommandFn readAny = any ? *any : CommandFn{};
  t.Add("mnuMergeFiles", [readAny](Session& s) { MergeFilesCommand(s, readAny); });
  t.Add("mnuToQ", ToQ);
  t.Add("mnuToD", ToD);
  t.Add("mnuToTwoTheta", ToTwoTheta);
  t.Add("mnuNewWavelength", NewWavelengthCommand);
  t.Add("mnuStripKa2", StripKa2Command);
  t.Add("mnuSubtractBackground", SubtractBackgroundCommand);
  t.Add("mnuSmooth", SmoothCommand);
  t.Add("mnuRebin", RebinCommand);
  t.Add("mnuMerge", MergeCommand);
  t.Add("mnuNormalise", NormaliseCommand);
  t.Add("mnuUndo", UndoPattern);
  t.Add("mnuKeepPattern", KeepPattern);
  t.Add("mnuClearPins", ClearKeptPatterns);
}

}  // namespace xandor::pattern

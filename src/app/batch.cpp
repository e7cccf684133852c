#include "app/batch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

#include "app/all_commands.h"
#include "peaks/commands.h"
#include "workspace/scripted.h"
#include "workspace/session.h"

namespace xandor {

std::optional<DateTime> ParseClock(const std::string& text) {
  DateTime t;
  char extra = 0;
  if (std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d%c", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second,
                  &extra) != 6)
    return std::nullopt;
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 59)
    return std::nullopt;
  return t;
}

namespace {

struct Verb;

struct Line {
  int number = 0;
  std::string verb;
  std::string rest;  // after exactly one blank, verbatim
  // The argument as the verb's form reads it, once, before anything runs.
  std::vector<std::string> words;  // the control's or grid's name first
  std::vector<int> numbers;        // the numbers that follow the name
  std::string tail;                // the verbatim text behind them
  const Verb* entry = nullptr;  // the verb's row of the table
};

struct ScriptError {
  int line;
  std::string message;
};

// Splits "A B C..." into n words and the verbatim rest after the n-th blank.
std::vector<std::string> Words(const std::string& rest, size_t n, std::string* tail, int line) {
  std::vector<std::string> words;
  size_t pos = 0;
  for (size_t i = 0; i < n; ++i) {
    size_t blank = rest.find(' ', pos);
    if (blank == std::string::npos) {
      if (tail || i + 1 < n) throw ScriptError{line, "missing arguments"};
      words.push_back(rest.substr(pos));
      pos = rest.size();
      break;
    }
    words.push_back(rest.substr(pos, blank - pos));
    pos = blank + 1;
  }
  if (tail) *tail = rest.substr(std::min(pos, rest.size()));
  else if (pos < rest.size()) throw ScriptError{line, "too many arguments"};
  return words;
}

int ToInt(const std::string& s, int line) {
  if (s.empty()) throw ScriptError{line, "a number is missing"};
  size_t used = 0;
  int v = 0;
  try {
    v = std::stoi(s, &used);
  } catch (...) {
    throw ScriptError{line, "not a number: " + s};
  }
  if (used != s.size()) throw ScriptError{line, "not a number: " + s};
  return v;
}

std::string JoinArray(const Array1<double>& a) {
  std::string out;
  for (double v : a.Values()) {
    if (!out.empty()) out += ' ';
    out += Str(v);
  }
  return out;
}

std::string WorkspaceText(const Pattern& p) {
  std::ostringstream o;
  o << "SkipLines=" << Str(p.SkipLines) << "\n";
  o << "XData=" << JoinArray(p.XData) << "\n";
  o << "YData=" << JoinArray(p.YData) << "\n";
  o << "ZData=" << JoinArray(p.ZData) << "\n";
  o << "Title=" << p.Title << "\n";
  o << "XStart=" << Str(p.XStart) << "\n";
  o << "XEnd=" << Str(p.XEnd) << "\n";
  o << "XStep=" << Str(p.XStep) << "\n";
  o << "InputPath=" << p.InputPath << "\n";
  o << "OutputPath=" << p.OutputPath << "\n";
  o << "NPoints=" << Str(p.NPoints) << "\n";
  o << "HaveX=" << Str(p.HaveX) << "\n";
  o << "HaveRange=" << Str(p.HaveRange) << "\n";
  o << "HaveY=" << Str(p.HaveY) << "\n";
  o << "HaveZ=" << Str(p.HaveZ) << "\n";
  return o.str();
}

std::string StateText(const Session& s) {
  std::ostringstream o;
  o << "mnuWithout.Checked=" << (s.menu.withoutChecked ? -1 : 0) << "\n";
  o << "mnuIgnore.Caption=" << s.menu.ignoreCaption << "\n";
  o << "mnuReport.Checked=" << (s.menu.reportChecked ? -1 : 0) << "\n";
  std::string text = o.str();
  if (s.workbench) text += s.workbench->StateText();
  return text;
}

// How a verb's argument is written.
enum class ArgForm {
  Command,     // a command's control name
  Text,        // any text
  Nothing,     // no argument
  Path,        // a path
  Button,      // OK, Cancel, Yes or No
  NameText,    // a control's name, then a text
  NameFlag,    // a control's name, then 0 or 1
  NameNumber,  // a control's name, then a number
  CellText,    // a grid, a row, a column, then a text
  Cell,        // a grid, a row, a column
  GridNumber,  // a grid, then a number
  Printable,   // pad, workspace, state, grid, grid1 or peaks
};

// Reads a line's argument by its verb's form; a line of the wrong form
// stops the script before anything runs.
void ReadArgument(Line& l, ArgForm form, const CommandTable& commands) {
  auto numbers = [&](size_t from) {
    for (size_t i = from; i < l.words.size(); ++i) l.numbers.push_back(ToInt(l.words[i], l.number));
  };
  auto grid = [&](size_t n, bool text) {
    l.words = Words(l.rest, n, text ? &l.tail : nullptr, l.number);
    if (l.words[0] != "grid" && l.words[0] != "grid1")
      throw ScriptError{l.number, "unknown grid \"" + l.words[0] + "\""};
    numbers(1);
  };
  switch (form) {
    case ArgForm::Command:
      if (!commands.Has(l.rest)) throw ScriptError{l.number, "unknown command \"" + l.rest + "\""};
      break;
    case ArgForm::Text: break;
    case ArgForm::Nothing:
      if (!l.rest.empty()) throw ScriptError{l.number, l.verb + " takes no argument"};
      break;
    case ArgForm::Path:
      if (l.rest.empty()) throw ScriptError{l.number, "a path is missing"};
      break;
    case ArgForm::Button:
      if (l.rest != "OK" && l.rest != "Cancel" && l.rest != "Yes" && l.rest != "No")
        throw ScriptError{l.number, "unknown button \"" + l.rest + "\" (OK, Cancel, Yes, No)"};
      break;
    case ArgForm::NameText: l.words = Words(l.rest, 1, &l.tail, l.number); break;
    case ArgForm::NameFlag:
      l.words = Words(l.rest, 2, nullptr, l.number);
      if (l.words[1] != "0" && l.words[1] != "1") throw ScriptError{l.number, "check takes 0 or 1"};
      numbers(1);
      break;
    case ArgForm::NameNumber:
      l.words = Words(l.rest, 2, nullptr, l.number);
      numbers(1);
      break;
    case ArgForm::CellText: grid(3, true); break;
    case ArgForm::Cell: grid(3, false); break;
    case ArgForm::GridNumber: grid(2, false); break;
    case ArgForm::Printable:
      if (l.rest != "pad" && l.rest != "workspace" && l.rest != "state" && l.rest != "grid" && l.rest != "grid1" &&
          l.rest != "peaks" && l.rest != "candidates")
        throw ScriptError{l.number, "print takes pad, workspace, state, grid or grid1"};
      break;
  }
}

// What a script runs with.
struct Run {
  const BatchOptions& options;
  ScriptedPlatform& platform;
  Session& session;
  CommandRunner& runner;
  std::ostream& out;
  std::function<int()> failures;
  bool failed = false;
  int outputError = 0;  // errno of the first write of the output that failed
};

// Flushes the runner's output; the error of the first failed write is kept.
void FlushOutput(std::ostream& out, int& error) {
  errno = 0;
  out.flush();
  if (!out.good() && error == 0) error = errno != 0 ? errno : EIO;
}

// Runs a line; false stops the script (the program was quit).
using VerbAction = bool (*)(Run& r, const Line& l);
// Runs a workbench control's event on a line.
using ControlAction = void (*)(Run& r, FormModel& w, const Line& l);

struct Verb {
  const char* name;
  ArgForm form;
  VerbAction action;          // the verbs of the program and its boxes
  ControlAction control;      // the verbs of the workbench's controls
};

bool RunCommand(Run& r, const Line& l) {
  const int before = r.failures();
  r.runner.Run(l.rest);
  r.failed = r.failed || r.runner.LastEscaped() || r.failures() != before;
  return !r.platform.QuitRequested();
}

bool Print(Run& r, const Line& l) {
  if (l.rest == "pad") r.out << r.session.pad.Text();
  else if (l.rest == "workspace") r.out << WorkspaceText(r.session.pattern);
  else if (l.rest == "state") r.out << StateText(r.session);
  else if (l.rest == "peaks") {
    const peaks::PeakState& st = peaks::PeaksOf(r.session);
    r.out << (st.result ? peaks::PeakTableText(*st.result) : peaks::PeakTableText(peaks::Result{}));
  }
  else {
    if (!r.session.workbench) throw ScriptError{l.number, "the workbench is not loaded"};
    r.out << r.session.workbench->GridText(l.rest);
  }
  FlushOutput(r.out, r.outputError);
  return true;
}

std::string Unescape(const std::string& s);
std::string Absolute(const std::string& path, const std::string& base);

// Every verb of a script: its name, the form of its argument, what it does.
const Verb kVerbs[] = {
    {"run", ArgForm::Command, RunCommand, nullptr},
    {"answer", ArgForm::Text, [](Run& r, const Line& l) { return r.platform.Answer(l.rest, l.number), true; }, nullptr},
    {"cancel", ArgForm::Nothing, [](Run& r, const Line& l) { return r.platform.Cancel(l.number), true; }, nullptr},
    {"open", ArgForm::Path,
     [](Run& r, const Line& l) { return r.platform.Open(Absolute(l.rest, r.options.baseFolder), l.number), true; },
     nullptr},
    {"save", ArgForm::Path,
     [](Run& r, const Line& l) { return r.platform.Save(Absolute(l.rest, r.options.baseFolder), l.number), true; },
     nullptr},
    {"dismiss", ArgForm::Nothing, [](Run& r, const Line& l) { return r.platform.Dismiss(l.number), true; }, nullptr},
    {"button", ArgForm::Button, [](Run& r, const Line& l) { return r.platform.Button(l.rest, l.number), true; },
     nullptr},
    {"set", ArgForm::NameText, nullptr,
     [](Run& r, FormModel& w, const Line& l) { w.SetText(r.session, l.words[0], l.tail); }},
    {"type", ArgForm::NameText, nullptr,
     [](Run& r, FormModel& w, const Line& l) { w.TypeText(r.session, l.words[0], l.tail); }},
    {"check", ArgForm::NameFlag, nullptr,
     [](Run& r, FormModel& w, const Line& l) { w.Check(r.session, l.words[0], l.numbers[0]); }},
    {"select", ArgForm::NameNumber, nullptr,
     [](Run& r, FormModel& w, const Line& l) { w.Select(r.session, l.words[0], l.numbers[0]); }},
    {"cell", ArgForm::CellText, nullptr,
     [](Run& r, FormModel& w, const Line& l) {
       w.SetCell(r.session, l.words[0], l.numbers[0], l.numbers[1], l.tail);
     }},
    {"click", ArgForm::Cell, nullptr,
     [](Run& r, FormModel& w, const Line& l) { w.ClickCell(r.session, l.words[0], l.numbers[0], l.numbers[1]); }},
    {"key", ArgForm::GridNumber, nullptr,
     [](Run& r, FormModel& w, const Line& l) { w.KeyDown(r.session, l.words[0], l.numbers[0]); }},
    {"print", ArgForm::Printable, Print, nullptr},
    {"paste", ArgForm::CellText, nullptr,
     [](Run& r, FormModel& w, const Line& l) {
       w.Paste(r.session, l.words[0], l.numbers[0], l.numbers[1], Unescape(l.tail));
     }},
};

}  // namespace

std::vector<std::string> BatchVerbNames() {
  std::vector<std::string> names;
  for (const Verb& v : kVerbs) names.push_back(v.name);
  return names;
}

namespace {

// "set peaks.NAME VALUE": an option of the peak search, which needs no
// workbench.
bool IsPeakOption(const Line& l) { return l.verb == "set" && l.words[0].rfind("peaks.", 0) == 0; }

// Finds a line's verb and reads its argument, before anything runs.
void Validate(Line& l, const CommandTable& commands) {
  for (const Verb& v : kVerbs)
    if (l.verb == v.name) l.entry = &v;
  if (!l.entry) throw ScriptError{l.number, "unknown verb \"" + l.verb + "\""};
  ReadArgument(l, l.entry->form, commands);
  if (IsPeakOption(l)) {
    peaks::Options o;
    const std::string err = peaks::SetOption(o, l.words[0], l.tail);
    if (!err.empty()) throw ScriptError{l.number, err};
  }
}

// Runs a line by its verb's action; a control's event needs the workbench.
bool RunLine(Run& r, const Line& l) {
  if (l.entry->action) return l.entry->action(r, l);
  if (IsPeakOption(l)) {
    peaks::SetOption(peaks::PeaksOf(r.session).options, l.words[0], l.tail);
    return true;
  }
  if (!r.session.workbench) throw ScriptError{l.number, "the workbench is not loaded"};
  try {
    l.entry->control(r, *r.session.workbench, l);
  } catch (const ControlError& e) {
    throw ScriptError{l.number, e.what()};
  } catch (const Failure&) {
    // A control event's own failure ends that event only.
    r.session.files.CloseAllQuietly();
  }
  return true;
}

// "\t", "\n" and "\\" in a pasted text: tab, line end, backslash.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[i + 1];
      if (c == 't' || c == 'n' || c == '\\') {
        out += c == 't' ? '\t' : c == 'n' ? '\n' : '\\';
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

std::string Absolute(const std::string& path, const std::string& base) {
  std::filesystem::path p(path);
  if (p.is_absolute() || base.empty()) return path;
  return (std::filesystem::path(base) / p).lexically_normal().string();
}

}  // namespace

int RunBatch(std::istream& script, std::ostream& out, std::ostream& err, const BatchOptions& options) {
  const CommandTable& commands = AllCommands();
  std::vector<Line> lines;
  bool printed = false;
  try {
    std::string text;
    int number = 0;
    while (std::getline(script, text)) {
      ++number;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      if (text.empty() || text[0] == '#') continue;
      size_t blank = text.find(' ');
      Line l;
      l.number = number;
      l.verb = text.substr(0, blank);
      l.rest = blank == std::string::npos ? "" : text.substr(blank + 1);
      Validate(l, commands);
      printed = printed || l.verb == "print";
      lines.push_back(std::move(l));
    }
  } catch (const ScriptError& e) {
    err << "script line " << e.line << ": " << e.message << "\n";
    return kBatchScriptError;
  }

  ScriptedPlatform platform;
  if (options.clock) platform.SetClock(*options.clock);
  platform.SetProgramFolder(options.programFolder);
  platform.EchoMessagesTo(&err);
  Session session(platform);
  CommandRunner runner(commands, session);
  session.Load();

  int status = kBatchOk;
  // A command failed when a failure escaped it, or when, while handling a
  // failure, it wrote a report line or closed its files (its failure path).
  Run run{options, platform, session, runner, out,
          [&] { return session.failureReports + session.files.Failures() + session.refusals; }};
  try {
    for (const Line& l : lines) {
      platform.SetCommandLine(l.number);
      if (!RunLine(run, l)) break;
    }
    if (!platform.Pending().empty()) {
      for (const auto& r : platform.Pending())
        err << "unused answer queued on script line " << r.line << "\n";
      status = kBatchUnusedAnswers;
    }
  } catch (const ScriptAbort& a) {
    err << a.message << "\n";
    status = kBatchUnanswered;
  } catch (const ScriptError& e) {
    err << "script line " << e.line << ": " << e.message << "\n";
    status = kBatchScriptError;
  }
  const bool failed = run.failed || run.failures() != 0;
  if (options.strict && failed && status == kBatchOk) status = kBatchFailed;
  if (!printed) out << session.pad.Text();
  FlushOutput(out, run.outputError);
  // The runner's own output is its result: one that could not be written
  // (a full disk, a closed pipe) is a failure whatever the script did.
  if (!out.good()) {
    err << "xandor-batch: the output could not be written: " << std::strerror(run.outputError) << "\n";
    return kBatchOutputFailed;
  }
  return status;
}

}  // namespace xandor

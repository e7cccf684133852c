#include "app/batch.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "app/all_commands.h"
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

struct Line {
  int number;
  std::string verb;
  std::string rest;  // after exactly one blank, verbatim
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

const char* const kVerbs[] = {"run",    "answer", "cancel", "open", "save",  "dismiss", "button", "set",
                              "type",   "check",  "select", "cell", "click", "key",     "print", "paste"};

// Checks a line's form before anything runs.
void Validate(const Line& l, const CommandTable& commands) {
  bool known = false;
  for (const char* v : kVerbs) known = known || l.verb == v;
  if (!known) throw ScriptError{l.number, "unknown verb \"" + l.verb + "\""};
  std::string tail;
  if (l.verb == "run") {
    if (!commands.Has(l.rest)) throw ScriptError{l.number, "unknown command \"" + l.rest + "\""};
  } else if (l.verb == "cancel" || l.verb == "dismiss") {
    if (!l.rest.empty()) throw ScriptError{l.number, l.verb + " takes no argument"};
  } else if (l.verb == "open" || l.verb == "save") {
    if (l.rest.empty()) throw ScriptError{l.number, "a path is missing"};
  } else if (l.verb == "button") {
    if (l.rest != "OK" && l.rest != "Cancel" && l.rest != "Yes" && l.rest != "No")
      throw ScriptError{l.number, "unknown button \"" + l.rest + "\" (OK, Cancel, Yes, No)"};
  } else if (l.verb == "set" || l.verb == "type") {
    Words(l.rest, 1, &tail, l.number);
  } else if (l.verb == "check") {
    auto w = Words(l.rest, 2, nullptr, l.number);
    if (w[1] != "0" && w[1] != "1") throw ScriptError{l.number, "check takes 0 or 1"};
  } else if (l.verb == "select") {
    ToInt(Words(l.rest, 2, nullptr, l.number)[1], l.number);
  } else if (l.verb == "cell" || l.verb == "click" || l.verb == "key" || l.verb == "paste") {
    bool cell = l.verb == "cell" || l.verb == "paste";
    auto w = l.verb == "key" ? Words(l.rest, 2, nullptr, l.number) : Words(l.rest, 3, cell ? &tail : nullptr, l.number);
    if (w[0] != "grid" && w[0] != "grid1") throw ScriptError{l.number, "unknown grid \"" + w[0] + "\""};
    for (size_t i = 1; i < w.size(); ++i) ToInt(w[i], l.number);
  } else if (l.verb == "print") {
    if (l.rest != "pad" && l.rest != "workspace" && l.rest != "state" && l.rest != "grid" && l.rest != "grid1")
      throw ScriptError{l.number, "print takes pad, workspace, state, grid or grid1"};
  }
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
      Line l{number, text.substr(0, blank), blank == std::string::npos ? "" : text.substr(blank + 1)};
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
  auto failures = [&] { return session.failureReports + session.files.Failures(); };
  bool failed = false;
  try {
    for (const Line& l : lines) {
      platform.SetCommandLine(l.number);
      std::string tail;
      if (l.verb == "run") {
        const int before = failures();
        runner.Run(l.rest);
        failed = failed || runner.LastEscaped() || failures() != before;
        if (platform.QuitRequested()) break;
      } else if (l.verb == "answer") {
        platform.Answer(l.rest, l.number);
      } else if (l.verb == "cancel") {
        platform.Cancel(l.number);
      } else if (l.verb == "open") {
        platform.Open(Absolute(l.rest, options.baseFolder), l.number);
      } else if (l.verb == "save") {
        platform.Save(Absolute(l.rest, options.baseFolder), l.number);
      } else if (l.verb == "dismiss") {
        platform.Dismiss(l.number);
      } else if (l.verb == "button") {
        platform.Button(l.rest, l.number);
      } else if (l.verb == "print") {
        if (l.rest == "pad") out << session.pad.Text();
        else if (l.rest == "workspace") out << WorkspaceText(session.pattern);
        else if (l.rest == "state") out << StateText(session);
        else {
          if (!session.workbench) throw ScriptError{l.number, "the workbench is not loaded"};
          out << session.workbench->GridText(l.rest);
        }
        out.flush();
      } else {
        // Workbench controls.
        if (!session.workbench) throw ScriptError{l.number, "the workbench is not loaded"};
        FormModel& w = *session.workbench;
        try {
          if (l.verb == "set" || l.verb == "type") {
            auto words = Words(l.rest, 1, &tail, l.number);
            if (l.verb == "set") w.SetText(session, words[0], tail);
            else w.TypeText(session, words[0], tail);
          } else if (l.verb == "check") {
            auto words = Words(l.rest, 2, nullptr, l.number);
            w.Check(session, words[0], ToInt(words[1], l.number));
          } else if (l.verb == "select") {
            auto words = Words(l.rest, 2, nullptr, l.number);
            w.Select(session, words[0], ToInt(words[1], l.number));
          } else if (l.verb == "cell") {
            auto words = Words(l.rest, 3, &tail, l.number);
            w.SetCell(session, words[0], ToInt(words[1], l.number), ToInt(words[2], l.number), tail);
          } else if (l.verb == "paste") {
            auto words = Words(l.rest, 3, &tail, l.number);
            w.Paste(session, words[0], ToInt(words[1], l.number), ToInt(words[2], l.number), Unescape(tail));
          } else if (l.verb == "click") {
            auto words = Words(l.rest, 3, nullptr, l.number);
            w.ClickCell(session, words[0], ToInt(words[1], l.number), ToInt(words[2], l.number));
          } else if (l.verb == "key") {
            auto words = Words(l.rest, 2, nullptr, l.number);
            w.KeyDown(session, words[0], ToInt(words[1], l.number));
          }
        } catch (const ControlError& e) {
          throw ScriptError{l.number, e.what()};
        } catch (const Failure&) {
          // A control event's own failure ends that event only.
          session.files.CloseAllQuietly();
        }
      }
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
  failed = failed || failures() != 0;
  if (options.strict && failed && status == kBatchOk) status = kBatchFailed;
  if (!printed) out << session.pad.Text();
  out.flush();
  return status;
}

}  // namespace xandor

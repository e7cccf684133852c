// The main window's own commands: quitting, the Header settings, the report
// pad, the external editor, the help document, the author's page and About.
#include <string>

#include "workspace/commands.h"
#include "workspace/files.h"
#include "workspace/session.h"
#include "workspace/textfile.h"

namespace xandor {

namespace {

// Cancel is the default button, so quitting takes a deliberate OK.
void Quit(Session& s) {
  if (s.MsgBox("Are you sure you want to quit ? ", MsgButtons::OKCancel, MsgResult::Cancel) == MsgResult::OK)
    s.platform.Quit();
}

void Without(Session& s) {
  s.menu.withoutChecked = !s.menu.withoutChecked;
  // The flag is already flipped here, so events that run now see the new state. Switching on adds
  // a line to the pad; switching off is silent.
  s.platform.DoEvents();
  if (s.menu.withoutChecked) AddToReport(s, "No header in the inputfile.");
}

void Ignore(Session& s) {
  std::string answer = s.InputBox("How many lines want to ignore ?", "1");
  i16 n;
  try {
    // An answer that CInt refuses goes back to skipping nothing and changes the caption, but adds
    // no line to the pad. SkipLines is set on both paths, so an earlier setting does not survive a
    // bad answer.
    n = CInt(answer);
  } catch (const Failure&) {
    s.pattern.SkipLines = 0;
    s.menu.ignoreCaption = "&Ignore first: none";
    return;
  }
  s.pattern.SkipLines = n;
  if (n == 0) {
    s.menu.ignoreCaption = "&Ignore : none";
    AddToReport(s, "All file will be read.");
  } else if (n == 1) {
    s.menu.ignoreCaption = "&Ignore the first line";
    AddToReport(s, "The first line will be ignored.");
  } else {
    s.menu.ignoreCaption = "&Ignore the first " + Str(n) + " lines";
    AddToReport(s, "The first " + Str(n) + " lines will be ignored.");
  }
}

void Report(Session& s) {
  s.menu.reportChecked = !s.menu.reportChecked;
  s.platform.DoEvents();
}

void ClearReport(Session& s) {
  // Yes drops the whole pad, including an edit by the user not yet fetched, and leaves one line
  // with the time. No is the default.
  if (s.MsgBox("Are you sure you want to clear the report pad ?", MsgButtons::YesNo, MsgResult::No) ==
      MsgResult::Yes)
    s.pad.Replace("report deleted " + s.NowText() + "\r\n");
}

void Wordpad(Session& s) {
  // The choice goes through the pattern's InputPath, so it replaces the current input file, and a
  // cancelled dialog leaves the path empty.
  s.pattern.InputPath.clear();
  i16 ok = 0;
  ChooseFile(s, 1, ok);
  if (ok != kTrue) return;
  // The file goes to the editor as one argument, never through a shell.
  if (s.platform.StartProgram(s.settings.editor, {s.pattern.InputPath}))
    AddToReport(s, "Open Wordpad in Shell.");
  else
    AddToReport(s, "An error has occured. Do you have wordpad in windows/system directory ?");
}

std::string InProgramFolder(Session& s, const std::string& name) {
  std::string folder = s.platform.ProgramFolder();
  // Adds the slash only where it is absent: "/opt/x" and "/opt/x/" both give "/opt/x/name". An
  // empty folder gives the bare name, not a path from the root.
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + name;
}

void Contents(Session& s) {
  AddToReport(s, "application path :" + s.platform.ProgramFolder());
  bool opened = s.platform.OpenDocument(InProgramFolder(s, "xandor.html"), s.platform.ProgramFolder());
  s.platform.DoEvents();
  if (!opened) {
    s.files.CloseAllQuietly();
    AddToReport(s, "An error has occured.\r\nNo browser present or the file xandor.html is missing ??");
  }
}

// Only web addresses are handed to the desktop from the address file.
bool IsWebAddress(const std::string& a) {
  std::string l = LCase(Trim(a));
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

// Tries the address in the file first, then the one from the settings. An unreadable file, a
// refused address and a desktop that cannot open it all leave ok false and lead to the same second
// try.
void Www(Session& s) {
  bool ok = false;
  try {
    InputFile& f = s.files.OpenInput(InProgramFolder(s, "_wwwauthor.page"));
    std::string address = f.LineInput();
    s.files.CloseAllQuietly();
    // The test stands before the call, so a refused address does not reach the desktop. The
    // address is sent trimmed but with its own capitals.
    ok = IsWebAddress(address) && s.platform.OpenDocument(Trim(address), s.platform.ProgramFolder());
  } catch (const Failure&) {
    ok = false;
  }
  // Needed when LineInput fails: the close inside the try block is then skipped.
  s.files.CloseAllQuietly();
  if (ok) return;
  AddToReport(s,
              "An error has occured.\r\nThe file where this address is stored, _wwwauthor.page, is "
              "missing.\r\nTrying again, at the address internally stored.");
  if (!s.platform.OpenDocument(s.settings.defaultAuthorPage, s.platform.ProgramFolder()))
    AddToReport(s, "Another error occured. Do you have a browser ?..\r\n" + s.NowText());
}

void About(Session& s) { s.platform.ShowWindow("About"); }

}  // namespace

// The names are the keys by which the menus and scripts find the commands, so a renamed one must
// change there too.
void RegisterMainWindowCommands(CommandTable& t) {
  t.Add("mnuQuit", Quit);
  t.Add("mnuWithout", Without);
  t.Add("mnuIgnore", Ignore);
  t.Add("mnuReport", Report);
  t.Add("mnuClearReport", ClearReport);
  t.Add("mnuwordpad", Wordpad);
  t.Add("mnuContents", Contents);
  t.Add("mnuWWW", Www);
  t.Add("mnuAbout", About);
}

}  // namespace xandor

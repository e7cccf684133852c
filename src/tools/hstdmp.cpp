// The HSTDMP table of a GSAS listing: found by its "Program HSTDMP" line,
// copied without page headings and without each line's record number and
// code (its first 9 characters).
#include <optional>

#include "tools/file_tools.h"
#include "workspace/files.h"
#include "workspace/commands.h"

namespace xandor {

namespace {

constexpr const char* kOutput = "_hstdmp.dat";
constexpr const char* kNothingWritten = "Nothing was written: _hstdmp.dat is as it was.";
constexpr const char* kHeading = "Theta  I(obs)    I(cal)   Incdnt      BkGnd    Weight    Chwdt  Rf1  Rf2   ";

// Page headings, blank lines and other lines of no data.
bool Dropped(const std::string& line) {
  return InStr(line, " RecNo Code Theta") > 0 || InStr(line, " HSTDMP ") > 0 || Left(line, 7) == "       " ||
         line.empty() || line == " ";
}

}  // namespace

void ReadHstdmp(Session& s) {
  Pattern& p = s.pattern;
  std::optional<BusyPointer> busy(std::in_place, s);
  AddToReport(s, kDashLine);
  AddToReport(s, "Trying to read a GSAS lst file.\r\nPlease wait...");
  if (!ChooseInputPath(s)) return;
  // A write failure after the table was found ends the same way: the
  // listing is not changed and the old "_hstdmp.dat" stays as it was.
  FailureEnding ending{"Can not find HSTDMP data, this is an error trapping routine. Check the file"};
  ending.first = [&](Session& s, const Failure& e) {
    busy.reset();
    if (e.what() == LinkRefusedText(kOutput)) AddToReport(s, e.what());
    // A save that failed says so (its cause line follows the error line).
    s.MsgBox(e.cause().empty() ? "Can not find HSTDMP data" : e.cause());
  };
  RunOrReport(s, ending, [&] {
    AddToReport(s, "The file is " + p.InputPath);
    if (SameFile(p.InputPath, kOutput)) {
      busy.reset();
      ReportRefusal(s, "The listing is _hstdmp.dat itself, the file this command writes: nothing is written.");
      return;
    }
    InputFile& in = s.files.OpenInput(p.InputPath);
    // A fixed name in the user's folder: a link planted there is refused.
    OutputFile& out = s.files.OpenOutputNoLink(kOutput);
    AddToReport(s, "Searching the lst file for \"Program HSTDMP\" statement. Please wait...\r\n" + s.NowText());
    for (;;) {
      if (in.Eof()) {
        // An old "_hstdmp.dat" stays as it was.
        s.files.CloseAllQuietly();
        ReportRefusal(s, "HSTDMP data not found.");
        AddToReport(s, kNothingWritten);
        s.MsgBox("Can not find HSTDMP data. Check the file");
        return;
      }
      if (InStr(in.LineInput(), "Program HSTDMP") > 0) break;
    }
    for (int i = 0; i < 10; ++i) in.LineInput();
    out.PrintLn("Program HSTDMP detected in the file: " + p.InputPath);
    AddToReport(s, "Program HSTDMP detected in the file: " + p.InputPath);
    AddToReport(s, std::string("Data saved in the file _hstdmp.dat as: \r\n") + kHeading);
    out.PrintLn(kHeading);
    while (!in.Eof()) {
      std::string line = in.LineInput();
      if (Dropped(line)) continue;
      if (line.size() < 9) break;
      out.PrintLn(line.substr(9));
    }
    s.files.CloseAll();
    busy.reset();
    AddToReport(s, p.InputPath + " was succesfully converted to _hstdmp.dat");
  });
}

}  // namespace xandor

// "Remove strange characters" copies a text file with every byte outside
// 32..126 replaced by a blank and empty lines dropped; "&Swap X, Y"
// exchanges the x values and the intensities of the pattern.
#include <filesystem>
#include <optional>
#include <system_error>

#include "workspace/files.h"
#include "workspace/output.h"
#include "tools/file_tools.h"
#include "workspace/commands.h"

namespace xandor {


// Two menu commands that report their progress and outcome to the session. The first gets its two
// paths from ChooseFile, which leaves them in s.pattern, and copies line by line; the second works
// in memory on the loaded points. Both do the work inside RunOrReport, so a Failure thrown there
// is turned into report lines under the rules set in FailureEnding.
void RemoveStrangeCharacters(Session& s) {
  Pattern& p = s.pattern;
  p.Title.clear();
  // Optional, so that the pointer can be ended early, before the closing lines or a failure's
  // text; the early returns end it by leaving scope.
  std::optional<BusyPointer> busy(std::in_place, s);
  AddToReport(s, "Trying to remove strange characters..(other than standard DOS eol).");
  AddToReport(s, "This is useful only for some Unix files.");
  AddToReport(s, "This may be long. Please wait.");
  i16 ok = 0;
  ChooseFile(s, 1, ok);
  if (ok != kTrue) {
    p.InputPath.clear();
    return;
  }
  AddToReport(s, p.InputPath + " open; this file will be preserved as it is. Choose the outputfile.");
  ChooseFile(s, 2, ok, SameKindEnd(p.InputPath, "_clean"));
  if (ok != kTrue) {
    p.OutputPath.clear();
    return;
  }
  AddToReport(s, p.OutputPath + " open.");
  FailureEnding ending{"An error has occured."};
  ending.first = [&](Session&, const Failure&) { busy.reset(); };
  ending.then = [](Session& s, const Failure& e) {
    if (!e.cause().empty()) return;  // the cause line follows
    // This text must match the one given to Fail below, or the user is told only that the file
    // cannot be opened.
    const bool same = e.kind() == FailureKind::FileOpen && std::string(e.what()) == "File already open";
    AddToReport(s, same ? "The output file is the input file: nothing is written."
                        : e.kind() == FailureKind::FileOpen ? "The file cannot be opened." : e.what());
  };
  RunOrReport(s, ending, [&] {
    // Opening the input as the output would empty it.
    if (SameFile(p.InputPath, p.OutputPath)) Fail(FailureKind::FileOpen, "File already open");
    InputFile& in = s.files.OpenInput(p.InputPath);
    OutputFile& out = s.files.OpenOutput(p.OutputPath);
    while (!in.Eof()) {
      s.platform.DoEvents();
      std::string line = in.LineInput();
      // Tested before the replacement: a line holding just a tab is kept, as one blank.
      if (line.empty()) continue;
      for (char& c : line) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 32 || code > 126) c = ' ';
      }
      out.PrintLn(line);
    }
    // The output has to be closed, and so written out, before numar_linii goes by its path.
    s.files.CloseAll();
    busy.reset();
    i16 n = 0;
    numar_linii(s, p.OutputPath, n);
    AddToReport(s, "This new file has " + Str(static_cast<int>(n)) + " line(s).");
    AddToReport(s, "All characters within the extended ascii code (and those with code smaller than 32) were "
                   "replaced by space.");
  });
}

void SwapXY(Session& s) {
  Pattern& p = s.pattern;
  AddToReport(s, kDashLine);
  AddToReport(s, "Swap X, Y data. This is a strange option for X ray diffraction data. ");
  i16 ok = 0;
  CheckDataForOutput(s, kFalse, kTrue, kTrue, ok);
  if (ok != kTrue) return;
  FailureEnding ending{"An error has occured."};
  ending.closeFiles = false;  // nothing is open
  RunOrReport(s, ending, [&] {
    // Points are numbered from 1 to NPoints inclusive.
    for (long long i = 1; i <= p.NPoints; ++i) std::swap(p.XData(i), p.YData(i));
    AddToReport(s, "Done...\r\n" + s.NowText());
    p.HaveX = p.HaveY = kTrue;
  });
}

}  // namespace xandor

// A GSAS reflection list saved with REFLIST's R/ascii option, appended to a
// file as SHELX .hkl lines. Records are eleven numbers: h, k, l, four unused,
// Fosq, esd(Fosq), two unused; a record 0 0 0 (three numbers) ends the list.
#include <filesystem>
#include <optional>
#include <system_error>

#include "tools/file_tools.h"
#include "tools/shelx.h"
#include "workspace/files.h"
#include "workspace/commands.h"

namespace xandor {

namespace {

float ReadSingle(InputFile& in) { return CSng(in.InputNumber()); }

// The save dialog of the output file, shown directly. The chosen path, or
// nothing when the user cancelled or the dialog failed.
std::optional<std::string> ChooseOutput(Session& s) {
  FileDialogRequest r;
  r.save = true;
  r.filter = "show all (*.*) |*.*";
  r.filterIndex = 1;
  r.title = std::string(kAppTitle) + " - Output file";
  // Path must exist, no read-only box; no overwrite prompt, since the lines
  // are appended, and a new file name may be entered.
  r.flags = 2052;
  r.nameEnd = ".hkl";
  s.dialogFileName.clear();
  try {
    auto chosen = s.platform.FileDialog(r, s.dialogFileName);
    if (!chosen) return std::nullopt;
    s.dialogFileName = *chosen;
    std::error_code ec;
    auto folder = std::filesystem::absolute(*chosen, ec).parent_path();
    if (!ec && !folder.empty()) s.platform.SetCurrentFolder(folder.string());
    return chosen;
  } catch (const Failure&) {
    return std::nullopt;
  }
}

}  // namespace

void ReadReflist(Session& s) {
  Pattern& p = s.pattern;
  AddToReport(s, kDashLine);
  BusyPointer busy(s);
  AddToReport(s, "Trying to read a GSAS Reflection file.\r\nPlease wait...");
  AddToReport(s, "Warning: the file must be saved with the option R/ascii in Reflist program");
  AddToReport(s, "Intended output: h, k, l, Fosq, esd(Fosq) and a batch number.");
  AddToReport(s, "The output format is for Shelx .hkl file");
  if (!ChooseInputPath(s)) return;
  AddToReport(s, "The file is " + p.InputPath);
  p.OutputPath.clear();
  std::optional<std::string> output = ChooseOutput(s);
  if (!output) return;
  p.OutputPath = *output;
  AddToReport(s, "The output file is " + p.OutputPath);
  AddToReport(s, "If the file exists the data will be merged.");
  if (SameFile(p.InputPath, p.OutputPath)) {
    ReportRefusal(s, "The output file is the input file: nothing is written.");
    return;
  }
  FailureEnding ending{"Here is an error trap routine... "};
  // A save that failed has its cause line instead: the job is not done.
  ending.then = [](Session& s, const Failure& e) {
    if (e.cause().empty()) AddToReport(s, "Probably finished the job...");
  };
  RunOrReport(s, ending, [&] {
    i16 batch = CInt(Val(s.InputBox("Batch number for Shelx")));
    InputFile& in = s.files.OpenInput(p.InputPath);
    OutputFile& out = s.files.OpenAppend(p.OutputPath);
    // Blanks and line ends behind the last record end the list normally.
    while (!in.OnlyBlanksLeft()) {
      const float h = ReadSingle(in), k = ReadSingle(in), l = ReadSingle(in);
      float fosq = 0, esd = 0;
      if (h != 0 || k != 0 || l != 0) {
        for (int i = 0; i < 4; ++i) ReadSingle(in);
        fosq = ReadSingle(in);
        esd = ReadSingle(in);
        for (int i = 0; i < 2; ++i) ReadSingle(in);
      } else {
        batch = 0;
      }
      out.PrintLn(ShelxHklLine(CInt(static_cast<double>(h)), CInt(static_cast<double>(k)),
                               CInt(static_cast<double>(l)), fosq, esd, batch));
    }
    s.files.CloseAll();
    AddToReport(s, p.InputPath + " was succesfully converted.\r\n" + s.NowText());
  });
}

}  // namespace xandor

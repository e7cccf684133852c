// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/refined_commands.h"

#include <algorithm>

#include "cell/cif_export.h"
#include "cell/command.h"
#include "cell/diagnostics.h"
#include "cell/lsq.h"
#include "cell/methods.h"
#include "workspace/files.h"

namespace xandor::cell {

namespace {

// The last result with the line that names its method; nullptr (with the
// line that says there is none) before any refinement.
const RefinedCell* LastResult(Session& s, const Workbench& w) {
  // The pointer leads into the store and holds only until the next Put or Clear.
  const RefinedCell* last = w.results.Last();
  if (!last) AddToReport(s, kNoRefinedCell);
  else AddToReport(s, "Result of the " + last->method + " refinement.");
  return last;
}

void ExportCif(Session& s, Workbench& w) {
  AddToReport(s, kDashLine);
  AddToReport(s, "Export cell as CIF....");
  const RefinedCell* last = LastResult(s, w);
  if (!last) return;
  // A copy, so the export does not depend on the store's object while the dialogs are open.
  const RefinedCell r = *last;
  std::string temperature =
      s.InputBox("Temperature of the measurement in kelvin (empty when it is not known):", "");
  while (!temperature.empty() && temperature.front() == ' ') temperature.erase(0, 1);
  while (!temperature.empty() && temperature.back() == ' ') temperature.pop_back();
  // An entry of spaces alone has been trimmed to empty by now and is written as "?" without a
  // message.
  if (!temperature.empty() && !IsCifTemperature(temperature)) {
    AddToReport(s, "The temperature \"" + temperature + "\" is not a number of kelvin; it is written as unknown (?).");
    temperature.clear();
  }
  i16 ok = 0;
  ChooseFile(s, 2, ok, ".cif");
  // Without a chosen file the command ends here, with nothing opened or written.
  if (ok != kTrue) return;
  AddToReport(s, "The file is " + s.pattern.OutputPath);
  RunOrReport(s, FailureEnding{"The CIF file could not be written: ", true}, [&] {
    OutputFile& f = s.files.OpenOutput(s.pattern.OutputPath);
    const std::string text = CellCif(r, "xandor_cell", temperature.empty() ? "?" : temperature);
    size_t start = 0;
    while (start < text.size()) {
      // Walks text whose lines each end in a newline, printing them without it. For "a\nb\n" the
      // pieces start at 0 and 2; start then becomes 4, the size, and the loop ends.
      size_t end = text.find('\n', start);
      f.PrintLn(std::string_view(text).substr(start, end - start));
      start = end + 1;
    }
    s.files.CloseAll();
    AddToReport(s, "Done...");
  });
}

void Diagnose(Session& s, Workbench& w) {
  AddToReport(s, kDashLine);
  const RefinedCell* last = LastResult(s, w);
  if (!last) return;
  ReportDiagnostics(s, *last);
}

// The method of the last result again, without the reflections that its
// diagnostics flag and without those that an earlier run left out; the
// grid stays as it is.
void RefineWithoutFlagged(Session& s, Workbench& w) {
  AddToReport(s, kDashLine);
  const RefinedCell* stored = LastResult(s, w);
  if (!stored) return;
  // Copied because the run at the end may put its own result in the store, replacing the object
  // that stored points to.
  const RefinedCell last = *stored;
  const std::vector<size_t> flagged = FlaggedReflections(ComputeDiagnostics(last));
  if (flagged.empty()) {
    AddToReport(s, "No reflection is flagged; nothing to leave out.");
    return;
  }
  std::string names;
  // Starting from the earlier omissions makes repeated runs add up: with row 4 already left out
  // and row 7 flagged now, both stay out.
  std::vector<int> leaveOut = last.leftOutRows;
  for (size_t i : flagged) {
    const FittedReflection& f = last.reflections[i];
    names += (names.empty() ? "" : ", ") + Str(f.h) + " " + Str(f.k) + " " + Str(f.l);
    // Row 0 marks a reflection that did not come from the grid; it is named in the report but has
    // no row to leave out.
    if (f.row > 0) leaveOut.push_back(f.row);
  }
  std::sort(leaveOut.begin(), leaveOut.end());
  // unique drops only neighbouring duplicates, hence the sort before it: 7, 4, 7 becomes 4, 7.
  leaveOut.erase(std::unique(leaveOut.begin(), leaveOut.end()), leaveOut.end());
  AddToReport(s, "Refinement without the flagged reflection(s) " + names + ", for comparison:");
  std::string rows;
  for (int r : leaveOut) rows += (rows.empty() ? "" : ", ") + Str(r);
  AddToReport(s, "Rows left out: " + rows + ".");
  const RefinementMethod* method = FindRefinementMethod(last.command);
  // A result whose command is not a known method is refined again by least squares.
  if (!method) method = FindRefinementMethod("mnuCELLLSTSQ");
  // Clears the list on every way out, a Failure included, so that the next ordinary refinement
  // uses all rows again.
  struct Restore {
    Workbench& w;
    ~Restore() { w.leaveOutRows.clear(); }
  } restore{w};
  w.leaveOutRows = leaveOut;
  // Loaded once, so the pointer tested for null is the one called. It is set by SetRefinementRun
  // when a method registers its commands.
  const RefinementRun run = method->run.load();
  if (run == nullptr) Fail(FailureKind::Other, "the " + std::string(method->name) + " refinement is not registered");
  run(s, w);
}

}  // namespace

void ReportDiagnostics(Session& s, const RefinedCell& r) {
  for (const std::string& line : DiagnosticsReport(ComputeDiagnostics(r))) AddToReport(s, line);
}

// These commands rerun existing methods and add none, so there is no SetRefinementRun call as in
// RegisterSearchCommands.
void RegisterRefinedCellCommands(CommandTable& t) {
  AddWorkbenchCommand(t, "mnuExportCif", ExportCif);
  AddWorkbenchCommand(t, "mnuDiagnostics", Diagnose);
  AddWorkbenchCommand(t, "mnuRefineWithoutFlagged", RefineWithoutFlagged);
}

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/refined_commands.h"

#include <algorithm>

#include "cell/cif_export.h"
#include "cell/command.h"
#include "cell/diagnostics.h"
#include "cell/lsq.h"
#include "workspace/files.h"

namespace xandor::cell {

namespace {

// Offers three commands on the refinement kept in w.lastRefinement: writing its cell as a CIF
// file, reporting its diagnostics, and repeating the least squares without the flagged reflections
// for comparison. Each reports kNoRefinedCell and stops when nothing is kept. The repeat run edits
// the data grid for a while and then restores it from a copy.
void ExportCif(Session& s, Workbench& w) {
  AddToReport(s, kDashLine);
  AddToReport(s, "Export cell as CIF....");
  if (!w.lastRefinement) {
    AddToReport(s, kNoRefinedCell);
    return;
  }
  i16 ok = 0;
  ChooseFile(s, 2, ok);
  // Without a chosen file the command ends with no further line.
  if (ok != kTrue) return;
  AddToReport(s, "The file is " + s.pattern.OutputPath);
  RunOrReport(s, FailureEnding{"The CIF file could not be written: ", true}, [&] {
    OutputFile& f = s.files.OpenOutput(s.pattern.OutputPath);
    const std::string text = CellCif(*w.lastRefinement, "xandor_cell");
    size_t start = 0;
    while (start < text.size()) {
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
  if (!w.lastRefinement) {
    AddToReport(s, kNoRefinedCell);
    return;
  }
  ReportDiagnostics(s, *w.lastRefinement);
}

// The least squares again on a copy of the data grid without the flagged
// reflections; the grid itself is put back as it was.
void RefineWithoutFlagged(Session& s, Workbench& w) {
  AddToReport(s, kDashLine);
  if (!w.lastRefinement) {
    AddToReport(s, kNoRefinedCell);
    return;
  }
  const RefinedCell& last = *w.lastRefinement;
  // These are 0-based positions in last.reflections; the loop over the grid below relates them to
  // rows counted from 1.
  const std::vector<size_t> flagged = FlaggedReflections(ComputeDiagnostics(last));
  if (flagged.empty()) {
    AddToReport(s, "No reflection is flagged; nothing to leave out.");
    return;
  }
  std::string names;
  for (size_t i : flagged) {
    const FittedReflection& f = last.reflections[i];
    names += (names.empty() ? "" : ", ") + Str(f.h) + " " + Str(f.k) + " " + Str(f.l);
  }
  AddToReport(s, "Refinement without the flagged reflection(s) " + names + ", for comparison:");
  // A full copy, used both as the source of the rows moved below and to restore the grid
  // afterwards.
  const Grid saved = w.grid;
  // A failure ends the comparison with its own text; the grid is put back
  // either way.
  FailureEnding ending;
  ending.quiet = true;
  ending.closeFiles = false;
  ending.then = [](Session& s, const Failure& e) { AddToReport(s, e.what()); };
  RunOrReport(s, ending, [&] {
    // Rows of the reflections list in order; the flagged ones are left out.
    const i16 n = CountReflections(w, false);
    // Closes the gaps by moving kept rows up. With n = 5 and index 1 flagged, rows 1, 3, 4 and 5
    // land in rows 1 to 4.
    int to = 1;
    for (int r = 1; r <= n; ++r) {
      const size_t index = static_cast<size_t>(r - 1);
      if (std::find(flagged.begin(), flagged.end(), index) != flagged.end()) continue;
      for (int c = 1; c <= 5; ++c) w.grid.SetText(to, c, saved.Text(r, c));
      ++to;
    }
    // Blanks the rows left over at the end, row 5 in that example, so that their old reflections
    // are not counted a second time.
    for (; to <= n; ++to)
      for (int c = 1; c <= 5; ++c) w.grid.SetText(to, c, "");
    mnuCELLLSTSQ(s, w);
  });
  w.grid.Restore(saved);
}

}  // namespace

void ReportDiagnostics(Session& s, const RefinedCell& r) {
  for (const std::string& line : DiagnosticsReport(ComputeDiagnostics(r))) AddToReport(s, line);
}

void RegisterRefinedCellCommands(CommandTable& t) {
  AddWorkbenchCommand(t, "mnuExportCif", ExportCif);
  AddWorkbenchCommand(t, "mnuDiagnostics", Diagnose);
  AddWorkbenchCommand(t, "mnuRefineWithoutFlagged", RefineWithoutFlagged);
}

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/davidon.h"

#include "cell/command.h"
#include "cell/methods.h"
#include "workspace/text.h"

namespace xandor::cell {

// Runs the minimisation from the values PrepareIterative collects, reports the end point, then
// stores the refined cell. When PrepareIterative returns false, nothing is computed or stored.
void mnuDavidonFletcher(Session& s, Workbench& w) {
  BusyPointer busy(s);
  RunOrReport(s, "Unexpected error in mnuLeastSquares routine.", [&] {
    IterativeStart start;
    if (!PrepareIterative(s, w, CountRule::NoneWhenFull, start)) return;
    // r.p has the sign of its zero error turned for the report, while r.X keeps the minimiser's
    // own sign and holds just the flagged parameters, so the sums and results below read r.p.
    const DavidonFletcherResult r = RunDavidonFletcher(s, w.CellType(), start.p, start.flags, start.data, start.steps);
    AddToReport(s, "la iesire din fp, functia este " + Str(r.F));
    for (double x : r.X) AddToReport(s, "solutie" + Str(x));
    // A sum that cannot be computed ends the command after the lines above.
    AddToReport(s, "sq. dev. at cycle   " + Str(SumOfSquares(r.p, start.data)));
    AddToReport(s, kDashLine);
    if (r.code == kEvaluationLimit) ReportNotConverged(s, r.evaluations, "evaluations");
    ReportNewtonResults(s, r.p, start.data);
    StoreRefinement(s, w,
                    RefinedCellOf(*FindRefinementMethod("mnuDavidonFletcher"), w.CellType(), r.p, start.data,
                                  TiedFlags(w.CellType(), start.flags)));
  });
}

void RegisterDavidonCommands(CommandTable& t) {
  AddWorkbenchCommand(t, "mnuDavidonFletcher", mnuDavidonFletcher);
  // This name also keys the menu command and the FindRefinementMethod lookup above, so the strings
  // must change together.
  SetRefinementRun("mnuDavidonFletcher", mnuDavidonFletcher);
}

}  // namespace xandor::cell

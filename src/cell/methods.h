// SPDX-License-Identifier: GPL-3.0-or-later
// The refinement methods of the workbench behind one interface. Each method
// is a command (least squares, Newton, Davidon-Fletcher, the grid search,
// the energy-dispersive fit) whose computation returns a result type of its
// own (LsqFit, NewtonResult, DavidonFletcherResult, SearchResult); the
// command turns that into a RefinedCell (RefinedCellOf) and hands it to
// StoreRefinement, which checks it and puts it into the workbench's result
// store (cell/result_store.h). The diagnostics, the CIF export, the
// residual plot and "Refine without flagged" read the store only.
#pragma once

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "cell/lsq_compute.h"
#include "cell/model.h"
#include "cell/newton_compute.h"

namespace xandor::cell {

using RefinementRun = void (*)(Session&, Workbench&);

struct RefinementMethod {
  const char* command;  // control name without "frmRefine."
  const char* name;     // as the reports name it ("least squares")
  bool esds;            // gives standard deviations
  // The method's command, as its unit registers it (SetRefinementRun);
  // null before. The methods' units use this one, not the other way round.
  std::atomic<RefinementRun> run{nullptr};
};
// The five methods, in menu order.
const std::vector<RefinementMethod>& RefinementMethods();
// The method of a command name; nullptr for none.
const RefinementMethod* FindRefinementMethod(const std::string& command);
// Called by the unit of the method command names, when its commands are
// registered: what "Refine without flagged" runs again.
void SetRefinementRun(const std::string& command, RefinementRun run);

// The stored form of a least-squares fit (angle- or energy-dispersive):
// the cell with its esds, the zero and wavelength, one reflection per row
// of fit.rows with the grid row of rows[i]. flags are those of the window
// (ParamVector's arrangement).
RefinedCell RefinedCellOf(const RefinementMethod& method, int cellType, const LsqFit& fit, const FlagVector& flags,
                          const std::vector<int>& rows);

// The stored form of an iterative method's parameters p (reciprocal cell,
// wavelength, zero error as the report reads it) on data d: no esds; flags
// as CellParams. A reciprocal cell without a volume fails (Failure).
RefinedCell RefinedCellOf(const RefinementMethod& method, int cellType, const CellParams& p, const RefineData& d,
                          const RefineFlags& flags);

// Why a refined cell is unlikely to be right: a length that moved by more
// than 20 % from its start, or an esd above 1 % of its value; "" when
// neither.
std::string ImplausibleCell(const RefinedCell& r, const std::array<double, 6>& start);

// The last step of every method: the warning box and pad line when the
// cell is implausible (ImplausibleCell, with the likely causes), then the
// result put into w.results, with the rows that "Refine without flagged"
// left out.
void StoreRefinement(Session& s, Workbench& w, RefinedCell r);

}  // namespace xandor::cell

// The iterative refinements of the workbench (Newton, grid search,
// Davidon-Fletcher) share one way to read the window and to report the
// result; this unit holds those steps and the command of the Newton
// refinement ("overdetermined system, Newton"). The computations are in
// cell/newton_compute.h.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "cell/lsq.h"
#include "cell/model.h"
#include "cell/newton_compute.h"
#include "workspace/commands.h"

namespace xandor::cell {

// ---- Shared steps of the iterative commands --------------------------------

// The seven lines of direct beside reciprocal values (element 7: the
// volumes), each "##0.0000  " right-justified in 10, seven blanks between.
void ReportCellLines(Session& s, const CellArray& direct, const CellArray& recip);

// The direct cell of the boxes and its reciprocal (returned in recip), then
// the dash line, "Direct and reciprocal values of the parameters:" and the
// cell lines. When the reciprocal cannot be computed it reports
// kNoReciprocalCell instead and returns false.
bool ReportStartingCell(Session& s, const Workbench& w, CellArray& recip);

// "lambda = " and the wavelength p(7), then the zero error p(8) (2 theta
// real - 2 theta measured).
void ReportWavelengthAndZero(Session& s, const CellParams& p);

// One line of the final table: H, K, L in "##0 " right-justified in 4, seven
// values in "##0.0000  " right-justified in 10, the weight in "####0.00000"
// right-justified in 11.
std::string TableLine(i16 h, i16 k, i16 l, const std::array<double, 7>& values, double weight);
inline constexpr const char* kTableHeader = kResidualHeader;

// "Results with minimum  sq. deviation:", the direct and reciprocal lines,
// the wavelength and zero-error lines, the table of every reflection and
// the closing dash line.
void ReportNewtonResults(Session& s, const CellParams& p, const RefineData& d);

// How a command counts the reflections of the data grid: down to the first
// empty H cell, every row below the header when none is empty; or looking
// only at rows 1 to rows - 2, none at all when none of them is empty.
enum class CountRule { AllRowsWhenFull, NoneWhenFull };

// What the start of the Newton and Davidon-Fletcher commands hands on.
struct IterativeStart {
  i16 steps = 0;       // the number in "steps/cycles"
  CellParams p{};      // start: reciprocal cell, wavelength, zero error 0
  RefineFlags flags{};
  int m = 0;           // number of flags
  RefineData data;
};

// The checks, the reading of the reflections (a negative weight cell becomes
// "0"), the optional standard correction, the direct and reciprocal block,
// the flags, the start vector and the Bragg angles, with one pass of
// pending events. false when a check ended the command (its message is
// reported); run-time failures are thrown.
bool PrepareIterative(Session& s, Workbench& w, CountRule rule, IterativeStart& out);

// ---- Commands -------------------------------------------------------------

// Compute, Unit cell parameters, "overdetermined system, Newton".
void mnuLeastSquares(Session& s, Workbench& w);

void RegisterNewtonCommands(CommandTable& t);

}  // namespace xandor::cell

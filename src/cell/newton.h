// The iterative refinements of the workbench (Newton, grid search,
// Davidon-Fletcher) share one parameter vector, one residual of a
// reflection and one way to read the window and to report the result. This
// unit holds those pieces and the Newton refinement of the overdetermined
// system ("overdetermined system, Newton").
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "cell/geometry.h"
#include "cell/lsq.h"
#include "cell/model.h"
#include "workspace/commands.h"

namespace xandor::cell {

// The reflections a refinement works on: Miller indices, Bragg angles in
// degrees and weights, 0-based.
struct RefineData {
  std::vector<i16> h, k, l;
  std::vector<double> theta, w;
  int Count() const { return static_cast<int>(h.size()); }
};

// w (Q - 4 sin²((theta - z/2)/deg) / lambda²). On an arithmetic failure
// (a wavelength of 0) it notes "error in computing the derivative..." and
// returns 0.
double CellResidual(const Notes& notes, const CellParams& p, double w, i16 h, i16 k, i16 l, double theta);

// Forward difference of CellResidual in element i with the given step. On a
// failure it notes "error in the derivative calculation..." and returns 0.
double ResidualDerivative(const Notes& notes, const CellParams& p, double step, i16 h, i16 k, i16 l, double theta,
                          int i, double w);

// The constraints of a cell type (0 cubic .. 6 triclinic) on p.
void ApplyCellConstraints(int cellType, CellParams& p);

// The flags that a refinement of the cell type works with: a tied
// parameter (b* and c* of the cubic cell, b* of the tetragonal and hexagonal
// cells, b*, c*, beta*, gamma* of the rhombohedral cell) hands its flag to
// the one it follows, and the parameters the cell type fixes are dropped.
RefineFlags TiedFlags(int cellType, const RefineFlags& f);

// Adds to the derivative of each tie's leader (by p's indices 1..8) the
// derivatives of the parameters that follow it.
void TieDerivatives(int cellType, CellDerivatives& D);

// Sum over the reflections of [w (Q - 4 sin²((theta + z/2)/deg) / lambda²)]².
// Fails (Failure) on an arithmetic failure.
double SumOfSquares(const CellParams& p, const RefineData& d);

// Index of the history column to report: the cycle with the smallest sum of
// squares, the first of equal sums (sums is 0-based, one per cycle).
int ChooseCycle(const std::vector<double>& sums);

// ---- Shared steps of the iterative commands --------------------------------

// Bragg angle in degrees of a column-4 value by the data type (the header
// text of column 4): d, 2 theta, and anything else taken as theta.
double BraggAngle(const std::string& dataType, double value, double lambda);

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

// p(1..6) as a reciprocal cell with its volume in element 7. A volume that
// cannot be computed (angles that no cell has) fails (Failure).
CellArray ReciprocalWithVolume(const CellParams& p);

// The direct cell of a reciprocal cell with its volume. false when that
// fails (direct then holds what was computed).
bool DirectOfReciprocal(const Notes& notes, const CellArray& recip, CellArray& direct);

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

// ---- The Newton refinement ----------------------------------------------------

// One cycle as the command reports it.
struct NewtonCycle {
  int cycle = 0;                     // 1 for the first
  double sum = 0;                    // SumOfSquares after the cycle's shifts
  bool pseudoInverseFailed = false;  // the cycle's system had no solution; p kept
};

struct NewtonResult {
  CellParams best{};  // the cycle with the smallest sum (ChooseCycle)
  std::vector<NewtonCycle> cycles;
  bool converged = false;  // the last cycle's shifts were negligible
};

// steps cycles of Newton's method on the overdetermined system w r = 0 (r
// the residual with the angle read as theta + z/2) in the parameters that f
// flags (TiedFlags of the cell type), with the cell type's constraints
// after each cycle. onCycle (when given) receives every cycle as it ends;
// the derivatives' failure lines go to notes first. A failure of a sum of
// squares is thrown.
NewtonResult NewtonRefine(int cellType, CellParams p, const RefineFlags& f, const RefineData& d, int steps,
                          const Notes& notes, const std::function<void(const NewtonCycle&)>& onCycle = {});

// ---- Commands -------------------------------------------------------------

// Compute, Unit cell parameters, "overdetermined system, Newton".
void mnuLeastSquares(Session& s, Workbench& w);

void RegisterNewtonCommands(CommandTable& t);

}  // namespace xandor::cell

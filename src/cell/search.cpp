// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/search.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "cell/calibration.h"
#include "cell/command.h"
#include "cell/lsq_compute.h"
#include "cell/search_terms.h"
#include "cell/methods.h"
#include "workspace/text.h"

namespace xandor::cell {

namespace {

// Copies the best point into p as the cell type ties its parameters.
void CopyBestPoint(int cellType, const CellParams& t, CellParams& p) {
  switch (cellType) {
    case 0:
      p[1] = p[2] = p[3] = t[1];
      break;
    case 1:
    case 4:
      p[1] = p[2] = t[1];
      p[3] = t[3];
      break;
    case 2:
      p[1] = t[1];
      p[2] = t[2];
      p[3] = t[3];
      break;
    case 3:
      p[1] = p[2] = p[3] = t[1];
      p[4] = p[5] = p[6] = t[4];
      break;
    case 5:
      p[1] = t[1];
      p[2] = t[2];
      p[3] = t[3];
      p[5] = t[5];
      break;
    default:
      for (size_t i = 1; i <= 6; ++i) p[i] = t[i];
      break;
  }
  p[7] = t[7];
  p[8] = t[8];
}

// One cycle: pump, the search with pump called while it runs, the best point
// copied into p as the cell type says. S is the smallest sum (+infinity when
// no point was evaluated); failed when a failure ended the search (p then
// unchanged).
struct SearchCycleResult {
  double S = std::numeric_limits<double>::infinity();
  bool failed = false;
};
SearchCycleResult SearchCellGrid(int cellType, CellParams& p, const RefineFlags& f, int q, double r,
                                 const RefineData& d, const std::function<void()>& pump) {
  if (pump) pump();
  SearchOptions options;
  options.pump = pump;
  const SearchOutcome out = SearchGrid(cellType, p, SearchLoops(cellType, p, f, q, r), d, options);
  SearchCycleResult result;
  result.S = out.best;
  result.failed = out.failed;
  if (!out.failed && out.found) CopyBestPoint(cellType, out.point, p);
  return result;
}

// The lines of the final table at p, up to the first reflection whose
// values cannot be computed.
SearchStatus ResidualTable(const CellParams& p, const RefineData& d, std::vector<SearchResidual>& out) {
  const double z = p[8], lam = p[7];
  for (int k = 0; k < d.Count(); ++k) {
    try {
      const double tc = ThetaCalc(lam, d.h[k], d.k[k], d.l[k], p[1], p[2], p[3], p[4], p[5], p[6]);
      const double th = d.theta[k];
      const double calc = 2 * tc - z, corr = 2 * th + z;
      const double dCalc = Finite(Div(lam, 2 * std::sin((tc - z / 2) / deg)));
      const double dExp = Finite(Div(lam, 2 * std::sin((th + z / 2) / deg)));
      out.push_back({d.h[k], d.k[k], d.l[k], {2 * th, corr, calc, calc - corr, dCalc, dExp, dExp - dCalc}, d.w[k]});
    } catch (const Failure&) {
      return SearchStatus::TableFailed;
    }
  }
  return SearchStatus::Complete;
}

}  // namespace

namespace {

// The least-squares minimum of the search's data with its flags, from p.
struct Reference {
  bool ok = false;
  LsqFit fit;
  FlagVector flags{};
};
Reference LeastSquaresReference(const SearchInput& in, const CellParams& p) {
  Reference ref;
  try {
    CellArray direct{};
    if (!DirectOfReciprocal(Notes(), ReciprocalWithVolume(p), direct)) return ref;
    LsqProblem problem;
    problem.cellType = in.cellType;
    problem.cycles = 30;
    problem.start = ParamVector{0, 0, p[7], direct[1], direct[2], direct[3], direct[4], direct[5], direct[6]};
    for (int i : search_terms::CellLoopParams(in.cellType))
      if (in.flags[static_cast<size_t>(i)] == 1) ref.flags[static_cast<size_t>(i) + 2] = 1;
    ref.flags[2] = in.flags[7] == 1 ? 1 : 0;
    ref.flags[1] = in.flags[8] == 1 ? 1 : 0;
    problem.flags = ref.flags;
    const int n = in.data.Count();
    problem.n = ToI16(n);
    problem.H.Resize(n);
    problem.K.Resize(n);
    problem.L.Resize(n);
    problem.theta.Resize(n);
    problem.w.Resize(n);
    for (int j = 1; j <= n; ++j) {
      const size_t k = static_cast<size_t>(j - 1);
      problem.H(j) = in.data.h[k];
      problem.K(j) = in.data.k[k];
      problem.L(j) = in.data.l[k];
      problem.theta(j) = in.data.theta[k];
      problem.w(j) = in.data.w[k];
    }
    ref.fit = FitLeastSquares(Notes(), problem);
    ref.ok = ref.fit.converged;
  } catch (const Failure&) {
    ref.ok = false;
  }
  return ref;
}

// Half a unit in the fourth decimal, where the search prints its cells.
constexpr double kPrintedPlace = 5e-5;

// How far p lies from the reference, in its esds (see SearchResult).
void Distance(const Reference& ref, const CellParams& p, SearchResult& out) {
  out.distance = 0;
  CellArray direct{};
  try {
    if (!DirectOfReciprocal(Notes(), ReciprocalWithVolume(p), direct)) {
      out.distance = HUGE_VAL;
      return;
    }
  } catch (const Failure&) {
    out.distance = HUGE_VAL;
    return;
  }
  static const char* const kNames[9] = {"", "a", "b", "c", "alpha", "beta", "gamma", "the wavelength",
                                        "the zero error"};
  // An esd below the last printed place (exact data) counts as that place:
  // a difference the report cannot show is none.
  auto consider = [&](int i, double value, double reference, double esd) {
    if (!(esd > 0)) return;
    const double d = std::fabs(value - reference) / std::max(esd, kPrintedPlace);
    if (d > out.distance || !std::isfinite(d)) {
      out.distance = d;
      out.distanceOf = kNames[i];
      out.value = value;
      out.referenceValue = reference;
    }
  };
  const DirectResult& r = ref.fit.direct;
  for (int i = 1; i <= 6; ++i)
    consider(i, direct[static_cast<size_t>(i)], r.direct[static_cast<size_t>(i)], r.esd[static_cast<size_t>(i)]);
  if (ref.flags[2]) consider(7, p[7], ref.fit.wavelength, ref.fit.wavelengthEsd);
  if (ref.flags[1]) consider(8, p[8], ref.fit.zero, ref.fit.zeroEsd);
}

double GridPoints(const std::vector<SearchLoop>& loops) {
  double points = 1;
  for (const SearchLoop& loop : loops) points *= std::max<double>(1, static_cast<double>(loop.Values().size()));
  return points;
}

}  // namespace

SearchResult SearchCell(const SearchInput& in, const std::function<void()>& pump,
                        const std::function<void(const SearchCycle&)>& onCycle) {
  const int cellType = in.cellType;
  const RefineFlags& f = in.flags;
  const int q = in.steps;
  const RefineData& d = in.data;
  CellParams p = in.start;
  SearchResult out;
  out.best = p;
  double r = in.width;
  std::vector<double> sums;
  std::vector<CellParams> history;
  auto cycleAt = [&](int i) {
    if (pump) pump();
    SearchCycleResult cycle;
    // A best point on the edge of the grid has not bracketed the minimum:
    // the cycle searches again around it, at the same width.
    for (int repeat = 0;; ++repeat) {
      const std::vector<SearchLoop> loops = SearchLoops(cellType, p, f, q, r);
      cycle = SearchCellGrid(cellType, p, f, q, r, d, pump);
      out.edge = !cycle.failed && OnGridEdge(loops, p);
      if (!out.edge || repeat + 1 >= kRecentreLimit) break;
    }
    if (pump) pump();
    sums.push_back(cycle.S);
    history.push_back(p);
    const SearchCycle record{i, p, cycle.S};
    out.cycles.push_back(record);
    if (onCycle) onCycle(record);
  };
  int i = 1;
  for (; i <= in.refines + 1; ++i) {
    r = r / i;
    cycleAt(i);
  }
  if (!history.empty()) out.best = history[static_cast<size_t>(ChooseCycle(sums))];
  // A search that ends on its grid's edge has not found a minimum to
  // compare; it says so as it is.
  const Reference ref = d.Count() > 0 && !out.edge ? LeastSquaresReference(in, out.best) : Reference{};
  out.haveReference = ref.ok;
  if (ref.ok) {
    Distance(ref, out.best, out);
    // Finer cycles around the best point while it is not yet within one esd
    // of the minimum and a cycle stays affordable.
    while (out.distance > 1 && out.addedCycles < kAddedCycleLimit &&
           GridPoints(SearchLoops(cellType, out.best, f, q, r / 2)) * std::max(1, d.Count()) <= kAddedCycleGridLimit) {
      p = out.best;
      r = r / 2;
      cycleAt(i++);
      ++out.addedCycles;
      out.best = history[static_cast<size_t>(ChooseCycle(sums))];
      Distance(ref, out.best, out);
    }
  }
  out.step = r;
  out.status = ResidualTable(out.best, d, out.residuals);
  return out;
}

double ThetaCalc(double lambda, i16 h, i16 k, i16 l, double as, double bs, double cs, double alphas, double betas,
                 double gammas) {
  const CellParams t{0, as, bs, cs, alphas, betas, gammas, lambda, 0};
  const double sn = Sqrt(Finite(CellQ(t, h, k, l) * (lambda * lambda) / 4));
  return Finite(deg * std::atan(Div(sn, Sqrt(1 - sn * sn))));
}

// ---- The command --------------------------------------------------------------

namespace {

// Asks once per window whether to run at all; true when it may.
bool ConfirmSearch(Session& s, Workbench& w) {
  if (w.searchAnswer == 6) return true;
  const MsgResult answer = s.MsgBox(
      "This routine is intended for educational purposes (manual indexations, simple search for h,k,l "
      "correspondence, etc...). It may take a lot of time especially for low symmetry. Are you sure you want to "
      "do this ?",
      MsgButtons::YesNo, MsgResult::No, "Linear search");
  w.searchAnswer = answer == MsgResult::Yes ? 6 : 7;
  return answer == MsgResult::Yes;
}

// The boxes of the search.
struct SearchBoxes {
  double lambda = 0;
  double width = 0;  // percent
  i16 refines = 0, steps = 0;
  RefineFlags flags{};
  bool any = false;  // some parameter is flagged
};

// The boxes, or nothing when one is out of range (its message reported).
std::optional<SearchBoxes> ReadSearchBoxes(Session& s, const Workbench& w) {
  if (!CellBoxesInRange(w)) {
    AddToReport(s, "Incorrect cell parameters. Try again.");
    return std::nullopt;
  }
  SearchBoxes b;
  b.lambda = Val(w.txt.text);
  b.width = Val(w.txtDetails[0].text);
  b.refines = CInt(w.txtDetails[2].text);
  b.steps = CInt(w.txtDetails[1].text);
  const char* fault = nullptr;
  if (b.lambda <= 0 || b.lambda > 5) fault = "Wrong wavelength...";
  else if (b.refines < 0 || b.refines > 100)
    fault = "Refine value is invalid, a positive integer less than 100 is suitable.";
  else if (b.width < 0 || b.width > 500) fault = "Width search domain is invalid. ";
  else if (b.steps < 1) fault = "Inconsistent value in the Steps field...";
  if (fault) {
    AddToReport(s, fault);
    return std::nullopt;
  }
  for (size_t i = 1; i <= 8; ++i) {
    b.flags[i] = w.chkRefine[i - 1].value == 1 ? 1 : 0;
    b.any = b.any || b.flags[i] == 1;
  }
  return b;
}

// Reads the n reflections of the data grid into d (without their angles)
// and their column-4 values; an empty weight cell becomes "1", a weight
// that is not positive "0".
int ReadSearchReflections(Workbench& w, const std::vector<int>& rows, RefineData& d, Array1<double>& values) {
  Grid& g = w.grid;
  const int n = static_cast<int>(rows.size());
  int empty = 0;
  if (n > 0) values.Resize(n);
  for (int row = 1; row <= n; ++row) {
    g.SetRow(rows[static_cast<size_t>(row - 1)]);
    g.SetCol(1);
    d.h.push_back(CInt(g.CurrentText()));
    g.SetCol(2);
    d.k.push_back(CInt(g.CurrentText()));
    g.SetCol(3);
    d.l.push_back(CInt(g.CurrentText()));
    g.SetCol(4);
    values(row) = Val(g.CurrentText());
    g.SetCol(5);
    if (g.CurrentText().empty()) {
      g.SetCurrentText("1");
      ++empty;
    }
    if (Val(g.CurrentText()) <= 0) g.SetCurrentText("0");
    d.w.push_back(Val(g.CurrentText()));
  }
  d.row = rows;
  return empty;
}

// The checks, the reflections and the starting cell of the window, with
// their lines in the report pad; nothing when the command ends there.
std::optional<SearchInput> ReadSearchInput(Session& s, Workbench& w) {
  const std::optional<SearchBoxes> boxes = ReadSearchBoxes(s, w);
  if (!boxes) return std::nullopt;
  const double lambda = boxes->lambda;

  const GridRows rows = ReflectionRows(w, true);
  const int n = rows.Count();
  if (n < 2) AddToReport(s, "I don't have any data... I will compute only the reciprocal values ...");
  if (n >= 2) {
    const CellArray boxes = CellOfBoxes(w);
    const std::array<double, 6> startCell{boxes[1], boxes[2], boxes[3], boxes[4], boxes[5], boxes[6]};
    const std::string fault = DataGridFault(w, rows.rows, lambda, &startCell);
    if (!fault.empty()) {
      AddToReport(s, fault);
      return std::nullopt;
    }
    ReportSkippedRows(s, rows);
  }

  SearchInput in;
  RefineData& d = in.data;
  Array1<double> values;
  const int emptyWeights = ReadSearchReflections(w, rows.rows, d, values);
  if (n >= 2) {
    ReportEmptyWeights(s, emptyWeights);
    std::vector<std::array<i16, 3>> hkl;
    for (int k = 0; k < n; ++k) hkl.push_back({d.h[static_cast<size_t>(k)], d.k[static_cast<size_t>(k)],
                                               d.l[static_cast<size_t>(k)]});
    ReportDuplicates(s, hkl, rows.rows);
  }
  if (w.ChkRef.value == 1) ApplyStandardCorrection(s, w, values);

  CellArray recip{};
  if (!ReportStartingCell(s, w, recip)) return std::nullopt;
  if (n < 2) {
    AddToReport(s, "I can't compute more than I already done...");
    return std::nullopt;
  }
  if (!boxes->any) {
    AddToReport(s, "Nothing to do...No refinement selected...");
    return std::nullopt;
  }

  for (size_t i = 1; i <= 6; ++i) in.start[i] = recip[i];
  in.start[7] = lambda;
  in.start[8] = 0;
  Grid& g = w.grid;
  g.SetRow(0);
  g.SetCol(4);
  const std::string type = g.CurrentText();
  for (int k = 1; k <= n; ++k) d.theta.push_back(BraggAngle(type, values(k), lambda));

  in.cellType = w.CellType();
  in.flags = boxes->flags;
  in.steps = boxes->steps;
  in.width = boxes->width / 100;
  in.refines = boxes->refines;
  return in;
}

// The block of a cycle as it ends.
void ReportSearchCycle(Session& s, const SearchCycle& c) {
  const CellArray cycleRecip = ReciprocalWithVolume(c.p);
  AddToReport(s, "-------------");
  AddToReport(s, "Results obtained after " + Str(c.cycle) + " cycle(s) :");
  CellArray cycleDirect{};
  if (!DirectOfReciprocal(s, cycleRecip, cycleDirect)) AddToReport(s, "Error, can not compute the unit cell...");
  ReportCellLines(s, cycleDirect, cycleRecip);
  ReportWavelengthAndZero(s, c.p);
  AddToReport(s, "Overall squared deviation :" + Str(c.S));
  AddToReport(s, kDashLine);
}

// What follows the cycles: the warning of a search that has not
// converged, the table and the last step.
void ReportSearchEnd(Session& s, const SearchInput& in, const SearchResult& result) {
  if (result.addedCycles > 0)
    AddToReport(s, "The search went on for " + Str(result.addedCycles) +
                       " more cycle(s) to come within one esd of the least-squares minimum.");
  // The best point of the last cycle still on the grid's edge.
  if (result.edge) ReportNotConverged(s, static_cast<int>(result.cycles.size()), "cycles");
  else if (!result.Converged())
    AddToReport(s, "not converged: " + result.distanceOf + " is " +
                       (std::isfinite(result.distance) ? FormatNumber(result.distance, "0.0") : std::string("far")) +
                       " esd from the least-squares minimum of the same data (" +
                       FormatNumber(result.value, "0.00000") + " against " +
                       FormatNumber(result.referenceValue, "0.00000") + "); the result below is not a minimum");
  AddToReport(s, kTableHeader);
  for (const SearchResidual& r : result.residuals) AddToReport(s, TableLine(r.h, r.k, r.l, r.values, r.weight));
  if (result.status == SearchStatus::TableFailed)
    Fail(FailureKind::InvalidCall, "a reflection beyond the reach of the best cell");
  AddToReport(s, kDashLine);
  AddToReport(s, "The step at the end of refinement was " + FormatNumber(100 * result.step, "##0.00000") + " percent");
  AddToReport(s, kDashLine);
}

}  // namespace

void mnuSearchparam(Session& s, Workbench& w) {
  if (!ConfirmSearch(s, w)) return;
  BusyPointer busy(s);
  RunOrReport(s, "Unexpected error in mnuSearchparam routine.", [&] {
    const std::optional<SearchInput> in = ReadSearchInput(s, w);
    if (!in) return;
    const SearchResult result = SearchCell(
        *in, [&s] { s.platform.DoEvents(); }, [&s](const SearchCycle& c) { ReportSearchCycle(s, c); });
    ReportSearchEnd(s, *in, result);
    StoreRefinement(s, w,
                    RefinedCellOf(*FindRefinementMethod("mnuSearchparam"), in->cellType, result.best, in->data,
                                  in->flags));
  });
}

void RegisterSearchCommands(CommandTable& t) {
  AddWorkbenchCommand(t, "mnuSearchparam", mnuSearchparam);
  SetRefinementRun("mnuSearchparam", mnuSearchparam);
}

}  // namespace xandor::cell

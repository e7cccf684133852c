// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/indexing_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "cell/candidates.h"
#include "cell/command.h"
#include "cell/data_types.h"
#include "cell/generator.h"
#include "cell/geometry.h"
#include "cell/lsq.h"
#include "cell/lsq_compute.h"
#include "cell/methods.h"
#include "cell/refined_commands.h"
#include "workspace/failure.h"
#include "workspace/session.h"
#include "workspace/text.h"

namespace xandor::cell {

using indexing::Candidate;
using indexing::CrystalSystem;

namespace {

// Finds, applies and refines unit cells from the observed lines of the data grid. AutoIndexCommand
// searches for cells and leaves its candidates in the workbench; UseCandidate puts one of them
// into the boxes, the ticks and the index columns; MatchPeaks starts from the boxes and has
// MatchAndRefine alternate between assigning lines to calculated reflections and least squares
// until the assignment settles. These commands read the lines through ReadGridLines, so they work
// on 2 theta whatever column 4 holds. The zero is added to an observed 2 theta and subtracted from
// a calculated one.
std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

// The observed lines of the data grid as 2 theta: rows from 1 down to the
// first empty value (column 4), by the data type of column 4.
struct GridLines {
  // Parallel to twoTheta: rows[i] is the grid row that twoTheta[i] came from, so that results can
  // be written back to it.
  std::vector<int> rows;
  std::vector<double> twoTheta;
};

GridLines ReadGridLines(const Workbench& w, double lambda, size_t maxLines) {
  const Grid& g = w.grid;
  const std::string type = g.Text(0, 4);
  if (type == kTypeEnergy)
    Fail(FailureKind::Other, "Indexing reads 2 theta, theta or d values; change the energies to d first.");
  GridLines out;
  for (int row = 1; row < g.Rows() && out.rows.size() < maxLines; ++row) {
    const std::string& text = g.Text(row, 4);
    if (text.empty()) break;
    if (!IsNumeric(text)) Fail(FailureKind::Other, "Row " + Str(row) + ", column 4: \"" + text + "\" is not a number.");
    const double v = Val(text);
    double tt = 0;
    if (type == kTypeD) {
      if (!(lambda > 0)) Fail(FailureKind::Other, "d values need the wavelength: choose the radiation or type it.");
      // Keeps the arc sine below within its domain. At 1.54 A, d = 2 A gives sin theta = 0.385 and
      // 2 theta = 45.29 degrees. The negated comparison also refuses NaN.
      if (!(v > lambda / 2))
        Fail(FailureKind::Other, "Row " + Str(row) + ": d = " + text + " is below half the wavelength; no Bragg angle reaches it.");
      tt = 2 * std::asin(lambda / (2 * v)) * deg;
    } else if (type == kTypeTheta) {
      tt = 2 * v;
    } else {
      tt = v;
    }
    if (!(tt > 0 && tt < 180))
      Fail(FailureKind::Other, "Row " + Str(row) + ": 2 theta " + Fixed(tt, 4) + " lies outside 0 to 180 degrees.");
    out.rows.push_back(row);
    out.twoTheta.push_back(tt);
  }
  return out;
}

double Wavelength(const Workbench& w) {
  const double lambda = Val(w.txt.text);
  if (!(lambda > 0 && lambda <= 5)) Fail(FailureKind::Other, "Wrong wavelength...");
  return lambda;
}

// The refine flags of a cell type: the free cell parameters.
std::array<bool, 6> FreeParameters(int cellType) {
  // The lengths and angles that a cell type leaves independent; the others are fixed or follow
  // from these, as b and c follow a in type 0. MatchAndRefine counts the true entries as its
  // unknowns, so a wrong flag also shifts the number of lines it asks for.
  switch (cellType) {
    case 0: return {true, false, false, false, false, false};
    case 1:
    case 4: return {true, false, true, false, false, false};
    case 2: return {true, true, true, false, false, false};
    case 3: return {true, false, false, true, false, false};
    case 5: return {true, true, true, false, true, false};
    default: return {true, true, true, true, true, true};
  }
}

// ---- Automatic indexing ----------------------------------------------------

void AutoIndexCommand(Session& s, Workbench& w) {
  BusyPointer busy(s);
  RunOrReport(s, "", [&] {
    const double lambda = Wavelength(w);
    const GridLines lines = ReadGridLines(w, lambda, indexing::kMaximumLines);
    const std::string fault = indexing::CheckLines(lines.twoTheta);
    if (!fault.empty()) {
      // Looks for the first pair of lines out of order, to name their grid rows; if the order is
      // right, the fault is another one and its own text is shown.
      for (size_t i = 1; i < lines.twoTheta.size(); ++i)
        if (!(lines.twoTheta[i] > lines.twoTheta[i - 1]))
          Fail(FailureKind::Other, "Rows " + Str(lines.rows[i - 1]) + " and " + Str(lines.rows[i]) +
                                       ": the lines must be distinct and in ascending order of 2 theta.");
      Fail(FailureKind::Other, fault);
    }
    indexing::IndexingOptions o;
    o.wavelength = lambda;
    o.triclinic = w.Menu("mnuAutoIndexTriclinic").checked;
    o.progress = [&](double fraction, const std::string& system) {
      return s.platform.Progress("Indexing: " + system + " cells", fraction);
    };
    AddToReport(s, "Automatic indexing of " + Str(static_cast<int>(lines.twoTheta.size())) +
                       " lines, wavelength " + Fixed(lambda, 5) + " A, zero shifts within +-" + Fixed(o.zeroRange, 2) +
                       " degrees 2 theta" + (o.triclinic ? ", triclinic included" : "") + "...");
    const indexing::IndexingResult r = indexing::AutoIndex(lines.twoTheta, o);
    s.platform.Progress("", 1);
    // Stored before the test for an empty result, so a search that finds nothing also clears the
    // earlier candidates. The number of rows kept here later limits how many lines UseCandidate
    // reads again.
    w.candidates = r.candidates;
    w.candidateRows = lines.rows;
    std::string searched;
    for (const std::string& name : r.systemsSearched) searched += (searched.empty() ? "" : ", ") + name;
    AddToReport(s, "Systems searched: " + searched + ".");
    if (r.status == indexing::IndexingStatus::Cancelled)
      AddToReport(s, "Indexing cancelled; the candidates found so far are kept.");
    if (r.candidates.empty()) {
      AddToReport(s, "No cell found: the best figures seen were M20 = " + Fixed(r.bestM20, 1) +
                         ", F_N = " + Fixed(r.bestFn, 1) + ".");
      return;
    }
    AddToReport(s, "rank  system        lattice   a          b          c          alpha    beta     gamma    "
                   "volume     M20     F_N   unindexed  zero");
    int rank = 0;
    for (const Candidate& c : r.candidates) {
      char buf[256];
      std::snprintf(buf, sizeof buf,
                    "%4d  %-12s  %-7s %10.5f %10.5f %10.5f %8.3f %8.3f %8.3f %10.2f %7.1f %7.1f %6d %10.4f", ++rank,
                    indexing::SystemName(c.system), c.lattice.c_str(), c.cell[0], c.cell[1], c.cell[2], c.cell[3],
                    c.cell[4], c.cell[5], c.volume, c.m20, c.fn, c.unindexed, c.zero);
      AddToReport(s, buf);
    }
    AddToReport(s, "M20 over the first " + Str(r.candidates.front().mLines) + " lines, F_N over " +
                       Str(r.candidates.front().fnLines) +
                       "; take a candidate into the window with Use candidate.");
  });
}

void ToggleTriclinic(Session&, Workbench& w) {
  MenuItem& m = w.Menu("mnuAutoIndexTriclinic");
  m.checked = !m.checked;
}

// The 2 theta of every reflection a candidate's lattice allows up to the
// limit, on the observed scale: the ticks under the pattern.
std::vector<double> CandidateTicks(const Candidate& c, double lambda, double limit) {
  std::vector<double> out;
  indexing::Metric g;
  if (!indexing::MetricFromCell(c.cell, g)) return out;
  // The largest 1/d^2 within the limit, from 1/d = 2 sin(theta) / lambda.
  const double qmax = std::pow(2 * std::sin(limit / 2 / deg) / lambda, 2);
  // An index can't exceed its cell length divided by d, even in an oblique cell. For a limit of 60
  // degrees at 1.54 A, 1/d reaches 0.649, so a = 5 A gives 3.25, cut to 3 and raised to 4 as a
  // margin.
  const int hmax = static_cast<int>(std::sqrt(qmax) * c.cell[0]) + 1, kmax = static_cast<int>(std::sqrt(qmax) * c.cell[1]) + 1,
            lmax = static_cast<int>(std::sqrt(qmax) * c.cell[2]) + 1;
  // Bounds the work: the loops run over both signs, about eight times this product. A cell beyond
  // it gets no ticks.
  if (static_cast<double>(hmax) * kmax * lmax > 1e6) return out;
  for (int h = -hmax; h <= hmax; ++h)
    for (int k = -kmax; k <= kmax; ++k)
      for (int l = -lmax; l <= lmax; ++l) {
        if (!indexing::Allowed(c.centring, h, k, l)) continue;
        const double q = indexing::MetricQ(g, h, k, l);
        // Leaves out 0 0 0, whose q is 0, and keeps the arc sine below within its domain.
        if (!(q > 0 && q <= qmax)) continue;
        out.push_back(2 * std::asin(std::sqrt(q) * lambda / 2) * deg - c.zero);
      }
  std::sort(out.begin(), out.end());
  // Equivalent reflections, such as h k l and -h -k -l, fall on the same angle; unique compares
  // neighbours, so the list must be sorted first.
  out.erase(std::unique(out.begin(), out.end(), [](double x, double y) { return std::abs(x - y) < 1e-6; }),
            out.end());
  return out;
}

// Drops the first character, so "cF" gives "F". The string must not be empty, since substr(1)
// would throw.
std::string LatticeLetter(const Candidate& c) { return c.lattice.substr(1); }

void UseCandidate(Session& s, Workbench& w) {
  RunOrReport(s, "", [&] {
    if (w.candidates.empty()) Fail(FailureKind::Other, "No candidates yet: run Automatic indexing first.");
    const std::string answer =
        s.platform.InputBox("Candidate number (1 to " + Str(static_cast<int>(w.candidates.size())) + "):",
                            "Use candidate", "1");
    // An empty answer ends the command before anything in the workbench has changed.
    if (answer.empty()) return;
    const double v = Val(answer);
    if (!IsNumeric(answer) || v != std::floor(v) || v < 1 || v > static_cast<double>(w.candidates.size()))
      Fail(FailureKind::Other, "There is no candidate " + answer + "; choose 1 to " +
                                   Str(static_cast<int>(w.candidates.size())) + ".");
    // A copy, so the candidate stays the same whatever the changes to the workbench below do to
    // the list.
    const Candidate c = w.candidates[static_cast<size_t>(v) - 1];
    const double lambda = Wavelength(w);
    const int cellType = CellTypeOf(c.system);
    w.Select(s, "CmbCellType", cellType);
    for (int i = 0; i < 6; ++i) w.SetRefineText(s, i, Fixed(c.cell[static_cast<size_t>(i)], 5));
    const std::array<bool, 6> free = FreeParameters(cellType);
    for (int i = 0; i < 6; ++i) w.chkRefine[static_cast<size_t>(i)].value = free[static_cast<size_t>(i)] ? 1 : 0;
    // Box 6 is the wavelength, which stays held; box 7 is the zero, which MatchPeaks reads as its
    // request to refine it.
    w.chkRefine[6].value = 0;
    w.chkRefine[7].value = 1;
    w.latticeSymbol = LatticeLetter(c);
    // The indices of the lines, row by row; a line the cell leaves unindexed
    // has none.
    const GridLines lines = ReadGridLines(w, lambda, w.candidateRows.size());
    std::vector<int> unindexed;
    double last = 0;
    // Lines and indices are paired by position, not by row number; the double bound covers a grid
    // that has gained or lost lines since the search.
    for (size_t i = 0; i < lines.rows.size() && i < c.lines.size(); ++i) {
      const indexing::IndexedLine& line = c.lines[i];
      const int row = lines.rows[i];
      last = std::max(last, lines.twoTheta[i]);
      if (!line.indexed) unindexed.push_back(row);
      w.grid.SetText(row, 1, line.indexed ? Str(line.h) : "");
      w.grid.SetText(row, 2, line.indexed ? Str(line.k) : "");
      w.grid.SetText(row, 3, line.indexed ? Str(line.l) : "");
    }
    // The ticks run 5 degrees past the last line, but stop at 179 so that the sine stays on its
    // rising side.
    w.generated2Theta = CandidateTicks(c, lambda, std::min(179.0, last + 5));
    AddToReport(s, "Candidate " + answer + ": " + indexing::SystemName(c.system) + " " + c.lattice + ", a = " +
                       Fixed(c.cell[0], 5) + ", b = " + Fixed(c.cell[1], 5) + ", c = " + Fixed(c.cell[2], 5) +
                       ", alpha = " + Fixed(c.cell[3], 3) + ", beta = " + Fixed(c.cell[4], 3) + ", gamma = " +
                       Fixed(c.cell[5], 3) + ", zero " + Fixed(c.zero, 4) + "; indices in the data grid.");
    if (!unindexed.empty()) {
      std::string list;
      for (int r : unindexed) list += (list.empty() ? "" : ", ") + Str(r);
      AddToReport(s, "Unindexed lines (rows " + list + ") have no indices; delete them or match the cell again.");
    }
  });
}

// ---- Matching ---------------------------------------------------------------

struct Group {
  // Calculated 2 theta in degrees, without the zero; h k l stand for all the reflections merged at
  // this angle.
  double twoTheta;
  int h, k, l;
};

// Lists the distinct calculated angles of a cell up to the limit, in ascending order. The
// generator supplies the planes from the reciprocal cell, the R condition is applied here, and
// planes at the same angle are merged into one group, so that a line is matched to an angle and
// not to one of several coinciding planes.
std::vector<Group> GroupsOf(int cellType, const std::string& lattice, const std::array<double, 6>& cell,
                               double lambda, double limit) {
  GeneratorInput in;
  in.cellType = cellType;
  in.lambda = lambda;
  in.limit = static_cast<float>(limit);
  CellArray direct{}, recip{};
  // The boxes count from 0 and CellArray from 1; element 7 carries the volume.
  for (size_t i = 0; i < 6; ++i) direct[i + 1] = cell[i];
  direct[7] = CellVolume(cell[0], cell[1], cell[2], cell[3], cell[4], cell[5]);
  i16 err = 0;
  ReciprocalCell(Notes(), direct, recip, err);
  if (err != 0) Fail(FailureKind::Other, "The cell in the boxes has no volume.");
  in.recip = recip;
  const double smax = 2 * std::sin(limit / 2 / deg) / lambda;
  auto maxIndex = [&](double length) {
    // The highest index within the limit, plus one: at 1.54 A and a limit of 90 degrees smax is
    // 0.918, so a length of 10 A gives 9 + 1 = 10. The bound of 200 also keeps the cast to 16 bits
    // in range.
    const double m = std::floor(smax * length) + 1;
    if (m > 200) Fail(FailureKind::Other, "The cell is too large for the generator at this angle.");
    return static_cast<i16>(m);
  };
  in.hmax = maxIndex(cell[0]);
  in.kmax = maxIndex(cell[1]);
  in.lmax = maxIndex(cell[2]);
  const std::vector<HklRecord> planes = SelectPlanes(SweepCandidates(Notes(), in), lattice, in);
  std::vector<Group> out;
  for (const HklRecord& r : planes) {
    if (r.d <= 0) continue;
    // SelectPlanes forbids nothing for "R", so the condition is tested here. The generator lists
    // one of several equivalent planes, and h k l may fail where k h l passes; the plane is
    // dropped when both fail, and otherwise the order that passes is used.
    if (lattice == "R" && !indexing::Allowed(indexing::Centring::R, r.h, r.k, r.l) &&
        !indexing::Allowed(indexing::Centring::R, r.k, r.h, r.l))
      continue;
    int h = r.h, k = r.k, l = r.l;
    if (lattice == "R" && !indexing::Allowed(indexing::Centring::R, h, k, l)) std::swap(h, k);
    // Computed again in double precision, because the record's own 2 theta is a float.
    const double tt = TwoThetaFromDirectCell(cell, lambda, h, k, l);
    if (!std::isfinite(tt)) continue;
    // Comparing with the last group is enough because the planes come in order of decreasing d,
    // hence of rising angle. In a cubic cell 3 3 3 and 5 1 1 share one d, and the first to arrive
    // gives the group its indices.
    if (!out.empty() && std::abs(out.back().twoTheta - tt) < 1e-4) continue;  // one group
    out.push_back({tt, h, k, l});
  }
  // The planes were ordered by their single-precision d, so angles that nearly coincide can still
  // be out of order here.
  std::sort(out.begin(), out.end(), [](const Group& x, const Group& y) { return x.twoTheta < y.twoTheta; });
  return out;
}

}  // namespace

// Numbers a crystal system as the cell type box and FreeParameters do. Type 3 is never returned;
// hexagonal gives 4, with a and c free.
int CellTypeOf(CrystalSystem s) {
  switch (s) {
    case CrystalSystem::Cubic: return 0;
    case CrystalSystem::Tetragonal: return 1;
    case CrystalSystem::Orthorhombic: return 2;
    case CrystalSystem::Hexagonal: return 4;
    case CrystalSystem::Monoclinic: return 5;
    case CrystalSystem::Triclinic: return 6;
  }
  return 6;
}

// Assigns the lines to reflections and refines the cell in turn, up to 60 cycles. A cycle
// generates the groups of the current cell, matches the lines, and fits the matched ones; the
// fitted cell feeds the next cycle. Too few matches or a runaway cell are told in r.failure, while
// GroupsOf raises a failure of its own for a cell without volume or one too large.
MatchResult MatchAndRefine(std::vector<MatchLine> lines, int cellType, const std::string& lattice,
                           const std::array<double, 6>& start, double lambda, bool refineZero) {
  MatchResult r;
  r.cell = start;
  r.lines = std::move(lines);
  double limit = 0;
  // Reaches a little past the highest line, so that it can still meet a reflection calculated
  // slightly above it: 100 degrees with a tolerance of 0.05 gives 100.6.
  for (const MatchLine& m : r.lines) limit = std::max(limit, m.twoTheta + 2 * m.tolerance + 0.5);
  limit = std::min(limit, 179.0);
  std::vector<int> previous;
  const std::array<bool, 6> free = FreeParameters(cellType);
  // The window opens with the start cell's likely error (a part of each d
  // spacing, so wider at high angles) and closes stage by stage to the
  // tolerance; the assignment is final when it stops changing at the last.
  // First the scale of the start cell that matches the most lines within
  // their tolerance (a start off by a few per cent in every length).
  {
    // The extra 8 degrees bring in reflections that a larger cell would move down into the
    // observed range.
    const std::vector<Group> groups = GroupsOf(cellType, lattice, r.cell, lambda, std::min(179.0, limit + 8));
    std::vector<double> d;
    // Scaling the three lengths by one factor scales every d by it, so the trials below need just
    // this list and not a new run of the generator.
    for (const Group& g : groups) d.push_back(lambda / (2 * std::sin(g.twoTheta / 2 / deg)));
    double bestScale = 1;
    int bestCount = -1;
    // Tries 121 scales, from 0.97 to 1.03 in steps of 0.0005.
    for (int step = -60; step <= 60; ++step) {
      const double scale = 1 + step * 0.0005;
      std::vector<double> tt;
      for (double x : d) {
        const double sn = lambda / (2 * x * scale);
        if (sn < 1) tt.push_back(2 * std::asin(sn) * deg);
      }
      std::sort(tt.begin(), tt.end());
      int count = 0;
      for (const MatchLine& m : r.lines) {
        // The first calculated angle not below the window's lower edge; the line counts when that
        // angle is not above the upper edge either.
        auto it = std::lower_bound(tt.begin(), tt.end(), m.twoTheta - m.tolerance);
        count += it != tt.end() && *it <= m.twoTheta + m.tolerance;
      }
      // On equal counts the scale nearest 1 wins; without this the smallest scale would, as the
      // loop starts there.
      if (count > bestCount || (count == bestCount && std::abs(scale - 1) < std::abs(bestScale - 1))) {
        bestCount = count;
        bestScale = scale;
      }
    }
    for (int i = 0; i < 3; ++i) r.cell[static_cast<size_t>(i)] *= bestScale;
  }
  // The relative error in d allowed at each stage; the last, 0, leaves just the line's own
  // tolerance.
  const double stages[] = {0.015, 0.006, 0.0025, 0.001, 0};
  size_t stage = 0;
  int sameInStage = 0;
  for (int cycle = 1; cycle <= 60; ++cycle) {
    r.cycles = cycle;
    const std::vector<Group> groups = GroupsOf(cellType, lattice, r.cell, lambda, limit);
    const double e = stages[stage];
    // Each line to its nearest group; a group keeps its nearest line.
    auto assign = [&](bool strict) {
    // assigned gives the group index of each line, or -1; owner gives the line that holds a group,
    // so that two lines never share one.
    std::vector<int> assigned(r.lines.size(), -1);
    std::map<int, size_t> owner;
    for (size_t i = 0; i < r.lines.size(); ++i) {
      const double obs = r.lines[i].twoTheta + r.zero;
      // From Bragg's law, a relative error e in d moves 2 theta by 2 tan(theta) e. At 60 degrees
      // and e = 0.015 that is 0.99 degrees; at 90 degrees it would be 1.72, and the next line cuts
      // it to 1.
      const double spread = 2 * std::tan(obs / 2 / deg) * e * deg;
      const double window = std::max(r.lines[i].tolerance, std::min(spread, 1.0));
      int best = -1;
      double bestD = 1e9, second = 1e9;
      for (size_t j = 0; j < groups.size(); ++j) {
        const double d = std::abs(groups[j].twoTheta - obs);
        // The second-nearest distance is kept as well, for the test of ambiguous lines below.
        if (d < bestD) {
          second = bestD;
          bestD = d;
          best = static_cast<int>(j);
        } else if (d < second) {
          second = d;
        }
      }
      if (best < 0 || bestD > window) continue;
      // While the window is wider than the tolerance, a line between two
      // reflections within it waits for a better cell.
      if (strict && window > r.lines[i].tolerance && second <= window) continue;
      auto it = owner.find(best);
      if (it != owner.end()) {
        // A nearer line takes the group over and the earlier one goes without for this cycle; it
        // isn't offered its next-nearest group. At equal distance the earlier line stays.
        const double other = std::abs(groups[best].twoTheta - (r.lines[it->second].twoTheta + r.zero));
        if (other <= bestD) continue;
        assigned[it->second] = -1;
      }
      owner[best] = i;
      assigned[i] = best;
    }
    return assigned;
    };
    int unknownsHere = 0;
    for (bool f : free) unknownsHere += f;
    std::vector<int> assigned = assign(true);
    // When waiting leaves too few lines, ambiguous ones are accepted too. A cubic cell has one
    // unknown, so two matches or fewer bring the second pass.
    if (std::count_if(assigned.begin(), assigned.end(), [](int a) { return a >= 0; }) <= unknownsHere + 1)
      assigned = assign(false);
    for (size_t i = 0; i < r.lines.size(); ++i) {
      MatchLine& m = r.lines[i];
      m.indexed = assigned[i] >= 0;
      if (m.indexed) {
        const Group& g = groups[static_cast<size_t>(assigned[i])];
        m.h = g.h;
        m.k = g.k;
        m.l = g.l;
        // Back on the observed scale, to compare with twoTheta directly.
        m.calc2Theta = g.twoTheta - r.zero;
      }
    }
    const bool same = assigned == previous;
    previous = assigned;
    // An unchanged assignment ends the work only at the last stage. The break comes before the
    // fit, so the cell, the zero and the calculated angles returned belong together.
    if (same) {
      if (stage + 1 == std::size(stages)) {
        r.converged = true;
        break;
      }
    }
    // Moves on when the assignment repeats, or after six changing cycles in one stage. An
    // assignment that is stable from the start passes one stage per cycle from cycle 2 on and
    // converges in cycle 6.
    if (same || ++sameInStage >= 6) {
      if (stage + 1 < std::size(stages)) ++stage;
      sameInStage = 0;
    }
    // The least squares over the matched lines.
    LsqProblem p;
    p.cellType = cellType;
    p.cycles = 30;
    // Element 1 is the zero, 2 the wavelength and 3 to 8 the cell. The zero starts from 0 in each
    // cycle because theta below comes from the uncorrected lines, so the fit returns the whole
    // zero and not an addition to the last one.
    p.start[1] = 0;
    p.start[2] = lambda;
    for (size_t i = 0; i < 6; ++i) p.start[i + 3] = r.cell[i];
    p.flags[1] = refineZero ? 1 : 0;
    for (size_t i = 0; i < 6; ++i) p.flags[i + 3] = free[i] ? 1 : 0;
    int n = 0;
    for (int a : assigned) n += a >= 0;
    int unknowns = 0;
    for (bool f : free) unknowns += f;
    if (n == 0) {
      r.failure = "No reflection of the cell lies within the tolerance of any line.";
      return r;
    }
    // The zero is refined once enough lines carry it.
    const bool zeroNow = refineZero && n >= unknowns + 3;
    p.flags[1] = zeroNow ? 1 : 0;
    // At the last stage a requested zero counts as an unknown. A cubic cell then needs at least
    // three matched lines, against two at the earlier stages.
    if (refineZero && stage + 1 == std::size(stages)) ++unknowns;
    if (n <= unknowns) {
      r.failure = "Only " + Str(n) + " lines matched; the refinement needs at least " + Str(unknowns + 1) + ".";
      return r;
    }
    p.n = static_cast<i16>(n);
    p.H.Resize(p.n);
    p.K.Resize(p.n);
    p.L.Resize(p.n);
    p.theta.Resize(p.n);
    p.w.Resize(p.n);
    int j = 0;
    for (const MatchLine& m : r.lines) {
      if (!m.indexed) continue;
      // The arrays of the problem count from 1 and hold just the matched lines, so j runs apart
      // from the line's own position.
      ++j;
      p.H(j) = static_cast<i16>(m.h);
      p.K(j) = static_cast<i16>(m.k);
      p.L(j) = static_cast<i16>(m.l);
      p.theta(j) = m.twoTheta / 2;
      p.w(j) = 1;
    }
    const LsqFit fit = FitLeastSquares(Notes(), p);
    for (size_t i = 0; i < 6; ++i) {
      r.cell[i] = fit.direct.direct[i + 1];
      r.esd[i] = fit.direct.esd[i + 1];
    }
    r.zero = fit.zero;
    r.zeroEsd = fit.zeroEsd;
    // Stops before the next cycle would generate reflections from a length or angle that is not
    // finite or not above 0.
    for (double v : r.cell)
      if (!std::isfinite(v) || v <= 0) {
        r.failure = "The refinement ran away from the cell; try a closer start.";
        return r;
      }
  }
  if (!r.converged) r.failure = "The assignment still changed after " + Str(r.cycles) + " cycles.";
  return r;
}

namespace {

// Reads the lines, the start cell and the lattice symbol, runs MatchAndRefine, and writes the
// result to the report, the index columns and the boxes. A match that did not converge fails
// before any of these columns or boxes change.
void MatchPeaks(Session& s, Workbench& w) {
  BusyPointer busy(s);
  RunOrReport(s, "", [&] {
    CheckCellBoxes(w);
    const double lambda = Wavelength(w);
    const GridLines lines = ReadGridLines(w, lambda, static_cast<size_t>(w.grid.Rows()));
    if (lines.rows.empty()) Fail(FailureKind::Other, "No lines in the data grid (column 4).");
    std::string lattice = s.platform.InputBox("Lattice symbol (P, I, F, C, R):", "Match peaks",
                                              w.latticeSymbol.empty() ? "P" : w.latticeSymbol);
    if (lattice.empty()) return;
    // The cast matters: toupper is undefined for a negative char other than EOF.
    for (char& ch : lattice) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (lattice != "P" && lattice != "I" && lattice != "F" && lattice != "C" && lattice != "R")
      Fail(FailureKind::Other, "Unknown lattice symbol \"" + lattice + "\": P, I, F, C or R.");
    std::array<double, 6> cell{};
    for (size_t i = 0; i < 6; ++i) cell[i] = Val(w.txtRefine[i].text);
    std::vector<MatchLine> in;
    for (size_t i = 0; i < lines.rows.size(); ++i) {
      MatchLine m;
      m.row = lines.rows[i];
      m.twoTheta = lines.twoTheta[i];
      m.tolerance = 0.05;
      in.push_back(m);
    }
    const bool refineZero = w.chkRefine[7].value == 1;
    const MatchResult r = MatchAndRefine(in, w.CellType(), lattice, cell, lambda, refineZero);
    AddToReport(s, "Match peaks: " + Str(static_cast<int>(in.size())) + " lines, lattice " + lattice +
                       ", tolerance 0.05 degrees 2 theta" + (refineZero ? ", zero refined" : "") + ".");
    if (!r.failure.empty() && !r.converged) Fail(FailureKind::Other, r.failure);
    AddToReport(s, "Assignment unchanged after " + Str(r.cycles) + " cycles.");
    static const char* const kNames[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
    for (size_t i = 0; i < 6; ++i)
      AddToReport(s, std::string(kNames[i]) + " = " + Fixed(r.cell[i], i < 3 ? 5 : 3) + "(" +
                         Fixed(r.esd[i], i < 3 ? 5 : 3) + ")");
    AddToReport(s, "zero error (2theta real - 2theta measured) = " + Fixed(r.zero, 4) + "(" + Fixed(r.zeroEsd, 4) + ")");
    AddToReport(s, " row    h    k    l   2theta obs  2theta calc   obs-calc");
    std::vector<int> unindexed;
    for (const MatchLine& m : r.lines) {
      char buf[160];
      if (m.indexed)
        std::snprintf(buf, sizeof buf, "%4d %4d %4d %4d %12.4f %12.4f %10.4f", m.row, m.h, m.k, m.l, m.twoTheta,
                      m.calc2Theta, m.twoTheta - m.calc2Theta);
      else
        std::snprintf(buf, sizeof buf, "%4d    unindexed    %12.4f", m.row, m.twoTheta);
      AddToReport(s, buf);
      if (!m.indexed) unindexed.push_back(m.row);
      w.grid.SetText(m.row, 1, m.indexed ? Str(m.h) : "");
      w.grid.SetText(m.row, 2, m.indexed ? Str(m.k) : "");
      w.grid.SetText(m.row, 3, m.indexed ? Str(m.l) : "");
    }
    if (unindexed.empty()) {
      AddToReport(s, "Every line indexed.");
    } else {
      std::string list;
      for (int row : unindexed) list += (list.empty() ? "" : ", ") + Str(row);
      AddToReport(s, "Unindexed lines: rows " + list + ".");
    }
    // The boxes get five decimals, while the stored record below keeps the cell in full precision.
    for (int i = 0; i < 6; ++i) w.SetRefineText(s, i, Fixed(r.cell[static_cast<size_t>(i)], 5));
    w.latticeSymbol = lattice;
    // The matched lines as a least-squares result, for the diagnostics.
    RefinedCell rec;
    rec.method = "least squares";
    rec.command = "mnuCELLLSTSQ";
    rec.cellType = w.CellType();
    rec.hasEsds = true;
    rec.cell = r.cell;
    rec.esd = r.esd;
    rec.volume = CellVolume(r.cell[0], r.cell[1], r.cell[2], r.cell[3], r.cell[4], r.cell[5]);
    rec.wavelength = lambda;
    rec.zero = r.zero;
    rec.zeroEsd = r.zeroEsd;
    rec.refineCell = FreeParameters(w.CellType());
    rec.refineZero = refineZero;
    // Unindexed lines are left out. The zero is subtracted so that the calculated angle is on the
    // same scale as the observed one beside it.
    for (const MatchLine& m : r.lines)
      if (m.indexed)
        rec.reflections.push_back({m.h, m.k, m.l, m.twoTheta,
                                   TwoThetaFromDirectCell(r.cell, lambda, m.h, m.k, m.l) - r.zero, 1, m.row});
    // Must come before the move in the next statement, which gives up the contents of rec.
    ReportDiagnostics(s, rec);
    w.results.Put(std::move(rec));
  });
}

}  // namespace

// Binds the menu names to their handlers. "mnuAutoIndexTriclinic" is also the name under which the
// toggle and the search look up the menu item's check mark, so these must stay the same.
void RegisterIndexingCommands(CommandTable& t) {
  AddWorkbenchCommand(t, "mnuMatchPeaks", MatchPeaks);
  AddWorkbenchCommand(t, "mnuAutoIndex", AutoIndexCommand);
  AddWorkbenchCommand(t, "mnuAutoIndexTriclinic", ToggleTriclinic);
  AddWorkbenchCommand(t, "mnuUseCandidate", UseCandidate);
}

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/methods.h"

#include <cmath>

#include "workspace/text.h"

namespace xandor::cell {

namespace {

// The single table behind the read-only RefinementMethods and the writing SetRefinementRun, built
// on first use. The vector gets its five elements at once because the atomic run member makes
// RefinementMethod neither copyable nor movable, so push_back would not compile. It is never
// resized, which keeps the pointers from FindRefinementMethod valid.
std::vector<RefinementMethod>& Methods() {
  static std::vector<RefinementMethod> methods = [] {
    std::vector<RefinementMethod> m(5);
    const char* rows[5][2] = {{"mnuCELLLSTSQ", "least squares"},
                              {"mnuLeastSquares", "Newton"},
                              {"mnuSearchparam", "multidimensional search"},
                              {"mnuDavidonFletcher", "Davidon-Fletcher"},
                              {"mnuCellDispEnergy", "energy-dispersive least squares"}};
    const bool esds[5] = {true, false, false, false, true};
    for (int i = 0; i < 5; ++i) {
      m[i].command = rows[i][0];
      m[i].name = rows[i][1];
      m[i].esds = esds[i];
    }
    return m;
  }();
  return methods;
}

}  // namespace

const std::vector<RefinementMethod>& RefinementMethods() { return Methods(); }

const RefinementMethod* FindRefinementMethod(const std::string& command) {
  for (const RefinementMethod& m : RefinementMethods())
    if (command == m.command) return &m;
  return nullptr;
}

// A name that matches no method is ignored without an error. The store is atomic, so a reader in
// another thread sees either the old pointer or the new one.
void SetRefinementRun(const std::string& command, RefinementRun run) {
  for (RefinementMethod& m : Methods())
    if (command == m.command) m.run.store(run);
}

RefinedCell RefinedCellOf(const RefinementMethod& method, int cellType, const LsqFit& fit, const FlagVector& flags,
                          const std::vector<int>& rows) {
  RefinedCell rec;
  rec.method = method.name;
  rec.command = method.command;
  rec.cellType = cellType;
  rec.hasEsds = true;
  const DirectResult& d = fit.direct;
  // direct and esd count from 1, with the volume in direct[7]. flags hold the zero at 1, the
  // wavelength at 2 and the cell from 3, so i = 0 (a) reads direct[1] and flags[3].
  for (size_t i = 0; i < 6; ++i) {
    rec.cell[i] = d.direct[i + 1];
    rec.esd[i] = d.esd[i + 1];
    rec.refineCell[i] = flags[i + 3] == 1;
  }
  rec.volume = d.direct[7];
  rec.volumeEsd = d.volumeEsd;
  rec.wavelength = fit.wavelength;
  rec.wavelengthEsd = fit.wavelengthEsd;
  rec.zero = fit.zero;
  rec.zeroEsd = fit.zeroEsd;
  rec.refineWavelength = flags[2] == 1;
  rec.refineZero = flags[1] == 1;
  for (size_t i = 0; i < fit.rows.size(); ++i) {
    const LsqResidual& row = fit.rows[i];
    // The zero is subtracted from the calculated 2 theta: thetaCalc 15 and zero 0.02 give 29.98. A
    // reflection beyond the end of rows gets grid row 0.
    rec.reflections.push_back({row.h, row.k, row.l, row.twoThetaObs, 2 * row.thetaCalc - fit.zero, row.weight,
                               i < rows.size() ? rows[i] : 0});
  }
  return rec;
}

RefinedCell RefinedCellOf(const RefinementMethod& method, int cellType, const CellParams& p, const RefineData& d,
                          const RefineFlags& flags) {
  RefinedCell rec;
  rec.method = method.name;
  rec.command = method.command;
  rec.cellType = cellType;
  // p holds reciprocal parameters, so the direct cell and the volume come from the table computed
  // here. flags are arranged as p is (1 to 6 cell, 7 wavelength, 8 zero), unlike in the
  // least-squares overload.
  const CellTable t = ComputeCellTable(Notes(), p, d);
  for (size_t i = 0; i < 6; ++i) {
    rec.cell[i] = t.direct[i + 1];
    rec.refineCell[i] = flags[i + 1] == 1;
  }
  rec.volume = t.direct[7];
  rec.wavelength = p[7];
  rec.zero = p[8];
  rec.refineWavelength = flags[7] == 1;
  rec.refineZero = flags[8] == 1;
  for (size_t i = 0; i < t.rows.size(); ++i) {
    const CellTableRow& row = t.rows[i];
    rec.reflections.push_back({row.h, row.k, row.l, row.values[0], row.values[2] - p[8], row.weight,
                               i < d.row.size() ? d.row[i] : 0});
  }
  return rec;
}

std::string ImplausibleCell(const RefinedCell& r, const std::array<double, 6>& start) {
  static const char* const kNames[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
  std::string why;
  auto add = [&](const std::string& part) { why += (why.empty() ? "" : "; ") + part; };
  for (size_t i = 0; i < 3; ++i) {
    if (!(start[i] > 0)) continue;
    const double moved = std::fabs(r.cell[i] - start[i]) / start[i];
    // A negated test, so that a NaN length is reported too. A start of 5 and a result of 6.1 give
    // moved = 0.22, reported as 22 %. Angles are not tested for movement, only for their esds
    // below.
    if (!(moved <= 0.2))
      add(std::string(kNames[i]) + " moved from " + Str(start[i]) + " to " + FormatNumber(r.cell[i], "0.0000") +
          " (" + FormatNumber(100 * moved, "0") + " %)");
  }
  if (r.hasEsds)
    for (size_t i = 0; i < 6; ++i)
      if (!(r.esd[i] <= 0.01 * std::fabs(r.cell[i])))
        add("the esd of " + std::string(kNames[i]) + " is " +
            FormatNumber(100 * r.esd[i] / std::fabs(r.cell[i]), "0.0") + " % of its value");
  return why;
}

void StoreRefinement(Session& s, Workbench& w, RefinedCell r) {
  // The cell the refinement started from: the six boxes.
  std::array<double, 6> start{};
  // This must run while the boxes still hold the starting cell; refined values written into them
  // earlier would hide the movement.
  for (size_t i = 0; i < 6; ++i) start[i] = Val(w.txtRefine[i].text);
  const std::string why = ImplausibleCell(r, start);
  r.leftOutRows = w.leaveOutRows;
  if (!why.empty()) {
    const std::string data = r.EnergyDispersive() ? "the detector angle (" + Str(r.detector2Theta) + ")"
                                                  : "the wavelength (" + Str(r.wavelength) + ")";
    const std::string text = "Warning: this cell is unlikely to be right: " + why +
                             ". Check the data type of column 4 (now " + w.DataType() + "), " + data +
                             " and the indices.";
    AddToReport(s, text);
    s.MsgBox(text);
  }
  // An implausible cell is stored as well; the warning does not stop it.
  w.results.Put(std::move(r));
}

}  // namespace xandor::cell

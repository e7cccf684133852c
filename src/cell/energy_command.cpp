// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/energy.h"

#include <cmath>

#include "cell/lsq.h"
#include "cell/methods.h"
#include "workspace/commands.h"
#include "workspace/text.h"

namespace xandor::cell {

// Refines a cell from energies or d spacings measured at a fixed detector angle. The values of
// column 4 become d spacings, these choose one reference wavelength, and at that wavelength they
// become the Bragg angles that the least squares works on. The wavelength and the zero are held,
// so the ticks of the six cell boxes decide what is refined. Afterwards the residuals are turned
// back into energies with the same detector angle, and the result is stored.
void mnuCellDispEnergy(Session& s, Workbench& w) {
  BusyPointer busy(s);
  RunOrReport(s, "", [&] {
    CheckCellBoxes(w);
    const double detector = Val(w.txt.text);
    i16 cycles = CInt(w.txtDetails[1].text);
    if (detector <= 0 || detector >= 180)
      Fail(FailureKind::Other, "I expect here an angle of the detector 2 theta, in degrees...");
    if (cycles < 1 || cycles > 1000) Fail(FailureKind::Other, "Inconsistent value in the Steps field...");
    // The list must end on an empty H cell; the wavelength is a reference
    // one, chosen below once the d spacings are known.
    // Neither the wavelength nor the zero is refined here.
    FlagVector f{};
    // Boxes 0 to 5 set flags 3 to 8, the places of the cell parameters in p; flags 1 (zero) and 2
    // (wavelength) stay 0.
    for (size_t i = 1; i <= 6; ++i)
      if (w.chkRefine[i - 1].value == 1) f[i + 2] = 1;
    Reflections refl;
    ParamVector p{};
    ReadLsqStart(s, w, false, 1.54, f, refl, p, true);
    const i16 n = refl.n;

    // Unticked before the count, so that a tick left on the zero or the wavelength can't pass for
    // a selected refinement.
    w.chkRefine[7].value = 0;
    w.chkRefine[6].value = 0;
    int ticked = 0;
    for (const CheckBox& c : w.chkRefine) ticked += c.value == 1 ? 1 : 0;
    if (ticked == 0) AddToReport(s, "Nothing to do...No refinement selected...");
    AddToReport(s, "Wavelength and zero are not refined..");

    Grid& g = w.grid;
    g.SetRow(0);
    g.SetCol(4);
    const std::string type = g.CurrentText();
    if (type == kType2Theta || type == kTypeTheta)
      Fail(FailureKind::Other, "Only d/A or E /keV are accepted here...");
    Array1<double> theta;
    theta.Resize(n);
    std::string label;
    if (type == kTypeD || type == kTypeEnergy) label = type;
    std::vector<double> spacings;
    for (int j = 1; j <= n; ++j) {
      const double v = refl.x(j);
      if (type == kTypeD) spacings.push_back(v);
      else if (type == kTypeEnergy) spacings.push_back(EnergyToD(v, detector));
    }
    for (size_t j = 0; j < spacings.size(); ++j)
      if (!(spacings[j] > 0))
        Fail(FailureKind::Other, "Row " + Str(static_cast<int>(j) + 1) + ", column 4 (" + type +
                                     "): the d spacing is not above 0 (after the standard correction).");
    // With a smallest d of 0.8 A, 1.54 A would need sin theta = 0.9625, about 74 degrees, so the
    // reference becomes 0.8 sqrt 3 = 1.386 A. It replaces the 1.54 passed to ReadLsqStart and must
    // be in p before ProblemOf reads it.
    const double reference = ReferenceWavelength(spacings);
    p[2] = reference;
    for (int j = 1; j <= n; ++j) {
      if (type == kTypeD || type == kTypeEnergy) theta(j) = ReferenceTheta(spacings[static_cast<size_t>(j - 1)], reference);
      else theta(j) = refl.x(j);
    }

    s.platform.DoEvents();
    ReportSummary(s, w, label, n, std::string("energy dispersive data, ") + "detector angle, theta " + Str(detector / 2));

    const LsqFit fit = FitLeastSquares(s, ProblemOf(w, cycles, p, f, refl, n, theta));
    AddToReport(s, "Energy dispersive data, no zero correction available");
    if (fit.r > 0 && !fit.converged) ReportNotConverged(s, cycles, "cycles");
    ReportResults(s, fit.direct);

    AddToReport(s, kDashLine);
    AddToReport(s, "  H   K   L  Eexp/keV  Ecalc/keV  diff.E/keV   d calc.   d exp.    diff.d    weight");
    const double sn = std::sin((detector / 2) / deg);
    for (const LsqResidual& row : fit.rows) {
      if (row.failed) AddToReport(s, "Error - can not evaluate parameters.");
      // E = (h c / 2) / (d sin theta): with the detector at 20 degrees, d = 2 A gives 6.1992 / (2
      // * 0.17365) = 17.85 keV. Energy falls as d grows, so exp - calc in energy has the same sign
      // as calc - exp in d.
      const double eExp = Div(kEnergyDConstant, row.dObs * sn), eCalc = Div(kEnergyDConstant, row.dCalc * sn);
      AddToReport(s, HklFields(row.h, row.k, row.l) + " " + Format(eExp, "##0.0000  ", "@@@@@@@@@@") +
                         Format(eCalc, "##0.0000  ", "@@@@@@@@@@") + "  " +
                         Format(eExp - eCalc, "##0.0000  ", "@@@@@@@@@@") +
                         Format(row.dCalc, "##0.0000  ", "@@@@@@@@@@") + Format(row.dObs, "##0.0000  ", "@@@@@@@@@@") +
                         Format(row.dCalc - row.dObs, "##0.0000 ", "@@@@@@@@@") +
                         Format(row.weight, "####0.000", "@@@@@@@@@"));
    }
    AddToReport(s, kDashLine);
    RefinedCell rec = RefinedCellOf(*FindRefinementMethod("mnuCellDispEnergy"), w.CellType(), fit, f, refl.rows);
    // Set before rec is moved away; the stored d spacings can't be turned back into energies
    // without this angle.
    rec.detector2Theta = detector;
    StoreRefinement(s, w, std::move(rec));
  });
}

}  // namespace xandor::cell

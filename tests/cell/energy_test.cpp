/*
 * Checks the cell refinement from energies measured at a fixed detector angle. EnergyData puts
 * lines of a known cubic cell into a LoadedBench with a slightly wrong starting cell; a test then
 * changes what it needs, runs mnuCellDispEnergy and reads the report on the pad. The wavelength
 * box holds the detector's 2 theta in these runs, so half of it enters the formulas. The last test
 * takes its lines from gemmi, so the refinement is also measured against values computed
 * elsewhere.
 */
#include "cell/energy.h"

#include <gtest/gtest.h>

#include <cmath>

#include "bench_fixture.h"
#include "cell/lsq.h"
#include "oracle.h"

namespace xandor::cell {
namespace {

using test::LoadedBench;

constexpr int kOther = 24;  // "other/2theta detector..."
// The exact heading also serves as a landmark: LineAfter counts the reflection lines from it.
constexpr const char* kEnergyHeader =
    "  H   K   L  Eexp/keV  Ecalc/keV  diff.E/keV   d calc.   d exp.    diff.d    weight";

struct Hkl {
  int h, k, l;
};
const std::vector<Hkl> kLines = {{1, 1, 1}, {2, 0, 0}, {2, 2, 0}, {3, 1, 1}, {2, 2, 2}, {4, 0, 0}};

// Cubic a = 5.43 seen at a detector 2 theta of 40 degrees, as energies.
void EnergyData(LoadedBench& b) {
  b.CellType(0);
  // The box starts at 5.40 while the lines belong to 5.43, so a result of 5.43000 shows that the
  // refinement moved the cell.
  b.Box(0, "5.40");
  b.w->SetDataType(b.s, 3);  // selects the radiation item 24 too
  b.Wave("40");
  for (size_t i = 0; i < kLines.size(); ++i) {
    const Hkl& r = kLines[i];
    const double d = 5.43 / std::sqrt(double(r.h * r.h + r.k * r.k + r.l * r.l));
    // E = constant / (d sin theta), with theta = 20 as half of the detector's 40 degrees. The grid
    // thus holds exact energies without noise.
    b.Row(static_cast<int>(i + 1), r.h, r.k, r.l, kEnergyDConstant / (d * std::sin(20 / deg)));
  }
  b.Flag(0);
}

TEST(EnergyDispersive, ConversionsOfTheExample) {
  // 6.1992099 / (20 sin 20 degrees) = 0.906264. The reference angle is the theta at which this d
  // would reflect with sin theta = 0.77 / d.
  const double d = EnergyToD(20, 40);
  EXPECT_EQ(Format(d, "0.000000", "@"), "0.906264");
  EXPECT_EQ(Format(ReferenceTheta(d), "0.000000", "@"), "58.172772");
  EXPECT_NEAR(std::sin(ReferenceTheta(d) / deg), 0.77 / d, 1e-15);
  // At d = 0.77 the sine is exactly 1. This limit is already refused, not answered with 90
  // degrees.
  EXPECT_THROW(ReferenceTheta(0.77), Failure);
}

TEST(EnergyDispersive, RefinesTheCellFromEnergies) {
  LoadedBench b;
  EnergyData(b);
  b.Flag(7);  // cleared by the command
  b.Run("mnuCellDispEnergy");
  EXPECT_EQ(b.w->chkRefine[7].value, 0);
  EXPECT_EQ(b.w->chkRefine[6].value, 0);
  EXPECT_EQ(b.LineStarting("Wavelength and zero"), "Wavelength and zero are not refined..");
  EXPECT_EQ(b.LineStarting("energy dispersive data, "), "energy dispersive data, detector angle, theta 20");
  EXPECT_EQ(b.LineStarting("Input data"), "Input data E /keV");
  EXPECT_EQ(b.LineStarting("number of points"), "number of points 6");
  EXPECT_EQ(b.LineAfter("Energy dispersive data, no zero correction available", 1), "Results :");
  EXPECT_EQ(b.LineAfter("Results :", 1).substr(0, 9), "  5.43000");
  // LineStarting gives an empty string when no line matches, so these two checks ask that the
  // lines are absent.
  EXPECT_EQ(b.LineStarting("lambda"), "");
  EXPECT_EQ(b.LineStarting("zero error"), "");
  // 1 1 1 at 6.1992099 / (3.135012 sin 20 degrees) = 5.78156 keV.
  const std::string first = b.LineAfter(kEnergyHeader, 1);
  EXPECT_EQ(first.substr(0, 35), "  1   1   1    5.7816    5.7816    ");
  // The fields add up to 83 characters: 13 for the indices, 22 up to the end of the energies shown
  // above, and the weight in the last 9.
  EXPECT_EQ(first.size(), 13u + 22 + 30 + 9 + 9);
  EXPECT_EQ(first.substr(first.size() - 9), "    1.000");
  EXPECT_EQ(b.Lines().back(), kDashLine);
}

TEST(EnergyDispersive, AvailableOnlyWithTheOtherRadiation) {
  LoadedBench b;
  EnergyData(b);
  // With another radiation selected the command must do nothing, without even a message. Selecting
  // the item again makes the same data usable.
  b.w->Select(b.s, "cmbWave", 0);
  b.Run("mnuCellDispEnergy");
  EXPECT_EQ(b.t.Pad(), "");
  b.w->Select(b.s, "cmbWave", kOther);
  b.Wave("40");
  b.Run("mnuCellDispEnergy");
  EXPECT_NE(b.LineStarting("Results :"), "");
}

TEST(EnergyDispersive, DSpacingDataAndNoCellFlag) {
  LoadedBench b;
  EnergyData(b);
  // With the flag of a cleared, the report still runs to its end and shows the starting value
  // 5.40000, although the d spacings belong to 5.43.
  b.Flag(0, 0);
  b.w->SetDataType(b.s, 2);
  b.w->Select(b.s, "cmbWave", kOther);
  for (size_t i = 0; i < kLines.size(); ++i) {
    const Hkl& r = kLines[i];
    b.w->grid.SetText(static_cast<int>(i + 1), 4, Str(5.43 / std::sqrt(double(r.h * r.h + r.k * r.k + r.l * r.l))));
  }
  b.Run("mnuCellDispEnergy");
  EXPECT_NE(b.LineStarting("Nothing to do...No refinement selected..."), "");
  EXPECT_EQ(b.LineStarting("Input data"), "Input data d /A");
  EXPECT_EQ(b.LineAfter("Results :", 1).substr(0, 9), "  5.40000");
  EXPECT_EQ(b.Lines().back(), kDashLine);
}

TEST(EnergyDispersive, FailuresEndWithTheirLine) {
  struct Case {
    const char* name;
    std::function<void(LoadedBench&)> spoil;
    std::string last;
  };
  // Each entry spoils one condition of data that would otherwise refine. SetRows(7) leaves just
  // the six filled rows under the heading, so no empty H cell marks the end of the list.
  const std::vector<Case> cases = {
      {"detector angle 181", [](LoadedBench& b) { b.Wave("181"); },
       "I expect here an angle of the detector 2 theta, in degrees..."},
      {"steps 0", [](LoadedBench& b) { b.w->txtDetails[1].text = "0"; }, "Inconsistent value in the Steps field..."},
      {"cell box above 180", [](LoadedBench& b) { b.Box(0, "200"); }, kBadStartingCell},
      {"no empty H cell", [](LoadedBench& b) { b.w->grid.SetRows(7); }, kNotEnoughData},
      {"detector angle 0", [](LoadedBench& b) { b.Wave("0"); },
       "I expect here an angle of the detector 2 theta, in degrees..."},
      {"energy of 0", [](LoadedBench& b) { b.w->grid.SetText(3, 4, "0"); },
       "Row 3, column 4 (E /keV): 0 is not an energy; E must be above 0."},
      {"d of 0", [](LoadedBench& b) {
         b.w->SetDataType(b.s, 2);
         b.w->Select(b.s, "cmbWave", kOther);
         b.Wave("40");
         b.w->grid.SetText(2, 4, "0");
       },
       "Row 2, column 4 (d /A): 0 is not a d spacing; d must be above 0."},
      {"2 theta data", [](LoadedBench& b) {
         b.w->SetDataType(b.s, 0);
         b.w->Select(b.s, "cmbWave", kOther);
       },
       "Only d/A or E /keV are accepted here..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedBench b;
    EnergyData(b);
    c.spoil(b);
    b.Run("mnuCellDispEnergy");
    // The busy state must be released on the failing paths too, or the window would stay busy
    // after the message.
    EXPECT_EQ(b.t.platform.BusyDepth(), 0);
    ASSERT_FALSE(b.Lines().empty());
    EXPECT_EQ(b.Lines().back(), c.last);
    // The data type is refused only after the starting values and the note on wavelength and zero
    // were written, so these lines stay on the pad before the message.
    if (std::string(c.name) == "2 theta data") {
      const auto lines = b.Lines();
      EXPECT_EQ(lines[1], "Starting values: direct and reciprocal values of the parameters:");
      EXPECT_EQ(lines[lines.size() - 2], "Wavelength and zero are not refined..");
    }
  }
}

}  // namespace
}  // namespace xandor::cell

namespace xandor::cell {
namespace {

// LaB6 at a detector angle of 8 degrees up to 60 keV: lines down to d = 0.5 A,
// energies from gemmi's d spacings and h c from the SI definitions.
TEST(EnergyDispersive, HighEnergyLinesOfShortDRefineToTheCertifiedCell) {
  if (!test::HaveOracle()) GTEST_SKIP() << "python3 with gemmi and numpy missing";
  // The factor 1e7 takes h c / e from eV m to keV Angstrom, 12.39842. Half of it over d sin 4
  // degrees is the energy, 4 being half of the detector angle 8.
  const char* script = R"(
import gemmi, math
hc = 6.62607015e-34 * 299792458 / 1.602176634e-19 * 1e7
u = gemmi.UnitCell(4.156826, 4.156826, 4.156826, 90, 90, 90)
for hkl in [[1,0,0],[1,1,0],[2,0,0],[2,1,1],[3,1,0],[3,2,1],[4,2,0],[5,1,0],[5,3,0],[6,4,2],[8,0,0]]:
    d = u.calculate_d(hkl)
    print(hkl[0], hkl[1], hkl[2], repr(hc / 2 / (d * math.sin(math.radians(4)))), repr(d))
)";
  int status = 0;
  const std::vector<double> v = test::Numbers(test::RunPython(script, status, "energy"));
  ASSERT_EQ(status, 0);
  ASSERT_EQ(v.size(), 55u);
  // The same lines go in once as energies and once as d spacings, columns 3 and 4 of each group of
  // five numbers. Both must give the same cell.
  for (int type : {3, 2}) {
    SCOPED_TRACE(type);
    LoadedBench b;
    b.CellType(0);
    b.Box(0, "4.1");
    b.w->SetDataType(b.s, type);
    b.w->Select(b.s, "cmbWave", kOther);
    b.Wave("8");
    for (int j = 0; j < 11; ++j)
      b.Row(j + 1, static_cast<int>(v[5 * j]), static_cast<int>(v[5 * j + 1]), static_cast<int>(v[5 * j + 2]),
            v[5 * j + (type == 3 ? 3 : 4)]);
    b.Flag(0);
    b.Run("mnuCellDispEnergy");
    EXPECT_EQ(b.LineAfter("Results :", 1).substr(0, 9), "  4.15683") << b.Lines().back();
    const std::string last = b.LineAfter(kEnergyHeader, 11);  // 8 0 0, d = 0.5196
    EXPECT_EQ(last.substr(0, 13), "  8   0   0  ");
    // v[53] is the energy of 8 0 0, about 171 keV. Both printed energies must agree with it to
    // half a unit of their fourth decimal; for d spacings the experimental one has to be converted
    // first.
    EXPECT_NEAR(Val(last.substr(13, 10)), v[53], 5e-5);
    EXPECT_NEAR(Val(last.substr(13 + 10, 10)), v[53], 5e-5);
  }
}

}  // namespace
}  // namespace xandor::cell

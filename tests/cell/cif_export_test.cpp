// SPDX-License-Identifier: GPL-3.0-or-later
// The refined cell as CIF: uncertainties in CIF notation, and a file that
// python3-gemmi's CIF reader reads back with every value equal.
#include "cell/cif_export.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include "cell/refined_commands.h"
#include "cell/workbench_fixture.h"

namespace xandor::cell::test {
namespace {

// The uncertainty sets where the value is rounded. It keeps two digits while they read 10 to 19
// and one digit otherwise: 0.0123 gives 160.210(12), while 0.000196 would read 20 and so becomes
// 4.7594(2). Rounding can carry, as 0.096 to 0.1 in 104.5(1), and can reach left of the point, as
// 25 to 30 in 1230(30). An uncertainty of 0 prints no brackets.
TEST(CifValue, UncertaintyInTheLastPlaces) {
  struct Case {
    double v, su;
    const char* text;
  } cases[] = {
      {5.431179, 0.0000312, "5.43118(3)"},   {160.20963, 0.0123, "160.210(12)"}, {12.99231, 0.00019, "12.99231(19)"},
      {4.759355, 0.000196, "4.7594(2)"},     {1.5, 0.25, "1.5(3)"},              {104.5, 0.096, "104.5(1)"},
      {-0.0301, 0.00042, "-0.0301(4)"},      {1234.5, 25, "1230(30)"},           {90, 0, "90"},
      {5.43, 0.0000151, "5.430000(15)"},
  };
  for (const auto& c : cases) EXPECT_EQ(CifValue(c.v, c.su), c.text) << c.v << " " << c.su;
}

std::string Python(const std::string& script) {
  return xandor::test::RunPython3(script, "cif_read");
}

// Refines a cubic cell from ten lines, exports it through the menu command and compares what gemmi
// reads with the result kept in the workbench, so the writer is not checked against its own
// parser.
TEST(CifExport, RefinedSiliconReadsBackWithGemmi) {
  // The import is tried first because without gemmi the script would fail for a reason that has
  // nothing to do with the CIF.
  if (std::system("/usr/bin/python3 -c 'import gemmi' 2>/dev/null") != 0) GTEST_SKIP() << "python3-gemmi missing";
  BenchSession b;
  b.w().Select(b.s(), "CmbCellType", 0);
  b.w().SetText(b.s(), "txtRefine(0)", "5.43");
  b.w().SetText(b.s(), "txt", "1.5405929");
  b.w().SetDataType(b.s(), 0);
  // Each pasted line is h k l, 2 theta in degrees and weight.
  b.w().Paste(b.s(), "grid", 1, 1,
              "1 1 1 28.441 1\n2 2 0 47.300 1\n3 1 1 56.120 1\n4 0 0 69.126 1\n3 3 1 76.372 1\n"
              "4 2 2 88.025 1\n5 1 1 94.947 1\n4 4 0 106.701 1\n5 3 1 114.084 1\n6 2 0 127.534 1\n");
  // Box 0 holds the starting a and flag 0 frees it; flag 7 frees the zero error, so both come back
  // with an uncertainty.
  b.w().Check(b.s(), "chkRefine(0)", 1);
  b.w().Check(b.s(), "chkRefine(7)", 1);
  b.RunW("mnuCELLLSTSQ");
  ASSERT_TRUE(b.w().results.Last()) << b.Pad();
  const RefinedCell r = *b.w().results.Last();

  std::filesystem::path cif = std::filesystem::temp_directory_path() / "xandor_si_cell.cif";
  // The name is fixed, so a file left by an earlier run would satisfy the exists check below even
  // if nothing was saved.
  std::filesystem::remove(cif);
  // The temperature and the file name are queued before the command runs, since its dialogs take
  // them while it is running.
  b.platform.Answer("293(2)");
  b.platform.Save(cif.string(), 0);
  b.RunW("mnuExportCif");
  ASSERT_TRUE(std::filesystem::exists(cif)) << b.Pad();
  EXPECT_EQ(b.PadLines().back(), "Done...");

  // Read with every Python warning an error; gemmi's own checks find
  // nothing missing or doubled.
  const std::string out = Python(
      "import warnings\nwarnings.simplefilter('error')\n"
      "import gemmi, re\n"
      "doc = gemmi.cif.read('" + cif.string() + "')\n"
      "doc.check_for_missing_values()\ndoc.check_for_duplicates()\n"
      "b = doc.sole_block()\n"
      "st = gemmi.make_small_structure_from_block(b)\n"
      "assert abs(st.cell.a - gemmi.cif.as_number(b.find_value('_cell_length_a'))) < 1e-9\n"
      "def vsu(t):\n"
      "    m = re.fullmatch(r'(-?\\d+)(?:\\.(\\d+))?(?:\\((\\d+)\\))?', t)\n"
      "    dec = len(m.group(2) or '')\n"
      "    su = int(m.group(3)) * 10**-dec if m.group(3) else 0.0\n"
      "    return gemmi.cif.as_number(t), su\n"
      "for tag in ['_cell_length_a','_cell_length_b','_cell_length_c','_cell_angle_alpha','_cell_angle_beta',"
      "'_cell_angle_gamma','_cell_volume','_diffrn_radiation_wavelength','_pd_proc_2theta_correction']:\n"
      "    v, su = vsu(b.find_value(tag))\n"
      "    print('%.15g %.15g' % (v, su))\n"
      "for tag in ['_space_group_crystal_system','_cell_measurement_temperature','_cell_measurement_theta_min',"
      "'_cell_measurement_theta_max','_cell_measurement_reflns_used']:\n"
      "    print(gemmi.cif.as_string(b.find_value(tag)))\n"
      "print(sum(1 for i in b if i.pair and (i.pair[0].startswith('_xandor') or i.pair[0].startswith('_symmetry'))))\n"
      "peaks = {r[0]: r[1] for r in b.find(['_pd_peak_id', '_pd_peak_2theta_centroid'])}\n"
      "t = b.find(['_refln_index_h','_refln_index_k','_refln_index_l','_refln_d_spacing','_pd_refln_peak_id'])\n"
      "print(len(t))\n"
      "for row in t: print(' '.join(list(row)[:4]), peaks[row[4]])\n");
  // The reads below must keep the order of the script's prints: nine pairs of value and
  // uncertainty, six single items, the row count, then the rows.
  std::istringstream in(out);
  // Each value equals the refined one to the places its uncertainty gives.
  const double values[9] = {r.cell[0], r.cell[1], r.cell[2], r.cell[3], r.cell[4], r.cell[5],
                            r.volume, r.wavelength, r.zero};
  // A 0 marks what was not refined here: the angles of a cubic cell and the wavelength.
  const double sus[9] = {r.esd[0], r.esd[1], r.esd[2], 0, 0, 0, r.volumeEsd, 0, r.zeroEsd};
  for (int i = 0; i < 9; ++i) {
    double v = 0, su = 0;
    ASSERT_TRUE(in >> v >> su) << out;
    if (sus[i] > 0) {
      EXPECT_NEAR(su, sus[i], 0.1 * su + 1e-12) << "item " << i << "\n" << out;
      // Rounding moves the value by at most half a unit of its last place, and the printed
      // uncertainty is at least one such unit.
      EXPECT_NEAR(v, values[i], su) << "item " << i;
    } else {
      EXPECT_DOUBLE_EQ(su, 0) << "item " << i;
      EXPECT_NEAR(v, values[i], 1e-9) << "item " << i;
    }
  }
  std::string system, temperature;
  double thetaMin = 0, thetaMax = 0;
  size_t used = 0, unregistered = 1;
  ASSERT_TRUE(in >> system >> temperature >> thetaMin >> thetaMax >> used >> unregistered) << out;
  EXPECT_EQ(system, "cubic");
  EXPECT_EQ(temperature, "293(2)");
  // theta, not 2 theta: half the lowest and highest line.
  EXPECT_NEAR(thetaMin, 28.441 / 2, 1e-4);
  EXPECT_NEAR(thetaMax, 127.534 / 2, 1e-4);
  EXPECT_EQ(used, r.reflections.size());
  // The script counts the tags starting with _xandor or _symmetry; the file may have none.
  EXPECT_EQ(unregistered, 0u) << out;
  size_t rows = 0;
  ASSERT_TRUE(in >> rows) << out;
  ASSERT_EQ(rows, r.reflections.size());
  // The script finds each 2 theta through the row's peak id, so a wrong link between the two loops
  // shows up as a wrong angle.
  for (const FittedReflection& f : r.reflections) {
    int h, k, l;
    double d, obs;
    ASSERT_TRUE(in >> h >> k >> l >> d >> obs);
    EXPECT_EQ(h, f.h);
    EXPECT_EQ(k, f.k);
    EXPECT_EQ(l, f.l);
    // Cubic d is a / sqrt(h² + k² + l²); the tolerance is just over half a unit of the fifth
    // decimal.
    EXPECT_NEAR(d, r.cell[0] / std::sqrt(h * h + k * k + l * l), 6e-6);
    EXPECT_NEAR(obs, f.observed2Theta, 5e-5);
  }
  // A failed ASSERT returns before this line and leaves the file in place to be looked at.
  std::filesystem::remove(cif);
}

TEST(CifExport, TemperatureAndMethodsWithoutEsds) {
  // Newton gives no esds: the cell is written without uncertainties; a
  // temperature that is no number is written as unknown.
  RefinedCell r;
  r.method = "Newton";
  r.cellType = 3;
  r.cell = {5.1, 5.1, 5.1, 75, 75, 75};
  r.esd = {0.1, 0.1, 0.1, 0.1, 0.1, 0.1};  // not given by the method: ignored
  r.volume = 120;
  r.wavelength = 1.54;
  r.reflections = {{1, 0, 0, 20, 20.001, 1, 1}, {1, 1, 0, 30, 30.001, 1, 2}};
  const std::string cif = CellCif(r, "x", "warm");
  // The line end is part of each text, so 5.1(1) would not match. The lowest theta is 20 / 2 =
  // 10.0000; taken from 20.001 it would print 10.0005.
  for (const char* line : {"_space_group_crystal_system trigonal\n", "_cell_length_a 5.1\n",
                           "_cell_measurement_temperature ?\n", "_cell_measurement_theta_min 10.0000\n",
                           "_cell_measurement_theta_max 15.0000\n"})
    EXPECT_NE(cif.find(line), std::string::npos) << line << cif;
  EXPECT_NE(CellCif(r, "x", "150.5(3)").find("_cell_measurement_temperature 150.5(3)\n"), std::string::npos);
  // Refused are an empty text, zero and negative numbers, a unit, an open bracket and an
  // uncertainty without a value.
  for (const char* bad : {"", "?", "-5", "0", "12 K", "1(", "(2)"}) EXPECT_FALSE(IsCifTemperature(bad)) << bad;
}

TEST(CifExport, NothingRefinedYet) {
  BenchSession b;
  b.RunW("mnuExportCif");
  b.RunW("mnuDiagnostics");
  b.RunW("mnuRefineWithoutFlagged");
  // Besides dash lines and the export's title, the pad may hold only the message that no cell is
  // refined.
  for (const std::string& line : b.PadLines())
    if (line != kDashLine && line != "Export cell as CIF....") { EXPECT_EQ(line, kNoRefinedCell); }
  EXPECT_TRUE(b.platform.History().empty());  // no dialog was shown
}

}  // namespace
}  // namespace xandor::cell::test

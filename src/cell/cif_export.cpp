// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/cif_export.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cell/geometry.h"
#include "workspace/text.h"

namespace xandor::cell {

namespace {

std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  // A small negative value can round to zero and keep its sign: -0.00001 to 4 decimals prints as
  // "-0.0000" and becomes "0.0000". "-0.5" has a digit other than 0 and is left alone.
  if (s == "-0" || s.rfind("-0.", 0) == 0) {
    bool zero = s.find_first_not_of("-0.") == std::string::npos;
    if (zero) s.erase(0, 1);
  }
  return s;
}

// A text value: bare when it holds no blank or quote, else quoted.
std::string CifText(const std::string& s) {
  if (!s.empty() && s.find_first_of(" \t'\"#$_;[]") == std::string::npos) return s;
  if (s.find('\'') == std::string::npos) return "'" + s + "'";
  return "\"" + s + "\"";
}

}  // namespace

std::string CifValue(double value, double su) {
  if (!(su > 0) || !std::isfinite(su)) return Str(value);
  // The power of ten of the uncertainty's first digit. For su = 0.012, e is -2 and lead is 12, so
  // both digits are kept with 3 decimals: "160.209(12)". For su = 0.00003, e is -5 and lead is 30,
  // so one digit is kept with 5 decimals: "5.43118(3)".
  int e = static_cast<int>(std::floor(std::log10(su)));
  long long lead = std::llround(su / std::pow(10.0, e - 1));  // two leading digits, 10..100
  // Rounding can carry into a third digit: su = 0.0998 gives lead = 100 at e = -2. Moving up one
  // power gives lead = 10, printed as "(10)" with 2 decimals.
  if (lead >= 100) {
    ++e;
    lead = std::llround(su / std::pow(10.0, e - 1));
  }
  int decimals = lead <= 19 ? 1 - e : -e;
  long long digits = lead <= 19 ? lead : std::llround(su / std::pow(10.0, e));
  if (digits >= 10 && lead > 19) {  // 9.6 rounds to 10: one place less
    --decimals;
    digits = 1;
  }
  if (decimals < 0) {  // an uncertainty of 10 or more: whole numbers, rounded to its places
    // Value and uncertainty are rounded to the same power of ten: 1234 with su = 23 has decimals =
    // -1 and scale = 10, and gives "1230(20)".
    const double scale = std::pow(10.0, -decimals);
    return std::to_string(std::llround(value / scale) * std::llround(scale)) + "(" +
           std::to_string(digits * std::llround(scale)) + ")";
  }
  return Fixed(value, decimals) + "(" + std::to_string(digits) + ")";
}

bool IsCifTemperature(const std::string& text) {
  // digits counts both sides of the point, so "293." and ".5" pass but "." alone does not. A sign
  // is not consumed, so "-5" ends with no digits and is refused.
  size_t i = 0, digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < text.size() && text[i] == '(') {
    // Remembers where the uncertainty starts, so that empty brackets, as in "293()", can be told
    // from "293(5)".
    const size_t open = ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == open || i >= text.size() || text[i] != ')') return false;
    ++i;
  }
  // strtod stops at the bracket, so "293.2(5)" is compared as 293.2. Text left over after the
  // number fails the first test.
  return i == text.size() && std::strtod(text.c_str(), nullptr) > 0;
}

std::string CellCif(const RefinedCell& r, const std::string& blockName, const std::string& temperature) {
  static const char* const kCellItems[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                            "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  // The crystal families of the cell types; a rhombohedral cell is trigonal.
  static const char* const kSystems[7] = {"cubic",    "tetragonal", "orthorhombic", "trigonal",
                                          "hexagonal", "monoclinic", "triclinic"};
  std::string o;
  o += "# Unit cell refined by Xandor 1.0\n";
  // The name is written as it stands, so the caller must pass one without blanks, which would end
  // a CIF block name.
  o += "data_" + blockName + "\n";
  o += "_audit_creation_method " + CifText("Xandor 1.0") + "\n";
  o += "_computing_cell_refinement " + CifText("Xandor 1.0, " + r.method) + "\n";
  // A cell type outside 0..6 is written as triclinic, which also keeps the index inside kSystems.
  o += std::string("_space_group_crystal_system ") +
       kSystems[static_cast<size_t>(r.cellType >= 0 && r.cellType <= 6 ? r.cellType : 6)] + "\n";
  // An uncertainty of 0 makes CifValue write the bare value, which is how a method without esds is
  // handled here and below.
  for (size_t i = 0; i < 6; ++i)
    o += std::string(kCellItems[i]) + " " + CifValue(r.cell[i], r.hasEsds ? r.esd[i] : 0) + "\n";
  o += "_cell_volume " + CifValue(r.volume, r.hasEsds ? r.volumeEsd : 0) + "\n";
  o += "_cell_measurement_temperature " + (IsCifTemperature(temperature) ? temperature : std::string("?")) + "\n";
  o += "_cell_measurement_reflns_used " + std::to_string(r.reflections.size()) + "\n";
  // The detector stands at one angle for all reflections, so the minimum and maximum theta are
  // both half of its 2 theta.
  if (r.EnergyDispersive()) {
    o += "_cell_measurement_theta_min " + Fixed(r.detector2Theta / 2, 4) + "\n";
    o += "_cell_measurement_theta_max " + Fixed(r.detector2Theta / 2, 4) + "\n";
  } else if (!r.reflections.empty()) {
    // The infinite starting values are replaced by the first reflection; the test for an empty
    // list above keeps them out of the text.
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (const FittedReflection& f : r.reflections) {
      lo = std::min(lo, f.observed2Theta);
      hi = std::max(hi, f.observed2Theta);
    }
    o += "_cell_measurement_theta_min " + Fixed(lo / 2, 4) + "\n";
    o += "_cell_measurement_theta_max " + Fixed(hi / 2, 4) + "\n";
  }
  if (!r.EnergyDispersive()) {
    // Wavelength and zero carry an uncertainty only when they were refined; a fixed one is written
    // bare.
    o += "_diffrn_radiation_wavelength " + CifValue(r.wavelength, r.refineWavelength && r.hasEsds ? r.wavelengthEsd : 0) +
         "\n";
    o += "_pd_proc_2theta_correction " + CifValue(r.zero, r.refineZero && r.hasEsds ? r.zeroEsd : 0) + "\n";
  }
  // Stops before the loops, since a CIF loop must hold at least one row of values.
  if (r.reflections.empty()) return o;
  if (!r.EnergyDispersive()) {
    o += "loop_\n_pd_peak_id\n_pd_peak_2theta_centroid\n";
    for (size_t i = 0; i < r.reflections.size(); ++i)
      o += std::to_string(i + 1) + " " + Fixed(r.reflections[i].observed2Theta, 4) + "\n";
  }
  o += "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_d_spacing\n";
  if (!r.EnergyDispersive()) o += "_pd_refln_peak_id\n";
  for (size_t i = 0; i < r.reflections.size(); ++i) {
    const FittedReflection& f = r.reflections[i];
    const double q = QFromDirectCell(r.cell, f.h, f.k, f.l);
    // q is 1/d^2 from the refined cell, not the observed spacing; a q that is not positive writes
    // 0 instead of dividing by it.
    const double dcalc = q > 0 ? 1 / std::sqrt(q) : 0;
    o += std::to_string(f.h) + " " + std::to_string(f.k) + " " + std::to_string(f.l) + " " + Fixed(dcalc, 5);
    // The same i + 1 as in the peak loop above, so both loops must run over r.reflections in the
    // same order.
    if (!r.EnergyDispersive()) o += " " + std::to_string(i + 1);
    o += "\n";
  }
  return o;
}

}  // namespace xandor::cell

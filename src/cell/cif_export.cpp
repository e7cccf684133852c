// SPDX-License-Identifier: GPL-3.0-or-later
#include "cell/cif_export.h"

#include <cmath>
#include <cstdio>

#include "cell/geometry.h"
#include "workspace/text.h"

namespace xandor::cell {

namespace {

// Writes a refined cell as the text of a CIF data block. CellCif appends the items to one string
// in a fixed order, passing quantities that may carry an uncertainty through CifValue and free
// text through CifText. The reflection loop is written only when there are reflections, and its d
// spacing is computed from the refined cell and the indices.
std::string Fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  std::string s = buf;
  // Rounding a tiny negative number can print "-0.0000", which loses its sign here; "-0.0100" has
  // another digit and keeps it.
  if (s == "-0" || s.rfind("-0.", 0) == 0) {
    bool zero = s.find_first_not_of("-0.") == std::string::npos;
    if (zero) s.erase(0, 1);
  }
  return s;
}

// A text value: bare when it holds no blank or quote, else quoted.
std::string CifText(const std::string& s) {
  // An empty string is quoted too, since a bare one would leave its item without a value.
  if (!s.empty() && s.find_first_of(" \t'\"#$_;[]") == std::string::npos) return s;
  if (s.find('\'') == std::string::npos) return "'" + s + "'";
  return "\"" + s + "\"";
}

}  // namespace

std::string CifValue(double value, double su) {
  // The negated comparison also sends a NaN uncertainty to the plain form.
  if (!(su > 0) || !std::isfinite(su)) return Str(value);
  int e = static_cast<int>(std::floor(std::log10(su)));
  // For su = 0.012, e is -2 and lead 12, giving three decimals and "(12)". For 0.00003, e is -5
  // and lead 30, giving five decimals and "(3)".
  long long lead = std::llround(su / std::pow(10.0, e - 1));  // two leading digits, 10..100
  // Rounding can reach the next power of ten: 0.0999 gives 100 with e = -2, then 10 with e = -1,
  // and is written as 0.10.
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
    // With su = 230, decimals is -2 and digits 2, so 12345 is written as 12300(200).
    const double scale = std::pow(10.0, -decimals);
    return std::to_string(std::llround(value / scale) * std::llround(scale)) + "(" +
           std::to_string(digits * std::llround(scale)) + ")";
  }
  return Fixed(value, decimals) + "(" + std::to_string(digits) + ")";
}

std::string CellCif(const RefinedCell& r, const std::string& blockName) {
  static const char* const kCellItems[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                                            "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  std::string o;
  o += "# Unit cell refined by Xandor 1.0\n";
  o += "data_" + blockName + "\n";
  o += "_audit_creation_method " + CifText("Xandor 1.0") + "\n";
  o += "_computing_cell_refinement " + CifText("Xandor 1.0, " + r.method) + "\n";
  // A cell type outside 0..6 is taken as 6, triclinic, which keeps the index inside the table.
  o += "_symmetry_cell_setting " + CifText(std::array<const char*, 7>{"cubic", "tetragonal", "orthorhombic",
                                                                        "rhombohedral", "hexagonal", "monoclinic",
                                                                        "triclinic"}[static_cast<size_t>(
                                                                        r.cellType >= 0 && r.cellType <= 6 ? r.cellType : 6)]) +
       "\n";
  for (size_t i = 0; i < 6; ++i) o += std::string(kCellItems[i]) + " " + CifValue(r.cell[i], r.esd[i]) + "\n";
  o += "_cell_volume " + CifValue(r.volume, r.volumeEsd) + "\n";
  // A wavelength that was not refined is passed with uncertainty 0, so that CifValue adds no
  // parentheses; the zero correction below follows the same rule.
  o += "_diffrn_radiation_wavelength " + CifValue(r.wavelength, r.refineWavelength ? r.wavelengthEsd : 0) + "\n";
  o += "_cell_measurement_reflns_used " + std::to_string(r.reflections.size()) + "\n";
  o += "_pd_proc_2theta_correction " + CifValue(r.zero, r.refineZero ? r.zeroEsd : 0) + "\n";
  if (!r.reflections.empty()) {
    o += "loop_\n";
    o += "_refln_index_h\n_refln_index_k\n_refln_index_l\n";
    o += "_refln_d_spacing\n";
    o += "_xandor_refln_2theta_obs\n_xandor_refln_2theta_calc\n_xandor_refln_2theta_diff\n";
    o += "_xandor_refln_weight\n";
    for (const FittedReflection& f : r.reflections) {
      const double q = QFromDirectCell(r.cell, f.h, f.k, f.l);
      // Q is 1/d squared; the test keeps a Q of 0 from causing a division by zero.
      const double dcalc = q > 0 ? 1 / std::sqrt(q) : 0;
      o += std::to_string(f.h) + " " + std::to_string(f.k) + " " + std::to_string(f.l) + " " + Fixed(dcalc, 5) +
           " " + Fixed(f.observed2Theta, 4) + " " + Fixed(f.calculated2Theta, 4) + " " + Fixed(f.Residual(), 4) +
           " " + Str(f.weight) + "\n";
    }
  }
  return o;
}

}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/pdcif.h"

#include <cctype>
#include <cmath>

#include "formats/common.h"
#include "formats/exchange.h"
#include "formats/registry.h"

namespace xandor {

std::string CifBlockName(const std::string& title) {
  std::string name;
  for (char c : title) {
    const auto u = static_cast<unsigned char>(c);
    name += std::isalnum(u) || c == '.' || c == '-' || c == '_' ? c : '_';
  }
  const size_t first = name.find_first_not_of('_');
  if (first == std::string::npos) return "xandor";
  name = name.substr(first, name.find_last_not_of('_') - first + 1);
  return name.substr(0, 64);
}

void SavePdCif(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Output in powder CIF format."}, kFalse, kTrue, kTrue, nullptr, kMaxPoints)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The file is ");
    RequirePoints(p);
    const long long n = p.NPoints;
    // A rising range is written as the range items; anything else as a
    // loop of the 2 theta values.
    const bool range = p.HaveRange == kTrue && p.XStep > 0;
    const bool su = p.HaveZ == kTrue;
    OutputFile& out = s.files.OpenOutput(p.OutputPath);
    out.PrintLn("#\\#CIF_1.1");
    if (!p.Title.empty()) {
      std::string comment;
      for (char c : p.Title) comment += c >= 32 && c <= 126 ? c : '?';
      out.PrintLn("# " + Left(comment, 2000));
    }
    out.PrintLn("data_" + CifBlockName(p.Title));
    if (p.Wavelength > 0 && p.Wavelength2 > 0 && p.Ka2Ratio > 0) {
      // A doublet: both lines with their weights.
      out.PrintLn("loop_");
      out.PrintLn("_diffrn_radiation_wavelength_id");
      out.PrintLn("_diffrn_radiation_wavelength");
      out.PrintLn("_diffrn_radiation_wavelength_wt");
      out.PrintLn("1 " + Str(p.Wavelength) + " 1");
      out.PrintLn("2 " + Str(p.Wavelength2) + " " + Str(p.Ka2Ratio));
    } else if (p.Wavelength > 0) {
      out.PrintLn("_diffrn_radiation_wavelength     " + Str(p.Wavelength));
    }
    out.PrintLn("_pd_meas_number_of_points        " + Str(n));
    if (range) {
      out.PrintLn("_pd_meas_2theta_range_min        " + Str(p.XStart));
      out.PrintLn("_pd_meas_2theta_range_max        " + Str(p.XEnd));
      out.PrintLn("_pd_meas_2theta_range_inc        " + Str(p.XStep));
    }
    out.PrintLn("loop_");
    if (!range) out.PrintLn("_pd_meas_2theta_scan");
    out.PrintLn("_pd_meas_intensity_total");
    for (long long i = 1; i <= n; ++i) {
      const double x = PointX(p, i);
      std::string line = range ? "" : (std::isfinite(x) ? XText(x) : std::string("?")) + " ";
      line += CifValue(p.YData(i), su ? p.ZData(i) : 0.0);
      out.PrintLn(line);
    }
    EndOutput(s, "Powder CIF file written.");
  });
}

namespace {

const FormatRegistration kPdCif{{
    .name = "pdcif",
    .description = "powder CIF",
    .rank = 210,
    .extensions = {"cif"},
    .save = {.name = "mnuSavePdCif", .caption = "Powder CIF", .rank = 160},
    .write = SavePdCif,
    .needs = {.x = true, .sigma = true, .twoTheta = true},
}};

}  // namespace

}  // namespace xandor

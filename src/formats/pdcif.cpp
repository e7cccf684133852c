// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/pdcif.h"

#include <cctype>
#include <cmath>

#include "formats/common.h"
#include "formats/exchange.h"
#include "formats/registry.h"

namespace xandor {

// Replaces first and trims afterwards, so blanks or signs at either end of the title leave no
// underscores there: " Quartz 5%" becomes "_Quartz_5_" and then "Quartz_5". The result has at most
// 64 characters.
std::string CifBlockName(const std::string& title) {
  std::string name;
  for (char c : title) {
    // A plain char may be negative for bytes above 127, which isalnum must not be given.
    const auto u = static_cast<unsigned char>(c);
    name += std::isalnum(u) || c == '.' || c == '-' || c == '_' ? c : '_';
  }
  const size_t first = name.find_first_not_of('_');
  if (first == std::string::npos) return "xandor";
  name = name.substr(first, name.find_last_not_of('_') - first + 1);
  return name.substr(0, 64);
}

namespace {

constexpr WriterNeeds kNeeds{.x = true, .sigma = true, .twoTheta = true};

}  // namespace

WriteResult WritePdCifData(const PatternData& pattern, const WriteOptions& options) {
  WriteResult r;
  PatternData d = pattern;
  // Works on the copy d, since the caller's pattern is const; on false, r goes back as
  // PrepareWrite left it.
  if (!PrepareWrite(d, options, kNeeds, kMaxPoints, r)) return r;
  std::string& out = r.bytes;
  auto line = [&out](std::string_view text) {
    out += text;
    out += "\r\n";
  };
  // A rising range is written as the range items; anything else (the
  // start and step the options give too) as a loop of the 2 theta values.
  const bool range = d.hasRange && d.step > 0;
  // When present, esd must be as long as y, because the point loop indexes both with i.
  const bool su = !d.esd.empty();
  const Radiation& radiation = d.radiation;
  // CIF 1.1 expects this identifier at the very start of the file, so nothing may be written
  // before it.
  line("#\\#CIF_1.1");
  if (!d.title.empty()) {
    std::string comment;
    for (char c : d.title) comment += c >= 32 && c <= 126 ? c : '?';
    line("# " + Left(comment, 2000));
  }
  line("data_" + CifBlockName(d.title));
  // Without a positive second wavelength and ratio, only the first wavelength is written; without
  // a positive first one, no radiation item at all.
  if (radiation.lambda1 > 0 && radiation.lambda2 > 0 && radiation.ratio > 0) {
    // A doublet: both lines with their weights.
    line("loop_");
    line("_diffrn_radiation_wavelength_id");
    line("_diffrn_radiation_wavelength");
    line("_diffrn_radiation_wavelength_wt");
    line("1 " + Str(radiation.lambda1) + " 1");
    line("2 " + Str(radiation.lambda2) + " " + Str(radiation.ratio));
  } else if (radiation.lambda1 > 0) {
    line("_diffrn_radiation_wavelength     " + Str(radiation.lambda1));
  }
  line("_pd_meas_number_of_points        " + Str(static_cast<long long>(d.size())));
  if (range) {
    line("_pd_meas_2theta_range_min        " + Str(d.start));
    line("_pd_meas_2theta_range_max        " + Str(d.end));
    line("_pd_meas_2theta_range_inc        " + Str(d.step));
  }
  line("loop_");
  // The loop's item names must match the columns of each row below: two with x values, one with a
  // range.
  if (!range) line("_pd_meas_2theta_scan");
  line("_pd_meas_intensity_total");
  for (size_t i = 0; i < d.size(); ++i) {
    if (!range) {
      const double x = d.x[i];
      // "?" is CIF's mark for an unknown value; it keeps the row at two columns when x is not
      // finite.
      out += std::isfinite(x) ? XText(x) : std::string("?");
      out += ' ';
    }
    line(CifValue(d.y[i], su ? d.esd[i] : 0.0));
  }
  return r;
}

void SavePdCif(Session& s) {
  Pattern& p = s.pattern;
  // Passes the same point limit, kMaxPoints, that WritePdCifData gives PrepareWrite.
  if (!BeginOutput(s, {"Output in powder CIF format."}, kFalse, kTrue, kTrue, nullptr, kMaxPoints)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The file is ");
    RequirePoints(p);
    PutWritten(s, WritePdCifData(PatternForWriter(p, kNeeds), {}), "Powder CIF file written.");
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
    .needs = kNeeds,
    .writeData = WritePdCifData,
}};

}  // namespace

}  // namespace xandor

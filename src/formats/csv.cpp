// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/csv.h"

#include "formats/common.h"
#include "formats/exchange.h"
#include "formats/registry.h"

namespace xandor {

void SaveCsv(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Output in CSV format."}, kFalse, kTrue, kTrue)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The file is ");
    RequirePoints(p);
    const bool esd = p.HaveZ == kTrue;
    OutputFile& out = s.files.OpenOutput(p.OutputPath);
    const char* xName = p.Axis == XAxis::Q ? "q" : p.Axis == XAxis::D ? "d" : "2theta";
    out.PrintLn(std::string(xName) + (esd ? ",intensity,esd" : ",intensity"));
    for (long long i = 1; i <= p.NPoints; ++i)
      out.PrintLn(XText(PointX(p, i)) + "," + ValueText(p.YData(i)) + (esd ? "," + ValueText(p.ZData(i)) : ""));
    EndOutput(s, "CSV file written.");
  });
}

namespace {

const FormatRegistration kCsv{{
    .name = "csv",
    .description = "CSV with a header line",
    .rank = 220,
    .extensions = {"csv"},
    .save = {.name = "mnuSaveCsv", .caption = "CSV", .rank = 170},
    .write = SaveCsv,
    .needs = {.x = true, .sigma = true},
}};

}  // namespace

}  // namespace xandor

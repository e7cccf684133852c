// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/xye.h"

#include "formats/common.h"
#include "formats/exchange.h"

namespace xandor {

void SaveXye(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Output in xye format (x, y, esd)."}, kFalse, kTrue, kTrue)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The file is ");
    RequirePoints(p);
    OutputFile& out = s.files.OpenOutput(p.OutputPath);
    out.PrintLn("# " + p.Title);
    if (p.Wavelength > 0) out.PrintLn("# wavelength: " + Str(p.Wavelength));
    if (p.Wavelength > 0 && p.Wavelength2 > 0 && p.Ka2Ratio > 0)
      out.PrintLn("# wavelength 2: " + Str(p.Wavelength2) + ", ratio " + Str(p.Ka2Ratio));
    for (long long i = 1; i <= p.NPoints; ++i)
      out.PrintLn(XText(PointX(p, i)) + " " + ValueText(p.YData(i)) + " " + ValueText(PointEsd(p, i)));
    if (p.HaveZ != kTrue) AddToReport(s, "I don't have Z data; the esd is the square root of the counts, at least 1.");
    EndOutput(s, "xye file written.");
  });
}

}  // namespace xandor

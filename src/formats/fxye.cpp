// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/fxye.h"

#include "formats/common.h"
#include "formats/exchange.h"

namespace xandor {

namespace {

// A field of 15 characters: a blank and the number right-justified in 14.
std::string Field(double v) { return " " + Format(v, "0.0000", "@@@@@@@@@@@@@@"); }

}  // namespace

void SaveFxye(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Output in GSAS FXYE format."}, kFalse, kTrue, kTrue)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The requested file is ");
    RequirePoints(p);
    const long long n = p.NPoints;
    // The scan as the BANK line gives it: the range, or the mean step of
    // the x values.
    double start = PointX(p, 1), step = 0;
    if (p.HaveRange == kTrue) {
      start = p.XStart;
      step = p.XStep;
    } else if (n > 1) {
      step = (PointX(p, n) - PointX(p, 1)) / static_cast<double>(n - 1);
    }
    OutputFile& out = s.files.OpenOutput(p.OutputPath);
    out.PrintLn(PadTo(Left(p.Title, 80), 80));
    // The wavelength on a comment line between the title and the BANK line.
    if (p.Wavelength > 0) {
      std::string line = "# wavelength: " + Str(p.Wavelength);
      if (p.Wavelength2 > 0 && p.Ka2Ratio > 0) line += "; wavelength 2: " + Str(p.Wavelength2) + ", ratio " + Str(p.Ka2Ratio);
      out.PrintLn(PadTo(line, 80));
    }
    out.PrintLn(PadTo("BANK 1 " + Str(n) + " " + Str(n) + " CONS " + Str(100 * start) + " " + Str(100 * step) +
                          " 0 0 FXYE",
                      80));
    for (long long i = 1; i <= n; ++i)
      out.PrintLn(PadTo(Field(100 * PointX(p, i)) + Field(p.YData(i)) + Field(PointEsd(p, i)), 80));
    if (p.HaveZ != kTrue) AddToReport(s, "I don't have Z data; the esd is the square root of the counts, at least 1.");
    EndOutput(s, "GSAS FXYE file written. Attention: you may have to adjust the datafile.");
  });
}

}  // namespace xandor

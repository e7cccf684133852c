// DPLOT data files: header, count, "x,y" points and the plot settings.
#include "formats/dplot.h"

#include "formats/common.h"
#include "formats/registry.h"

namespace xandor {

void WriteDplot(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"DPLOT/Windows data file."}, kFalse, kTrue, kTrue)) return;
  AddToReport(s, "The filename is " + p.OutputPath);
  AddToReport(s, "Attention: the default extension for Dplot file is grf");
  ReportIntensityStats(s);
  RunOrReport(s, "An error has occured.", [&] {
    OutputFile& f = s.files.OpenOutput(p.OutputPath);
    f.PrintLn("DPLOT/W v1.2");
    f.PrintLn("data");
    f.PrintLn("1");
    f.PrintLn(PrintLine().Num(static_cast<int>(p.NPoints)).str());
    for (long long i = 1; i <= p.NPoints; ++i)
      f.PrintLn(FormatNumber(p.XData(i), "###0.000##") + "," + FormatNumber(p.YData(i), "##########0.000##"));
    f.PrintLn(" 1    0");
    f.PrintLn();
    f.PrintLn();
    f.PrintLn(Left(p.Title, 35));
    f.PrintLn();
    for (const char* line : {"2 theta", "int. /a.u.", "1", "0.7560322,0.06053269", "Grid Type", "2", "PointSizes",
                             "7", " 10 12 12 11 11 10 10", "Stop"})
      f.PrintLn(line);
    s.files.CloseAll();
    AddToReport(s, "DPlot data saved...");
    ReportNow(s);
  });
}

namespace {

const FormatRegistration kDplot{{
    .name = "dplot",
    .description = "DPLOT",
    .rank = 120,
    .extensions = {"grf"},
    .save = {.name = "mnuExportDplot", .caption = "a DPLOT file", .rank = 130, .separatorBefore = true},
    .write = WriteDplot,
    .needs = {.x = true, .twoTheta = true},
}};

}  // namespace

}  // namespace xandor

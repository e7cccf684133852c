// DPLOT data files: header, count, "x,y" points and the plot settings.
#include "formats/dplot.h"

#include "formats/common.h"

namespace xandor {

namespace {

// Writes a pattern as DPLOT text: fixed opening lines, the point count, one line a point, the
// title and a fixed tail of plot settings. WriteDplot reports to the session and passes the
// converted pattern on; WriteDplotData prepares its own copy and returns the bytes.
constexpr WriterNeeds kNeeds{.x = true, .twoTheta = true};

}  // namespace

WriteResult WriteDplotData(const PatternData& pattern, const WriteOptions& options) {
  WriteResult r;
  PatternData d = pattern;
  if (!PrepareWrite(d, options, kNeeds, kClassicPoints, r)) return r;
  std::string& out = r.bytes;
  auto line = [&out](std::string_view text) {
    out += text;
    out += "\r\n";
  };
  line("DPLOT/W v1.2");
  line("data");
  line("1");
  // Taken after PrepareWrite, so the count agrees with the rows that the loop below writes.
  line(PrintLine().Num(static_cast<int>(d.size())).str());
  for (size_t i = 0; i < d.size(); ++i)
    line(FormatNumber(d.x[i], "###0.000##") + "," + FormatNumber(d.y[i], "##########0.000##"));
  line(" 1    0");
  line("");
  line("");
  // Written even when the title is empty, so the lines after it keep their places.
  line(Left(d.title, 35));
  line("");
  // These settings are the same for every pattern; nothing in them is computed from the data.
  for (const char* text : {"2 theta", "int. /a.u.", "1", "0.7560322,0.06053269", "Grid Type", "2", "PointSizes",
                           "7", " 10 12 12 11 11 10 10", "Stop"})
    line(text);
  return r;
}

void WriteDplot(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"DPLOT/Windows data file."}, kFalse, kTrue, kTrue)) return;
  // These reports come before RunOrReport, so its failure text covers only the conversion and the
  // writing.
  AddToReport(s, "The filename is " + p.OutputPath);
  AddToReport(s, "Attention: the default extension for Dplot file is grf");
  ReportIntensityStats(s);
  RunOrReport(s, "An error has occured.", [&] {
    PutWritten(s, WriteDplotData(PatternForWriter(p, kNeeds), {}), "DPlot data saved...");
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
    .needs = kNeeds,
    .writeData = WriteDplotData,
}};

}  // namespace

}  // namespace xandor

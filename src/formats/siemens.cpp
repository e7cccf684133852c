#include "formats/siemens.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/common.h"
#include "formats/content.h"
#include "formats/registry.h"

namespace xandor {

namespace {

// The picture of the writer's intensity fields.
constexpr const char* kCountField = "######0.";

enum class DataBlock { Counts, TwoThetaCounts, NotFound };

// The decimals _START and _STEPSIZE are written with (-1: the header has
// none).
struct HeaderDecimals {
  int start = -1, step = -1;
};

// Reads the header up to its data marker, "_COUNTS" (intensities) or
// "_2THETACOUNTS" (2 theta and counts on each line), however long it is;
// NotFound (the report says so) when the file ends first.
DataBlock ReadHeader(Session& s, InputFile& f, HeaderDecimals& written) {
  Pattern& p = s.pattern;
  SingleNumbers single;
  AddToReport(s, "Reading some info from header.");
  for (;;) {
    if (f.Eof()) {
      AddToReport(s, "Fatal error. I can not find the _COUNTS statement. ");
      return DataBlock::NotFound;
    }
    const std::string line = f.LineInput();
    const std::string head = LCase(Left(line, 4));
    if (head == "_sam") {
      // The sample name stands between the quotes of _SAMPLE='...'.
      p.Title = WithoutClosing(DropKeyword(line, 9), "'");
    } else if (head == "_sta") {
      p.XStart = single.Take(DropKeyword(line, 7), f);
      written.start = TextDecimals(DropKeyword(line, 7));
    } else if (head == "_ste") {
      if (LCase(Left(line, 10)) == "_stepcount") {
        p.NPoints = CInt(single.Take(DropKeyword(line, 11), f));
        AddToReport(s, "The number of data points is " + Str(p.NPoints));
      } else if (LCase(Left(line, 9)) == "_stepsize") {
        p.XStep = single.Take(DropKeyword(line, 10), f);
        written.step = TextDecimals(DropKeyword(line, 10));
      }
    } else if (head == "_2th" && LCase(Left(line, 13)) == "_2thetacounts") {
      single.Report(s);
      return DataBlock::TwoThetaCounts;
    }
    if (head == "_cou") {
      single.Report(s);
      return DataBlock::Counts;
    }
  }
}

// The "_2THETACOUNTS" block: one point to a line, 2 theta then counts, up
// to the end of the file or the next keyword or comment line. The x values
// are kept; the range is set when the steps are equal as far as the file
// tells: every x within half a unit of its last written decimal of the grid
// of _START and _STEPSIZE (the first x and the mean step where the header
// gives none, or where the x values do not lie on its grid), the start and
// the step allowed the rounding of their own written decimals.
void ReadTwoThetaCounts(Session& s, InputFile& f, const HeaderDecimals& written) {
  Pattern& p = s.pattern;
  const double headerStart = p.XStart, headerStep = p.XStep;
  std::vector<double> x, y;
  std::vector<int> decimals;
  while (!f.Eof() && x.size() < 32768) {
    const size_t at = f.Position();
    const std::string line = f.LineInput();
    const size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    if (line[b] == '_' || line[b] == ';') {
      f.Seek(at);
      AddToReport(s, "Only the first data block is read; the file goes on behind it.");
      break;
    }
    InputFile items(line);
    x.push_back(items.InputNumber());
    if (items.OnlyBlanksLeft()) Fail(FailureKind::PastEnd, "Input past end of file");
    y.push_back(items.InputNumber());
    decimals.push_back(TextDecimals(line));
  }
  p.NPoints = PointsFor(s, static_cast<long long>(x.size()));
  if (p.NPoints < 1) Fail(FailureKind::BadResize, "Subscript out of range");
  x.resize(static_cast<size_t>(p.NPoints));
  y.resize(static_cast<size_t>(p.NPoints));
  p.XData.Resize(p.NPoints);
  p.YData.Resize(p.NPoints);
  p.XData.Values() = x;
  p.YData.Values() = y;
  AddToReport(s, "2 theta and counts on each line: " + Str(p.NPoints) + " points.");
  p.HaveX = kTrue;
  p.HaveRange = kFalse;
  if (p.NPoints < 2) return;
  const double last = static_cast<double>(p.NPoints - 1);
  double start = written.start >= 0 ? headerStart : x.front();
  const double startError = HalfUnit(written.start >= 0 ? written.start : decimals.front());
  double step = headerStep;
  if (written.step < 0 || !OnRoundedGrid(x, decimals, start, startError, step, HalfUnit(written.step))) {
    start = x.front();
    step = (x.back() - x.front()) / last;
    const double firstError = HalfUnit(decimals.front());
    if (!OnRoundedGrid(x, decimals, start, firstError, step, (firstError + HalfUnit(decimals.back())) / last)) {
      AddToReport(s, "The steps are not equal: the x values are kept, no range is set.");
      return;
    }
  }
  p.XStart = start;
  p.XStep = step;
  p.XEnd = p.XStart + (p.NPoints - 1) * step;
  p.HaveRange = kTrue;
  ReportDomain(s);
}

}  // namespace

void ReadSiemens(Session& s) {
  Pattern& p = s.pattern;
  const Pattern before = p;
  p.ClearFlags();
  if (!BeginInput(s, {"Reading data file in Siemens format."})) return;
  RunOrReport(s, WithCause("An error has occured."), [&] {
    AddToReport(s, "The filename is " + p.InputPath);
    const long long lines = ReportFileLines(s, "");
    ReportSkipLines(s);
    InputFile& f = s.files.OpenInput(p.InputPath);
    DiscardLines(f, p.SkipLines);
    if (WithoutHeader(s)) {
      p.NPoints = PointsFor(s, 8 * (lines - p.SkipLines));
      AddToReport(s, "No header definition: the maximum data points is " + Str(p.NPoints));
    } else {
      HeaderDecimals written;
      const DataBlock block = ReadHeader(s, f, written);
      if (block == DataBlock::NotFound) {
        s.files.CloseAllQuietly();
        return;
      }
      if (block == DataBlock::TwoThetaCounts) {
        ReadTwoThetaCounts(s, f, written);
        s.files.CloseAll();
        ReportDone(s);
        p.HaveY = kTrue;
        return;
      }
      p.XEnd = Finite(p.XStart + Sub16(p.NPoints, 1) * p.XStep);
      ReportDomain(s);
    }
    p.YData.Resize(p.NPoints);
    const long long read = ReadFreeRecords(
        f, p, 1, [&](long long i, const double* v) { p.YData(i) = v[0]; }, WithoutHeader(s) ? 0 : p.NPoints);
    if (!KeepPointsRead(s, read, before, !WithoutHeader(s))) Fail(FailureKind::Other, kNoPointRead);
    s.files.CloseAll();
    ReportDone(s);
    p.HaveRange = p.HaveY = kTrue;
  });
}

void SaveSiemens(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Siemens ascii file."}, kTrue, kFalse, kTrue, kCountField)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportIntensityStats(s);
    AddToReport(s, "The filename is " + p.OutputPath);
    RequirePoints(p);
    const DateTime now = s.Now();
    OutputFile& out = s.files.OpenOutput(p.OutputPath);
    AddToReport(s, "Most of the fields are fixed, check the datafile.");
    auto angle = [](double v) { return Format(v, "#0.000", "@@@@@@"); };
    out.PrintLn(std::string(";AW      Converted by ") + kAppTitle);
    out.PrintLn("_FILEVERSION=' '");
    out.PrintLn("_SAMPLE='" + p.Title + "'");
    out.PrintLn(std::string("_+SAMPLE=' Old file structure ") + kAppTitle + "'");
    out.PrintLn("_DATAMEASURED='" + FormatDate(now, "dd-mmm-yyyy") + " " + FormatDate(now, "ttttt") + "'");
    out.PrintLn("_WL1=1.54056");
    out.PrintLn("_WL2=1.54439");
    out.PrintLn("_WL3=1.3921");
    out.PrintLn("_WLRATIO=0.500");
    out.PrintLn("_ANODE=Cu");
    out.PrintLn(";Range  1");
    out.PrintLn("_DRIVE='COUPLED'");
    out.PrintLn("_STEPTIME= 10.0");
    out.PrintLn("_STEPSIZE= " + Format(p.XStep, "0.0000000", "@@@@@@@@@"));
    out.PrintLn("_STEPMODE=S");
    out.PrintLn("_START=" + angle(p.XStart));
    out.PrintLn("_2THETA=" + angle(p.XStart));
    out.PrintLn("_THETA=" + angle(p.XStart / 2));
    out.PrintLn("_KHI=   0.000");
    out.PrintLn("_PHI=   0.000");
    out.PrintLn("_STEPCOUNT= " + Format(p.NPoints, "#0000", "@@@@@"));
    out.PrintLn("_COUNTS");
    WriteFieldLines(out, p, 8, kCountField, "@@@@@@@@");
    WriteWarnings warnings;
    warnings.Step(p, "0.0000000");
    warnings.Fields(p, p.YData, "intensity", 6, 8);
    warnings.Rounded(p, p.YData, "intensity", kCountField);
    EndOutput(s, "Siemens ascii file written; some of the fields are default - date, wavelength...", warnings);
  });
}

namespace {

// The counts keyword and the scan's start or step.
bool LooksSiemens(const std::vector<std::string>& lines, const std::string&) {
  using content::AnyLineStarts;
  return AnyLineStarts(lines, "_counts") && (AnyLineStarts(lines, "_start") || AnyLineStarts(lines, "_stepsize"));
}

const FormatRegistration kSiemens{{
    .name = "siemens",
    .description = "Siemens ascii",
    .rank = 20,
    .extensions = {"uxd", "txt"},
    .filter = "Siemens ASCII (*.uxd *.txt)",
    .filterPatterns = "*.uxd;*.txt",
    .mimeTypes = {"application/x-xandor-uxd"},
    .open = {.name = "mnuSiemens", .caption = "&Siemens, ascii", .rank = 60},
    .save = {.name = "mnuSaveSiemens", .caption = "&Siemens", .rank = 70},
    .read = ReadSiemens,
    .write = SaveSiemens,
    .looksLike = LooksSiemens,
    .needs = {.range = true, .twoTheta = true},
    .readBack = "mnuSiemens",
}};

}  // namespace

}  // namespace xandor

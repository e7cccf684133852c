#include "formats/siemens.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "formats/any_format.h"
#include "formats/common.h"
#include "formats/content.h"
#include "formats/registry.h"

namespace xandor {

namespace {

// The picture of the writer's intensity fields.
constexpr const char* kCountField = "######0.";

// Tells ReadSiemens which layout follows the header, or that no data marker was found.
enum class DataBlock { Counts, TwoThetaCounts, NotFound };

// The line of a header without its data marker; the reader ends on it
// without its error line.
constexpr const char* kNoCounts = "Fatal error. I can not find the _COUNTS statement. ";

// The decimals _START and _STEPSIZE are written with (-1: the header has
// none).
struct HeaderDecimals {
  int start = -1, step = -1;
};

// A header line "_KEY=value": the key and the value without its quotes;
// false for other lines.
bool HeaderItem(const std::string& line, std::string& key, std::string& value) {
  if (line.empty() || line[0] != '_') return false;
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  auto trim = [](std::string t) {
    const size_t b = t.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    return t.substr(b, t.find_last_not_of(" \t") - b + 1);
  };
  key = trim(line.substr(1, eq - 1));
  value = trim(line.substr(eq + 1));
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') value = value.substr(1, value.size() - 2);
  return !key.empty();
}

// The radiation the header names: _WL1, and _WL2 with _WLRATIO for the
// doublet.
Radiation RadiationOf(const std::vector<std::pair<std::string, std::string>>& meta) {
  return HeaderRadiation(meta, "wl1", "wl2", "wlratio");
}

// The header up to its data marker, "_COUNTS" (intensities) or
// "_2THETACOUNTS" (2 theta and counts on each line), however long it is;
// NotFound (the notes say so) when the file ends first. Its "_KEY=value"
// lines are kept as the pattern's metadata.
DataBlock ReadHeader(Notes& notes, Pattern& p, InputFile& f, HeaderDecimals& written) {
  SingleNumbers single;
  notes.push_back("Reading some info from header.");
  for (;;) {
    if (f.Eof()) {
      notes.push_back(kNoCounts);
      return DataBlock::NotFound;
    }
    const std::string line = f.LineInput();
    const std::string head = LCase(Left(line, 4));
    if (std::string key, value; HeaderItem(line, key, value)) p.Metadata.emplace_back(MetaText(key), MetaText(value));
    if (head == "_sam") {
      // The sample name stands between the quotes of _SAMPLE='...'.
      p.Title = WithoutClosing(DropKeyword(line, 9), "'");
    } else if (head == "_sta") {
      p.XStart = single.Take(DropKeyword(line, 7), f);
      written.start = TextDecimals(DropKeyword(line, 7));
    } else if (head == "_ste") {
      if (LCase(Left(line, 10)) == "_stepcount") {
        p.NPoints = CInt(single.Take(DropKeyword(line, 11), f));
        notes.push_back("The number of data points is " + Str(p.NPoints));
      } else if (LCase(Left(line, 9)) == "_stepsize") {
        p.XStep = single.Take(DropKeyword(line, 10), f);
        written.step = TextDecimals(DropKeyword(line, 10));
      }
    } else if (head == "_2th" && LCase(Left(line, 13)) == "_2thetacounts") {
      single.Report(notes);
      return DataBlock::TwoThetaCounts;
    }
    if (head == "_cou") {
      single.Report(notes);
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
void ReadTwoThetaCounts(Notes& notes, Pattern& p, InputFile& f, const HeaderDecimals& written) {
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
      notes.push_back("Only the first data block is read; the file goes on behind it.");
      break;
    }
    InputFile items(line);
    x.push_back(items.InputNumber());
    if (items.OnlyBlanksLeft()) Fail(FailureKind::PastEnd, "Input past end of file");
    y.push_back(items.InputNumber());
    decimals.push_back(TextDecimals(line));
  }
  p.NPoints = PointsFor(notes, static_cast<long long>(x.size()));
  if (p.NPoints < 1) Fail(FailureKind::BadResize, "Subscript out of range");
  x.resize(static_cast<size_t>(p.NPoints));
  y.resize(static_cast<size_t>(p.NPoints));
  p.XData.Resize(p.NPoints);
  p.YData.Resize(p.NPoints);
  p.XData.Values() = x;
  p.YData.Values() = y;
  notes.push_back("2 theta and counts on each line: " + Str(p.NPoints) + " points.");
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
      notes.push_back("The steps are not equal: the x values are kept, no range is set.");
      return;
    }
  }
  p.XStart = start;
  p.XStep = step;
  p.XEnd = p.XStart + (p.NPoints - 1) * step;
  p.HaveRange = kTrue;
  notes.push_back(DomainText(p));
}

constexpr const char* kReadErrorLine = "An error has occured.";
constexpr WriterNeeds kNeeds{.range = true, .twoTheta = true};

// The reading into p (see ReadCore); the lines of the file and the skipped
// lines are the command's. A header without its data marker is refused with
// kNoCounts and no error line.
void ReadSiemensInto(std::string_view bytes, const ReadOptions& options, Pattern& p, const Pattern& before,
                     ReadResult& r) {
  Notes& notes = r.notes;
  try {
    const long long lines = LineCount(bytes);
    InputFile f{std::string(bytes)};
    DiscardLines(f, p.SkipLines);
    if (options.withoutHeader) {
      p.NPoints = PointsFor(notes, 8 * (lines - p.SkipLines));
      notes.push_back("No header definition: the maximum data points is " + Str(p.NPoints));
    } else {
      HeaderDecimals written;
      const DataBlock block = ReadHeader(notes, p, f, written);
      if (block == DataBlock::NotFound) {
        notes.pop_back();
        r.pattern = {};
        r.error = kNoCounts;
        return;
      }
      const Radiation radiation = RadiationOf(p.Metadata);
      p.Wavelength = radiation.lambda1;
      p.Wavelength2 = radiation.lambda2;
      p.Ka2Ratio = radiation.ratio;
      if (block == DataBlock::TwoThetaCounts) {
        ReadTwoThetaCounts(notes, p, f, written);
        p.HaveY = kTrue;
        return;
      }
      p.XEnd = Finite(p.XStart + Sub16(p.NPoints, 1) * p.XStep);
      notes.push_back(DomainText(p));
    }
    p.YData.Resize(p.NPoints);
    const long long read = ReadFreeRecords(
        f, p, 1, [&](long long i, const double* v) { p.YData(i) = v[0]; }, options.withoutHeader ? 0 : p.NPoints);
    bool cut = false;
    if (!KeepPointsRead(notes, p, read, before, !options.withoutHeader, p.NPoints, &cut))
      Fail(FailureKind::Other, kNoPointRead);
    r.cutShort = cut && !options.withoutHeader;
    p.HaveRange = p.HaveY = kTrue;
  } catch (const Failure& e) {
    RefuseRead(r, kReadErrorLine, e);
  }
}

}  // namespace

ReadResult ReadSiemensData(std::string_view bytes, const ReadOptions& options) {
  return PureRead(bytes, options, "siemens", ReadSiemensInto);
}

WriteResult WriteSiemensData(const PatternData& pattern, const WriteOptions& options) {
  const DateTime now = options.now;
  return PureWrite(pattern, options, kNeeds, kClassicPoints, kCountField,
                   [&](const Pattern& p, OutputFile& out, WriteResult& r) {
                     r.notes.push_back("Most of the fields are fixed, check the datafile.");
                     auto angle = [](double v) { return Format(v, "#0.000", "@@@@@@"); };
                     out.PrintLn(std::string(";AW      Converted by ") + kAppTitle);
                     out.PrintLn("_FILEVERSION=' '");
                     out.PrintLn("_SAMPLE='" + p.Title + "'");
                     out.PrintLn(std::string("_+SAMPLE=' Old file structure ") + kAppTitle + "'");
                     out.PrintLn("_DATAMEASURED='" + FormatDate(now, "dd-mmm-yyyy") + " " + FormatDate(now, "ttttt") +
                                 "'");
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
                     r.warnings = warnings.lines();
                   });
}

void ReadSiemens(Session& s) {
  Pattern& p = s.pattern;
  const Pattern before = p;
  p.ClearFlags();
  if (!BeginInput(s, {"Reading data file in Siemens format."})) return;
  RunOrReport(s, WithCause(kReadErrorLine), [&] {
    AddToReport(s, "The filename is " + p.InputPath);
    ReportFileLines(s, "");
    ReportSkipLines(s);
    ReadResult r;
    ReadSiemensInto(s.files.OpenInput(p.InputPath).Bytes(), {p.SkipLines, WithoutHeader(s)}, p, before, r);
    if (!r.ok() && r.errorLine.empty()) {
      // No data marker: the reader's own ending, without its error line.
      for (const std::string& note : r.notes) AddToReport(s, note);
      AddToReport(s, r.error);
      s.files.CloseAllQuietly();
      return;
    }
    ReportRead(s, r);
    s.files.CloseAll();
    ReportDone(s);
  });
}

void SaveSiemens(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Siemens ascii file."}, kTrue, kFalse, kTrue, kCountField)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportIntensityStats(s);
    AddToReport(s, "The filename is " + p.OutputPath);
    RequirePoints(p);
    WriteOptions options = WorkspaceWriteOptions(p);
    options.now = s.Now();
    PutWritten(s, WriteSiemensData(PatternForWriter(p, kNeeds), options),
               "Siemens ascii file written; some of the fields are default - date, wavelength...", true);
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
    .needs = kNeeds,
    .readData = ReadSiemensData,
    .writeData = WriteSiemensData,
    .readBack = "mnuSiemens",
}};

}  // namespace

}  // namespace xandor

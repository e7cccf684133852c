#include "formats/philips.h"

#include <string>
#include <vector>

#include "formats/common.h"
#include "formats/content.h"
#include "formats/registry.h"

namespace xandor {

namespace {

// The header lines a reader looks at before it gives up on "RawScan".
constexpr i16 kHeaderLimit = 50;

// The picture of the writer's intensity fields.
constexpr const char* kUdfField = "#######0";

// True when only blanks and line ends stand before the closing "/" or the
// end of the file.
bool AtDataEnd(const InputFile& f) {
  const std::string& b = f.Bytes();
  size_t p = f.Position();
  while (p < b.size() && (b[p] == ' ' || b[p] == '\t' || b[p] == '\r' || b[p] == '\n')) ++p;
  return p >= b.size() || b[p] == '/';
}

// Reads the header up to "RawScan"; false when it is not among the first
// lines (the box has been shown).
bool ReadHeader(Session& s, InputFile& f) {
  Pattern& p = s.pattern;
  for (i16 c = 1;; c = Add16(c, 1)) {
    const std::string line = f.LineInput();
    const std::string head = LCase(Left(line, 6));
    if (head == "sample") {
      p.Title = WithoutClosing(DropKeyword(line, 12), ",/");
    } else if (head == "dataan") {
      const std::string t = DropKeyword(line, 15);
      p.XStart = Val(Left(t, 10));
      p.XEnd = Val(Right(t, 10));
    } else if (head == "scanst" && LCase(Left(line, 12)) == "scanstepsize") {
      p.XStep = Val(DropKeyword(line, 13));
    }
    if (c == kHeaderLimit) {
      AddToReport(s, "Fatal error. I can not find the RAW DATA statement. ");
      s.MsgBox("Fatal error. I can not find the RAW DATA statement. ");
      return false;
    }
    if (head == "rawsca") return true;
  }
}

}  // namespace

void ReadPhilips(Session& s) {
  Pattern& p = s.pattern;
  const Pattern before = p;
  ReportSeparator(s);
  if (!ChooseInputFile(s)) return;
  RunOrReport(s, WithCause("An error has occured."), [&] {
    const long long lines = CountLines(s, p.InputPath);
    InputFile& f = s.files.OpenInput(p.InputPath);
    DiscardLines(f, p.SkipLines);
    std::vector<double> values;
    bool cutShort = false;
    if (WithoutHeader(s)) {
      p.NPoints = PointsFor(s, 8 * (lines - p.SkipLines));
    } else {
      if (!ReadHeader(s, f)) {
        s.files.CloseAllQuietly();
        return;
      }
      p.HaveRange = kTrue;
      // The data run up to the closing "/" or the end of the file, however
      // many values the last line holds.
      i16 count = 0;
      while (!AtDataEnd(f)) {
        values.push_back(f.InputNumber());
        count = Add16(count, 1);
      }
      // Without its closing "/" the file may be cut short: fewer values
      // than the header's range announces, the last of them perhaps cut in
      // half by the end of the file.
      const long long announced = DeclaredPoints(p);
      if (f.OnlyBlanksLeft() && announced > count) {
        cutShort = true;
        if (!values.empty() && CutByEnd(f)) {
          values.pop_back();
          count = Sub16(count, 1);
        }
        if (count == 0) {
          const std::string path = p.InputPath;
          p = before;
          p.InputPath = path;
          Fail(FailureKind::Other, kNoPointRead);
        }
      }
      p.NPoints = count;
    }
    p.YData.Resize(p.NPoints);
    p.HaveY = kTrue;
    AddToReport(s, Str(p.NPoints) + " datapoints to read.");
    if (WithoutHeader(s)) {
      const long long read = ReadFreeRecords(f, p, 1, [&](long long i, const double* v) { p.YData(i) = v[0]; });
      if (!KeepPointsRead(s, read, before, false)) Fail(FailureKind::Other, kNoPointRead);
    } else {
      for (long long i = 1; i <= p.NPoints; ++i) p.YData(i) = values[static_cast<size_t>(i - 1)];
      if (cutShort) {
        AddToReport(s, "The file ends before the last point; points read: " + Str(p.NPoints));
        p.XEnd = p.XStart + (p.NPoints - 1) * p.XStep;
      }
    }
    s.files.CloseAll();
    AddToReport(s, "Done...");
  });
}

void SavePhilips(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s,
                   {"Philips PC-UDF format - APD 3.51  ",
                    "Warning: there are various UDF header formats. Check the output file."},
                   kTrue, kFalse, kTrue, kUdfField))
    return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The outputfile is ");
    RequirePoints(p);
    const DateTime now = s.Now();
    OutputFile& out = s.files.OpenOutput(p.OutputPath);
    out.PrintLn("SampleIdent," + Left(p.Title, 30) + ",/");
    out.PrintLn(std::string("Title1, ") + kAppTitle + ",/");
    out.PrintLn("Title2," + Left(p.Title, 25) + ",/");
    out.PrintLn("DiffrType,PW3710,/");
    out.PrintLn("DiffrNumber,1,/");
    out.PrintLn("Anode, Cu,/");
    out.PrintLn("LabdaAlpha1, " + Format(1.5406, "0.00000", "@@@@@@@") + ",/");
    out.PrintLn("LabdaAlpha2, " + Format(1.54439, "0.00000", "@@@@@@@") + ",/");
    out.PrintLn("RatioAlpha21, " + Format(0.5, "0.00000", "@@@@@@@") + ",/");
    out.PrintLn("DivergenceSlit,Fixed,1,/");
    out.PrintLn("ReceivingSlit,0.1,/");
    out.PrintLn("MonochromatorUsed,NO  ,/");
    out.PrintLn("GeneratorVoltage,  40,/");
    out.PrintLn("TubeCurrent,  20,/");
    out.PrintLn("FileDateTime," + FormatDate(now, "dd-mmm-yyyy") + " " + FormatDate(now, "ttttt") + ",/");
    out.PrintLn("DataAngleRange,  " + Format(p.XStart, "#0.0000", "@@@@@@@") + ",  " +
                Format(p.XEnd, "#0.0000", "@@@@@@@") + ",/");
    out.PrintLn("ScanStepSize,   " + Format(p.XStep, "0.000", "@@@@@") + ",/");
    out.PrintLn("ScanType,STEP,/");
    out.PrintLn("ScanStepTime,    5.00,/");
    out.PrintLn("RawScan");
    auto field = [&](long long i) { return Format(p.YData(i), kUdfField, "@@@@@@@@"); };
    const long long n = p.NPoints, full = n / 8;
    for (long long k = 1; k <= full; ++k) {
      std::string line;
      for (long long i = 8 * k - 7; i <= 8 * k; ++i) line += (i > 8 * k - 7 ? "," : "") + field(i);
      out.PrintLn(line);
    }
    if (n % 8 != 0) {
      std::string line;
      for (long long i = 8 * full + 1; i <= n; ++i) line += field(i) + ",";
      out.PrintLn(line);
    }
    out.PrintLn("/");
    WriteWarnings warnings;
    warnings.Step(p, "0.000");
    warnings.Rounded(p, p.YData, "intensity", kUdfField);
    EndOutput(s, "Philips UDF file written; some of the fields are default - date, wavelength...", warnings);
  });
}

namespace {

// The raw scan keyword and the angle range or the sample's name.
bool LooksUdf(const std::vector<std::string>& lines, const std::string&) {
  using content::AnyLineStarts;
  return AnyLineStarts(lines, "rawscan") &&
         (AnyLineStarts(lines, "dataanglerange") || AnyLineStarts(lines, "sampleident"));
}

const FormatRegistration kUdf{{
    .name = "udf",
    .description = "Philips PC-UDF",
    .rank = 30,
    .extensions = {"udf"},
    .filter = "Philips PC-UDF (*.udf)",
    .filterPatterns = "*.udf",
    .mimeTypes = {"application/x-xandor-udf"},
    .open = {.name = "mnuPhilips", .caption = "&Philips PC-UDF", .rank = 40},
    .save = {.name = "mnuSavePhilips", .caption = "&Philips UDF", .rank = 40},
    .read = ReadPhilips,
    .write = SavePhilips,
    .looksLike = LooksUdf,
    .needs = {.range = true, .twoTheta = true},
    .readBack = "mnuPhilips",
}};

}  // namespace

}  // namespace xandor

#include "formats/philips.h"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "formats/any_format.h"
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
  // Looks ahead in the file's bytes without moving the read position, so the next InputNumber
  // starts where it would have anyway.
  const std::string& b = f.Bytes();
  size_t p = f.Position();
  while (p < b.size() && (b[p] == ' ' || b[p] == '\t' || b[p] == '\r' || b[p] == '\n')) ++p;
  return p >= b.size() || b[p] == '/';
}

// The line of a header without "RawScan" among its first lines; the reader
// ends on it (and its box) without its error line.
constexpr const char* kNoRawScan = "Fatal error. I can not find the RAW DATA statement. ";

// A header line "Keyword,value,/": the keyword and the value without its
// closing ",/"; false for a line without a comma.
bool HeaderItem(const std::string& line, std::string& key, std::string& value) {
  const size_t comma = line.find(',');
  if (comma == std::string::npos || comma == 0) return false;
  auto trim = [](std::string t) {
    const size_t b = t.find_first_not_of(" \t");
    if (b == std::string::npos) return std::string();
    return t.substr(b, t.find_last_not_of(" \t") - b + 1);
  };
  key = trim(line.substr(0, comma));
  value = trim(WithoutClosing(line.substr(comma + 1), ",/"));
  if (value.size() >= 1 && value.back() == '/') value = trim(value.substr(0, value.size() - 1));
  if (value.size() >= 1 && value.back() == ',') value = trim(value.substr(0, value.size() - 1));
  return !key.empty();
}

// The radiation the header names: LabdaAlpha1, and LabdaAlpha2 with
// RatioAlpha21 for the doublet.
Radiation RadiationOf(const std::vector<std::pair<std::string, std::string>>& meta) {
  return HeaderRadiation(meta, "labdaalpha1", "labdaalpha2", "ratioalpha21");
}

// Reads the header up to "RawScan"; false when it is not among the first
// lines (the notes end with kNoRawScan). Its lines are kept as the
// pattern's metadata.
bool ReadHeader(Notes& notes, Pattern& p, InputFile& f) {
  for (i16 c = 1;; c = Add16(c, 1)) {
    const std::string line = f.LineInput();
    const std::string head = LCase(Left(line, 6));
    if (std::string key, value; head != "rawsca" && HeaderItem(line, key, value))
      p.Metadata.emplace_back(MetaText(key), MetaText(value));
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
      notes.push_back(kNoRawScan);
      return false;
    }
    if (head == "rawsca") return true;
  }
}

constexpr const char* kReadErrorLine = "An error has occured.";
constexpr WriterNeeds kNeeds{.range = true, .twoTheta = true};

// The reading into p (see ReadCore). A header without "RawScan" among its
// first lines is refused with kNoRawScan and no error line.
void ReadPhilipsInto(std::string_view bytes, const ReadOptions& options, Pattern& p, const Pattern& before,
                     ReadResult& r) {
  Notes& notes = r.notes;
  try {
    const long long lines = LineCount(bytes);
    InputFile f{std::string(bytes)};
    DiscardLines(f, p.SkipLines);
    std::vector<double> values;
    bool cutShort = false;
    if (options.withoutHeader) {
      p.NPoints = PointsFor(notes, 8 * (lines - p.SkipLines));
    } else {
      if (!ReadHeader(notes, p, f)) {
        notes.pop_back();
        r.pattern = {};
        r.error = kNoRawScan;
        return;
      }
      const Radiation radiation = RadiationOf(p.Metadata);
      p.Wavelength = radiation.lambda1;
      p.Wavelength2 = radiation.lambda2;
      p.Ka2Ratio = radiation.ratio;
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
          GiveBack(p, before);
          Fail(FailureKind::Other, kNoPointRead);
        }
      }
      p.NPoints = count;
    }
    p.YData.Resize(p.NPoints);
    p.HaveY = kTrue;
    notes.push_back(Str(p.NPoints) + " datapoints to read.");
    if (options.withoutHeader) {
      const long long read = ReadFreeRecords(f, p, 1, [&](long long i, const double* v) { p.YData(i) = v[0]; });
      if (!KeepPointsRead(notes, p, read, before, false, p.NPoints)) Fail(FailureKind::Other, kNoPointRead);
    } else {
      for (long long i = 1; i <= p.NPoints; ++i) p.YData(i) = values[static_cast<size_t>(i - 1)];
      if (cutShort) {
        notes.push_back("The file ends before the last point; points read: " + Str(p.NPoints));
        p.XEnd = p.XStart + (p.NPoints - 1) * p.XStep;
        r.cutShort = true;
      }
    }
  } catch (const Failure& e) {
    RefuseRead(r, kReadErrorLine, e);
  }
}

}  // namespace

ReadResult ReadPhilipsData(std::string_view bytes, const ReadOptions& options) {
  return PureRead(bytes, options, "udf", ReadPhilipsInto);
}

WriteResult WritePhilipsData(const PatternData& pattern, const WriteOptions& options) {
  const DateTime now = options.now;
  return PureWrite(pattern, options, kNeeds, kClassicPoints, kUdfField,
                   [&](const Pattern& p, OutputFile& out, WriteResult& r) {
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
                     out.PrintLn("FileDateTime," + FormatDate(now, "dd-mmm-yyyy") + " " + FormatDate(now, "ttttt") +
                                 ",/");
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
                     r.warnings = warnings.lines();
                   });
}

void ReadPhilips(Session& s) {
  Pattern& p = s.pattern;
  const Pattern before = p;
  ReportSeparator(s);
  if (!ChooseInputFile(s)) return;
  RunOrReport(s, WithCause(kReadErrorLine), [&] {
    ReadResult r;
    ReadPhilipsInto(s.files.OpenInput(p.InputPath).Bytes(), {p.SkipLines, WithoutHeader(s)}, p, before, r);
    if (!r.ok() && r.errorLine.empty()) {
      // No "RawScan": the reader's own ending, without its error line.
      for (const std::string& note : r.notes) AddToReport(s, note);
      AddToReport(s, r.error);
      s.MsgBox(r.error);
      s.files.CloseAllQuietly();
      return;
    }
    ReportRead(s, r);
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
    WriteOptions options = WorkspaceWriteOptions(p);
    options.now = s.Now();
    PutWritten(s, WritePhilipsData(PatternForWriter(p, kNeeds), options),
               "Philips UDF file written; some of the fields are default - date, wavelength...");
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
    .needs = kNeeds,
    .readData = ReadPhilipsData,
    .writeData = WritePhilipsData,
    .readBack = "mnuPhilips",
}};

}  // namespace

}  // namespace xandor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/wppf.h"

#include <algorithm>
#include <string>
#include <vector>

#include "formats/common.h"
#include "formats/content.h"
#include "formats/registry.h"

namespace xandor {

namespace {

// Without a header the first data line tells the layout: a "." in it means
// eight values with a point to a line (NFOR 1), else ten whole numbers
// (NFOR 0). The line is looked at and left to be read as data.
i16 GuessNfor(InputFile& f) {
  if (f.Eof()) return 0;
  const size_t start = f.Position();
  const bool point = f.LineInput().find('.') != std::string::npos;
  f.Seek(start);
  return point ? 1 : 0;
}

// The parameter line as this program's writers put it: 0, 0, the
// wavelengths 1.54056 and 1.54439, the ratio 0.5, start, end, step and 5.
// When it is, the range is taken from it.
bool WrittenParameterLine(const std::string& line, Pattern& p) {
  InputFile items(line);
  std::vector<double> v;
  while (!items.OnlyBlanksLeft() && v.size() < 10) v.push_back(items.InputNumber());
  if (v.size() != 9 || v[0] != 0 || v[1] != 0 || v[2] != 1.54056 || v[3] != 1.54439 || v[4] != 0.5 || v[8] != 5)
    return false;
  p.XStart = v[5];
  p.XEnd = v[6];
  p.XStep = v[7];
  return true;
}

// The numbers from here to the end; the file is left where it was.
long long CountValues(InputFile& f) {
  const size_t start = f.Position();
  long long n = 0;
  while (!f.OnlyBlanksLeft()) {
    f.InputNumber();
    ++n;
  }
  f.Seek(start);
  return n;
}

}  // namespace

namespace {

constexpr const char* kReadErrorLine = "An error has occured.";
constexpr const char* kNforLine = "Error in WPPF/PROFIT header. Look at the NFOR descriptor.";
constexpr WriterNeeds kNeeds{.range = true, .twoTheta = true};

// Format 1 writes whole numbers, format 2 whole numbers with a point.
const char* Picture(int format) { return format == 1 ? "######0" : "######0."; }

WriteResult WriteWppfData(const PatternData& pattern, const WriteOptions& options, int format) {
  const char* picture = Picture(format);
  return PureWrite(pattern, options, kNeeds, kClassicPoints, picture,
                   [&](const Pattern& p, OutputFile& out, WriteResult& r) {
                     out.PrintLn(Left(p.Title, 60));
                     auto field = [](double v, const char* picture) { return Format(v, picture, "@@@@@@@@"); };
                     out.PrintLn("  0  " + FormatNumber(0, "0") + field(1.54056, "0.0000##") +
                                 field(1.54439, "0.0000##") + field(0.5, "0.0000##") + field(p.XStart, "##0.0000") +
                                 field(p.XEnd, "##0.0000") + field(p.XStep, "#0.0000#") + "  5.0000");
                     if (format == 1)
                       WriteFieldLines(out, p, 10, picture, "@@@@@@@");
                     else
                       WriteFieldLines(out, p, 8, picture, "@@@@@@@@");
                     WriteWarnings warnings;
                     warnings.Step(p, "#0.0000#");
                     warnings.Fields(p, p.YData, "intensity", 6, format == 1 ? 7 : 8);
                     warnings.Rounded(p, p.YData, "intensity", picture);
                     r.warnings = warnings.lines();
                   });
}

}  // namespace

namespace {

void ReadWppfInto(std::string_view bytes, const ReadOptions& options, Pattern& p, const Pattern& before,
                  ReadResult& r) {
  Notes& notes = r.notes;
  try {
    const long long lines = LineCount(bytes);
    notes.push_back("The number of lines in this file is " + Str(lines));
    notes.push_back(Str(p.SkipLines) + "line(s) will be ignored.");
    InputFile f{std::string(bytes)};
    DiscardLines(f, p.SkipLines);
    i16 nfor = 0;
    const bool header = !options.withoutHeader;
    if (header) {
      p.Title = LineTitle(f.LineInput());
      notes.push_back("The title in this file is: " + p.Title);
      const size_t parameters = f.Position();
      if (WrittenParameterLine(f.LineInput(), p)) {
        // This program's own layout: the range stands behind the three
        // wavelength fields and the data are counted, whatever their layout;
        // a file cut short holds fewer than its range announces.
        nfor = 0;
        p.NPoints = PointsFor(notes, std::max(CountValues(f), DeclaredPoints(p)));
      } else {
        f.Seek(parameters);
        nfor = CInt(f.InputNumber());
        CInt(f.InputNumber());
        p.XStart = f.InputNumber();
        p.XEnd = f.InputNumber();
        p.XStep = f.InputNumber();
        p.NPoints = PointsFor(notes, (lines - p.SkipLines - 2) * (nfor == 0 ? 10 : 8));
      }
    } else {
      nfor = GuessNfor(f);
      p.NPoints = PointsFor(notes, (lines - p.SkipLines) * (nfor == 0 ? 10 : 8));
    }
    p.YData.Resize(p.NPoints);
    notes.push_back("The number of datapoints is " + Str(p.NPoints));
    if (nfor != 0 && nfor != 1) {
      RefuseRead(r, kNforLine, std::string());
      return;
    }
    // The header's range announces the points; the lines give only room
    // for them (the last line may hold fewer).
    const long long announced = header ? DeclaredPoints(p) : 0;
    const long long read =
        ReadFreeRecords(f, p, 1, [&](long long i, const double* v) { p.YData(i) = v[0]; }, announced);
    bool cut = false;
    if (!KeepPointsRead(notes, p, read, before, header, announced > 0 ? announced : p.NPoints, &cut)) {
      RefuseRead(r, kReadErrorLine, kNoPointRead);
      return;
    }
    // Without a header the file tells no range: the writers ask for one.
    if (header) p.HaveRange = kTrue;
    p.HaveY = kTrue;
    r.cutShort = cut && header;
  } catch (const Failure& e) {
    RefuseRead(r, kReadErrorLine, e);
  }
}

}  // namespace

ReadResult ReadWppfData(std::string_view bytes, const ReadOptions& options) {
  return PureRead(bytes, options, "wppf", ReadWppfInto);
}

WriteResult WriteWppf1Data(const PatternData& pattern, const WriteOptions& options) {
  return WriteWppfData(pattern, options, 1);
}

WriteResult WriteWppf2Data(const PatternData& pattern, const WriteOptions& options) {
  return WriteWppfData(pattern, options, 2);
}

void ReadWppf(Session& s) {
  Pattern& p = s.pattern;
  const Pattern before = p;
  p.ClearFlags();
  AddToReport(s, "Reading WPPF/Profit file.");
  if (!ChooseInputFile(s)) return;
  FailureEnding ending = WithCause(kReadErrorLine);
  ending.first = [&](Session&, const Failure&) { p.HaveRange = p.HaveY = kFalse; };
  RunOrReport(s, ending, [&] {
    AddToReport(s, "The inputfile is " + p.InputPath);
    ReadResult r;
    ReadWppfInto(s.files.OpenInput(p.InputPath).Bytes(), {p.SkipLines, WithoutHeader(s)}, p, before, r);
    if (r.error == kNoPointRead || r.errorLine == kNforLine) {
      // The reader's own endings, not failures: the workspace holds the
      // pattern it held before (no point) or no data (NFOR).
      for (const std::string& note : r.notes) AddToReport(s, note);
      if (r.error == kNoPointRead) {
        s.files.CloseAllQuietly();
        AddToReport(s, r.errorLine);
        AddToReport(s, r.error);
        return;
      }
      AddToReport(s, r.errorLine);
    } else {
      ReportRead(s, r);
    }
    s.files.CloseAll();
    ReportDone(s);
  });
}

void SaveWppf(Session& s, int format) {
  const char* picture = Picture(format);
  if (!BeginOutput(s, {format == 1 ? "WPPF/Profit file format 1." : "WPPF/Profit file format 2."}, kTrue, kFalse,
                   kTrue, picture))
    return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The output file is ");
    RequirePoints(s.pattern);
    PutWritten(s, WriteWppfData(PatternForWriter(s.pattern, kNeeds), WorkspaceWriteOptions(s.pattern), format),
               "Wppf file written; some of the fields are default - , wavelength...");
  });
}

namespace {

// Title, then "NFOR ... start end step ...", then ten whole numbers or
// eight values to a line (the reader takes the values as free items).
bool LooksWppf(const std::vector<std::string>& lines, const std::string&) {
  using content::NumberCount;
  if (lines.size() < 3) return false;
  std::vector<double> v;
  if (NumberCount(lines[1], &v) < 5 || (v[0] != 0 && v[0] != 1)) return false;
  const auto data = content::DataLines(lines, 2);
  if (data.empty()) return false;
  for (size_t i = 0; i < data.size() && i < 64; ++i) {
    const int n = NumberCount(*data[i]);
    if (n < 1 || n > 10) return false;
  }
  const int first = NumberCount(*data[0]);
  return first == 10 || first == 8 || data.size() == 1;
}

const FormatRegistration kWppf{{
    .name = "wppf",
    .description = "WPPF/Profit (read)",
    .rank = 70,
    .extensions = {"wppf", "dat"},
    .filter = "WPPF/Profit (*.wpf *.dat)",
    .filterPatterns = "*.wpf;*.dat",
    .mimeTypes = {"application/x-xandor-wppf"},
    .open = {.name = "mnuWppf", .caption = "&Wppf/Profit", .rank = 70},
    .read = ReadWppf,
    .looksLike = LooksWppf,
    .readData = ReadWppfData,
}};

// The reader takes whole lines of values (147 points come back as 150) and
// fails on a format-2 file: the written files are not read back.
const FormatRegistration kWppf1{{
    .name = "wppf1",
    .description = "WPPF/Profit 1 (ten whole numbers a line)",
    .rank = 80,
    .extensions = {"wppf"},
    .save = {.name = "mnuSaveWppf1", .caption = "Wppf/Profit &1", .rank = 80},
    .write = [](Session& s) { SaveWppf(s, 1); },
    .needs = kNeeds,
    .writeData = WriteWppf1Data,
}};

const FormatRegistration kWppf2{{
    .name = "wppf2",
    .description = "WPPF/Profit 2 (eight values a line)",
    .rank = 90,
    .extensions = {"wppf"},
    .save = {.name = "mnuSaveWppf2", .caption = "Wppf/Profit &2", .rank = 90},
    .write = [](Session& s) { SaveWppf(s, 2); },
    .needs = kNeeds,
    .writeData = WriteWppf2Data,
}};

}  // namespace

}  // namespace xandor

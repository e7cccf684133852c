#include "formats/scintag.h"

#include <string>

#include "formats/common.h"
#include "formats/content.h"
#include "formats/registry.h"

namespace xandor {

namespace {

// The picture of the writer's intensity and third-value fields.
constexpr const char* kValueField = "######0.";

bool HoldsData(const std::string& line) { return line.find_first_not_of(" \t\n") != std::string::npos; }

// The lines from here to the end that hold anything but blanks; the file
// is left where it was.
i16 CountDataLines(InputFile& f) {
  const size_t start = f.Position();
  i16 count = 0;
  while (!f.Eof())
    if (HoldsData(f.LineInput())) count = Add16(count, 1);
  f.Seek(start);
  return count;
}

}  // namespace

void ReadScintag(Session& s) {
  Pattern& p = s.pattern;
  const Pattern before = p;
  p.ClearFlags();
  if (!BeginInput(s, {"Reading data file in Scintag format.",
                      "Some of the fields in the header will be neglected (date, time, WL ratio...)."}))
    return;
  FailureEnding ending = WithCause("An error has occured.");
  ending.first = [&](Session&, const Failure&) { p.HaveX = p.HaveRange = p.HaveY = p.HaveZ = kFalse; };
  RunOrReport(s, ending, [&] {
    AddToReport(s, "The filename is " + p.InputPath);
    const long long lines = CountLines(s, p.InputPath);
    AddToReport(s, "This file has " + Str(lines) + " lines. You should have " + Str(lines - 7) +
                       " data points.");
    ReportSkipLines(s);
    InputFile& f = s.files.OpenInput(p.InputPath);
    DiscardLines(f, p.SkipLines);
    if (WithoutHeader(s)) {
      // One point per line that holds data: a closing empty line is no
      // point, and the last line counts whether or not a line end follows.
      p.NPoints = CountDataLines(f);
      AddToReport(s, "No header definition: the maximum data points is " + Str(p.NPoints));
    } else {
      AddToReport(s, "Reading some info from header.");
      p.Title = LineTitle(f.LineInput());
      p.XStart = f.InputNumber();
      p.XEnd = f.InputNumber();
      p.XStep = f.InputNumber();
      for (int i = 0; i < 3; ++i) f.InputNumber();
      p.NPoints = CInt(f.InputNumber());
      DiscardLines(f, 5);
      ReportDomain(s);
    }
    p.XData.Resize(p.NPoints);
    p.YData.Resize(p.NPoints);
    p.ZData.Resize(p.NPoints);
    // With a header the count is announced: a file cut short ends at the
    // last point read.
    const long long declared = WithoutHeader(s) ? 0 : p.NPoints;
    const long long read = ReadFreeRecords(
        f, p, 3,
        [&](long long i, const double* v) {
          p.XData(i) = v[0];
          p.YData(i) = v[1];
          p.ZData(i) = v[2];
        },
        declared);
    if (!KeepPointsRead(s, read, before, false)) {
      s.files.CloseAllQuietly();
      AddToReport(s, "An error has occured.");
      AddToReport(s, kNoPointRead);
      return;
    }
    if (read < declared) p.XEnd = p.XData(p.NPoints);
    p.HaveRange = p.HaveY = p.HaveZ = p.HaveX = kTrue;
    s.files.CloseAll();
    ReportDone(s);
  });
}

void SaveScintag(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Scintag ascii file."}, kFalse, kTrue, kTrue, kValueField)) return;
  RunOrReport(s, "An error has occured.", [&] {
    AddToReport(s, "The filename is " + p.OutputPath);
    double average = 0, maximum = 0;
    i16 ok = 0;
    IntensityStats(p.NPoints, p.YData, average, maximum, ok);
    if (ok != kTrue) AddToReport(s, "An error has occured; still trying...");
    AddToReport(s, "The average value of intensity is " + Str(average));
    AddToReport(s, "The maximum value of intensity is " + Str(maximum));
    RequirePoints(p);
    const DateTime now = s.Now();
    OutputFile& out = s.files.OpenOutput(p.OutputPath);
    AddToReport(s, "Most of the fields are fixed, check the outputfile.");
    const bool haveZ = p.HaveZ == kTrue;
    if (!haveZ) {
      p.ZData.Resize(p.NPoints);
      for (long long i = 1; i <= p.NPoints; ++i) p.ZData(i) = 1;
      AddToReport(s, "I don't have Z data, put 1.0 insted.");
    }
    auto range = [](double v) { return Format(v, "###0.0000000", "@@@@@@@@@@@@"); };
    out.PrintLn(p.Title);
    out.PrintLn(range(p.XStart) + range(p.XEnd) + range(p.XStep) + " 10.00000000  0.00000000  1.54059994");
    out.PrintLn(Format(p.NPoints, "#######0", "@@@@@@@@") + "       0       0");
    out.PrintLn(FormatDate(now, "  mm  dd  yy"));
    out.PrintLn(FormatDate(now, "  hh  mm  ss"));
    out.PrintLn("    4451" + Format(CInt(average), "########", "@@@@@@@@") +
                Format(maximum, "#######.", "@@@@@@@@"));
    out.PrintLn("   0   0   0   0   0   0   0   0   0   0   0   0");
    std::string line;
    for (long long i = 1; i <= p.NPoints; ++i) {
      line.clear();
      AppendFormat(line, p.XData(i), "###0.00000", "@@@@@@@@@@");
      AppendFormat(line, p.YData(i), kValueField, "@@@@@@@@");
      AppendFormat(line, p.ZData(i), kValueField, "@@@@@@@@");
      out.PrintLn(line);
    }
    WriteWarnings warnings;
    warnings.Step(p, "###0.0000000");
    warnings.Fields(p, p.XData, "x value", 3, 10);
    warnings.Fields(p, p.YData, "intensity", 6, 8);
    warnings.Fields(p, p.ZData, "third value", 6, 8);
    warnings.Rounded(p, p.YData, "intensity", kValueField);
    if (haveZ) warnings.Rounded(p, p.ZData, "third value", kValueField);
    EndOutput(s, "A Scintag file type written; some of the fields are default - date, wavelength...", warnings);
  });
}

namespace {

// Title, start end step and three more values, the point count, five lines,
// then x y z a line.
bool LooksScintag(const std::vector<std::string>& lines, const std::string&) {
  using content::NumberCount;
  if (lines.size() < 8) return false;
  std::vector<double> range, count;
  if (NumberCount(lines[1], &range) != 6 || NumberCount(lines[2], &count) < 1) return false;
  const double n = count[0];
  if (n < 1 || n != static_cast<long long>(n)) return false;
  const auto data = content::DataLines(lines, 7);
  if (static_cast<double>(data.size()) < n) return false;
  for (size_t i = 0; i < data.size() && i < 64; ++i)
    if (NumberCount(*data[i]) != 3) return false;
  return true;
}

const FormatRegistration kScintag{{
    .name = "scintag",
    .description = "Scintag ascii",
    .rank = 100,
    .extensions = {"scn", "txt"},
    .filter = "Scintag ASCII (*.txt *.dat *.ars)",
    .filterPatterns = "*.txt;*.dat;*.ars",
    .mimeTypes = {"application/x-xandor-scintag"},
    .open = {.name = "mnuScintag", .caption = "Scintag data", .rank = 50},
    .save = {.name = "mnuSaveScintag", .caption = "Scintag", .rank = 60},
    .read = ReadScintag,
    .write = SaveScintag,
    .looksLike = LooksScintag,
    .needs = {.x = true, .sigma = true, .twoTheta = true},
    .readBack = "mnuScintag",
}};

}  // namespace

}  // namespace xandor

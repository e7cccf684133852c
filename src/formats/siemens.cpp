#include "formats/siemens.h"

#include <string>

#include "formats/common.h"

namespace xandor {

namespace {

// The header lines a reader looks at before it gives up on "_COUNTS".
constexpr i16 kHeaderLimit = 50;

// Reads the header up to "_COUNTS"; false when it is not among the first
// lines (the report says so).
bool ReadHeader(Session& s, InputFile& f) {
  Pattern& p = s.pattern;
  AddToReport(s, "Reading some info from header.");
  for (i16 c = 1;; c = Add16(c, 1)) {
    const std::string line = f.LineInput();
    const std::string head = LCase(Left(line, 4));
    if (head == "_sam") {
      // The sample name stands between the quotes of _SAMPLE='...'.
      p.Title = WithoutClosing(DropKeyword(line, 9), "'");
    } else if (head == "_sta") {
      p.XStart = Val(DropKeyword(line, 7));
    } else if (head == "_ste") {
      if (LCase(Left(line, 10)) == "_stepcount") {
        p.NPoints = CInt(Val(DropKeyword(line, 11)));
        AddToReport(s, "The number of data points is " + Str(p.NPoints));
      } else if (LCase(Left(line, 9)) == "_stepsize") {
        p.XStep = Val(DropKeyword(line, 10));
      }
    }
    if (c == kHeaderLimit) {
      AddToReport(s, "Fatal error. I can not find the _COUNTS statement. ");
      return false;
    }
    if (head == "_cou") return true;
  }
}

}  // namespace

void ReadSiemens(Session& s) {
  Pattern& p = s.pattern;
  const Pattern before = p;
  p.ClearFlags();
  if (!BeginInput(s, {"Reading data file in Siemens format."})) return;
  try {
    AddToReport(s, "The filename is " + p.InputPath);
    const long long lines = ReportFileLines(s, "");
    ReportSkipLines(s);
    InputFile& f = s.files.OpenInput(p.InputPath);
    DiscardLines(f, p.SkipLines);
    if (WithoutHeader(s)) {
      p.NPoints = PointsFor(s, 8 * (lines - p.SkipLines));
      AddToReport(s, "No header definition: the maximum data points is " + Str(p.NPoints));
    } else {
      if (!ReadHeader(s, f)) {
        s.files.CloseAllQuietly();
        return;
      }
      p.XEnd = Finite(p.XStart + Sub16(p.NPoints, 1) * p.XStep);
      ReportDomain(s);
    }
    p.YData.Resize(p.NPoints);
    const long long read = ReadFreeRecords(f, p, 1, [&](long long i, const double* v) { p.YData(i) = v[0]; });
    if (!KeepPointsRead(s, read, before, !WithoutHeader(s))) Fail(FailureKind::PastEnd, "Input past end of file");
    s.files.CloseAll();
    ReportDone(s);
    p.HaveRange = p.HaveY = kTrue;
  } catch (const Failure&) {
    s.files.CloseAllQuietly();
    AddToReport(s, "An error has occured.");
  }
}

void SaveSiemens(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Siemens ascii file."}, kTrue, kFalse, kTrue)) return;
  try {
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
    WriteFieldLines(out, p, 8, [](double y) { return Format(y, "######0.", "@@@@@@@@"); });
    EndOutput(s, "Siemens ascii file written; some of the fields are default - date, wavelength...");
  } catch (const Failure&) {
    s.files.CloseAllQuietly();
    AddToReport(s, "An error has occured.");
  }
}

}  // namespace xandor

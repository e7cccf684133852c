// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/scintag.h"

#include <cmath>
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
  // The position is kept because the same lines are read again afterwards, as points.
  const size_t start = f.Position();
  i16 count = 0;
  while (!f.Eof())
    if (HoldsData(f.LineInput())) count = Add16(count, 1);
  f.Seek(start);
  return count;
}

}  // namespace

namespace {

constexpr const char* kReadErrorLine = "An error has occured.";
constexpr WriterNeeds kNeeds{.x = true, .sigma = true, .twoTheta = true};

// Fills p and puts the notes, or the refusal, into r; a Failure thrown on the way ends as a
// refusal here. The session command and ReadScintagData both read through this function, so they
// treat a file alike.
void ReadScintagInto(std::string_view bytes, const ReadOptions& options, Pattern& p, const Pattern& before,
                     ReadResult& r) {
  Notes& notes = r.notes;
  try {
    const long long lines = LineCount(bytes);
    // The seven are the header's lines: 107 lines promise 100 points. This is only a message; the
    // count used below comes from the header or from CountDataLines.
    notes.push_back("This file has " + Str(lines) + " lines. You should have " + Str(lines - 7) + " data points.");
    notes.push_back(Str(p.SkipLines) + " line(s) will be ignored.");
    InputFile f{std::string(bytes)};
    DiscardLines(f, p.SkipLines);
    if (options.withoutHeader) {
      // One point per line that holds data: a closing empty line is no
      // point, and the last line counts whether or not a line end follows.
      p.NPoints = CountDataLines(f);
      notes.push_back("No header definition: the maximum data points is " + Str(p.NPoints));
    } else {
      notes.push_back("Reading some info from header.");
      p.Title = LineTitle(f.LineInput());
      p.XStart = f.InputNumber();
      p.XEnd = f.InputNumber();
      p.XStep = f.InputNumber();
      // The fourth and fifth numbers are read and dropped, so that the next one is the sixth.
      f.InputNumber();
      f.InputNumber();
      // The line's sixth number is the wavelength (1.54059994 as the writer
      // writes it); a value no X-ray wavelength has is none.
      const double lambda = f.InputNumber();
      if (std::isfinite(lambda) && lambda >= 0.1 && lambda <= 10) p.Wavelength = lambda;
      p.NPoints = CInt(f.InputNumber());
      // Five line ends lead to the data: the rest of the count line, then the date, time,
      // statistics and zeros lines. A change to the writer's header must keep this number in step.
      DiscardLines(f, 5);
      notes.push_back(DomainText(p));
    }
    // The arrays get their full size first, because the callback below stores each point by its
    // index.
    p.XData.Resize(p.NPoints);
    p.YData.Resize(p.NPoints);
    p.ZData.Resize(p.NPoints);
    // With a header the count is announced: a file cut short ends at the
    // last point read.
    const long long declared = options.withoutHeader ? 0 : p.NPoints;
    const long long read = ReadFreeRecords(
        f, p, 3,
        [&](long long i, const double* v) {
          p.XData(i) = v[0];
          p.YData(i) = v[1];
          p.ZData(i) = v[2];
        },
        declared);
    bool cut = false;
    // With no point to keep the file is refused with kNoPointRead, the text ReadScintag looks for
    // to tell this ending from a failure.
    if (!KeepPointsRead(notes, p, read, before, false, p.NPoints, &cut)) {
      RefuseRead(r, kReadErrorLine, kNoPointRead);
      return;
    }
    // The header's end would lie beyond the data: with 100 points announced and 60 read, the range
    // ends at the last x kept. Without a header declared is 0 and this never applies.
    if (read < declared) p.XEnd = p.XData(p.NPoints);
    p.HaveRange = p.HaveY = p.HaveZ = p.HaveX = kTrue;
    // Without a header the count was taken from the file itself, so no announced number can be
    // missed.
    r.cutShort = cut && !options.withoutHeader;
  } catch (const Failure& e) {
    RefuseRead(r, kReadErrorLine, e);
  }
}

}  // namespace

ReadResult ReadScintagData(std::string_view bytes, const ReadOptions& options) {
  return PureRead(bytes, options, "scintag", ReadScintagInto);
}

WriteResult WriteScintagData(const PatternData& pattern, const WriteOptions& options) {
  const DateTime now = options.now;
  return PureWrite(pattern, options, kNeeds, kClassicPoints, kValueField,
                   [&](const Pattern& written, OutputFile& out, WriteResult& r) {
                     // A copy, because the third values may be filled in below and the pattern
                     // handed in is const.
                     Pattern p = written;
                     double average = 0, maximum = 0;
                     i16 ok = 0;
                     IntensityStats(p.NPoints, p.YData, average, maximum, ok);
                     r.notes.push_back("Most of the fields are fixed, check the outputfile.");
                     // Remembered before the fill, so that the rounding warning at the end covers
                     // only third values the pattern brought along.
                     const bool haveZ = p.HaveZ == kTrue;
                     if (!haveZ) {
                       p.ZData.Resize(p.NPoints);
                       for (long long i = 1; i <= p.NPoints; ++i) p.ZData(i) = 1;
                       r.notes.push_back("I don't have Z data, put 1.0 insted.");
                     }
                     // Seven decimals, set right in twelve columns: 10 becomes "10.0000000" behind
                     // two blanks.
                     auto range = [](double v) { return Format(v, "###0.0000000", "@@@@@@@@@@@@"); };
                     out.PrintLn(p.Title);
                     // The last three numbers are constants; the pattern's own wavelength is not
                     // written. The reader takes the sixth as the wavelength.
                     out.PrintLn(range(p.XStart) + range(p.XEnd) + range(p.XStep) +
                                 " 10.00000000  0.00000000  1.54059994");
                     // The point count must come first on this line, where both the reader and
                     // LooksScintag take it from.
                     out.PrintLn(Format(p.NPoints, "#######0", "@@@@@@@@") + "       0       0");
                     out.PrintLn(FormatDate(now, "  mm  dd  yy"));
                     out.PrintLn(FormatDate(now, "  hh  mm  ss"));
                     out.PrintLn("    4451" + Format(CInt(average), "########", "@@@@@@@@") +
                                 Format(maximum, "#######.", "@@@@@@@@"));
                     out.PrintLn("   0   0   0   0   0   0   0   0   0   0   0   0");
                     std::string line;
                     for (long long i = 1; i <= p.NPoints; ++i) {
                       line.clear();
                       // The columns are 10, 8 and 8 wide. An x of 179.5 gives "179.50000" and one
                       // blank before it; 1000 would fill all ten columns and leave no blank. An
                       // intensity of 1234.6 is rounded to "1235.".
                       AppendFormat(line, p.XData(i), "###0.00000", "@@@@@@@@@@");
                       AppendFormat(line, p.YData(i), kValueField, "@@@@@@@@");
                       AppendFormat(line, p.ZData(i), kValueField, "@@@@@@@@");
                       out.PrintLn(line);
                     }
                     WriteWarnings warnings;
                     // The pictures and widths given here must match those used for the output
                     // above. Six digits and the point leave one blank in a field of eight, as do
                     // three digits, the point and five decimals in a field of ten.
                     warnings.Step(p, "###0.0000000");
                     warnings.Fields(p, p.XData, "x value", 3, 10);
                     warnings.Fields(p, p.YData, "intensity", 6, 8);
                     warnings.Fields(p, p.ZData, "third value", 6, 8);
                     warnings.Rounded(p, p.YData, "intensity", kValueField);
                     if (haveZ) warnings.Rounded(p, p.ZData, "third value", kValueField);
                     r.warnings = warnings.lines();
                   });
}

void ReadScintag(Session& s) {
  Pattern& p = s.pattern;
  // Taken before ClearFlags, so the copy still has the flags of the pattern it may have to stand
  // in for.
  const Pattern before = p;
  p.ClearFlags();
  if (!BeginInput(s, {"Reading data file in Scintag format.",
                      "Some of the fields in the header will be neglected (date, time, WL ratio...)."}))
    return;
  FailureEnding ending = WithCause(kReadErrorLine);
  // The reading goes straight into the workspace's pattern, which a failure can leave half filled;
  // clearing the flags keeps those arrays from counting as data.
  ending.first = [&](Session&, const Failure&) { p.HaveX = p.HaveRange = p.HaveY = p.HaveZ = kFalse; };
  RunOrReport(s, ending, [&] {
    AddToReport(s, "The filename is " + p.InputPath);
    ReadResult r;
    ReadScintagInto(s.files.OpenInput(p.InputPath).Bytes(), {p.SkipLines, WithoutHeader(s)}, p, before, r);
    if (r.error == kNoPointRead) {
      // The reader's own ending, not a failure: the workspace holds the
      // pattern it held before.
      for (const std::string& note : r.notes) AddToReport(s, note);
      s.files.CloseAllQuietly();
      AddToReport(s, r.errorLine);
      AddToReport(s, r.error);
      return;
    }
    ReportRead(s, r);
    s.files.CloseAll();
    ReportDone(s);
  });
}

void SaveScintag(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Scintag ascii file."}, kFalse, kTrue, kTrue, kValueField)) return;
  RunOrReport(s, "An error has occured.", [&] {
    AddToReport(s, "The filename is " + p.OutputPath);
    ReportIntensityStats(s);
    RequirePoints(p);
    WriteOptions options = WorkspaceWriteOptions(p);
    options.now = s.Now();
    // The writer works on a pattern made for it, so the ones it fills in do not reach the
    // workspace by themselves.
    const WriteResult w = WriteScintagData(PatternForWriter(p, kNeeds), options);
    // The workspace keeps the third values the file was given.
    if (w.ok() && p.HaveZ != kTrue) {
      p.ZData.Resize(p.NPoints);
      for (long long i = 1; i <= p.NPoints; ++i) p.ZData(i) = 1;
    }
    PutWritten(s, w, "A Scintag file type written; some of the fields are default - date, wavelength...", true);
  });
}

namespace {

// Title, start end step and three more values, the point count, five lines,
// then x y z a line.
bool LooksScintag(const std::vector<std::string>& lines, const std::string&) {
  using content::NumberCount;
  // Seven header lines and at least one point.
  if (lines.size() < 8) return false;
  std::vector<double> range, count;
  // The count is only looked at once its line is known to hold a number, so count[0] exists below.
  if (NumberCount(lines[1], &range) != 6 || NumberCount(lines[2], &count) < 1) return false;
  const double n = count[0];
  // The count must be a whole number from 1 up; written as a negated test, this also turns away a
  // NaN.
  if (!(n >= 1 && n <= 1e15 && n == std::floor(n))) return false;
  const auto data = content::DataLines(lines, 7);
  // More data lines than announced are accepted, fewer are not: a count of 100 over 99 lines is no
  // match.
  if (static_cast<double>(data.size()) < n) return false;
  // The first 64 data lines decide, which bounds the work on a long file.
  for (size_t i = 0; i < data.size() && i < 64; ++i)
    if (NumberCount(*data[i]) != 3) return false;
  return true;
}

// Constructed before main, which puts the format into the registry. The outer rank orders the list
// and the content checks; the ranks inside open and save order their own menus.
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
    .needs = kNeeds,
    .readData = ReadScintagData,
    .writeData = WriteScintagData,
    .readBack = "mnuScintag",
}};

}  // namespace

}  // namespace xandor

// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/dbws.h"

#include <string>

#include "formats/common.h"
#include "formats/content.h"
#include "formats/registry.h"

namespace xandor {

namespace {

// The picture of the writer's intensity fields.
constexpr const char* kIntensity = "#####0. ";
// Serves both the refusal in ReadDbwsInto and, through WithCause, the session command, so both
// paths give the same text.
constexpr const char* kReadErrorLine = "An error has occured...";
constexpr WriterNeeds kNeeds{.range = true, .twoTheta = true};

// One block: the skipped lines, the header (unless there is none) and the
// data lines it announces. cut: the file ended before the points the header
// announces.
void ReadBlock(Notes& notes, InputFile& f, Pattern& p, const Pattern& before, long long lines, bool withoutHeader,
               bool& cut) {
  // The header numbers and the data fields of a block all go through this one object, so Report
  // has to wait until the last field is taken.
  SingleNumbers single;
  // Runs for each block, so in a file of several blocks the skipped lines are expected before
  // every header.
  DiscardLines(f, p.SkipLines);
  if (withoutHeader) {
    // Eight fields a line is the most the file can hold: 100 lines with 2 skipped ask for 784
    // points.
    p.NPoints = PointsFor(notes, 8 * (lines - p.SkipLines));
    notes.push_back("The X range is not defined; the number of points is set to maximum possible for this file.");
  } else {
    p.HaveRange = kTrue;
    const std::string header = f.LineInput();
    // Mid counts from 1, so the three numbers stand in columns 1 to 8, 9 to 16 and 17 to 24. The
    // title starts at column 26; column 25 is passed over.
    p.XStart = single.Take(Mid(header, 1, 8), f);
    p.XStep = single.Take(Mid(header, 9, 8), f);
    p.XEnd = single.Take(Mid(header, 17, 8), f);
    p.Title = header.size() > 25 ? Mid(header, 26) : " no title ";
    // Both ends of the scan are points, hence the extra 1: 10 to 90 in steps of 0.02 is 4000 steps
    // and 4001 points.
    p.NPoints = Add16(CInt(Div(p.XEnd - p.XStart, p.XStep)), 1);
    notes.push_back(DomainText(p));
    notes.push_back("The number of points is " + Str(p.NPoints));
  }
  p.YData.Resize(p.NPoints);
  p.HaveY = kTrue;
  const long long read = ReadFieldLines(f, p, 8, [&](const std::string& field) { return single.Take(field, f); });
  single.Report(notes);
  bool short_ = false;
  // False means that no point was usable. The failure raised then ends in the catch of
  // ReadDbwsInto, which turns it into a refusal.
  if (!KeepPointsRead(notes, p, read, before, !withoutHeader, p.NPoints, &short_))
    Fail(FailureKind::Other, kNoPointRead);
  // Without a header the point count is only an upper limit, so reading fewer points does not mean
  // that the file was cut.
  cut = short_ && !withoutHeader;
}

void ReadDbwsInto(std::string_view bytes, const ReadOptions& options, Pattern& p, const Pattern& before,
                  ReadResult& r) {
  // Each block sets this anew, so the result speaks of the last block read.
  bool cut = false;
  try {
    const long long lines = LineCount(bytes);
    r.notes.push_back("This file has " + Str(lines) + " lines.");
    r.notes.push_back(Str(p.SkipLines) + " line(s) will be ignored.");
    r.notes.push_back("Maximum allowed data number is " + Str(8 * (lines - p.SkipLines)));
    InputFile f{std::string(bytes)};
    // A further block replaces the pattern of the one before; blank lines
    // after the last data line end the file.
    if (!f.Eof()) ReadBlock(r.notes, f, p, before, lines, options.withoutHeader, cut);
    // Without a header a block takes every line; lines left behind it lie
    // beyond the workspace's 32767 points.
    while (!options.withoutHeader && !f.OnlyBlanksLeft()) ReadBlock(r.notes, f, p, Pattern(p), lines, false, cut);
  } catch (const Failure& e) {
    // Returns before cutShort is set: a refusal is not also reported as a short file.
    RefuseRead(r, kReadErrorLine, e);
    return;
  }
  r.cutShort = cut;
}

}  // namespace

// Runs the same ReadDbwsInto as the session command, so a change to the parsing reaches both.
ReadResult ReadDbwsData(std::string_view bytes, const ReadOptions& options) {
  return PureRead(bytes, options, "dbws", ReadDbwsInto);
}

// The file has no x column, only start, step and end, which is why the needs ask for a range in
// 2theta. The callback prints the header and the data lines first and then collects the warnings
// from the same pattern.
WriteResult WriteDbwsData(const PatternData& pattern, const WriteOptions& options) {
  return PureWrite(pattern, options, kNeeds, kClassicPoints, kIntensity,
                   [](const Pattern& p, OutputFile& out, WriteResult& r) {
                     // Right-justifies a number in 8 characters, so 10 becomes "  10.000".
                     // ReadBlock cuts the header by column, so this width and the reader's must
                     // change together.
                     auto number = [](double v) { return Format(v, "#0.000##", "@@@@@@@@"); };
                     PrintLine header;
                     header.Text(number(p.XStart)).Text(number(p.XStep)).Text(number(p.XEnd)).Zone().Text(Left(p.Title, 30));
                     out.PrintLn(header.str());
                     WriteFieldLines(out, p, 8, kIntensity, "@@@@@@@@");
                     WriteWarnings warnings;
                     warnings.RangeFields(p, "#0.000##", 8);
                     warnings.PointCount(p, "#0.000##");
                     warnings.Step(p, "#0.000##");
                     warnings.Fields(p, p.YData, "intensity", 6, 8);
                     warnings.Rounded(p, p.YData, "intensity", kIntensity);
                     r.warnings = warnings.lines();
                   });
}

void ReadDbws(Session& s) {
  Pattern& p = s.pattern;
  // Copied before anything is read, because ReadDbwsInto fills the workspace pattern in place and
  // needs the earlier one for KeepPointsRead.
  const Pattern before = p;
  if (!ChooseInputFile(s)) return;
  RunOrReport(s, WithCause(kReadErrorLine), [&] {
    ReportSeparator(s);
    AddToReport(s, p.InputPath + " open; this file is supposed to be a DBWS file");
    ReadResult r;
    ReadDbwsInto(s.files.OpenInput(p.InputPath).Bytes(), {p.SkipLines, WithoutHeader(s)}, p, before, r);
    ReportRead(s, r);
    s.files.CloseAll();
    ReportDone(s);
  });
}

void SaveDbws(Session& s) {
  if (!BeginOutput(s, {"Output in DBWS format."}, kTrue, kFalse, kTrue, kIntensity)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The file is ");
    PutWritten(s, WriteDbwsData(PatternForWriter(s.pattern, kNeeds), WorkspaceWriteOptions(s.pattern)),
               "DBWS file written, it seems to be ok...Check and adjust the output data to your needs.");
  });
}

namespace {

// Header "start step end title" in fields of 8 characters, as the reader
// takes it, then the intensities eight to a line.
bool LooksDbws(const std::vector<std::string>& lines, const std::string&) {
  using content::IsNumber;
  using content::NumberCount;
  // The tests run from cheap to costly, and the first one that fails settles the answer.
  if (lines.empty()) return false;
  const std::string& h = lines[0];
  double start = 0, step = 0, end = 0;
  // The length test comes first: it guarantees that the three substr calls start inside the line.
  if (h.size() < 24 || !IsNumber(h.substr(0, 8), &start) || !IsNumber(h.substr(8, 8), &step) ||
      !IsNumber(h.substr(16, 8), &end))
    return false;
  // Written as negations so that a NaN is refused too. A positive step also makes the division
  // below valid.
  if (!(step > 0) || !(end > start)) return false;
  const double points = (end - start) / step + 1;
  if (points < 1 || points > 32767) return false;
  const auto data = content::DataLines(lines, 1);
  // The lines must have room for the points announced. 4001 points need 501 lines: 500 lines hold
  // 4000, which is below 4000.5. The half point absorbs rounding in the division above.
  if (data.empty() || static_cast<double>(data.size()) * 8 < points - 0.5) return false;
  // Looks at no more than 64 lines, which bounds the work on a long file.
  for (size_t i = 0; i < data.size() && i < 64; ++i) {
    const int n = NumberCount(*data[i]);
    if (n < 1 || n > 8) return false;
  }
  // The first data line must be full, or hold all the points when there are fewer than eight: 5
  // points want exactly 5 numbers. Adding 0.5 before the cast rounds to the nearest whole number.
  return NumberCount(*data[0]) == std::min(8, static_cast<int>(points + 0.5));
}

const FormatRegistration kDbws{{
    .name = "dbws",
    .description = "DBWS",
    .rank = 60,
    .extensions = {"dbws", "dat"},
    .filter = "DBWS files (*.dbw *.dat)",
    .filterPatterns = "*.dbw;*.dat",
    .mimeTypes = {"application/x-xandor-dbws"},
    .open = {.name = "mnuDbws", .caption = "&Dbws file", .rank = 10},
    .save = {.name = "mnuSaveDbws", .caption = "&Dbws file", .rank = 10},
    .read = ReadDbws,
    .write = SaveDbws,
    .looksLike = LooksDbws,
    .needs = kNeeds,
    .readData = ReadDbwsData,
    .writeData = WriteDbwsData,
    .readBack = "mnuDbws",
}};

}  // namespace

}  // namespace xandor

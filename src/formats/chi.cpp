// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/chi.h"

#include <algorithm>
#include <cmath>

#include "formats/any_format.h"
#include "formats/common.h"
#include "formats/content.h"
#include "formats/exchange.h"

namespace xandor {

namespace {

constexpr const char* kReadErrorLine = "An error has occured...";
// No range is asked for: PrepareWrite computes x from start and step when a pattern lacks x
// values, and refuses a pattern whose axis is Q or d.
constexpr WriterNeeds kNeeds{.x = true, .twoTheta = true};
constexpr const char* kTwoThetaName = "2-Theta Angle (Degrees)";

// A number of points: whole, from 1 (and within what a long long holds).
bool WholeCount(double n) { return n >= 1 && n <= 1e15 && n == std::floor(n); }

// The x axis line names Q (Fit2D's other axis, in 1/nm).
bool NamesQ(const std::string& line) {
  // The first word must be a lone q, in either case: "Q (1/nm)" and "q" match, while "Quantity"
  // does not, as its second character is neither a space nor an opening bracket.
  const std::string t = content::Lower(line);
  const size_t b = t.find_first_not_of(" \t");
  return b != std::string::npos && t[b] == 'q' && (b + 1 == t.size() || t[b + 1] == ' ' || t[b + 1] == '(');
}

// Four header lines, the fourth the number of points, then lines of two
// numbers (or more), as many as it gives.
bool LooksChi(const std::vector<std::string>& lines, const std::string&) {
  if (lines.size() < 5) return false;
  std::vector<double> count;
  if (content::NumberCount(lines[3], &count) != 1 || !WholeCount(count[0]))
    return false;
  // The title may hold one number, but two would make it look like a data line; the x axis line
  // must not read as numbers.
  if (content::NumberCount(lines[0]) >= 2 || content::NumberCount(lines[1]) > 0) return false;
  const auto data = content::DataLines(lines, 4);
  // The count must match exactly here, so a file cut short is not recognised by its content,
  // although ReadChiData still reads it and sets cutShort.
  if (static_cast<double>(data.size()) != count[0]) return false;
  for (size_t i = 0; i < data.size() && i < 64; ++i)
    if (content::NumberCount(*data[i]) < 2) return false;
  return true;
}

}  // namespace

// Reads in one pass over the lines: the header gives the title and the announced count, the data
// lines fill x and y, and x is then tested for equal steps. A refusal empties the pattern but
// keeps the notes gathered so far.
ReadResult ReadChiData(std::string_view bytes, const ReadOptions& options) {
  ReadResult r;
  auto refuse = [&](std::string why) {
    RefuseRead(r, kReadErrorLine, std::move(why));
    return r;
  };
  const std::vector<std::string> lines = SplitLines(bytes);
  size_t at = static_cast<size_t>(std::max(0, options.skipLines));
  PatternData& d = r.pattern;
  // Stays 0 without a header, which turns off the checks against the announced count.
  long long declared = 0;
  if (!options.withoutHeader) {
    if (at + 4 > lines.size()) return refuse("The file ends within its four header lines: nothing is read.");
    d.title = LineTitle(lines[at]);
    if (NamesQ(lines[at + 1]))
      return refuse("The x axis is " + LineTitle(lines[at + 1]) + ": only files on 2 theta are read.");
    std::vector<double> count;
    if (content::NumberCount(lines[at + 3], &count) != 1 || !WholeCount(count[0]))
      return refuse("Line " + std::to_string(at + 4) + " gives no number of points: " + LineTitle(lines[at + 3]));
    declared = static_cast<long long>(count[0]);
    if (declared > kMaxPoints)
      return refuse("The file announces " + std::to_string(declared) + " points, more than the " +
                    std::to_string(kMaxPoints) + " the workspace holds.");
    r.notes.push_back("Title: " + d.title);
    r.notes.push_back("The file announces " + Str(declared) + " points.");
    at += 4;
  }
  for (size_t i = at; i < lines.size(); ++i) {
    // Blank lines are passed over wherever they stand among the data and do not count as points.
    if (content::Blank(lines[i])) continue;
    std::vector<double> v;
    const int n = content::NumberCount(lines[i], &v);
    // A negative count from NumberCount means text; numbers beyond the second are ignored.
    if (n < 2)
      return refuse("Line " + std::to_string(i + 1) + " holds " + (n < 0 ? std::string("text") : std::to_string(n) + " numbers") +
                    " where 2 theta and the intensity should be.");
    // A surplus point refuses the whole file: with 3 announced, the fourth data line ends the
    // read.
    if (declared && static_cast<long long>(d.y.size()) == declared)
      return refuse("The file holds more points than the " + std::to_string(declared) + " it announces.");
    // Reached without a header only, since an announced count is at most kMaxPoints and was tested
    // just above.
    if (static_cast<long long>(d.y.size()) >= kMaxPoints)
      return refuse("The file holds more than " + std::to_string(kMaxPoints) + " points, the most the workspace holds.");
    d.x.push_back(v[0]);
    d.y.push_back(v[1]);
  }
  if (d.y.empty()) return refuse("The file holds no point: nothing is read.");
  double step = 0;
  if (EquallySpaced(d.x, step)) {
    d.hasRange = true;
    d.start = d.x.front();
    d.step = step;
    d.end = d.x.back();
    r.notes.push_back("The x values are equally spaced; start, step, end :" + Str(d.start) + ", " + Str(d.step) + ", " +
                      Str(d.end));
  } else {
    r.notes.push_back("The x values are not equally spaced; they are kept as they are (x, y pattern).");
  }
  r.notes.push_back("The number of points is " + Str(static_cast<long long>(d.y.size())));
  // A short file is kept: 80 points of 100 announced give a note and cutShort, not a refusal.
  if (declared && static_cast<long long>(d.y.size()) < declared) {
    r.notes.push_back("The file ends before the last point; points read: " + Str(static_cast<long long>(d.y.size())));
    r.cutShort = true;
  }
  d.format = "chi";
  return r;
}

WriteResult WriteChiData(const PatternData& pattern, const WriteOptions& options) {
  return PureWrite(pattern, options, kNeeds, kMaxPoints, nullptr, [](const Pattern& p, OutputFile& out, WriteResult&) {
    // The title on one line.
    std::string title = p.Title;
    // A line break inside the title would push the count off the fourth line, where the reader
    // expects it.
    std::replace_if(title.begin(), title.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    out.PrintLn(title);
    out.PrintLn(kTwoThetaName);
    out.PrintLn("Intensity");
    out.PrintLn(Str(static_cast<long long>(p.NPoints)));
    for (long long i = 1; i <= p.NPoints; ++i) out.PrintLn(XText(PointX(p, i)) + " " + ValueText(p.YData(i)));
  });
}

void ReadChi(Session& s) {
  Pattern& p = s.pattern;
  if (!ChooseInputFile(s)) return;
  RunOrReport(s, WithCause(kReadErrorLine), [&] {
    ReportSeparator(s);
    AddToReport(s, p.InputPath + " open; this file is supposed to be a Fit2D chi file");
    ReportSkipLines(s);
    ReadResult r = ReadChiData(s.files.OpenInput(p.InputPath).Bytes(), {p.SkipLines, WithoutHeader(s)});
    // Fails on a refused read, so the line below, which replaces the pattern, runs for an accepted
    // one alone.
    ReportRead(s, r);
    PutPatternData(p, std::move(r.pattern));
    s.files.CloseAll();
    ReportDone(s);
  });
}

void SaveChi(Session& s) {
  Pattern& p = s.pattern;
  // The flags ask for x and y but no range; the output path is chosen in here, before the bytes
  // are made.
  if (!BeginOutput(s, {"Output in Fit2D chi format (2 theta, intensity)."}, kFalse, kTrue, kTrue, nullptr, kMaxPoints))
    return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The file is ");
    PutWritten(s, WriteChiData(PatternForWriter(p, kNeeds), WorkspaceWriteOptions(p)), "Fit2D chi file written.");
  });
}

namespace {

// The session commands call the same readData and writeData functions, so a change to the format
// in those two reaches both ways in.
const FormatRegistration kChi{{
    .name = "chi",
    .description = "Fit2D chi (2 theta, intensity)",
    .rank = 205,
    .extensions = {"chi"},
    .filter = "Fit2D chi (*.chi)",
    .filterPatterns = "*.chi",
    .mimeTypes = {"application/x-xandor-chi"},
    .open = {.name = "mnuChi", .caption = "Fit2D chi", .rank = 147},
    .save = {.name = "mnuSaveChi", .caption = "Fit2D chi", .rank = 151},
    .read = ReadChi,
    .write = SaveChi,
    .looksLike = LooksChi,
    .needs = kNeeds,
    .readData = ReadChiData,
    .writeData = WriteChiData,
    .readBack = "mnuChi",
}};

}  // namespace

}  // namespace xandor

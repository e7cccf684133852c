// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/xye.h"

#include <cmath>

#include "formats/any_format.h"
#include "formats/common.h"
#include "formats/content.h"
#include "formats/exchange.h"

namespace xandor {

namespace {

// The reader counts against the same constant that the writers below hand on as their limit, so
// both directions share one ceiling.
constexpr long long kMostPoints = kMaxPoints;
constexpr const char* kReadErrorLine = "An error has occured...";

// The comment's text: behind "#" and one blank.
std::string CommentText(const std::string& line) {
  // Whatever stands before the "#" goes with it. Just one blank behind it is removed, so "#  a "
  // gives " a": further indentation stays, while trailing blanks and tabs go.
  std::string t = line.substr(line.find('#') + 1);
  if (!t.empty() && t[0] == ' ') t.erase(0, 1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
  return t;
}

bool IsComment(const std::string& line) {
  const size_t b = line.find_first_not_of(" \t");
  return b != std::string::npos && line[b] == '#';
}

// Comment lines, then lines of two or three numbers. A file without
// comments also fits the free readers, which come first (unless the file's
// name says xye).
bool LooksXye(const std::vector<std::string>& lines, const std::string&) {
  // Zero until the first data line, so it also tells whether data have begun.
  int columns = 0;
  for (const std::string& l : lines) {
    if (content::Blank(l)) continue;
    if (IsComment(l)) {
      // Stricter than ReadXyeLines, which takes comment lines between data lines too.
      if (columns) return false;
      continue;
    }
    const int n = content::NumberCount(l);
    // Text gives a negative count, so it fails here as well.
    if ((n != 2 && n != 3) || (columns && n != columns)) return false;
    columns = n;
  }
  return columns != 0;
}

}  // namespace

namespace {

// Stops at the first line it cannot take, with r.error set and the pattern half filled;
// ReadXyeData turns that into a refusal.
ReadResult ReadXyeLines(std::string_view bytes, const ReadOptions& options) {
  ReadResult r;
  PatternData& d = r.pattern;
  std::vector<std::string> lines = SplitLines(bytes);
  bool titled = false;
  int columns = 0;
  for (size_t i = static_cast<size_t>(std::max(0, options.skipLines)); i < lines.size(); ++i) {
    const std::string& l = lines[i];
    const std::string where = "Line " + std::to_string(i + 1);
    if (content::Blank(l)) continue;
    if (IsComment(l)) {
      const std::string text = CommentText(l);
      // The parser works on a copy, so a comment it does not accept leaves the radiation as it
      // was. The copy starts from what is known so far because the writer spreads a doublet over
      // two comment lines.
      if (Radiation radiation = d.radiation; ReadRadiationComment(text, radiation)) {
        d.radiation = radiation;
      } else if (!titled) {
        // An empty comment takes the title's place as well. A pattern saved without a title starts
        // with a bare "# ", and a later "# x: Q (1/A)" must not become its title.
        d.title = text;
        titled = true;
      }
      continue;
    }
    std::vector<double> v;
    const int n = content::NumberCount(l, &v);
    if (n < 0) {
      r.error = where + " holds text where a number should be: " + LineTitle(l);
      return r;
    }
    if (n != 2 && n != 3) {
      r.error = where + " holds " + std::to_string(n) + " numbers; an xye line holds x, y and esd.";
      return r;
    }
    // The first data line fixes the count, which keeps esd either empty or exactly as long as y.
    // "10 5 2" followed by "11 6" is refused.
    if (columns && n != columns) {
      r.error = where + " holds " + std::to_string(n) + " numbers, the lines before it " + std::to_string(columns) + ".";
      return r;
    }
    columns = n;
    // Tested before the point is added: a file of exactly kMostPoints passes, one more is refused.
    if (static_cast<long long>(d.y.size()) >= kMostPoints) {
      r.error = "The file holds more than " + std::to_string(kMostPoints) + " points, the most the workspace holds.";
      return r;
    }
    d.x.push_back(v[0]);
    d.y.push_back(v[1]);
    if (n == 3) d.esd.push_back(v[2]);
  }
  if (d.y.empty()) {
    r = {};
    r.error = "The file holds no line of x, y and esd: nothing is read.";
    return r;
  }
  double step = 0;
  // The range only describes the x values, which stay in d.x either way. The end is the last x as
  // read, not one computed from start and step.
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
  if (d.esd.empty()) r.notes.push_back("The file has no esd column.");
  r.notes.push_back("Title: " + d.title);
  if (d.radiation.Known()) r.notes.push_back("Wavelength: " + Str(d.radiation.lambda1));
  if (d.radiation.Doublet())
    r.notes.push_back("Wavelength 2: " + Str(d.radiation.lambda2) + ", ratio " + Str(d.radiation.ratio));
  d.format = "xye";
  return r;
}

}  // namespace

ReadResult ReadXyeData(std::string_view bytes, const ReadOptions& options) {
  ReadResult r = ReadXyeLines(bytes, options);
  // A refusal hands back no pattern.
  if (!r.error.empty()) RefuseRead(r, kReadErrorLine, r.error);
  return r;
}

void ReadXye(Session& s) {
  Pattern& p = s.pattern;
  // Taken before a file is chosen, so it holds the pattern as it stood before this read.
  const EarlierPattern earlier(p);
  if (!ChooseInputFile(s)) return;
  RunOrReport(s, WithCause(kReadErrorLine), [&] {
    ReportSeparator(s);
    AddToReport(s, p.InputPath + " open; this file is supposed to be an xye file (x, y, esd)");
    ReportSkipLines(s);
    KeepingEarlier(s, earlier, [&] {
      ReadResult r = ReadXyeData(ReadWholeFile(p.InputPath), {p.SkipLines, WithoutHeader(s)});
      for (const std::string& note : r.notes) AddToReport(s, note);
      // Raised inside KeepingEarlier and ahead of PutPatternData, so a refused read never puts its
      // data into the workspace. The notes are reported first and appear even when the read fails.
      if (!r.ok()) Fail(FailureKind::Other, r.error);
      PutPatternData(p, std::move(r.pattern));
    });
    ReportDone(s);
  });
}

namespace {

// Shared by WriteXyeData, SaveXye and the registration, which must agree on what the writer is
// given.
constexpr WriterNeeds kNeeds{.x = true, .sigma = true};

}  // namespace

WriteResult WriteXyeData(const PatternData& pattern, const WriteOptions& options) {
  return PureWrite(pattern, options, kNeeds, kMaxPoints, nullptr, [](const Pattern& p, OutputFile& out, WriteResult& r) {
    // Printed even when the title is empty, since the reader takes the first comment that is not
    // about radiation as the title.
    out.PrintLn("# " + p.Title);
    if (p.Wavelength > 0) out.PrintLn("# wavelength: " + Str(p.Wavelength));
    // The second wavelength is written only with a first one and a ratio above zero.
    if (p.Wavelength > 0 && p.Wavelength2 > 0 && p.Ka2Ratio > 0)
      out.PrintLn("# wavelength 2: " + Str(p.Wavelength2) + ", ratio " + Str(p.Ka2Ratio));
    if (p.Axis == XAxis::Q) out.PrintLn("# x: Q (1/A)");
    if (p.Axis == XAxis::D) out.PrintLn("# x: d (A)");
    // Points count from 1. Each line gets three columns, with or without measured esds, so the
    // column count stays constant as the reader demands.
    for (long long i = 1; i <= p.NPoints; ++i)
      out.PrintLn(XText(PointX(p, i)) + " " + ValueText(p.YData(i)) + " " + ValueText(PointEsd(p, i)));
    if (p.HaveZ != kTrue) r.notes.push_back("I don't have Z data; the esd is the square root of the counts, at least 1.");
  });
}

void SaveXye(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Output in xye format (x, y, esd)."}, kFalse, kTrue, kTrue, nullptr, kMaxPoints)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The file is ");
    RequirePoints(p);
    PutWritten(s, WriteXyeData(PatternForWriter(p, kNeeds), WorkspaceWriteOptions(p)), "xye file written.");
  });
}

namespace {

// The readBack string equals the name of the open entry; renaming that entry means changing both.
const FormatRegistration kXye{{
    .name = "xye",
    .description = "x, y, esd with # comments",
    .rank = 190,
    .extensions = {"xye"},
    .filter = "xye files (*.xye *.xy)",
    .filterPatterns = "*.xye;*.xy",
    .mimeTypes = {"application/x-xandor-xye"},
    .open = {.name = "mnuXye", .caption = "xye (x, y, esd)", .rank = 145, .separatorBefore = true},
    .save = {.name = "mnuSaveXye", .caption = "xye (x, y, esd)", .rank = 140, .separatorBefore = true},
    .read = ReadXye,
    .write = SaveXye,
    .looksLike = LooksXye,
    .needs = kNeeds,
    .readData = ReadXyeData,
    .writeData = WriteXyeData,
    .readBack = "mnuXye",
}};

}  // namespace

}  // namespace xandor

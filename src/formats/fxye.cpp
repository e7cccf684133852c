// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/fxye.h"

#include <cmath>
#include <sstream>

#include "formats/any_format.h"
#include "formats/common.h"
#include "formats/content.h"
#include "formats/exchange.h"

namespace xandor {

namespace {

// Reads and writes GSAS FXYE files, whose angles are in centidegrees while the pattern keeps
// degrees. ReadFxyeLines finds the BANK line, checks its fields and collects the points, refusing
// the whole file at the first broken rule. ReadFxyeData gives a refusal its common form, and
// ReadFxye moves a good result into the session. The writer emits lines in the order and form that
// the reader takes. The reader and the format detection both find the BANK line through BankLine,
// so they agree on where it may stand.
constexpr long long kMostPoints = kMaxPoints;
constexpr const char* kReadErrorLine = "An error has occured...";

// A field of 15 characters: a blank and the number right-justified in 14.
std::string Field(double v) { return " " + Format(v, "0.0000", "@@@@@@@@@@@@@@"); }

// Splits at runs of white space, so the BANK fields are found by their order and not by column.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

bool IsBank(const std::string& line) { return content::StartsWithNoCase(line, "bank"); }

// The index of the BANK line: behind the title, comment lines and an
// instrument parameter line; none within the first 20 lines gives lines.size().
size_t BankLine(const std::vector<std::string>& lines, size_t from) {
  // Starts behind the title, so a title that itself begins with "bank" is not mistaken for the
  // BANK line. Any line that is neither a comment nor an instrument parameter line ends the
  // search.
  for (size_t i = from + 1; i < lines.size() && i < from + 20; ++i) {
    if (IsBank(lines[i])) return i;
    const std::string& l = lines[i];
    if (!(content::StartsWithNoCase(l, "#") || content::StartsWithNoCase(l, "instrument parameter"))) break;
  }
  return lines.size();
}

bool LooksFxye(const std::vector<std::string>& lines, const std::string&) {
  const size_t bank = BankLine(lines, 0);
  // Only asks for the word somewhere on the BANK line; the reader is stricter and wants it as the
  // last field.
  return bank < lines.size() && content::HasWord(lines[bank], "FXYE");
}

}  // namespace

namespace {

ReadResult ReadFxyeLines(std::string_view bytes, const ReadOptions& options) {
  ReadResult r;
  // Clears the whole result first, so notes and points gathered so far do not travel with the
  // error.
  auto refuse = [&](std::string why) {
    r = {};
    r.error = std::move(why);
    return r;
  };
  const std::vector<std::string> lines = SplitLines(bytes);
  // A negative skip count is treated as zero. The test below also covers an empty list of lines,
  // so lines[first] exists from there on.
  const size_t first = static_cast<size_t>(std::max(0, options.skipLines));
  if (first >= lines.size()) return refuse("The file holds no title line: nothing is read.");
  const size_t bank = BankLine(lines, first);
  if (bank >= lines.size()) return refuse("No BANK line follows the title: this is not a GSAS file.");
  // BANK number NCHAN NREC BINTYP BCOEF1..4 TYPE
  const std::vector<std::string> w = Words(lines[bank]);
  const std::string bankText = "The BANK line (line " + std::to_string(bank + 1) + ")";
  // Six fields make w[2], w[4] and w[5] valid for the tests that follow; w[6] has its own length
  // test.
  if (w.size() < 6) return refuse(bankText + " holds fewer fields than a GSAS bank has.");
  // The bank type is compared in lower case, the layout exactly as the file writes it.
  const std::string type = w.back(), binType = content::Lower(w[4]);
  // Stands before the general type test so that these banks get the more specific message.
  if (binType == "time_map" || binType == "slog" || binType == "ralf" || binType == "tof")
    return refuse(bankText + " gives a time-of-flight bank (" + w[4] +
                  "); only constant-wavelength banks are read.");
  if (binType != "cons" && binType != "const")
    return refuse(bankText + " gives the bank type " + w[4] + "; only CONS, constant-wavelength, banks are read.");
  if (type != "FXYE") return refuse(bankText + " gives the layout " + type + ", not FXYE.");
  double count = 0, start = 0, step = 0;
  // Demands a whole number from 1 to 1e15, which keeps the cast to long long below exact and in
  // range. A NaN fails the first comparison.
  if (!content::IsNumber(w[2], &count) || !(count >= 1 && count <= 1e15 && count == std::floor(count)))
    return refuse(bankText + " gives no point count.");
  // Eight fields are required so that a layout can stand behind the step; with seven, w[6] would
  // be the last field itself.
  if (!content::IsNumber(w[5], &start) || w.size() < 8 || !content::IsNumber(w[6], &step))
    return refuse(bankText + " gives no start and step.");
  const long long n = static_cast<long long>(count);
  if (n > kMostPoints)
    return refuse("The BANK line gives " + std::to_string(n) + " points; the workspace holds at most " +
                  std::to_string(kMostPoints) + ".");
  PatternData& d = r.pattern;
  // The radiation on a comment line before the BANK line.
  for (size_t i = first + 1; i < bank; ++i)
    if (content::StartsWithNoCase(lines[i], "#")) {
      std::string text = lines[i].substr(1);
      if (!text.empty() && text[0] == ' ') text.erase(0, 1);
      while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
      // Parsed into a copy, because ReadRadiationComment can change its argument and still return
      // false. Any other comment leaves the pattern's radiation alone.
      Radiation radiation = d.radiation;
      if (ReadRadiationComment(text, radiation)) d.radiation = radiation;
    }
  std::string title = lines[first];
  while (!title.empty() && (title.back() == ' ' || title.back() == '\t')) title.pop_back();
  d.title = LineTitle(title);
  for (size_t i = bank + 1; i < lines.size(); ++i) {
    if (content::Blank(lines[i])) continue;
    if (IsBank(lines[i])) {
      // Reading stops here, so the first bank must already hold all its points to pass the count
      // test behind the loop.
      r.notes.push_back("The file holds a further bank (line " + std::to_string(i + 1) + "); the first is read.");
      break;
    }
    std::vector<double> v;
    // A negative count means that the line holds text; the message below tells that apart from a
    // wrong number of values.
    const int k = content::NumberCount(lines[i], &v);
    if (k != 3)
      return refuse("Line " + std::to_string(i + 1) + " holds " +
                    (k < 0 ? std::string("text") : std::to_string(k) + " numbers") + " where x, y and esd should be.");
    if (static_cast<long long>(d.y.size()) == n)
      return refuse("The file holds more points than the " + std::to_string(n) + " its BANK line gives.");
    // Centidegrees to degrees: 1234.5 becomes 12.345. Intensity and esd are taken as they are.
    d.x.push_back(v[0] / 100);
    d.y.push_back(v[1]);
    d.esd.push_back(v[2]);
  }
  // Surplus points are refused inside the loop and missing ones here, so past this test each
  // column holds exactly n values. As n is at least 1, d.x.back() is valid.
  if (static_cast<long long>(d.y.size()) < n)
    return refuse("The file ends before the last point; points read: " + std::to_string(d.y.size()));
  double spacing = 0;
  // A single point has no spacing to test and counts as a range. Start and step come from the BANK
  // line but the end from the last x, so the end is the point actually read.
  if (EquallySpaced(d.x, spacing) || n == 1) {
    d.hasRange = true;
    d.start = start / 100;
    d.step = step / 100;
    d.end = d.x.back();
    r.notes.push_back("Domain in header ; start, step, end :" + Str(d.start) + ", " + Str(d.step) + ", " + Str(d.end));
  } else {
    r.notes.push_back("The x values are not equally spaced; they are kept as they are (x, y pattern).");
  }
  r.notes.push_back("The number of points is " + Str(n));
  r.notes.push_back("Title: " + d.title);
  if (d.radiation.Known()) r.notes.push_back("Wavelength: " + Str(d.radiation.lambda1));
  if (d.radiation.Doublet())
    r.notes.push_back("Wavelength 2: " + Str(d.radiation.lambda2) + ", ratio " + Str(d.radiation.ratio));
  d.format = "fxye";
  return r;
}

}  // namespace

ReadResult ReadFxyeData(std::string_view bytes, const ReadOptions& options) {
  ReadResult r = ReadFxyeLines(bytes, options);
  // A refusal hands back no pattern.
  if (!r.error.empty()) RefuseRead(r, kReadErrorLine, r.error);
  return r;
}

void ReadFxye(Session& s) {
  Pattern& p = s.pattern;
  // Taken before a file is chosen, so that KeepingEarlier has the pattern from before the command.
  const EarlierPattern earlier(p);
  if (!ChooseInputFile(s)) return;
  RunOrReport(s, WithCause(kReadErrorLine), [&] {
    ReportSeparator(s);
    AddToReport(s, p.InputPath + " open; this file is supposed to be a GSAS FXYE file");
    ReportSkipLines(s);
    // The file is parsed into a separate result, and the session's pattern is replaced only if
    // that result is good. The notes are reported before the error is raised, so the report shows
    // them first.
    KeepingEarlier(s, earlier, [&] {
      ReadResult r = ReadFxyeData(ReadWholeFile(p.InputPath), {p.SkipLines, WithoutHeader(s)});
      for (const std::string& note : r.notes) AddToReport(s, note);
      if (!r.ok()) Fail(FailureKind::Other, r.error);
      PutPatternData(p, std::move(r.pattern));
    });
    ReportDone(s);
  });
}

namespace {

constexpr WriterNeeds kNeeds{.x = true, .sigma = true, .twoTheta = true};

}  // namespace

WriteResult WriteFxyeData(const PatternData& pattern, const WriteOptions& options) {
  return PureWrite(pattern, options, kNeeds, kMaxPoints, nullptr, [](const Pattern& p, OutputFile& out, WriteResult& r) {
    const long long n = p.NPoints;
    // The scan as the BANK line gives it: the range, or the mean step of
    // the x values.
    double start = PointX(p, 1), step = 0;
    // A pattern with a range gives its own start and step. Otherwise the step is the mean spacing:
    // x values 10, 10.02 and 10.05 give 0.025, while the point lines below still carry each x as
    // it is.
    if (p.HaveRange == kTrue) {
      start = p.XStart;
      step = p.XStep;
    } else if (n > 1) {
      // Divides by the number of gaps. The test for more than one point prevents a division by
      // zero, and a single point keeps step 0.
      step = (PointX(p, n) - PointX(p, 1)) / static_cast<double>(n - 1);
    }
    // Cut and then padded, so the title line is exactly 80 characters long.
    out.PrintLn(PadTo(Left(p.Title, 80), 80));
    // The wavelength on a comment line between the title and the BANK line.
    if (p.Wavelength > 0) {
      // The labels and separators must stay as ReadRadiationComment expects them. The second
      // wavelength is written only together with a positive ratio, since the parser refuses one
      // without the other.
      std::string line = "# wavelength: " + Str(p.Wavelength);
      if (p.Wavelength2 > 0 && p.Ka2Ratio > 0) line += "; wavelength 2: " + Str(p.Wavelength2) + ", ratio " + Str(p.Ka2Ratio);
      out.PrintLn(PadTo(line, 80));
    }
    // Both counts are n because each record holds one point. A start of 10 and a step of 0.02 are
    // written as 1000 and 2.
    out.PrintLn(PadTo("BANK 1 " + Str(n) + " " + Str(n) + " CONS " + Str(100 * start) + " " + Str(100 * step) +
                          " 0 0 FXYE",
                      80));
    for (long long i = 1; i <= n; ++i)
      out.PrintLn(PadTo(Field(100 * PointX(p, i)) + Field(p.YData(i)) + Field(PointEsd(p, i)), 80));
    // Tests the same flag as PointEsd, so the note appears exactly when the esd column was derived
    // from the intensities.
    if (p.HaveZ != kTrue) r.notes.push_back("I don't have Z data; the esd is the square root of the counts, at least 1.");
  });
}

void SaveFxye(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Output in GSAS FXYE format."}, kFalse, kTrue, kTrue, nullptr, kMaxPoints)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The requested file is ");
    // Checked before the conversion, inside RunOrReport, so that a failure raised here ends in the
    // report.
    RequirePoints(p);
    PutWritten(s, WriteFxyeData(PatternForWriter(p, kNeeds), WorkspaceWriteOptions(p)),
               "GSAS FXYE file written. Attention: you may have to adjust the datafile.");
  });
}

namespace {

const FormatRegistration kFxye{{
    .name = "fxye",
    .description = "GSAS FXYE",
    .rank = 200,
    .extensions = {"fxye"},
    .filter = "GSAS FXYE (*.fxye *.gsa *.gsas)",
    .filterPatterns = "*.fxye;*.gsa;*.gsas",
    .mimeTypes = {"application/x-xandor-fxye"},
    .open = {.name = "mnuFxye", .caption = "GSAS FXYE", .rank = 146},
    .save = {.name = "mnuSaveFxye", .caption = "GSAS FXYE", .rank = 150},
    .read = ReadFxye,
    .write = SaveFxye,
    .looksLike = LooksFxye,
    .needs = kNeeds,
    .readData = ReadFxyeData,
    .writeData = WriteFxyeData,
    .readBack = "mnuFxye",
}};

}  // namespace

}  // namespace xandor

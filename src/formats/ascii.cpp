#include "formats/ascii.h"

#include <algorithm>
#include <map>
#include <string>

#include "formats/common.h"
#include "formats/content.h"
#include "formats/registry.h"

namespace xandor {

namespace {

// Counts into n the records of k free-format numbers up to the end of the
// data. Blanks, tabs and line ends after the last number end the data; a
// record cut short by the end of the file fails.
void CountRecords(InputFile& f, int k, i16& n) {
  while (!f.OnlyBlanksLeft()) {
    for (int j = 0; j < k; ++j) f.SkipNumber();
    n = Add16(n, 1);
  }
}

// Behind the skipped lines: a file that is not text is refused; leading
// lines of text with no number are passed over (and, when report is set,
// counted in the report); a file with no line of numbers is refused.
// Returns the text lines passed over.
long long PassHeaderText(Session& s, InputFile& f, bool report) {
  // The data behind the skipped lines decide: a title line of odd bytes
  // that the user skips does not make the file binary.
  if (LooksBinary(std::string_view(f.Bytes()).substr(f.Position())))
    Fail(FailureKind::Other, "This is not a text file: nothing is read.");
  const long long text = SkipHeaderText(f);
  if (report && text > 0) AddToReport(s, Str(text) + " header line(s) skipped");
  if (f.OnlyBlanksLeft()) Fail(FailureKind::Other, "No line of this file starts with a number: nothing is read.");
  return text;
}

// Opens the input again for the reading pass, past the skipped lines and
// the header text.
InputFile& ReopenInput(Session& s) {
  InputFile& f = s.files.OpenInput(s.pattern.InputPath);
  DiscardLines(f, s.pattern.SkipLines);
  PassHeaderText(s, f, false);
  return f;
}

// The counting pass of the free readers, on the file f just opened:
// behind the skipped lines and the header text (reported), NPoints counted
// from the records of k numbers. f is left at the first record, where the
// reading pass starts.
void CountPass(Session& s, InputFile& f, int k, bool reportSkip) {
  Pattern& p = s.pattern;
  p.NPoints = 0;
  if (reportSkip) ReportSkipLines(s);
  DiscardLines(f, p.SkipLines);
  PassHeaderText(s, f, true);
  const size_t first = f.Position();
  CountRecords(f, k, p.NPoints);
  f.Seek(first);
}

// The reading pass: NPoints records of k numbers, the intensity alone
// (k = 1) or X and Y, then Z (k = 3).
void ReadRecords(InputFile& g, Pattern& p, int k) {
  for (long long i = 1; i <= p.NPoints; ++i) {
    if (k == 1) {
      p.YData(i) = g.InputNumber();
      continue;
    }
    p.XData(i) = g.InputNumber();
    p.YData(i) = g.InputNumber();
    if (k == 3) p.ZData(i) = g.InputNumber();
  }
}

void ReportFileName(Session& s) { AddToReport(s, "The filename is " + s.pattern.InputPath); }

// The free X, Y reader pairs numbers up whatever the lines hold (a Y file
// may hold any number a line by design). When most of the first data lines
// (from f's position, which is kept) hold a count of numbers other than the
// k a record takes, the report says so once and names the reader that fits.
void ReportLineCounts(Session& s, InputFile& f, int k) {
  const size_t start = f.Position();
  std::map<int, long long> lines;  // numbers a line -> lines
  for (int seen = 0; seen < 1000 && !f.Eof();) {
    const std::string line = f.LineInput();
    int n = 0;
    for (size_t i = 0; i < line.size();) {
      const size_t b = line.find_first_not_of(" \t,", i);
      if (b == std::string::npos) break;
      i = std::min(line.find_first_of(" \t,", b), line.size());
      ++n;
    }
    if (n == 0) continue;
    ++lines[n];
    ++seen;
  }
  f.Seek(start);
  int usual = 0;
  long long most = 0;
  for (const auto& [n, count] : lines)
    if (count > most) usual = n, most = count;
  if (usual == 0 || usual == k) return;
  static const char* const kReaders[] = {"Y", "X, Y", "X, Y, Z"};
  AddToReport(s, "the lines hold " + Str(usual) + (usual == 1 ? " number" : " numbers") + "; read as " +
                     (usual <= 3 ? std::string(kReaders[usual - 1]) + "?" : std::string("lines (their first values)?")));
}

}  // namespace

void ReadFreeY(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginInput(s, {"Y data file, ascii"})) return;
  RunOrReport(s, WithCause("An error has occured."), [&] {
    ReportFileName(s);
    InputFile f(ReadWholeFile(p.InputPath));
    CountPass(s, f, 1, true);
    AddToReport(s, "The number of points is: " + Str(p.NPoints));
    p.HaveY = kTrue;
    p.YData.Resize(p.NPoints);
    if (!WithoutHeader(s)) AddToReport(s, "There are no header for this file type...");
    ReadRecords(f, p, 1);
    ReportDone(s);
  });
}

void ReadFreeXY(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginInput(s, {"X, Y : ascii file."})) return;
  RunOrReport(s, WithCause("An error has occured."), [&] {
    ReportFileName(s);
    ReportSkipLines(s);
    ReportFileLines(s, "");
    p.NPoints = 0;
    InputFile f(ReadWholeFile(p.InputPath));
    CountPass(s, f, 2, false);
    p.HaveX = kTrue;
    p.HaveY = kTrue;
    p.XData.Resize(p.NPoints);
    p.YData.Resize(p.NPoints);
    AddToReport(s, "The number of points is " + Str(p.NPoints));
    ReportLineCounts(s, f, 2);
    if (!WithoutHeader(s)) AddToReport(s, "There is no header for this file type...");
    ReadRecords(f, p, 2);
    ReportDone(s);
  });
}

void ReadFreeXYZ(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginInput(s, {"X, Y, Z : ascii file."})) return;
  RunOrReport(s, WithCause("An error has occured."), [&] {
    ReportFileName(s);
    InputFile f(ReadWholeFile(p.InputPath));
    CountPass(s, f, 3, true);
    p.XData.Resize(p.NPoints);
    p.YData.Resize(p.NPoints);
    p.ZData.Resize(p.NPoints);
    AddToReport(s, "The number of points is " + Str(p.NPoints));
    p.HaveX = p.HaveY = p.HaveZ = kTrue;
    if (!WithoutHeader(s)) AddToReport(s, "There are no header for this file type...");
    ReadRecords(f, p, 3);
    ReportDone(s);
  });
}

void ReadAsciiLines(Session& s, int values) {
  struct Variant {
    const char* openText;
    const char* limitText;
    const char* errorLine;
  };
  static const Variant kVariants[] = {
      {" open; data read as 1 record per line, ascii ", "Maximum allowed data number is ",
       "An error has occured, maybe not fatal."},
      {" open; data read as 2 records per line, ascii ", "Maximum allowed points ", "An error has occured."},
      {" open; data read as X, Y, Z values per line, ascii ", "Maximum allowed data number is ",
       "An error has occured."},
  };
  const Variant& v = kVariants[values - 1];
  Pattern& p = s.pattern;
  if (!ChooseInputFile(s)) return;
  RunOrReport(s, WithCause(v.errorLine), [&] {
    ReportSeparator(s);
    AddToReport(s, p.InputPath + v.openText);
    const long long lines = ReportFileLines(s, ".");
    ReportSkipLines(s);
    long long header = p.SkipLines;
    if (lines > p.SkipLines) {
      InputFile& f = s.files.OpenInput(p.InputPath);
      DiscardLines(f, p.SkipLines);
      PassHeaderText(s, f, true);
      // The lines before the data: the skipped ones, the header text and
      // the blank lines among it.
      header = LinesBefore(f);
      s.files.CloseAll();
    }
    p.NPoints = ToI16(lines - header);
    AddToReport(s, v.limitText + Str(p.NPoints));
    Array1<double>* arrays[] = {&p.YData, &p.XData, &p.ZData};
    i16* flags[] = {&p.HaveY, &p.HaveX, &p.HaveZ};
    for (int j = 0; j < values; ++j) {
      arrays[j]->Resize(p.NPoints);
      *flags[j] = kTrue;
    }
    InputFile& f = ReopenInput(s);
    SingleNumbers single;
    for (long long i = 1; i <= p.NPoints; ++i) {
      const std::string line = f.LineInput();
      if (values == 1) {
        p.YData(i) = single.Take(line, f);
        continue;
      }
      // The first numbers of the line as free-format items; a number the
      // line does not hold reads as 0.
      InputFile items(line);
      double got[3] = {0, 0, 0};
      for (int j = 0; j < values && !items.OnlyBlanksLeft(); ++j) got[j] = items.InputNumber();
      p.XData(i) = got[0];
      p.YData(i) = got[1];
      if (values == 3) p.ZData(i) = got[2];
    }
    single.Report(s);
    s.files.CloseAll();
    ReportDone(s);
  });
}

void SaveAscii(Session& s, int columns) {
  struct Variant {
    const char* titleLine;
    i16 needX;
    const char* separator;
    const char* endLine;
  };
  static const Variant kVariants[] = {
      {"Y datafile", kFalse, " ", "Y ascii file written; one record per line..."},
      {"XY data file, ascii.", kTrue, "  -  ", "X, Y ascii file written; one record per line..."},
      {"XYZ data file.", kTrue, " ", "X ,Y ,Z ascii file written; one record per line..."},
  };
  const Variant& v = kVariants[columns - 1];
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {v.titleLine}, kFalse, v.needX, kTrue)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The filename is ");
    OutputFile& out = s.files.OpenOutput(p.OutputPath);
    out.PrintLn(Left(p.Title, 30) + " modified by " + kAppTitle + v.separator + s.NowText());
    if (columns == 3 && p.HaveZ != kTrue) {
      p.ZData.Resize(p.NPoints);
      for (long long i = 1; i <= p.NPoints; ++i) p.ZData(i) = 1;
      AddToReport(s, "I don't have Z data, put 1.0 insted.");
    }
    auto field = [](std::string& line, double value) { AppendFormat(line, value, "######0.000##", "@@@@@@@@@@@@@"); };
    std::string line;
    for (long long i = 1; i <= p.NPoints; ++i) {
      line.clear();
      if (columns == 1) {
        field(line, p.YData(i));
      } else {
        field(line, p.XData(i));
        line += ",   ";
        field(line, p.YData(i));
        if (columns == 3) {
          line += ",   ";
          field(line, p.ZData(i));
        }
      }
      out.PrintLn(line);
    }
    if (columns == 1) {
      s.files.CloseAll();
      AddToReport(s, std::string(v.endLine) + "\r\n" + s.NowText());
    } else {
      EndOutput(s, v.endLine);
    }
  });
}

namespace {

bool LooksY(const std::vector<std::string>& lines, const std::string&) { return content::FreeColumns(lines) == 1; }
bool LooksXY(const std::vector<std::string>& lines, const std::string&) { return content::FreeColumns(lines) == 2; }
bool LooksXYZ(const std::vector<std::string>& lines, const std::string&) { return content::FreeColumns(lines) == 3; }

constexpr const char* kTextFilter = "Text files (*.txt *.dat *.xy *.asc *.csv)";
constexpr const char* kTextPatterns = "*.txt;*.dat;*.xy;*.asc;*.csv";

const FormatRegistration kXyz{{
    .name = "xyz",
    .description = "X, Y, Z free ascii",
    .rank = 130,
    .extensions = {"xyz", "txt"},
    .filter = kTextFilter,
    .filterPatterns = kTextPatterns,
    .open = {.name = "mnuXYZ", .caption = "X, Y, &Z - free ascii", .rank = 130},
    .save = {.name = "mnuSaveXYZ", .caption = "X, Y, &Z - ascii", .rank = 120},
    .read = ReadFreeXYZ,
    .write = [](Session& s) { SaveAscii(s, 3); },
    .looksLike = LooksXYZ,
    .needs = {.x = true, .sigma = true},
    .readBack = "mnuAscii3",
}};

const FormatRegistration kXy{{
    .name = "xy",
    .description = "X, Y free ascii",
    .rank = 140,
    .extensions = {"xy", "txt"},
    .filter = kTextFilter,
    .filterPatterns = kTextPatterns,
    .open = {.name = "mnuXY", .caption = "&X, Y - free ascii", .rank = 120},
    .save = {.name = "mnuSaveXY", .caption = "&X, Y - ascii", .rank = 110},
    .read = ReadFreeXY,
    .write = [](Session& s) { SaveAscii(s, 2); },
    .looksLike = LooksXY,
    .needs = {.x = true},
    .readBack = "mnuAscii2",
}};

// Its reader asks for the range: the written files are not read back.
const FormatRegistration kY{{
    .name = "y",
    .description = "Y free ascii",
    .rank = 150,
    .extensions = {"y", "txt"},
    .filter = kTextFilter,
    .filterPatterns = kTextPatterns,
    .open = {.name = "mnuY", .caption = "&Y - free ascii", .rank = 110},
    .save = {.name = "mnuSaveY", .caption = "&Y - ascii", .rank = 100},
    .read = ReadFreeY,
    .write = [](Session& s) { SaveAscii(s, 1); },
    .looksLike = LooksY,
}};

const FormatRegistration kLineY{{
    .name = "line-y",
    .description = "lines: the first value as Y",
    .rank = 160,
    .extensions = {"txt"},
    .filter = kTextFilter,
    .filterPatterns = kTextPatterns,
    .open = {.name = "mnuAscii1",
             .caption = "the first value, as Y",
             .rank = 80,
             .submenu = "mnuLine",
             .submenuCaption = "&Line",
             .submenuSeparatorBefore = true},
    .read = [](Session& s) { ReadAsciiLines(s, 1); },
}};

const FormatRegistration kLineXy{{
    .name = "line-xy",
    .description = "lines: the first 2 values as XY",
    .rank = 170,
    .extensions = {"txt"},
    .filter = kTextFilter,
    .filterPatterns = kTextPatterns,
    .open = {.name = "mnuAscii2", .caption = "the first 2 values, as XY", .rank = 90, .submenu = "mnuLine"},
    .read = [](Session& s) { ReadAsciiLines(s, 2); },
}};

const FormatRegistration kLineXyz{{
    .name = "line-xyz",
    .description = "lines: the first 3 values as XYZ",
    .rank = 180,
    .extensions = {"txt"},
    .filter = kTextFilter,
    .filterPatterns = kTextPatterns,
    .open = {.name = "mnuAscii3", .caption = "the first 3 values, as XYZ", .rank = 100, .submenu = "mnuLine"},
    .read = [](Session& s) { ReadAsciiLines(s, 3); },
}};

}  // namespace

}  // namespace xandor

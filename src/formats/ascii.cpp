#include "formats/ascii.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "formats/common.h"
#include "formats/content.h"
#include "formats/registry.h"

namespace xandor {

namespace {

// The refusal of a file of more points than a pattern holds.
[[noreturn]] void TooManyPoints() {
  Fail(FailureKind::Other, "The file holds more than " + Str(kMaxPoints) +
                               " points, the most a pattern can hold: nothing is read.");
}

// Counts the records of k free-format numbers up to the end of the data.
// Blanks, tabs and line ends after the last number end the data; a record
// cut short by the end of the file fails, and so does a file of more
// records than a pattern holds.
long long CountRecords(InputFile& f, int k) {
  long long n = 0;
  while (!f.OnlyBlanksLeft()) {
    for (int j = 0; j < k; ++j) f.SkipNumber();
    if (++n > kMaxPoints) TooManyPoints();
  }
  return n;
}

// Behind the skipped lines: a file that is not text is refused; leading
// lines of text with no number are passed over (and, when notes are given,
// counted in them); a file with no line of numbers is refused.
void PassHeaderText(InputFile& f, Notes* notes) {
  // The data behind the skipped lines decide: a title line of odd bytes
  // that the user skips does not make the file binary.
  if (LooksBinary(std::string_view(f.Bytes()).substr(f.Position())))
    Fail(FailureKind::Other, "This is not a text file: nothing is read.");
  const long long text = SkipHeaderText(f);
  if (notes && text > 0) notes->push_back(Str(text) + " header line(s) skipped");
  if (f.OnlyBlanksLeft()) Fail(FailureKind::Other, "No line of this file starts with a number: nothing is read.");
}

std::string SkipLinesText(const ReadOptions& o) { return Str(o.skipLines) + " line(s) will be ignored."; }

// The free X, Y reader pairs numbers up whatever the lines hold (a Y file
// may hold any number a line by design). When most of the first data lines
// (from f's position, which is kept) hold a count of numbers other than the
// k a record takes, a note says so once and names the reader that fits.
void NoteLineCounts(Notes& notes, InputFile& f, int k) {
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
  notes.push_back("the lines hold " + Str(usual) + (usual == 1 ? " number" : " numbers") + "; read as " +
                  (usual <= 3 ? std::string(kReaders[usual - 1]) + "?" : std::string("lines (their first values)?")));
}

// A pure reader's body: a failure on the way is its refusal, with the
// reader's error line, the notes written before it and no pattern.
template <typename Body>
ReadResult Reading(const char* errorLine, Body body) {
  ReadResult r;
  try {
    body(r.pattern, r.notes);
  } catch (const Failure& e) {
    RefuseRead(r, errorLine, e);
  }
  return r;
}

constexpr const char* kFreeErrorLine = "An error has occured.";
const char* const kLineErrorLines[] = {"An error has occured, maybe not fatal.", "An error has occured.",
                                       "An error has occured."};
const char* const kFreeNames[] = {"y", "xy", "xyz"};
const char* const kLineNames[] = {"line-y", "line-xy", "line-xyz"};

// What a reader command does with a pure reader's result: the notes into
// the pad, then the pattern into the workspace; a refusal fails with its
// reason.
void PutResult(Session& s, const ReadResult& r) {
  ReportRead(s, r);
  PutPatternData(s.pattern, r.pattern);
}

}  // namespace

namespace {

// The pure readers on bytes of their own (the commands hand them the file's
// bytes without a copy).
ReadResult ReadFree(std::string bytes, const ReadOptions& options, int k) {
  return Reading(kFreeErrorLine, [&](PatternData& d, Notes& notes) {
    InputFile f{std::move(bytes)};
    notes.push_back(SkipLinesText(options));
    if (k == 2) notes.push_back("This file has " + Str(LineCount(f.Bytes())) + " lines");
    DiscardLines(f, options.skipLines);
    PassHeaderText(f, &notes);
    const size_t first = f.Position();
    const long long n = CountRecords(f, k);
    f.Seek(first);
    notes.push_back((k == 1 ? "The number of points is: " : "The number of points is ") + Str(n));
    if (k == 2) NoteLineCounts(notes, f, 2);
    if (!options.withoutHeader)
      notes.push_back(k == 2 ? "There is no header for this file type..." : "There are no header for this file type...");
    const auto count = static_cast<size_t>(n);
    d.y.resize(count);
    if (k > 1) d.x.resize(count);
    if (k == 3) d.esd.resize(count);
    for (size_t i = 0; i < count; ++i) {
      if (k == 1) {
        d.y[i] = f.InputNumber();
        continue;
      }
      d.x[i] = f.InputNumber();
      d.y[i] = f.InputNumber();
      if (k == 3) d.esd[i] = f.InputNumber();
    }
    d.format = kFreeNames[k - 1];
  });
}

ReadResult ReadLines(std::string bytes, const ReadOptions& options, int values) {
  static const char* const kLimitTexts[] = {"Maximum allowed data number is ", "Maximum allowed points ",
                                            "Maximum allowed data number is "};
  return Reading(kLineErrorLines[values - 1], [&](PatternData& d, Notes& notes) {
    InputFile f{std::move(bytes)};
    const long long lines = LineCount(f.Bytes());
    notes.push_back("This file has " + Str(lines) + " lines.");
    notes.push_back(SkipLinesText(options));
    long long header = options.skipLines;
    if (lines > options.skipLines) {
      DiscardLines(f, options.skipLines);
      PassHeaderText(f, &notes);
      // The lines before the data: the skipped ones, the header text and
      // the blank lines among it.
      header = LinesBefore(f);
    }
    if (lines - header > kMaxPoints) TooManyPoints();
    const long long n = lines - header;
    notes.push_back(kLimitTexts[values - 1] + Str(n));
    if (n < 1) Fail(FailureKind::BadResize, "Subscript out of range");
    const auto count = static_cast<size_t>(n);
    d.y.resize(count);
    if (values > 1) d.x.resize(count);
    if (values == 3) d.esd.resize(count);
    // There are points only behind the header text the file was passed
    // over to: f is at the first of them.
    SingleNumbers single;
    for (size_t i = 0; i < count; ++i) {
      const std::string line = f.LineInput();
      if (values == 1) {
        d.y[i] = single.Take(line, f);
        continue;
      }
      // The first numbers of the line as free-format items; a number the
      // line does not hold reads as 0.
      InputFile items(line);
      double got[3] = {0, 0, 0};
      for (int j = 0; j < values && !items.OnlyBlanksLeft(); ++j) got[j] = items.InputNumber();
      d.x[i] = got[0];
      d.y[i] = got[1];
      if (values == 3) d.esd[i] = got[2];
    }
    single.Report(notes);
    d.format = kLineNames[values - 1];
  });
}

}  // namespace

ReadResult ReadFreeData(std::string_view bytes, const ReadOptions& options, int k) {
  return ReadFree(std::string(bytes), options, k);
}

ReadResult ReadLineData(std::string_view bytes, const ReadOptions& options, int values) {
  return ReadLines(std::string(bytes), options, values);
}

void ReadFreeY(Session& s) {
  Pattern& p = s.pattern;
  const EarlierPattern earlier(p);
  if (!BeginInput(s, {"Y data file, ascii"})) return;
  RunOrReport(s, WithCause(kFreeErrorLine), [&] {
    KeepingEarlier(s, earlier, [&] {
      AddToReport(s, "The filename is " + p.InputPath);
      PutResult(s, ReadFree(ReadWholeFile(p.InputPath), {p.SkipLines, WithoutHeader(s)}, 1));
    });
    ReportDone(s);
  });
}

void ReadFreeXY(Session& s) {
  Pattern& p = s.pattern;
  const EarlierPattern earlier(p);
  if (!BeginInput(s, {"X, Y : ascii file."})) return;
  RunOrReport(s, WithCause(kFreeErrorLine), [&] {
    KeepingEarlier(s, earlier, [&] {
      AddToReport(s, "The filename is " + p.InputPath);
      std::string bytes;
      try {
        bytes = ReadWholeFile(p.InputPath);
      } catch (const Failure&) {
        // The line count comes before the reading, and counts no line of a
        // file it cannot read.
        AddToReport(s, SkipLinesText({p.SkipLines}));
        AddToReport(s, "This file has 0 lines");
        throw;
      }
      PutResult(s, ReadFree(std::move(bytes), {p.SkipLines, WithoutHeader(s)}, 2));
    });
    ReportDone(s);
  });
}

void ReadFreeXYZ(Session& s) {
  Pattern& p = s.pattern;
  const EarlierPattern earlier(p);
  if (!BeginInput(s, {"X, Y, Z : ascii file."})) return;
  RunOrReport(s, WithCause(kFreeErrorLine), [&] {
    KeepingEarlier(s, earlier, [&] {
      AddToReport(s, "The filename is " + p.InputPath);
      PutResult(s, ReadFree(ReadWholeFile(p.InputPath), {p.SkipLines, WithoutHeader(s)}, 3));
    });
    ReportDone(s);
  });
}

void ReadAsciiLines(Session& s, int values) {
  static const char* const kOpenTexts[] = {" open; data read as 1 record per line, ascii ",
                                           " open; data read as 2 records per line, ascii ",
                                           " open; data read as X, Y, Z values per line, ascii "};
  Pattern& p = s.pattern;
  const EarlierPattern earlier(p);
  if (!ChooseInputFile(s)) return;
  RunOrReport(s, WithCause(kLineErrorLines[values - 1]), [&] {
    KeepingEarlier(s, earlier, [&] {
      ReportSeparator(s);
      AddToReport(s, p.InputPath + kOpenTexts[values - 1]);
      // A file that cannot be read has no lines, and so no point to read.
      std::string bytes;
      try {
        bytes = ReadWholeFile(p.InputPath);
      } catch (const Failure&) {
      }
      PutResult(s, ReadLines(std::move(bytes), {p.SkipLines, WithoutHeader(s)}, values));
    });
    ReportDone(s);
  });
}

WriteResult WriteAsciiData(const PatternData& pattern, const WriteOptions& options, int columns) {
  static const char* const kSeparators[] = {" ", "  -  ", " "};
  WriteResult r;
  PatternData d = pattern;
  if (!PrepareWrite(d, options, {.x = columns > 1, .sigma = columns == 3}, kMaxPoints, r)) return r;
  if (columns == 3 && d.esd.empty()) r.notes.push_back("I don't have Z data, put 1.0 insted.");
  std::string& out = r.bytes;
  out = Left(d.title, 30) + " modified by " + kAppTitle + kSeparators[columns - 1] + DateTimeText(options.now) + "\r\n";
  // Fields of 13 characters, ",   " between them (wider values widen them).
  out.reserve(out.size() + d.size() * static_cast<size_t>(17 * columns - 2));
  auto field = [&out](double value) { AppendFormat(out, value, "######0.000##", "@@@@@@@@@@@@@"); };
  for (size_t i = 0; i < d.size(); ++i) {
    if (columns == 1) {
      field(d.y[i]);
    } else {
      field(d.x[i]);
      out += ",   ";
      field(d.y[i]);
      if (columns == 3) {
        out += ",   ";
        field(d.esd.empty() ? 1.0 : d.esd[i]);
      }
    }
    out += "\r\n";
  }
  return r;
}

void SaveAscii(Session& s, int columns) {
  struct Variant {
    const char* titleLine;
    i16 needX;
    const char* endLine;
  };
  static const Variant kVariants[] = {
      {"Y datafile", kFalse, "Y ascii file written; one record per line..."},
      {"XY data file, ascii.", kTrue, "X, Y ascii file written; one record per line..."},
      {"XYZ data file.", kTrue, "X ,Y ,Z ascii file written; one record per line..."},
  };
  const Variant& v = kVariants[columns - 1];
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {v.titleLine}, kFalse, v.needX, kTrue, nullptr, kMaxPoints)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The filename is ");
    OutputFile& out = s.files.OpenOutput(p.OutputPath);
    const WriteResult r =
        WriteAsciiData(PatternForWriter(p, {.x = v.needX == kTrue}), {.now = s.Now()}, columns);
    if (!r.ok()) Fail(FailureKind::Other, r.error);
    if (columns == 3 && p.HaveZ != kTrue) {
      // The workspace's third column becomes the column of 1.0 written.
      p.ZData.Resize(p.NPoints);
      for (long long i = 1; i <= p.NPoints; ++i) p.ZData(i) = 1;
    }
    for (const std::string& note : r.notes) AddToReport(s, note);
    out.Print(r.bytes);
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
    .readData = [](std::string_view b, const ReadOptions& o) { return ReadFreeData(b, o, 3); },
    .writeData = [](const PatternData& d, const WriteOptions& o) { return WriteAsciiData(d, o, 3); },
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
    .readData = [](std::string_view b, const ReadOptions& o) { return ReadFreeData(b, o, 2); },
    .writeData = [](const PatternData& d, const WriteOptions& o) { return WriteAsciiData(d, o, 2); },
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
    .readData = [](std::string_view b, const ReadOptions& o) { return ReadFreeData(b, o, 1); },
    .writeData = [](const PatternData& d, const WriteOptions& o) { return WriteAsciiData(d, o, 1); },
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
    .readData = [](std::string_view b, const ReadOptions& o) { return ReadLineData(b, o, 1); },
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
    .readData = [](std::string_view b, const ReadOptions& o) { return ReadLineData(b, o, 2); },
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
    .readData = [](std::string_view b, const ReadOptions& o) { return ReadLineData(b, o, 3); },
}};

}  // namespace

}  // namespace xandor

// Steps that the pattern readers and writers share.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "formats/registry.h"
#include "workspace/commands.h"
#include "workspace/files.h"
#include "workspace/output.h"
#include "workspace/session.h"

namespace xandor {

// "-------------------------------------------------"
void ReportSeparator(Session& s);
// One entry: "Done...", CR LF, the date and time.
void ReportDone(Session& s);
// The date and time as an entry of its own.
void ReportNow(Session& s);
// SkipLines + " line(s) will be ignored."
void ReportSkipLines(Session& s);

// What a reader does first: the four flags and the title cleared, InputPath
// emptied, the open dialog shown. false (with InputPath empty) when no file
// was chosen.
bool ChooseInputFile(Session& s);

// A reader's opening: the separator, its heading lines, then
// ChooseInputFile. false when no file was chosen.
bool BeginInput(Session& s, std::initializer_list<std::string_view> heading);

// Counts the lines of the input file (numar_linii) and reports
// "This file has N lines" with ending behind it.
long long ReportFileLines(Session& s, std::string_view ending);

// The number of points that values read into the workspace make: values
// itself, or the workspace's 32767 when there are more (the report then
// says that the rest of the file is not read). Below -32768 it fails.
i16 PointsFor(Session& s, long long values);

// "Domain in header ; start, step, end :" with the range of the pattern.
void ReportDomain(Session& s);

// Reads and discards n whole lines (none when n <= 0).
void DiscardLines(InputFile& f, long long n);

// Whether the first item of a line (up to a blank, tab or comma) is a
// number as written: sign, digits with at most one point, an exponent.
bool StartsWithNumber(std::string_view line);

// Passes over the lines before the first one that starts with a number;
// the file is left at that line (or at its end). The lines passed that
// hold text are counted; blank ones are not.
long long SkipHeaderText(InputFile& f);

// Whether a file's bytes are mostly not text: more than one in twenty a
// control character other than tab, CR, LF and form feed (NUL included),
// or more than half above 126.
bool LooksBinary(std::string_view bytes);

// A title taken from a file: its first line at most, cut to 80 characters,
// control characters as blanks.
std::string LineTitle(std::string_view text);

// The line behind a reader's error line that names the cause of the
// failure: the reader's own text for its refusals, else what the kind of
// failure means for a pattern file.
void ReportCause(Session& s, const Failure& e);

// A reader's failure ending: its error line, then the cause line.
FailureEnding WithCause(const std::string& line);

// The lines of a file that end before its position.
long long LinesBefore(const InputFile& f);

// Single numbers taken from lines or fields: the first number only, up to
// the blank, tab or comma behind it (by the leading-number rule); text
// behind it is ignored and the first line where that happened is kept, to
// be reported once per file.
class SingleNumbers {
 public:
  // f is the file the text was read from, positioned behind its line.
  double Take(std::string_view text, const InputFile& f);
  // "Text behind a number was ignored, first on line N." when there was.
  void Report(Session& s) const;
  void Report(std::vector<std::string>& notes) const;

 private:
  long long firstLine_ = 0;
};

// Whether the Header menu says the input has no header.
inline bool WithoutHeader(const Session& s) { return s.menu.withoutChecked; }

// What a field that writes numbers in a number picture does to values
// 1..n: the values it writes as another number, the values that are not 0
// and those of them it writes as 0, and the largest change of a value
// against the value itself.
struct Rounding {
  long long changed = 0, nonZero = 0, toZero = 0;
  double largest = 0;
};
Rounding RoundingOf(const Array1<double>& a, long long n, std::string_view picture);

// The intensities as the picture writes them: false, with the report line
// and a message box, when every one that is not 0 would be written as 0;
// the line proposes a scale factor and the formats that keep decimals.
bool IntensitiesSurvive(Session& s, std::string_view picture);

// What a writer does before it creates its file: the refusal of a pattern
// of more points than the format holds (maxPoints: the classic formats'
// 32767 unless the writer says more), CheckDataForOutput with the format's
// needs, the refusal of intensities that its field picture (when given)
// writes as 0 every one, then the save dialog. false when the writer ends.
bool PrepareOutput(Session& s, i16 needRange, i16 needX, i16 needY, const char* yPicture = nullptr,
                   long long maxPoints = kClassicPoints);

// A writer's opening: the separator, its heading lines, then PrepareOutput.
// false when the writer ends.
bool BeginOutput(Session& s, std::initializer_list<std::string_view> heading, i16 needRange, i16 needX,
                 i16 needY, const char* yPicture = nullptr, long long maxPoints = kClassicPoints);

// The refusal line of a pattern too long for a format.
std::string TooManyPointsText(long long points, long long most);

// The line naming the output file (lead and OutputPath), then the
// intensity statistics.
void ReportOutputFile(Session& s, std::string_view lead);

// What a writer finds will not read back as the pattern it writes.
class WriteWarnings {
 public:
  // The step as the number picture writes it moves the last point by more
  // than half a step.
  void Step(const Pattern& p, const char* picture);
  // The range as the number picture writes start, step and end gives
  // another number of points (end - start) / step + 1.
  void PointCount(const Pattern& p, const char* picture);
  // Start, step or end as the number picture writes it takes more than the
  // width of its fixed header field: it runs into the next one.
  void RangeFields(const Pattern& p, const char* picture, int width);
  // The first value of a (1..NPoints) whose whole number, sign included,
  // takes more than room characters: it runs into its neighbour or out of
  // its field of width characters.
  void Fields(const Pattern& p, const Array1<double>& a, const char* what, int room, int width);
  // The values of a (1..NPoints) that the number picture of their field
  // writes as other numbers: how many points change and by how much at
  // most, relative to the value.
  void Rounded(const Pattern& p, const Array1<double>& a, const char* what, const char* picture);
  bool empty() const { return lines_.empty(); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// A writer's closing: the files closed, its closing line (or, when there are
// warnings, the warnings in its place, also shown in a message box), the
// date and time.
void EndOutput(Session& s, std::string_view closingLine, const WriteWarnings& warnings = {});

// A writer that needs a range refuses a pattern whose step is 0: false,
// with the report line and a message box, when it does.
bool RangeUsable(Session& s);

// Intensities 1..NPoints from lines of perLine fields of 8 characters, the
// last line holding the rest; value reads one field (a field beyond the end
// of its line reads as 0). The end of the file, within the file's last line
// too, ends the reading: the number of intensities read is returned.
long long ReadFieldLines(InputFile& f, Pattern& p, int perLine,
                         const std::function<double(const std::string&)>& value);

// Whether the number just read from f is the file's last text, with no
// blank, comma or line end behind it: the end of the file may have cut it.
bool CutByEnd(const InputFile& f);

// Reads up to NPoints records of the free-format numbers that record takes
// for point i; stops where only blanks are left. The records read. declared
// is the number of points the file's header announces (0: none): a record
// whose number the end of the file cuts (CutByEnd) before the last of them
// is not a point.
long long ReadFreeRecords(InputFile& f, const Pattern& p, int perRecord,
                          const std::function<void(long long, const double*)>& record, long long declared = 0);

// What a reader does when the file ended after read of the NPoints points
// it expected: "The file ends before the last point; points read: N", the
// points read kept (NPoints and the arrays of NPoints cut to them, XEnd
// moved to the last of them when the range came from a header). With no
// point read the workspace gets back the pattern it held before the reader
// (its InputPath aside) and false is returned: the reader ends in its error
// line and kNoPointRead behind it. Nothing happens when read is NPoints.
bool KeepPointsRead(Session& s, long long read, const Pattern& before, bool range);
// The same where the header announces declared points and NPoints is only
// the room the file's lines give: the report line only when fewer than
// declared were read, the arrays cut to the points read either way.
bool KeepPointsRead(Session& s, long long read, const Pattern& before, bool range, long long declared);

// The number of points that a header's start, end and step announce; 0
// when the step does not give one.
long long DeclaredPoints(const Pattern& p);
inline constexpr const char* kNoPointRead = "The file ends before the last point; points read: 0";

// The decimals of a number as written: of its text (the number that
// begins it, after blanks), or, for a value alone, the fewest (up to 10)
// that give the value back. Values written with fewer decimals than their
// neighbours (40.00 as 40) are given those of the neighbours of the same
// magnitude within two places (InferredDecimals).
int TextDecimals(std::string_view text);
int ValueDecimals(double v);
std::vector<int> InferredDecimals(const std::vector<double>& x);

// Half a unit of the last of d decimals: the most that writing a value with
// d decimals moves it.
double HalfUnit(int decimals);

// Whether x values written with the given decimals lie on the grid
// start + i * step: each within half a unit of its last decimal, widened by
// what start and step may be off (startError, and stepError for each step:
// half a unit of their own last decimals when they were written rounded).
bool OnRoundedGrid(const std::vector<double>& x, const std::vector<int>& decimals, double start, double startError,
                   double step, double stepError);

// A header line without its first n characters (its keyword); a line
// shorter than that fails.
std::string DropKeyword(std::string_view line, size_t n);

// The text before its closing mark (",/" of a UDF field, the apostrophe of a
// quoted value) when it ends with that mark, blanks behind it allowed;
// otherwise the text as it stands.
std::string WithoutClosing(std::string_view text, std::string_view closing);

// A writer has nothing to write for a pattern of fewer than one point.
void RequirePoints(const Pattern& p);

// Points 1..n in lines of perLine fields written one after the other: the
// full lines, then one line with the rest. point appends the text of point
// i to the line.
void WritePointLines(OutputFile& out, long long n, int perLine,
                     const std::function<void(std::string& line, long long i)>& point);

// WritePointLines of the intensities 1..NPoints, each in the number picture
// then the text picture (AppendFormat).
void WriteFieldLines(OutputFile& out, const Pattern& p, int perLine, std::string_view picture,
                     std::string_view textPicture);

// ---- The pure readers and writers and the commands around them ----------

// What a reader clears of the workspace when it starts (the flags, the
// title, the radiation, the axis, the metadata), kept to be put back when
// it reads nothing: a pure reader leaves the points alone until its pattern
// is put, so the workspace then holds its earlier pattern again.
class EarlierPattern {
 public:
  explicit EarlierPattern(const Pattern& p);
  void PutBack(Pattern& p) const;

 private:
  i16 haveX_, haveRange_, haveY_, haveZ_;
  std::string title_;
  Radiation radiation_;
  XAxis axis_;
  std::vector<std::pair<std::string, std::string>> metadata_;
};

// A reader command's work: body, which on a failure gives the workspace
// back the pattern it held before the reader (its InputPath aside).
template <typename Body>
void KeepingEarlier(Session& s, const EarlierPattern& earlier, Body body) {
  try {
    body();
  } catch (const Failure&) {
    earlier.PutBack(s.pattern);
    throw;
  }
}


// What every pure writer does first with its pattern, as the menu command
// does it with the user's answers: the checks of the pattern against the
// format (no data, more points than maxPoints, an axis other than 2 theta
// where the format holds 2 theta), the title of the options, a
// range from the options where the writer needs one and the pattern has
// none, x values from the range where it needs them (notes: "Computing X
// values..."), a step of 0 refused where it needs a range; r's errorLine
// the writers' "An error has occured." unless the writer set its own. false,
// with r's refusal and error set, when nothing can be written.
bool PrepareWrite(PatternData& d, const WriteOptions& o, const WriterNeeds& needs, long long maxPoints,
                  WriteResult& r);

// The report lines of a pure reader or writer.
using Notes = std::vector<std::string>;

// The lines of a file's bytes as CountLines counts them.
long long LineCount(std::string_view bytes);
// PointsFor, ReportDomain and KeepPointsRead of a pattern read without a
// session: their report lines go to notes. KeepPointsRead gives p back
// before (its InputPath aside) and returns false when no point was read
// (the reader then refuses with kNoPointRead), and sets *cut when the file
// ended before the declared points.
i16 PointsFor(Notes& notes, long long values);
std::string DomainText(const Pattern& p);
bool KeepPointsRead(Notes& notes, Pattern& p, long long read, const Pattern& before, bool range, long long declared,
                    bool* cut = nullptr);
// p made before again, its InputPath kept.
void GiveBack(Pattern& p, const Pattern& before);

// The cause line of a failure, as ReportCause writes it.
std::string CauseText(const Failure& e);
// A pure reader's refusal: the pattern emptied, the command's error line
// and the cause line (notes kept).
void RefuseRead(ReadResult& r, std::string errorLine, std::string cause);
void RefuseRead(ReadResult& r, std::string errorLine, const Failure& e);

// The core of a pure reader: it reads the bytes into p, a workspace's
// pattern whose flags and title are cleared and whose other fields are
// what they were (before: the pattern before the reader, which the reader
// gives back where it refuses a file of no points), its report lines and
// refusal into r. On a refusal p holds what the reader had set before it
// stopped, as the menu command leaves the workspace.
using ReadCore = void (*)(std::string_view bytes, const ReadOptions& options, Pattern& p, const Pattern& before,
                          ReadResult& r);
// A pure reader made of its core: a pattern of its own, handed back as
// plain data (format: the reader's name).
ReadResult PureRead(std::string_view bytes, const ReadOptions& options, const char* format, ReadCore core);
// What a reader command does with its core's result: the notes into the
// pad; a refusal fails with r.error as its cause, so that the command's
// failure ending writes its error line and that cause line.
void ReportRead(Session& s, const ReadResult& r);

// The bytes that write prints into an output file held in memory.
std::string PrintedBytes(const std::function<void(OutputFile&)>& write);

// The text of the refusal of intensities that the picture writes as 0 every
// one (IntensitiesSurvive's line); empty when they survive.
std::string ZeroIntensitiesText(const Pattern& p, std::string_view picture);

// A pure writer: PrepareWrite, the refusal of intensities the picture (when
// given) writes as 0, then body with the pattern as the workspace's
// Pattern (x values filled where needs.x) printing into memory; a failure
// while writing is a refusal of kind Failed. errorLine: the writer command's
// error line where it is not "An error has occured.".
WriteResult PureWrite(const PatternData& pattern, const WriteOptions& o, const WriterNeeds& needs,
                      long long maxPoints, const char* yPicture,
                      const std::function<void(const Pattern&, OutputFile&, WriteResult&)>& body,
                      const char* errorLine = nullptr);

// The workspace's pattern as its writer command hands it to the pure writer
// once PrepareOutput has let it write, with the x values it filled, and the
// options that give the range the range dialogue gave it (the dialogue
// sets start and step, not the flag of a range).
PatternData PatternForWriter(const Pattern& p, const WriterNeeds& needs);
WriteOptions WorkspaceWriteOptions(const Pattern& p);

// What a writer command does with its pure writer's result once the
// output line is reported: the bytes into its output file, the notes (before
// the bytes when notesFirst), then EndOutput with the closing line or the
// warnings. A refusal fails with its error.
void PutWritten(Session& s, const WriteResult& w, std::string_view closingLine, bool notesFirst = false);

// EndOutput with the warnings as lines.
void EndOutput(Session& s, std::string_view closingLine, const std::vector<std::string>& warnings);

// The radiation a header's key = value lines name (keys compared without
// case): the wavelength under first, and the second line with its ratio to
// the first under second and ratio, for a doublet; a value that is not a
// positive number counts as missing.
Radiation HeaderRadiation(const std::vector<std::pair<std::string, std::string>>& meta, const char* first,
                          const char* second, const char* ratio);

}  // namespace xandor

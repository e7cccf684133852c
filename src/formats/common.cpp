/*
 * Shared groundwork of the format readers and writers, in two layers. One works on a Session: it
 * reports, asks for paths, checks the pattern and turns failures into report lines. The other does
 * without it: PureRead and PureWrite run a format's core on bytes and plain pattern data and hand
 * back notes, refusals and results, which ReportRead and PutWritten then carry into the session.
 * On the way out the checks run before the output file is opened, and the rounding helpers compare
 * values with what their written text reads back as.
 */
#include "formats/common.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <utility>

#include "formats/content.h"
#include "formats/exchange.h"
#include "workspace/output.h"

namespace xandor {

void ReportSeparator(Session& s) { AddToReport(s, kDashLine); }

void ReportDone(Session& s) { AddToReport(s, "Done...\r\n" + s.NowText()); }

void ReportNow(Session& s) { AddToReport(s, s.NowText()); }

void ReportSkipLines(Session& s) { AddToReport(s, Str(s.pattern.SkipLines) + " line(s) will be ignored."); }

bool ChooseInputFile(Session& s) {
  s.pattern.ClearFlags();
  return ChooseInputPath(s);
}

bool BeginInput(Session& s, std::initializer_list<std::string_view> heading) {
  ReportSeparator(s);
  for (std::string_view line : heading) AddToReport(s, line);
  return ChooseInputFile(s);
}

long long ReportFileLines(Session& s, std::string_view ending) {
  const long long lines = CountLines(s, s.pattern.InputPath);
  AddToReport(s, "This file has " + Str(lines) + " lines" + std::string(ending));
  return lines;
}

// Clamps a count to the largest i16: 40000 gives 32767 and a report line.
i16 PointsFor(Session& s, long long values) {
  if (values <= 32767) return ToI16(values);
  AddToReport(s, "The workspace holds at most 32767 points; the rest of the file is not read.");
  return 32767;
}

void ReportDomain(Session& s) {
  const Pattern& p = s.pattern;
  AddToReport(s, "Domain in header ; start, step, end :" + Str(p.XStart) + ", " + Str(p.XStep) + ", " + Str(p.XEnd));
}

void DiscardLines(InputFile& f, long long n) {
  for (long long i = 0; i < n; ++i) f.LineInput();
}

// Accepts one number at the line's start, behind blanks, and demands a separator or the end after
// it: "-.5e3 7" and "1.5D+02," pass, "12abc" and "2-Theta" do not.
bool StartsWithNumber(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  auto digit = [&](size_t k) { return k < line.size() && line[k] >= '0' && line[k] <= '9'; };
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
  size_t digits = 0;
  while (digit(i)) ++i, ++digits;
  if (i < line.size() && line[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < line.size() && (line[i] == 'e' || line[i] == 'E' || line[i] == 'd' || line[i] == 'D')) {
    // An exponent letter must be followed by digits, so "1e" and "2d+" are text.
    size_t k = i + 1;
    if (k < line.size() && (line[k] == '+' || line[k] == '-')) ++k;
    if (!digit(k)) return false;
    while (digit(k)) ++k;
    i = k;
  }
  return i >= line.size() || line[i] == ' ' || line[i] == '\t' || line[i] == ',' || line[i] == '\r' ||
         line[i] == '\n';
}

long long SkipHeaderText(InputFile& f) {
  long long text = 0;
  while (!f.Eof()) {
    // The position is kept before each line so that the first line of numbers can be handed back
    // unread for the caller's own parsing.
    const size_t at = f.Position();
    const std::string line = f.LineInput();
    if (StartsWithNumber(line)) {
      f.Seek(at);
      break;
    }
    if (line.find_first_not_of(" \t") != std::string::npos) ++text;
  }
  return text;
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighBits = 0x8080808080808080ull,
                        kLow7 = 0x7F7F7F7F7F7F7F7Full;

// The high bit of each byte of w that equals b (exact: no borrow between
// bytes).
std::uint64_t BytesEqual(std::uint64_t w, unsigned char b) {
  // Bytes equal to b become 0, since kOnes * b repeats b in all eight places.
  const std::uint64_t v = w ^ (kOnes * b);
  // Adding 0x7F to the low seven bits sets the top bit unless they are 0, and the sum stays within
  // 0xFE, so nothing carries. After v and kLow7 are joined in, the complement leaves 0x80 for a
  // zero byte and 0 for the others.
  return ~(((v & kLow7) + kLow7) | v | kLow7);
}

// How many bytes of w have their high bit set, when no other bit is
// (no library call where the processor has no popcount instruction).
size_t HighBitCount(std::uint64_t w) { return static_cast<size_t>(((w >> 7) * kOnes) >> 56); }

}  // namespace

bool LooksBinary(std::string_view bytes) {
  size_t control = 0, high = 0, i = 0;
  // Eight bytes at a time: the high bytes are those with their top bit set;
  // the control ones those below 32 (top three bits clear) but tab, CR, LF
  // and form feed, and DEL.
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w = 0;
    std::memcpy(&w, bytes.data() + i, 8);
    high += HighBitCount(w & kHighBits);
    // 0x60 lifts the low seven bits past 0x7F from 0x20 on: 0x1F gives 0x7F, 0x20 gives 0x80. The
    // complement marks the bytes below 32, and ~w removes those above 127.
    const std::uint64_t below32 = ~((w & kLow7) + 0x6060606060606060ull) & ~w & kHighBits;
    const std::uint64_t allowed = BytesEqual(w, '\t') | BytesEqual(w, '\r') | BytesEqual(w, '\n') | BytesEqual(w, '\f');
    control += HighBitCount((below32 & ~allowed) | BytesEqual(w, 127));
  }
  for (; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if ((c < 32 && c != '\t' && c != '\r' && c != '\n' && c != '\f') || c == 127) ++control;
    else if (c > 127) ++high;
  }
  // More than one control byte in 20, or more than half high bytes, counts as binary. Of 100
  // bytes, 5 control ones still pass and 6 do not; empty input is not binary.
  return control * 20 > bytes.size() || high * 2 > bytes.size();
}

std::string LineTitle(std::string_view text) {
  size_t next = 0;
  std::string t(text.substr(0, LineEnd(text, 0, next)));
  if (t.size() > 80) t.resize(80);
  for (char& c : t)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return t;
}

// Maps a failure's kind to a sentence about the file. Other carries its own text, so refusals that
// ReportRead and PutWritten pass through Fail come out unchanged.
std::string CauseText(const Failure& e) {
  std::string cause;
  switch (e.kind()) {
    case FailureKind::Other: cause = e.what(); break;
    case FailureKind::PastEnd: cause = "The file ends before the data it announces."; break;
    case FailureKind::Overflow: cause = "A count or value passes the 16-bit limit of -32768 to 32767."; break;
    case FailureKind::TypeMismatch: cause = "A text that is not a number stands where a whole number is needed."; break;
    case FailureKind::DivisionByZero: cause = "The step is 0: the number of points cannot be worked out."; break;
    case FailureKind::BadResize: cause = "There is no point to read (the number of points is below 1)."; break;
    case FailureKind::InvalidCall:
      cause = "A header line is shorter than its keyword, or holds no usable value.";
      break;
    case FailureKind::Subscript: cause = "A header line lacks one of its fields."; break;
    case FailureKind::FileOpen:
    case FailureKind::FileIO: cause = "The file cannot be opened or read."; break;
  }
  return cause;
}

void ReportCause(Session& s, const Failure& e) {
  const std::string cause = CauseText(e);
  if (!cause.empty()) AddToReport(s, cause);
}

FailureEnding WithCause(const std::string& line) {
  FailureEnding ending{line};
  ending.then = ReportCause;
  return ending;
}

// Counts the line holding the position as well, so just after a line is read the result is that
// line's number, from 1.
long long LinesBefore(const InputFile& f) {
  long long n = 0;
  for (size_t pos = 0; pos < f.Position(); ++n) LineEnd(f.Bytes(), pos, pos);
  return n;
}

// Reads the first number of a text up to a blank or comma and remembers where something follows
// it. One comma directly behind the number is allowed: "12.5," leaves nothing, "12.5, 3" leaves
// the 3.
double SingleNumbers::Take(std::string_view text, const InputFile& f) {
  size_t b = 0;
  while (b < text.size() && (text[b] == ' ' || text[b] == '\t')) ++b;
  size_t e = b;
  while (e < text.size() && text[e] != ' ' && text[e] != '\t' && text[e] != ',') ++e;
  const double v = Val(text.substr(b, e - b));
  // firstLine_ stays 0 until something is found; later finds are skipped, which keeps the first
  // line and spares LinesBefore's scan from the file's start.
  if (firstLine_ == 0) {
    size_t rest = e < text.size() && text[e] == ',' ? e + 1 : e;
    while (rest < text.size() && (text[rest] == ' ' || text[rest] == '\t')) ++rest;
    if (rest < text.size()) firstLine_ = LinesBefore(f);
  }
  return v;
}

void SingleNumbers::Report(Session& s) const {
  if (firstLine_ > 0) AddToReport(s, "Text behind a number was ignored, first on line " + Str(firstLine_) + ".");
}

void SingleNumbers::Report(std::vector<std::string>& notes) const {
  if (firstLine_ > 0) notes.push_back("Text behind a number was ignored, first on line " + Str(firstLine_) + ".");
}

namespace {

// The decimals a number picture writes: the digit places behind its point.
int PictureDecimals(std::string_view picture) {
  const size_t point = picture.find('.');
  if (point == std::string_view::npos) return 0;
  int n = 0;
  for (size_t i = point + 1; i < picture.size(); ++i) n += picture[i] == '0' || picture[i] == '#';
  return n;
}

std::string FieldKind(std::string_view picture) {
  const int d = PictureDecimals(picture);
  return d == 0 ? "a whole number" : Str(d) + (d == 1 ? " decimal" : " decimals");
}

// A relative change as a percentage of three significant digits.
std::string PercentText(double change) {
  const double percent = 100 * change;
  if (percent < 0.001) return "less than 0.001 %";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3g %%", percent);
  return buf;
}

}  // namespace

// Formats each value with the picture, reads the text back with Val and compares. 12.34 with one
// decimal comes back as 12.3, a relative change of about 0.0032.
Rounding RoundingOf(const Array1<double>& a, long long n, std::string_view picture) {
  Rounding r;
  for (long long i = 1; i <= n && i <= a.Size(); ++i) {
    const double v = a(i);
    // Zeros and non-finite values have no relative change: the division below needs a finite v
    // other than 0.
    if (!std::isfinite(v) || v == 0) continue;
    ++r.nonZero;
    const double written = Val(FormatNumber(v, picture));
    // A difference in the last bits of a value read from text is none.
    const double change = std::fabs(written - v) / std::fabs(v);
    if (written == 0) ++r.toZero;
    if (!(change > 1e-12)) continue;
    ++r.changed;
    r.largest = std::max(r.largest, change);
  }
  return r;
}

std::string ZeroIntensitiesText(const Pattern& p, std::string_view picture) {
  const Rounding r = RoundingOf(p.YData, p.NPoints, picture);
  // One intensity that survives is enough to go on, and a pattern of zeros alone loses nothing;
  // both give an empty text, which means no objection.
  if (r.nonZero == 0 || r.toZero < r.nonZero) return {};
  // A power of ten that brings the largest intensity to four digits.
  double largest = 0;
  for (long long i = 1; i <= p.NPoints && i <= p.YData.Size(); ++i)
    if (std::isfinite(p.YData(i))) largest = std::max(largest, std::fabs(p.YData(i)));
  // A largest intensity of 0.004 gives 1000000, which makes it 4000. The 1e30 bound ends the loop
  // for values near the bottom of a double's range.
  double factor = 1;
  while (largest * factor < 1000 && factor < 1e30) factor *= 10;
  return "Every intensity of this pattern would be written as 0 (this format writes " + FieldKind(picture) +
         "): nothing is written. Multiply the intensities by a scale factor "
         "such as " + Str(factor) + ", or save the pattern in a format that keeps the decimals "
         "(xye, FXYE, pdCIF, CSV, XY).";
}

bool IntensitiesSurvive(Session& s, std::string_view picture) {
  const std::string text = ZeroIntensitiesText(s.pattern, picture);
  if (text.empty()) return true;
  AddToReport(s, text);
  s.MsgBox(text);
  return false;
}

std::string TooManyPointsText(long long points, long long most) {
  return "The pattern holds " + Str(points) + " points, more than the " + Str(most) +
         " this format can hold; nothing written.";
}

// Runs the checks first and asks for the output path last, so a pattern this format cannot hold is
// turned away before a file is chosen. A null yPicture skips the test for intensities written as
// 0.
bool PrepareOutput(Session& s, i16 needRange, i16 needX, i16 needY, const char* yPicture, long long maxPoints) {
  if (s.pattern.HaveY == kTrue && s.pattern.NPoints > maxPoints) {
    const std::string line = TooManyPointsText(s.pattern.NPoints, maxPoints);
    AddToReport(s, line);
    s.MsgBox(line);
    return false;
  }
  i16 ok = 0;
  CheckDataForOutput(s, needRange, needX, needY, ok);
  if (ok != kTrue) return false;
  if (needRange && !RangeUsable(s)) return false;
  if (yPicture && !IntensitiesSurvive(s, yPicture)) return false;
  ChooseFile(s, 2, ok);
  return ok == kTrue;
}

bool BeginOutput(Session& s, std::initializer_list<std::string_view> heading, i16 needRange, i16 needX,
                 i16 needY, const char* yPicture, long long maxPoints) {
  ReportSeparator(s);
  for (std::string_view line : heading) AddToReport(s, line);
  return PrepareOutput(s, needRange, needX, needY, yPicture, maxPoints);
}

void ReportOutputFile(Session& s, std::string_view lead) {
  AddToReport(s, std::string(lead) + s.pattern.OutputPath);
  ReportIntensityStats(s);
}

namespace {

const char* const kWillNotReadBack = "; the file will not read back as this pattern.";

// Characters of the whole number v rounds to, with its sign.
int WholeWidth(double v) {
  // Rounds before counting: 999.6 counts as 1000 and takes 4 places, -12.3 takes 3 with its sign.
  double r = std::floor(std::fabs(v) + 0.5);
  int n = 1;
  // The bound of 400 ends the loop for infinity, which dividing does not shrink; finite doubles
  // have at most 309 digits.
  while (r >= 10 && n < 400) {
    r /= 10;
    ++n;
  }
  return n + (v < 0 ? 1 : 0);
}

}  // namespace

void WriteWarnings::Step(const Pattern& p, const char* picture) {
  // The rounding error of the step adds up over the points. A step of 0.01234 written as 0.0123
  // shifts the last of 1001 points by 0.04, more than half a step, and is reported.
  const double written = Val(FormatNumber(p.XStep, picture));
  const double drift = std::fabs((p.NPoints - 1.0) * (written - p.XStep));
  if (drift > std::fabs(p.XStep) / 2)
    lines_.push_back("The step " + Str(p.XStep) + " is written as " + Str(written) + ": the last point moves by " +
                     StrSingle(static_cast<float>(drift)) + kWillNotReadBack);
}

void WriteWarnings::PointCount(const Pattern& p, const char* picture) {
  const double start = Val(FormatNumber(p.XStart, picture)), step = Val(FormatNumber(p.XStep, picture)),
               end = Val(FormatNumber(p.XEnd, picture));
  // Works out the count from the three written numbers. From 10 to 22.4 with a step of 0.0124
  // there are 1001 points, but a written step of 0.012 gives 1034. A step written as 0 gives 0
  // points and so a warning.
  const double n = step == 0 ? 0 : std::nearbyint((end - start) / step) + 1;
  if (n != p.NPoints)
    lines_.push_back("Start, step and end are written as " + Str(start) + ", " + Str(step) + ", " + Str(end) +
                     ": they give " + Str(n) + " points, not " + Str(p.NPoints) + kWillNotReadBack);
}

void WriteWarnings::RangeFields(const Pattern& p, const char* picture, int width) {
  const std::pair<const char*, double> values[] = {{"start", p.XStart}, {"step", p.XStep}, {"end", p.XEnd}};
  for (const auto& [name, v] : values) {
    const std::string written = FormatNumber(v, picture);
    if (static_cast<int>(written.size()) <= width) continue;
    lines_.push_back(std::string("The ") + name + " " + Str(v) + " is written as " + written + ", wider than its field of " +
                     Str(width) + " characters" + kWillNotReadBack);
    return;
  }
}

void WriteWarnings::Fields(const Pattern& p, const Array1<double>& a, const char* what, int room, int width) {
  for (long long i = 1; i <= p.NPoints && i <= a.Size(); ++i) {
    // room is compared with the digits and sign of the rounded whole part; width serves the
    // message alone. The first point too wide is reported and the rest left.
    if (WholeWidth(a(i)) <= room) continue;
    lines_.push_back("Point " + Str(i) + ": the " + what + " " + Str(a(i)) + " is wider than its field of " +
                     Str(width) + " characters" + kWillNotReadBack);
    return;
  }
}

void WriteWarnings::Rounded(const Pattern& p, const Array1<double>& a, const char* what, const char* picture) {
  const Rounding r = RoundingOf(a, p.NPoints, picture);
  if (r.changed == 0) return;
  lines_.push_back("The " + std::string(what) + " of " + Str(r.changed) + " of " + Str(static_cast<long long>(p.NPoints)) +
                   " points is rounded to " + FieldKind(picture) + ", changing it by up to " + PercentText(r.largest) +
                   kWillNotReadBack);
}

void EndOutput(Session& s, std::string_view closingLine, const WriteWarnings& warnings) {
  EndOutput(s, closingLine, warnings.lines());
}

bool RangeUsable(Session& s) {
  if (s.pattern.XStep != 0) return true;
  const char* text = "The step of this pattern is 0: this format needs a range. Nothing is written.";
  ReportRefusal(s, text);
  s.MsgBox(text);
  return false;
}

// Reads fixed fields of 8 characters, perLine to a line, into YData, and returns how many points
// were filled; fewer than NPoints means the file ended early. YData must already have room for
// NPoints values.
long long ReadFieldLines(InputFile& f, Pattern& p, int perLine,
                         const std::function<double(const std::string&)>& value) {
  const long long n = p.NPoints;
  // Rounds the number of lines up: 23 points at 10 a line take 3 lines.
  for (long long k = 1; k <= (n + perLine - 1) / perLine; ++k) {
    if (f.Eof()) return perLine * (k - 1);
    const std::string line = f.LineInput();
    for (long long j = 1; j <= perLine; ++j) {
      const long long i = perLine * (k - 1) + j;
      if (i > n) break;
      // Fields beyond a line's end read as 0, save on the file's last line.
      if (f.Eof() && static_cast<long long>(line.size()) <= 8 * (j - 1)) return i - 1;
      p.YData(i) = value(Mid(line, 8 * (j - 1) + 1, 8));
    }
  }
  return n;
}

// Tells whether the number just read touches the end of the file with no separator behind it, in
// which case some of its digits may be lost.
bool CutByEnd(const InputFile& f) {
  if (f.Position() < f.Size() || f.Size() == 0) return false;
  const char last = f.Bytes().back();
  return last != ' ' && last != '\t' && last != ',' && last != '\r' && last != '\n';
}

// Passes complete records to the callback and returns their number; a record broken off by the end
// of the file is dropped. The buffer limits perRecord to 3.
long long ReadFreeRecords(InputFile& f, const Pattern& p, int perRecord,
                          const std::function<void(long long, const double*)>& record, long long declared) {
  double v[3];
  for (long long i = 1; i <= p.NPoints; ++i) {
    for (int j = 0; j < perRecord; ++j) {
      if (f.OnlyBlanksLeft()) return i - 1;
      v[j] = f.InputNumber();
      // Before the last declared point a number touching the end is taken as cut. The last point
      // itself may properly end there without a line break.
      if (i < declared && CutByEnd(f)) return i - 1;
    }
    record(i, v);
  }
  return p.NPoints;
}

long long DeclaredPoints(const Pattern& p) {
  // Written as a negated test so that a step of NaN is refused too; 0 stands for no usable count.
  if (!(p.XStep > 0) || !std::isfinite(p.XStart) || !std::isfinite(p.XEnd)) return 0;
  // 10 to 20 in steps of 0.02 gives 501; rounding absorbs the binary error of the division.
  const double n = std::nearbyint((p.XEnd - p.XStart) / p.XStep) + 1;
  return n >= 1 && n < 1e15 ? static_cast<long long>(n) : 0;
}

bool KeepPointsRead(Session& s, long long read, const Pattern& before, bool range) {
  return KeepPointsRead(s, read, before, range, s.pattern.NPoints);
}

// Shrinks the pattern to the points read. With none read it puts back the earlier pattern, keeps
// the new input path and returns false. declared governs the report line alone; the shrinking goes
// by NPoints.
bool KeepPointsRead(Session& s, long long read, const Pattern& before, bool range, long long declared) {
  Pattern& p = s.pattern;
  if (read >= p.NPoints) return true;
  if (read >= 1 && read < declared) AddToReport(s, "The file ends before the last point; points read: " + Str(read));
  if (read < 1) {
    const std::string path = p.InputPath;
    p = before;
    p.InputPath = path;
    return false;
  }
  const long long n = p.NPoints;
  // Arrays of another size, such as an empty one, are left alone. n holds the old count, as
  // NPoints changes below.
  for (Array1<double>* a : {&p.XData, &p.YData, &p.ZData})
    if (a->Size() == n) a->ResizePreserve(read);
  p.NPoints = read;
  // The end must follow the shortened count: start 10, step 0.02 and 101 points give 12.
  if (range) p.XEnd = p.XStart + (read - 1) * p.XStep;
  return true;
}

// Counts the decimals as written, trailing zeros included and the exponent left out: "1.250E+01"
// gives 3.
int TextDecimals(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return 0;
  const size_t e = text.find_first_of(" \t,", b);
  std::string_view number = text.substr(b, e == std::string_view::npos ? text.size() - b : e - b);
  const size_t exponent = number.find_first_of("eEdD");
  if (exponent != std::string_view::npos) number = number.substr(0, exponent);
  const size_t point = number.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(number.size() - point - 1);
}

int ValueDecimals(double v) {
  if (!std::isfinite(v)) return 0;
  double scaled = v;
  for (int d = 0; d < 10; ++d, scaled = v * std::pow(10.0, d))
    if (std::fabs(scaled - std::nearbyint(scaled)) < 1e-6) return d;
  return 10;
}

// Lets a value borrow decimals from neighbours up to two places away: in 10.48, 10.5, 10.52 the
// middle one gets 2. Neighbours must share its power of ten, so 9.995 does not lend its 3 decimals
// to 10.01.
std::vector<int> InferredDecimals(const std::vector<double>& x) {
  std::vector<int> own(x.size()), out(x.size());
  // -400 lies below the decimal exponent of a finite double, so zeros and non-finite values match
  // just one another.
  auto magnitude = [](double v) { return v == 0 || !std::isfinite(v) ? -400 : static_cast<int>(std::floor(std::log10(std::fabs(v)))); };
  for (size_t i = 0; i < x.size(); ++i) own[i] = ValueDecimals(x[i]);
  for (size_t i = 0; i < x.size(); ++i) {
    out[i] = own[i];
    for (size_t j = i >= 2 ? i - 2 : 0; j < x.size() && j <= i + 2; ++j)
      if (magnitude(x[j]) == magnitude(x[i])) out[i] = std::max(out[i], own[j]);
  }
  return out;
}

double HalfUnit(int decimals) { return 0.5 * std::pow(10.0, -decimals); }

// Tests whether each x could be start + i * step after rounding to its decimals. With start 10 and
// step 1/3, 10.33 at 2 decimals is off by 0.0033 and passes, within 0.005.
bool OnRoundedGrid(const std::vector<double>& x, const std::vector<int>& decimals, double start, double startError,
                   double step, double stepError) {
  if (x.size() < 2 || decimals.size() != x.size() || !(step > 0) || !std::isfinite(step) || !std::isfinite(start))
    return false;
  for (size_t i = 0; i < x.size(); ++i) {
    const double k = static_cast<double>(i);
    // An error in the step grows with the index, hence k * stepError; the last term covers binary
    // rounding.
    const double room = HalfUnit(decimals[i]) + startError + k * stepError + 1e-9 * std::max(1.0, std::fabs(x[i]));
    if (!(std::fabs(x[i] - (start + k * step)) <= room)) return false;
  }
  return true;
}

std::string DropKeyword(std::string_view line, size_t n) {
  if (line.size() < n) Fail(FailureKind::InvalidCall, "Invalid procedure call or argument");
  return std::string(line.substr(n));
}

// Trailing spaces are passed over to find the closing text. When it is absent the text comes back
// unchanged, with those spaces.
std::string WithoutClosing(std::string_view text, std::string_view closing) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  if (end >= closing.size() && text.substr(end - closing.size(), closing.size()) == closing)
    return std::string(text.substr(0, end - closing.size()));
  return std::string(text);
}

void RequirePoints(const Pattern& p) {
  if (p.NPoints < 1) Fail(FailureKind::BadResize, "Subscript out of range");
}

// The callback appends to a shared line that goes out when full or at the last point: 7 points at
// 3 a line give lines of 3, 3 and 1.
void WritePointLines(OutputFile& out, long long n, int perLine,
                     const std::function<void(std::string& line, long long i)>& point) {
  std::string line;
  for (long long i = 1; i <= n; ++i) {
    point(line, i);
    if (i % perLine == 0 || i == n) {
      out.PrintLn(line);
      line.clear();
    }
  }
}

void WriteFieldLines(OutputFile& out, const Pattern& p, int perLine, std::string_view picture,
                     std::string_view textPicture) {
  WritePointLines(out, p.NPoints, perLine,
                  [&](std::string& line, long long i) { AppendFormat(line, p.YData(i), picture, textPicture); });
}

// Does for plain data what PrepareOutput does for a session, without asking: a missing range comes
// from the options or the write is refused. It changes d, so PureWrite passes a copy.
bool PrepareWrite(PatternData& d, const WriteOptions& o, const WriterNeeds& needs, long long maxPoints,
                  WriteResult& r) {
  if (r.errorLine.empty()) r.errorLine = "An error has occured.";
  auto refuse = [&](WriteRefusal why, std::string text) {
    r.refusal = why;
    r.error = std::move(text);
    return false;
  };
  const long long n = static_cast<long long>(d.y.size());
  if (n > maxPoints) return refuse(WriteRefusal::Refused, TooManyPointsText(n, maxPoints));
  if (n < 1) return refuse(WriteRefusal::NoData, "I don't have any data. Read a data file and then try again.");
  if (needs.twoTheta && d.axis != XAxis::TwoTheta)
    return refuse(WriteRefusal::Refused, std::string("Not done: the x axis is ") + (d.axis == XAxis::Q ? "Q" : "d") +
                                             ", and this format holds 2 theta: put the pattern on 2 theta first "
                                             "(Pattern, x axis to 2 theta).");
  if (o.title) d.title = *o.title;
  const bool needsRange = needs.range || (needs.x && d.x.empty());
  if (needsRange && !d.hasRange) {
    if (!o.start || !o.step)
      return refuse(WriteRefusal::NoRange,
                    "I don't have the x data range. You have to enter the start 2 theta value and step.");
    const double end = *o.start + static_cast<double>(n - 1) * *o.step;
    if (!std::isfinite(end))
      return refuse(WriteRefusal::Failed, "An error occured in VerificaDate routine. Have you inserted good values ?");
    if (*o.start < 0 || *o.step == 0) return refuse(WriteRefusal::BadRange, "Incorrect values");
    // As the range dialogue gives it: start, step and end, without the
    // claim of a range (a writer of x values takes them as x values).
    d.start = *o.start;
    d.step = *o.step;
    d.end = end;
  }
  if (needs.x && d.x.empty()) {
    // Comes after the range is filled in, because the values are computed from start and step.
    d.x = d.XValues();
    r.notes.push_back("Computing X values...");
  }
  // Catches a zero step that came with the pattern; one from the options was refused above.
  if (needs.range && d.step == 0)
    return refuse(WriteRefusal::Refused, "The step of this pattern is 0: this format needs a range. Nothing is written.");
  return true;
}

// Keeps the flags, title, radiation, axis and metadata but not the data arrays, so PutBack
// restores just these.
EarlierPattern::EarlierPattern(const Pattern& p)
    : haveX_(p.HaveX), haveRange_(p.HaveRange), haveY_(p.HaveY), haveZ_(p.HaveZ), title_(p.Title),
      radiation_{p.Wavelength, p.Wavelength2, p.Ka2Ratio}, axis_(p.Axis), metadata_(p.Metadata) {}

void EarlierPattern::PutBack(Pattern& p) const {
  p.HaveX = haveX_;
  p.HaveRange = haveRange_;
  p.HaveY = haveY_;
  p.HaveZ = haveZ_;
  p.Title = title_;
  p.Wavelength = radiation_.lambda1;
  p.Wavelength2 = radiation_.lambda2;
  p.Ka2Ratio = radiation_.ratio;
  p.Axis = axis_;
  p.Metadata = metadata_;
}

long long LineCount(std::string_view bytes) {
  long long count = 0;
  for (size_t pos = 0; pos < bytes.size(); ++count) LineEnd(bytes, pos, pos);
  return count;
}

i16 PointsFor(Notes& notes, long long values) {
  if (values <= 32767) return ToI16(values);
  notes.push_back("The workspace holds at most 32767 points; the rest of the file is not read.");
  return 32767;
}

std::string DomainText(const Pattern& p) {
  return "Domain in header ; start, step, end :" + Str(p.XStart) + ", " + Str(p.XStep) + ", " + Str(p.XEnd);
}

bool KeepPointsRead(Notes& notes, Pattern& p, long long read, const Pattern& before, bool range, long long declared,
                    bool* cut) {
  if (read >= p.NPoints) return true;
  if (read >= 1 && read < declared) {
    notes.push_back("The file ends before the last point; points read: " + Str(read));
    if (cut) *cut = true;
  }
  if (read < 1) {
    GiveBack(p, before);
    return false;
  }
  const long long n = p.NPoints;
  for (Array1<double>* a : {&p.XData, &p.YData, &p.ZData})
    if (a->Size() == n) a->ResizePreserve(read);
  p.NPoints = read;
  if (range) p.XEnd = p.XStart + (read - 1) * p.XStep;
  return true;
}

void GiveBack(Pattern& p, const Pattern& before) {
  const std::string path = p.InputPath;
  p = before;
  p.InputPath = path;
}

void RefuseRead(ReadResult& r, std::string errorLine, std::string cause) {
  // The notes stay, so the report still shows what was read before the refusal.
  r.pattern = {};
  r.cutShort = false;
  r.errorLine = std::move(errorLine);
  r.error = std::move(cause);
}

void RefuseRead(ReadResult& r, std::string errorLine, const Failure& e) { RefuseRead(r, std::move(errorLine), CauseText(e)); }

ReadResult PureRead(std::string_view bytes, const ReadOptions& options, const char* format, ReadCore core) {
  ReadResult r;
  Pattern p;
  p.SkipLines = static_cast<i16>(options.skipLines);
  // Taken after SkipLines is set, so GiveBack restores that number too.
  const Pattern before = p;
  core(bytes, options, p, before, r);
  if (!r.ok()) return r;
  r.pattern = PatternToData(p);
  r.pattern.format = format;
  return r;
}

void ReportRead(Session& s, const ReadResult& r) {
  for (const std::string& note : r.notes) AddToReport(s, note);
  if (!r.ok()) Fail(FailureKind::Other, r.error);
}

std::string PrintedBytes(const std::function<void(OutputFile&)>& write) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  if (stream == nullptr) Fail(FailureKind::FileIO, "Cannot write into memory");
  std::string bytes;
  try {
    OutputFile out(stream, "memory");
    write(out);
    // The stream must be closed before buffer and size are used: open_memstream sets them on a
    // flush or close. The buffer is the caller's to free, so both paths free it.
    out.Close();
  } catch (...) {
    std::free(buffer);
    throw;
  }
  bytes.assign(buffer, size);
  std::free(buffer);
  return bytes;
}

// Runs body on a private copy of the pattern and returns its output as bytes; a refusal or a
// Failure comes back in r rather than as an exception.
WriteResult PureWrite(const PatternData& pattern, const WriteOptions& o, const WriterNeeds& needs,
                      long long maxPoints, const char* yPicture,
                      const std::function<void(const Pattern&, OutputFile&, WriteResult&)>& body,
                      const char* errorLine) {
  WriteResult r;
  if (errorLine) r.errorLine = errorLine;
  PatternData d = pattern;
  if (!PrepareWrite(d, o, needs, maxPoints, r)) return r;
  Pattern p;
  try {
    const bool range = d.hasRange;
    // Read out before d is moved from.
    const double start = d.start, step = d.step, end = d.end;
    PutPatternData(p, std::move(d));
    if (!range) {
      // What the workspace keeps of a range it does not have.
      p.XStart = start;
      p.XStep = step;
      p.XEnd = end;
    }
    if (yPicture) {
      const std::string zero = ZeroIntensitiesText(p, yPicture);
      if (!zero.empty()) {
        r.refusal = WriteRefusal::Refused;
        r.error = zero;
        return r;
      }
    }
    r.bytes = PrintedBytes([&](OutputFile& out) { body(p, out, r); });
  } catch (const Failure&) {
    // Drops the warnings and whatever else r held but keeps the notes, which PutWritten may still
    // report.
    const std::vector<std::string> notes = std::move(r.notes);
    r = {};
    r.notes = notes;
    r.refusal = WriteRefusal::Failed;
    // What the writer command writes on a run-time failure.
    r.error = errorLine ? errorLine : "An error has occured.";
    r.errorLine = r.error;
  }
  return r;
}

PatternData PatternForWriter(const Pattern& p, const WriterNeeds& needs) {
  PatternData d = PatternToData(p);
  if (needs.x && d.x.empty() && p.XData.Size() >= p.NPoints && p.NPoints > 0)
    d.x.assign(p.XData.Values().begin(), p.XData.Values().begin() + static_cast<std::ptrdiff_t>(p.NPoints));
  return d;
}

WriteOptions WorkspaceWriteOptions(const Pattern& p) {
  WriteOptions o;
  // Passed on only without a range, where PrepareWrite needs them as the start and step to use.
  if (p.HaveRange != kTrue) {
    o.start = p.XStart;
    o.step = p.XStep;
  }
  return o;
}

void PutWritten(Session& s, const WriteResult& w, std::string_view closingLine, bool notesFirst) {
  // A refusal ends in Fail before the output file is opened; the exception is the half-way failure
  // below.
  if (!w.ok()) {
    // A writer that failed half-way had opened its file and written the
    // lines it writes before its data.
    if (w.refusal == WriteRefusal::Failed && notesFirst) {
      s.files.OpenOutput(s.pattern.OutputPath);
      for (const std::string& note : w.notes) AddToReport(s, note);
    }
    Fail(FailureKind::Other, w.error);
  }
  OutputFile& out = s.files.OpenOutput(s.pattern.OutputPath);
  if (notesFirst)
    for (const std::string& note : w.notes) AddToReport(s, note);
  out.Print(w.bytes);
  if (!notesFirst)
    for (const std::string& note : w.notes) AddToReport(s, note);
  EndOutput(s, closingLine, w.warnings);
}

void EndOutput(Session& s, std::string_view closingLine, const std::vector<std::string>& warnings) {
  s.files.CloseAll();
  // Warnings take the place of the closing line: each goes to the report and together they fill
  // one message box.
  if (warnings.empty()) {
    AddToReport(s, closingLine);
  } else {
    std::string box;
    for (const std::string& line : warnings) {
      AddToReport(s, line);
      box += (box.empty() ? "" : "\r\n") + line;
    }
    s.MsgBox(box);
  }
  ReportNow(s);
}

// first, second and ratio must be given in lower case, as just the header's own keys are lowered.
Radiation HeaderRadiation(const std::vector<std::pair<std::string, std::string>>& meta, const char* first,
                          const char* second, const char* ratio) {
  auto value = [&](const char* key) {
    for (const auto& [k, v] : meta) {
      double x = 0;
      // An unusable value does not end the search, so a later entry with the same key can still
      // serve.
      if (content::Lower(k) == key && content::IsNumber(v, &x) && std::isfinite(x) && x > 0) return x;
    }
    return 0.0;
  };
  Radiation r;
  r.lambda1 = value(first);
  const double lambda2 = value(second), share = value(ratio);
  // A second wavelength counts only with a positive ratio and a value other than the first:
  // 1.5406, 1.5444 and 0.5 are kept, while without the ratio lambda1 stands alone.
  if (r.lambda1 > 0 && lambda2 > 0 && share > 0 && lambda2 != r.lambda1) {
    r.lambda2 = lambda2;
    r.ratio = share;
  }
  return r;
}

}  // namespace xandor

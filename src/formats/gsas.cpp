// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/gsas.h"

#include <algorithm>
#include <string>
#include <vector>

#include "formats/common.h"
#include "formats/content.h"
#include "formats/exchange.h"
#include "formats/registry.h"

namespace xandor {

namespace {

// The pictures of the writers' value fields: ESD a whole number and a
// point in 8 characters, STD a whole number in 6.
constexpr const char* kEsdField = "######0.";
constexpr const char* kStdField = "#####0";

// Compares exactly the 20 characters of the keyword, without regard to case; whatever follows on
// the line does not matter.
bool IsInstrumentLine(const std::string& line) { return UCase(Left(line, 20)) == "INSTRUMENT PARAMETER"; }

// Finds the fields of a BANK line by the blanks between them. In "BANK 1 2679 268 CONST 2400 5 0
// 0" the blanks from position 6 on are at 7, 12, 16, 22, 27, 29 and 31, so field 1 is 2679, field
// 4 is 2400 and field 5 is 5. This works only when single blanks separate the fields.
struct BankFields {
  std::vector<long long> blanks;  // positions of the blanks from position 6 to 80
  // Characters from blank k up to blank k + 1, by the leading-number rule.
  double Field(const std::string& line, size_t k) const {
    // Field k lies between blanks k and k + 1, so both must exist. A line that ends directly
    // behind a field, with no blank after it, fails for that field. k counts from 1.
    if (k + 1 > blanks.size()) Fail(FailureKind::Subscript, "Subscript out of range");
    return Val(Mid(line, blanks[k - 1], blanks[k] - blanks[k - 1]));
  }
};

// The scan of a collapsed BANK line: NCHAN from the field behind the bank
// number, BCOEF1 and BCOEF2 in hundredths of a degree. "Point" reports go
// between the steps when report is set.
void ReadBankLine(Notes& notes, Pattern& p, const std::string& line, bool report) {
  BankFields b;
  // Starting at position 6 passes over the blank behind "BANK", so the first blank found is the
  // one behind the bank number. Positions count from 1, hence the j - 1 in the index.
  for (long long j = 6; j <= 80 && j <= static_cast<long long>(line.size()); ++j)
    if (line[static_cast<size_t>(j - 1)] == ' ') b.blanks.push_back(j);
  p.NPoints = CInt(b.Field(line, 1));
  if (report) notes.push_back("The number of data points is " + Str(p.NPoints));
  // Hundredths of a degree to degrees: 2400 and 5 become 24 and 0.05.
  p.XStart = b.Field(line, 4) / 100;
  p.XStep = b.Field(line, 5) / 100;
  // The last point lies NPoints - 1 steps behind the first: 24 + 0.05 * 2678 gives 157.9 for 2679
  // points.
  p.XEnd = Finite(p.XStart + p.XStep * Sub16(p.NPoints, 1));
  p.HaveRange = kTrue;
  if (report) notes.push_back(DomainText(p));
}

// The binning of a time-of-flight bank ("RALF", "SLOG", "TIME_MAP", or the
// ALT layout), named as the BANK line writes it; empty for any other bank.
std::string TimeOfFlightBinning(const std::string& bank) {
  std::vector<std::string> words;
  for (size_t i = 0; i < bank.size();) {
    const size_t b = bank.find_first_not_of(" \t", i);
    if (b == std::string::npos) break;
    // For the last word no separator follows and the search gives npos; the minimum turns that
    // into the end of the line.
    const size_t e = std::min(bank.find_first_of(" \t", b), bank.size());
    words.push_back(bank.substr(b, e - b));
    i = e;
  }
  // BANK, its number, NCHAN, NREC, then the binning type.
  if (words.size() >= 5)
    for (const char* tof : {"RALF", "SLOG", "TIME_MAP", "TOF"})
      if (UCase(words[4]) == tof) return words[4];
  // ALT is a layout and not a binning type, so it is looked for behind the fifth word, wherever
  // the coefficients leave it.
  for (size_t k = 5; k < words.size(); ++k)
    if (UCase(words[k]) == "ALT") return words[k];
  return {};
}

constexpr const char* kTimeOfFlight = "The BANK line gives a time-of-flight bank (";

// A time-of-flight bank is refused (the workspace gets back the pattern it
// held before the reader) before its coefficients are taken for angles.
void RefuseTimeOfFlight(Pattern& p, const std::string& bank, const Pattern& before) {
  // Does nothing for a bank without a time-of-flight binning, so ReadBank can call it for every
  // BANK line.
  const std::string binning = TimeOfFlightBinning(bank);
  if (binning.empty()) return;
  // Has to come before Fail, which leaves the function; after it the workspace pattern would stay
  // half changed.
  GiveBack(p, before);
  Fail(FailureKind::Other, kTimeOfFlight + binning + "); only constant-wavelength (CONST) banks are read.");
}

// The BANK line with its runs of blanks collapsed, then read.
void ReadBank(Notes& notes, Pattern& p, std::string& bank, bool report, const Pattern& before) {
  // A doubled blank would shift the field numbers in BankFields, so the runs are collapsed first.
  // The caller's bank string is changed along with the copy. The time-of-flight test stands ahead
  // of ReadBankLine, which would store the coefficients as angles.
  std::string collapsed;
  i16 failed = 0;
  remove_spaces(bank, collapsed, failed);
  RefuseTimeOfFlight(p, collapsed, before);
  ReadBankLine(notes, p, collapsed, report);
}

// The writers' first two lines: the title and the BANK line, each filled
// with blanks to 80 characters. NCHAN is the number of points and NREC the
// number of data lines that follow.
void WriteTitleAndBank(const Pattern& p, OutputFile& out, int perLine, const char* layout) {
  auto fill80 = [](std::string t) {
    if (t.size() < 80) t.append(80 - t.size(), ' ');
    return t;
  };
  // Rounds up, so a partly filled last line counts: 2679 points at 10 a line give 268 records.
  const long long records = (static_cast<long long>(p.NPoints) + perLine - 1) / perLine;
  out.PrintLn(fill80(p.Title));
  // The counterpart of ReadBankLine: a start of 24 and a step of 0.05 are written as 2400 and 5.
  // The fields behind the step also provide the closing blank without which the reader could not
  // take it.
  out.PrintLn(fill80("BANK 1 " + Str(p.NPoints) + " " + StrSingle(static_cast<float>(records)) + " CONST " +
                     Str(100 * p.XStart) + " " + Str(100 * p.XStep) + " 0 0 " + layout));
}

}  // namespace

// Keeps the first blank of every run, including a leading one: "  BANK  1" becomes " BANK 1". Tabs
// are left alone. The text is returned twice, in line and in result.
void remove_spaces(std::string& line, std::string& result, i16& failed) {
  failed = kFalse;
  std::string collapsed;
  collapsed.reserve(line.size());
  for (char c : line)
    if (c != ' ' || collapsed.empty() || collapsed.back() != ' ') collapsed += c;
  // The copy has to precede the move below, which gives up the contents of collapsed.
  line = collapsed;
  result = std::move(collapsed);
}

namespace {

constexpr const char* kEsdError = "Something is wrong here...";
constexpr const char* kStdError = "Something is wrong here...This error may appear in case of an incomplete line.";
// The ESD layout carries an esd for each intensity and so asks for sigma; STD has no such column.
// Both lack x values and need a range.
constexpr WriterNeeds kEsdNeeds{.range = true, .sigma = true, .twoTheta = true};
constexpr WriterNeeds kStdNeeds{.range = true, .twoTheta = true};

// Fills p in place and puts the notes and the outcome into r, both for the session command and for
// ReadGsasEsdData. A Failure raised on the way becomes a refusal in r and does not reach the
// caller.
void ReadGsasEsdInto(std::string_view bytes, const ReadOptions& options, Pattern& p, const Pattern& before,
                     ReadResult& r) {
  Notes& notes = r.notes;
  bool cut = false;
  try {
    const long long lines = LineCount(bytes);
    notes.push_back("This file has " + Str(lines) + " lines.");
    InputFile f{std::string(bytes)};
    notes.push_back(Str(p.SkipLines) + " line(s) will be ignored.");
    // Five pairs of intensity and esd fit on a line, so 100 lines with 2 skipped can hold at most
    // 490 points.
    const long long maximum = 5 * (lines - p.SkipLines);
    notes.push_back("Maximum allowed data number is " + Str(maximum));
    DiscardLines(f, p.SkipLines);
    if (options.withoutHeader) {
      p.NPoints = PointsFor(notes, maximum);
      // There is no BANK line to give a scan, so a range left over from an earlier pattern must
      // not stay in force.
      p.HaveRange = kFalse;
    } else {
      p.Title = LineTitle(f.LineInput());
      notes.push_back("The title for this line is\r\n" + p.Title);
      std::string bank = f.LineInput();
      notes.push_back("INSTRUMENT PARAMETER statement will be ignored, if any.");
      // Passes over one such line at most; the line after it is taken as the BANK line.
      if (IsInstrumentLine(bank)) bank = f.LineInput();
      // Only a note: the line is still handed to ReadBank, which takes its fields by position.
      if (Left(bank, 4) != "BANK") notes.push_back("Something may be wrong, here...Where is the statement BANK ?");
      ReadBank(notes, p, bank, true, before);
    }
    p.YData.Resize(p.NPoints);
    // Both columns get the same length, since the callback below stores each pair under one index.
    p.ZData.Resize(p.NPoints);
    p.HaveY = p.HaveZ = kTrue;
    // Takes the numbers two at a time, the first as the intensity and the second as its esd. The
    // header's point count is passed on as the last argument; without a header there is none, and
    // 0 is given.
    const long long read = ReadFreeRecords(
        f, p, 2,
        [&](long long i, const double* v) {
          p.YData(i) = v[0];
          p.ZData(i) = v[1];
        },
        options.withoutHeader ? 0 : p.NPoints);
    bool short_ = false;
    if (!KeepPointsRead(notes, p, read, before, !options.withoutHeader, p.NPoints, &short_))
      Fail(FailureKind::Other, kNoPointRead);
    // A shortfall counts as a cut only against a header's count. Without a header NPoints was just
    // the most the lines could hold.
    cut = short_ && !options.withoutHeader;
  } catch (const Failure& e) {
    RefuseRead(r, kEsdError, e);
    return;
  }
  r.cutShort = cut;
}

}  // namespace

ReadResult ReadGsasEsdData(std::string_view bytes, const ReadOptions& options) {
  return PureRead(bytes, options, "gsas-esd", ReadGsasEsdInto);
}

namespace {

// Follows the same course as ReadGsasEsdInto, but takes the values by column and fills only the
// intensities.
void ReadGsasStdInto(std::string_view bytes, const ReadOptions& options, Pattern& p, const Pattern& before,
                     ReadResult& r) {
  Notes& notes = r.notes;
  bool cut = false;
  try {
    const long long lines = LineCount(bytes);
    notes.push_back("This file has " + Str(lines) + " lines, " + Str(p.SkipLines) + " will be ignored.");
    InputFile f{std::string(bytes)};
    DiscardLines(f, p.SkipLines);
    if (options.withoutHeader) {
      // Ten fields a line, against five pairs in the ESD layout.
      p.NPoints = PointsFor(notes, 10 * (lines - p.SkipLines));
    } else {
      p.Title = LineTitle(f.LineInput());
      notes.push_back("The title in this file is " + p.Title);
      std::string bank = f.LineInput();
      if (IsInstrumentLine(bank)) {
        notes.push_back("Instrument parameter not used.");
        bank = f.LineInput();
      }
      // Unlike the ESD reader, accepts the keyword in either case without a note.
      if (UCase(Left(bank, 4)) != "BANK") notes.push_back("Something may be wrong...");
      ReadBank(notes, p, bank, false, before);
    }
    p.YData.Resize(p.NPoints);
    p.HaveY = kTrue;
    SingleNumbers single;
    // The first 2 characters of a field are a number of counters and the next 6 the summed
    // intensity, which is stored as a mean: " 2  1500" gives 750.
    const long long read = ReadFieldLines(f, p, 10, [&](const std::string& field) {
      double counters = single.Take(Left(field, 2), f);
      // WriteGsasStdData leaves these two characters blank. A count of zero or less is taken as 1,
      // which leaves the intensity as written and prevents a division by zero.
      if (counters <= 0) counters = 1;
      return single.Take(Mid(field, 3, 6), f) / counters;
    });
    // Must follow ReadFieldLines, whose callback passes every number through this object.
    single.Report(notes);
    bool short_ = false;
    if (!KeepPointsRead(notes, p, read, before, !options.withoutHeader, p.NPoints, &short_))
      Fail(FailureKind::Other, kNoPointRead);
    cut = short_ && !options.withoutHeader;
  } catch (const Failure& e) {
    RefuseRead(r, kStdError, e);
    return;
  }
  r.cutShort = cut;
}

}  // namespace

ReadResult ReadGsasStdData(std::string_view bytes, const ReadOptions& options) {
  return PureRead(bytes, options, "gsas-std", ReadGsasStdInto);
}


// Five pairs of two 8-character fields fill a line of 80. An intensity of 150 is written as "
// 150." and its derived esd of 12.25 as "     12.".
WriteResult WriteGsasEsdData(const PatternData& pattern, const WriteOptions& options) {
  return PureWrite(pattern, options, kEsdNeeds, kClassicPoints, kEsdField,
                   [](const Pattern& p, OutputFile& out, WriteResult& r) {
                     WriteTitleAndBank(p, out, 5, "ESD");
                     // Without a third column the esd is the square root of
                     // the counts, at least 1, as the xye and FXYE writers
                     // give it.
                     const bool haveZ = p.HaveZ == kTrue;
                     if (!haveZ)
                       r.notes.push_back("I don't have Z data; the esd is the square root of the counts, at least 1.");
                     WritePointLines(out, p.NPoints, 5, [&](std::string& line, long long i) {
                       AppendFormat(line, p.YData(i), kEsdField, "@@@@@@@@");
                       AppendFormat(line, PointEsd(p, i), kEsdField, "@@@@@@@@");
                     });
                     // The warnings are drawn from the pattern once the lines are out, so they
                     // tell about the written fields without changing them.
                     WriteWarnings warnings;
                     warnings.Fields(p, p.YData, "intensity", 6, 8);
                     // A derived esd is not in ZData, so that column is checked only when the
                     // pattern really has one.
                     if (haveZ) warnings.Fields(p, p.ZData, "third value", 6, 8);
                     warnings.Rounded(p, p.YData, "intensity", kEsdField);
                     if (haveZ) warnings.Rounded(p, p.ZData, "third value", kEsdField);
                     r.warnings = warnings.lines();
                   });
}

// Ten fields of 8 characters fill a line of 80: two blanks where the reader looks for the number
// of counters, then the intensity in 6.
WriteResult WriteGsasStdData(const PatternData& pattern, const WriteOptions& options) {
  return PureWrite(pattern, options, kStdNeeds, kClassicPoints, kStdField,
                   [](const Pattern& p, OutputFile& out, WriteResult& r) {
                     WriteTitleAndBank(p, out, 10, "STD");
                     WritePointLines(out, p.NPoints, 10, [&](std::string& line, long long i) {
                       line += "  ";
                       AppendFormat(line, p.YData(i), kStdField, "@@@@@@");
                     });
                     WriteWarnings warnings;
                     warnings.Fields(p, p.YData, "intensity", 6, 6);
                     warnings.Rounded(p, p.YData, "intensity", kStdField);
                     r.warnings = warnings.lines();
                   });
}

void ReadGsasEsd(Session& s) {
  Pattern& p = s.pattern;
  // The reader works directly on the workspace pattern, so this copy is what it restores for a
  // time-of-flight bank; it must be taken before the file is chosen.
  const Pattern before = p;
  if (!ChooseInputFile(s)) return;
  RunOrReport(s, WithCause(kEsdError), [&] {
    ReportSeparator(s);
    AddToReport(s, p.InputPath + " open; this file is supposed to be a GSAS ESD file");
    ReadResult r;
    ReadGsasEsdInto(s.files.OpenInput(p.InputPath).Bytes(), {p.SkipLines, WithoutHeader(s)}, p, before, r);
    ReportRead(s, r);
    s.files.CloseAll();
    AddToReport(s, "Done..");
  });
}

void ReadGsasStd(Session& s) {
  Pattern& p = s.pattern;
  const Pattern before = p;
  if (!BeginInput(s, {"Reading a GSAS STD type file."})) return;
  RunOrReport(s, WithCause(kStdError), [&] {
    AddToReport(s, "The input filename is " + p.InputPath);
    ReadResult r;
    // Passes the workspace pattern itself, not a fresh one, so skipped lines and other settings
    // already in it apply to this read.
    ReadGsasStdInto(s.files.OpenInput(p.InputPath).Bytes(), {p.SkipLines, WithoutHeader(s)}, p, before, r);
    ReportRead(s, r);
    s.files.CloseAll();
    ReportDone(s);
  });
}

void SaveGsasEsd(Session& s) {
  if (!BeginOutput(s, {"Trying to save GSAS ESD file. Checking data."}, kTrue, kFalse, kTrue, kEsdField)) return;
  // Adds a step after the failure text, ReportNow, which the STD command does without.
  FailureEnding ending{"An error has occured."};
  ending.then = [](Session& s, const Failure&) { ReportNow(s); };
  RunOrReport(s, ending, [&] {
    ReportOutputFile(s, "The requested file is ");
    // The pattern is converted for the needs of this layout, sigma included, while the options
    // come from the workspace.
    PutWritten(s, WriteGsasEsdData(PatternForWriter(s.pattern, kEsdNeeds), WorkspaceWriteOptions(s.pattern)),
               "GSAS ESD file written. Attention: you may have to adjust the datafile.", true);
  });
}

void SaveGsasStd(Session& s) {
  if (!BeginOutput(s, {"Trying to save a GSAS STD file. Checking..."}, kTrue, kFalse, kTrue, kStdField)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The requested file is ");
    PutWritten(s, WriteGsasStdData(PatternForWriter(s.pattern, kStdNeeds), WorkspaceWriteOptions(s.pattern)),
               "GSAS STD file written. Attention: you may have to adjust the datafile.");
  });
}

namespace {

// The BANK line of a GSAS file: the second line, or the third behind an
// instrument parameter line.
const std::string* GsasBank(const std::vector<std::string>& lines) {
  // Starts at the second line, so a title beginning with "bank" is not taken for the BANK line.
  // The limit of three leaves room for one instrument line, as in the readers.
  for (size_t i = 1; i < lines.size() && i < 3; ++i)
    if (content::StartsWithNoCase(lines[i], "bank")) return &lines[i];
  return nullptr;
}

bool LooksGsasEsd(const std::vector<std::string>& lines, const std::string&) {
  const std::string* bank = GsasBank(lines);
  // The pointer is tested first, since GsasBank gives null when neither line qualifies.
  return bank && content::HasWord(*bank, "ESD");
}

// STD is the layout of a constant-wavelength BANK line that names none: the
// format's default ("BANK 1 2679 268 CONST 2400 5 0 0").
bool LooksGsasStd(const std::vector<std::string>& lines, const std::string&) {
  using content::HasWord;
  const std::string* bank = GsasBank(lines);
  if (!bank) return false;
  // An explicit STD settles the matter before the other words are looked at.
  if (HasWord(*bank, "STD")) return true;
  // Must come before the CONST test: "BANK 1 4001 4001 CONS 1000 2 0 0 FXYE" also holds CONS and
  // would otherwise pass as STD.
  for (const char* layout : {"ESD", "FXYE", "ALT", "RALF", "FXY"})
    if (HasWord(*bank, layout)) return false;
  return HasWord(*bank, "CONST") || HasWord(*bank, "CONS");
}

// Shares its file filter and MIME type with the STD entry below, so these cannot tell the two
// apart; the looksLike functions do, by the layout on the BANK line.
const FormatRegistration kGsasEsd{{
    .name = "gsas-esd",
    .description = "GSAS CW ESD",
    .rank = 40,
    .extensions = {"gsa", "gss", "esd"},
    .filter = "GSAS (*.gsa *.gsas *.raw *.fxye)",
    .filterPatterns = "*.gsa;*.gsas;*.raw;*.fxye",
    .mimeTypes = {"application/x-xandor-gsas"},
    .open = {.name = "mnuGsasESD", .caption = "Gsas - CW &ESD", .rank = 20},
    .save = {.name = "mnuSaveGsasESD", .caption = "Gsas - CW &ESD", .rank = 20},
    .read = ReadGsasEsd,
    .write = SaveGsasEsd,
    .looksLike = LooksGsasEsd,
    .needs = kEsdNeeds,
    .readData = ReadGsasEsdData,
    .writeData = WriteGsasEsdData,
    .readBack = "mnuGsasESD",
}};

// The needs given here are the ones WriteGsasStdData and SaveGsasStd use, so what the registration
// announces matches what the writer asks for.
const FormatRegistration kGsasStd{{
    .name = "gsas-std",
    .description = "GSAS CW STD",
    .rank = 50,
    .extensions = {"gsa", "gss", "std"},
    .filter = "GSAS (*.gsa *.gsas *.raw *.fxye)",
    .filterPatterns = "*.gsa;*.gsas;*.raw;*.fxye",
    .mimeTypes = {"application/x-xandor-gsas"},
    .open = {.name = "mnuGsasSTD", .caption = "&Gsas - CW STD", .rank = 30},
    .save = {.name = "mnuSaveGsasSTD", .caption = "&Gsas - CW STD", .rank = 30},
    .read = ReadGsasStd,
    .write = SaveGsasStd,
    .looksLike = LooksGsasStd,
    .needs = kStdNeeds,
    .readData = ReadGsasStdData,
    .writeData = WriteGsasStdData,
    .readBack = "mnuGsasSTD",
}};

}  // namespace

}  // namespace xandor

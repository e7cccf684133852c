// Newmod PLT files: a placeholder header, the range, one intensity a line.
#include "formats/newmod.h"

#include "formats/common.h"
#include "formats/registry.h"

namespace xandor {

namespace {

// The writer, the menu command and the registration share this one set, so that all three ask the
// same of a pattern.
constexpr WriterNeeds kNeeds{.range = true, .twoTheta = true};
// The picture of the intensities: one decimal.
constexpr const char* kValueField = "#######0.0";

constexpr const char* kErrorLine = "An error has occured. PLT saving routine...";

}  // namespace

WriteResult WriteNewmodPltData(const PatternData& pattern, const WriteOptions& options) {
  return PureWrite(pattern, options, kNeeds, kClassicPoints, kValueField,
                   [](const Pattern& p, OutputFile& f, WriteResult& r) {
                     // The title follows the marker on the same line with nothing between them,
                     // cut to its first 30 characters; an empty title leaves the bare marker.
                     f.PrintLn("Mixer File!" + Left(p.Title, 30));
                     f.PrintLn("Mixer File!");
                     f.PrintLn("Mixer File");
                     for (int i = 0; i < 4; ++i) f.PrintLn(" 0");
                     // Start, end and step go out with four decimals, a step of 0.02 as 0.0200.
                     f.PrintLn(Format(p.XStart, "##0.0000", "@@@@@@@@"));
                     f.PrintLn(Format(p.XEnd, "##0.0000", "@@@@@@@@"));
                     f.PrintLn(Format(p.XStep, "##0.0000", "@@@@@@@@"));
                     for (long long i = 1; i <= p.NPoints; ++i) f.PrintLn(Format(p.YData(i), kValueField, "@@@@@@@@@@"));
                     // The check gets the same picture the intensities were written with, so the
                     // two must change together: 12.34 goes out as 12.3 and counts as rounded.
                     WriteWarnings warnings;
                     warnings.Rounded(p, p.YData, "intensity", kValueField);
                     r.warnings = warnings.lines();
                   },
                   kErrorLine);
}

void WriteNewmodPlt(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Output in PLT format, dummy header."}, kTrue, kFalse, kTrue, kValueField)) return;
  AddToReport(s, "The file is " + p.OutputPath);
  RunOrReport(s, kErrorLine, [&] {
    // The bytes are complete in memory before PutWritten is called, so a failure while building
    // them ends in RunOrReport with the error line and hands no partial result on.
    PutWritten(s, WriteNewmodPltData(PatternForWriter(p, kNeeds), WorkspaceWriteOptions(p)),
               "PLT file saved...Check and adjust the header.");
  });
}

namespace {

const FormatRegistration kPlt{{
    .name = "plt",
    .description = "Newmod PLT",
    .rank = 110,
    .extensions = {"plt"},
    .save = {.name = "mnuNewmodPLT", .caption = "Newmod-PLT", .rank = 50},
    .write = WriteNewmodPlt,
    .needs = kNeeds,
    .writeData = WriteNewmodPltData,
}};

}  // namespace

}  // namespace xandor

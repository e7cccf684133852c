// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/csv.h"

#include "formats/common.h"
#include "formats/exchange.h"

namespace xandor {

namespace {

// Builds comma-separated text from a pattern, in memory, and hands it to the session for writing.
// SaveCsv begins the output and converts the session's pattern; WriteCsvData works on its own
// copy, because PrepareWrite may change what it is given. The same needs value goes to the
// conversion, the preparation and the registration, so a change here reaches all three.
constexpr WriterNeeds kNeeds{.x = true, .sigma = true};

}  // namespace

WriteResult WriteCsvData(const PatternData& pattern, const WriteOptions& options) {
  WriteResult r;
  PatternData d = pattern;
  if (!PrepareWrite(d, options, kNeeds, kMaxPoints, r)) return r;
  // Decided once for the header and all rows, so the number of columns cannot differ between them.
  const bool esd = !d.esd.empty();
  std::string& out = r.bytes;
  const char* xName = d.axis == XAxis::Q ? "q" : d.axis == XAxis::D ? "d" : "2theta";
  out = std::string(xName) + (esd ? ",intensity,esd\r\n" : ",intensity\r\n");
  out.reserve(out.size() + d.size() * (esd ? 32 : 24));  // a guess at the width of a line
  for (size_t i = 0; i < d.size(); ++i) {
    out += XText(d.x[i]);
    out += ',';
    out += ValueText(d.y[i]);
    if (esd) {
      out += ',';
      out += ValueText(d.esd[i]);
    }
    out += "\r\n";
  }
  return r;
}

void SaveCsv(Session& s) {
  Pattern& p = s.pattern;
  if (!BeginOutput(s, {"Output in CSV format."}, kFalse, kTrue, kTrue, nullptr, kMaxPoints)) return;
  RunOrReport(s, "An error has occured.", [&] {
    ReportOutputFile(s, "The file is ");
    RequirePoints(p);
    PutWritten(s, WriteCsvData(PatternForWriter(p, kNeeds), {}), "CSV file written.");
  });
}

namespace {

const FormatRegistration kCsv{{
    .name = "csv",
    .description = "CSV with a header line",
    .rank = 220,
    .extensions = {"csv"},
    .save = {.name = "mnuSaveCsv", .caption = "CSV", .rank = 170},
    .write = SaveCsv,
    .needs = kNeeds,
    .writeData = WriteCsvData,
}};

}  // namespace

}  // namespace xandor

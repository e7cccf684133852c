// Steps that the pattern readers and writers share.
#pragma once

#include <string>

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

// Reads and discards n whole lines (none when n <= 0).
void DiscardLines(InputFile& f, long long n);

// Whether the Header menu says the input has no header.
inline bool WithoutHeader(const Session& s) { return s.menu.withoutChecked; }

// What a writer does before it creates its file: CheckDataForOutput with
// the format's needs, then the save dialog. false when the writer ends.
bool PrepareOutput(Session& s, i16 needRange, i16 needX, i16 needY);

}  // namespace xandor

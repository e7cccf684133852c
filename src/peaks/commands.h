// SPDX-License-Identifier: GPL-3.0-or-later
// The peak commands of the main window: Tools > "Find peaks" (mnuFindPeaks),
// the export of the peak list as CSV (mnuExportPeaks) and "Send peaks to
// workbench" (mnuPeaksToWorkbench), "Cell ticks to the nearest peaks"
// (mnuTickDistances: for each reflection of the workbench's cell on the
// pattern's axis, the nearest peak within a reach asked for and the distance
// to it, as a table in the pad); the options as xandor-batch sets them
// ("set peaks.threshold 3"), and the list as "print peaks" writes it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "peaks/peaks.h"
#include "workspace/commands.h"
#include "workspace/session.h"

namespace xandor::peaks {

// What the session keeps: the options (the window keeps them between runs)
// and the last list, with the pattern it came from.
struct PeakState {
  Options options;
  // Set (from the window's Cancel) to stop a fit that runs.
  std::atomic<bool> cancelRequested{false};
  std::optional<Result> result;
  std::string source;  // the pattern's input path when the list was made
  unsigned long long version = 0;  // counts the lists made
  // The list as the window's table edited it (rows deleted, peaks added),
  // for the next refit; empty: the list as it is.
  std::optional<std::vector<Seed>> edited;
};

// The session's state, made on first use.
PeakState& PeaksOf(Session& s);

// The workspace's pattern as plain data; fails (Other) with a sentence when
// the workspace holds no counts.
PatternData PlainPattern(const Pattern& p);

// Sets an option by its name as xandor-batch writes it: peaks.threshold,
// peaks.from, peaks.to, peaks.profile (pv, pvii), peaks.ka2 (0, 1),
// peaks.ratio, peaks.width (the minimum FWHM), peaks.background (snip,
// none), peaks.bgwidth. The error's sentence, or empty when it was set.
std::string SetOption(Options& o, const std::string& name, const std::string& value);
// Every option as "peaks.NAME=VALUE" lines, each ending with LF.
std::string OptionsText(const Options& o);

// The list as "print peaks" writes it: the header "# 2theta esd d height
// fwhm area shape", then a line per peak, tab-separated, LF-ended; a value
// that is not known is empty.
std::string PeakTableText(const Result& r);
// The list as CSV (with the fit's R and whether the fit kept the peak).
std::string PeakCsvText(const Result& r);

// The weights of the workbench: 1/esd^2 scaled to a mean of 1; a peak
// without esd takes the largest esd of the others (all 1 when none has one).
std::vector<double> PeakWeights(const std::vector<Peak>& peaks);

// The list's positions as seeds of a refit.
std::vector<Seed> SeedsOf(const Result& r);

// mnuRefitPeaks: refits the session's list at the edited positions (or at
// its own), with its own account.
void RefitPeaks(Session& s);

void RegisterPeakCommands(CommandTable& t);

}  // namespace xandor::peaks

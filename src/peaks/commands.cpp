// SPDX-License-Identifier: GPL-3.0-or-later
#include "peaks/commands.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <stdexcept>

#include <algorithm>
#include <optional>

#include "cell/model.h"
#include "peaks/tick_distances.h"
#include "workspace/textfile.h"

namespace xandor::peaks {

namespace {

// Carries out the peak commands on the session's pattern and turns options and peak lists into
// text. Finding and refitting copy the pattern with PlainPattern, compute on a second thread
// through RunWatched, and replace the list in the shared PeakState only when the run was not
// cancelled. Exporting, sending to the workbench and comparing with cell ticks read that stored
// list, so they need one to exist. Fixed gives an empty string for a value that is not finite,
// which leaves its column blank in the tables.
std::string Fixed(double v, int digits) {
  if (!std::isfinite(v)) return {};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", digits, v);
  return buf;
}

std::string ProfileName(Profile p) { return p == Profile::PseudoVoigt ? "pseudo-Voigt" : "split Pearson VII"; }

// The whole text must be one finite number: "1.5 A" is refused because the conversion stops after
// 3 of its 5 characters. v may already have been changed when this returns false, so callers must
// test the result before using it.
bool ParseNumber(const std::string& text, double& v) {
  if (text.empty()) return false;
  size_t used = 0;
  try {
    v = std::stod(text, &used);
  } catch (...) {
    return false;
  }
  return used == text.size() && std::isfinite(v);
}

// Runs the computation on a thread of its own while the window's events go
// on (its Cancel sets the state's flag).
template <class F>
Result RunWatched(Session& s, PeakState& st, F&& compute) {
  // Cleared before the thread starts, or a Cancel left from an earlier run would stop this one
  // too.
  st.cancelRequested = false;
  // The job gets its own copy of the options, so events handled during the wait can't change them
  // halfway. Only the cancel flag is shared, through a pointer into st, which therefore has to
  // outlive the job.
  Options o = st.options;
  o.cancel = &st.cancelRequested;
  auto job = std::async(std::launch::async, [&, o] { return compute(o); });
  while (job.wait_for(std::chrono::milliseconds(30)) != std::future_status::ready) s.platform.DoEvents();
  // An exception thrown by the computation comes out here, on the calling thread, which is why the
  // commands can catch it around RunWatched.
  return job.get();
}

std::string RangeText(const Result& r) { return Fixed(r.from, 2) + " to " + Fixed(r.to, 2); }

// The account of a list: its summary and its table.
void Report(Session& s, const PeakState& st, const Result& r) {
  const Options& o = st.options;
  std::string line = "Threshold " + Fixed(o.threshold, 2) + " sigma, range " + RangeText(r) + ", " +
                     ProfileName(o.profile) + ", background " +
                     (o.background == BackgroundMethod::Snip ? "SNIP " + Fixed(o.backgroundWidth, 2) : std::string("none"));
  AddToReport(s, line);
  if (r.radiation.lambda2 > 0)
    AddToReport(s, "K-alpha doublet: " + Fixed(r.radiation.lambda1, 6) + " and " + Fixed(r.radiation.lambda2, 6) +
                       " A, ratio " + Fixed(r.radiation.ratio, 3));
  else
    AddToReport(s, "One line, no K-alpha2");
  // Written as a negated comparison so that a wavelength that is not a number counts as missing
  // too.
  if (!(r.radiation.dLambda > 0)) AddToReport(s, "The pattern has no wavelength: d is left empty.");
  AddToReport(s, std::to_string(r.peaks.size()) + " peaks; " + std::to_string(r.groups) + " groups fitted, " +
                     std::to_string(r.failedGroups) + " kept their search positions" +
                     (r.ka2Removed > 0 ? "; " + std::to_string(r.ka2Removed) + " K-alpha2 lines set aside" : std::string()));
  std::string table = PeakTableText(r);
  size_t start = 0;
  // The loop relies on the table's last row ending in a newline. Without it `end` would be npos,
  // end + 1 would wrap to 0, and the table would be listed again from the top.
  while (start < table.size()) {
    size_t end = table.find('\n', start);
    AddToReport(s, table.substr(start, end - start));
    start = end + 1;
  }
}

void FindPeaksCommand(Session& s) {
  AddToReport(s, "Find peaks...");
  PeakState& st = PeaksOf(s);
  RunOrReport(s, FailureEnding{"Find peaks: ", true}, [&] {
    // The job works on this copy because the window's events go on during the run. Taking it first
    // also refuses an empty workspace before any thread is started.
    const PatternData p = PlainPattern(s.pattern);
    BusyPointer busy(s);
    Result r;
    try {
      r = RunWatched(s, st, [&](const Options& o) { return FindPeaks(p, o); });
    } catch (const std::invalid_argument& e) {
      Fail(FailureKind::Other, e.what());
    } catch (const std::bad_alloc&) {
      Fail(FailureKind::Other, "not enough memory for this pattern");
    }
    // A cancelled result is dropped before the state is touched, so the earlier list, its source
    // and its version stay together.
    if (r.cancelled) {
      AddToReport(s, "Find peaks: cancelled; the peak list is as it was.");
      return;
    }
    // List, source and version change together, and the version rises by one with each list stored
    // here or by RefitPeaks.
    st.result = std::move(r);
    st.source = s.pattern.InputPath;
    ++st.version;
    Report(s, st, *st.result);
  });
}

std::optional<std::string> ChooseCsv(Session& s) {
  FileDialogRequest r;
  r.save = true;
  r.filter = "CSV file (*.csv) |*.csv|show all (*.*) |*.*";
  r.filterIndex = 1;
  r.title = std::string(kAppTitle) + " - Export peaks";
  r.flags = 2055;
  r.nameEnd = ".csv";
  // A new name: the one chosen last is another file's (the pattern's, say).
  s.dialogFileName.clear();
  return s.platform.FileDialog(r, s.dialogFileName);
}

void ExportPeaksCommand(Session& s) {
  AddToReport(s, "Export peaks...");
  PeakState& st = PeaksOf(s);
  RunOrReport(s, FailureEnding{"Export peaks: ", true}, [&] {
    // Only a missing list is refused; a list with no peaks still gives a file with the heading
    // line.
    if (!st.result) Fail(FailureKind::Other, "there is no peak list; run Find peaks first");
    std::optional<std::string> path = ChooseCsv(s);
    if (!path) {
      AddToReport(s, "Export peaks: nothing written.");
      return;
    }
    OutputFile& out = s.files.OpenOutput(*path);
    out.Print(PeakCsvText(*st.result));
    s.files.CloseAllQuietly();
    AddToReport(s, std::to_string(st.result->peaks.size()) + " peaks written to " + *path);
  });
}

void PeaksToWorkbenchCommand(Session& s) {
  AddToReport(s, "Send peaks to workbench...");
  PeakState& st = PeaksOf(s);
  RunOrReport(s, FailureEnding{"Send peaks to workbench: ", true}, [&] {
    if (!st.result || st.result->peaks.empty()) Fail(FailureKind::Other, "there is no peak list; run Find peaks first");
    const Result& r = *st.result;
    double lambda = r.radiation.dLambda;
    if (!(lambda > 0)) {
      const std::string answer = s.InputBox("The pattern has no wavelength. Wavelength (angstrom) of the peaks:", "1.5405929");
      if (answer.empty()) {
        AddToReport(s, "Send peaks to workbench: no wavelength, nothing sent.");
        return;
      }
      // The answer must be above 0 and at most 10; the negated test is needed because lambda still
      // holds the pattern's missing value if the text can't be read.
      if (!ParseNumber(answer, lambda) || !(lambda > 0) || lambda > 10)
        Fail(FailureKind::Other, "\"" + answer + "\" is not a wavelength in angstrom");
    }
    // Row 0 is left alone and the peaks start at row 1, so 12 peaks need 13 rows.
    const int rows = static_cast<int>(r.peaks.size()) + 1;
    if (rows > cell::Grid::kMaxRows) Fail(FailureKind::Overflow, "more peaks than the grid's rows");
    // The workbench as "Unit cell" shows it, loaded afresh when none is.
    if (!cell::GetWorkbench(s)) {
      auto w = std::make_unique<cell::Workbench>();
      // The reference is taken before the move, since w is null once the session owns the
      // workbench.
      cell::Workbench& ref = *w;
      s.workbench = std::move(w);
      ref.Load(s);
    }
    cell::Workbench& w = *cell::GetWorkbench(s);
    w.SetDataType(s, 0);
    w.grid.SetRows(std::max(rows, 2));
    // Cells from an earlier list are emptied first, because the loop below fills only columns 0, 4
    // and 5 and old indices would otherwise stand beside the new peaks.
    for (int row = 1; row < w.grid.Rows(); ++row)
      for (int col = 0; col < w.grid.Cols(); ++col) w.grid.SetText(row, col, {});
    const std::vector<double> weights = PeakWeights(r.peaks);
    for (size_t i = 0; i < r.peaks.size(); ++i) {
      const int row = static_cast<int>(i) + 1;
      w.grid.SetText(row, 0, Str(row));
      w.grid.SetText(row, 4, Fixed(r.peaks[i].position, 5));
      w.grid.SetText(row, 5, Fixed(weights[i], 4));
    }
    // The radiation item of that wavelength, else "other" with it typed.
    int item = -1;
    // Items 0 to 23 are compared and 24 is kept for a typed wavelength. The tolerance is tight:
    // against an item of 1.5405929, a pattern with 1.54059 matches (2.9e-6 apart), while 1.5406
    // does not (7.1e-6 apart). If several items match, the last one wins.
    for (int i = 0; i < static_cast<int>(cell::RadiationItems().size()) && i < 24; ++i)
      if (std::fabs(cell::RadiationWavelength(i) - lambda) < 5e-6) item = i;
    if (item >= 0) {
      w.SelectRadiation(s, item);
    } else {
      w.SelectRadiation(s, 24);
      w.txt.text = Str(lambda);
    }
    s.platform.ShowWindow("frmRefine");
    AddToReport(s, std::to_string(r.peaks.size()) + " peaks sent to the workbench (2 theta, wavelength " +
                       Str(lambda) + " A); the indices are empty.");
  });
}

// The distances as the pad lists them, in the axis's units.
std::string AxisWords(XAxis a) {
  return a == XAxis::Q ? "Q (1/A)" : a == XAxis::D ? "d (A)" : "2 theta (degrees)";
}

void TickDistancesCommand(Session& s) {
  AddToReport(s, "Cell ticks to the nearest peaks...");
  PeakState& st = PeaksOf(s);
  RunOrReport(s, FailureEnding{"Cell ticks to the nearest peaks: ", true}, [&] {
    const PatternData p = PlainPattern(s.pattern);
    if (!st.result || st.result->peaks.empty()) Fail(FailureKind::Other, "there is no peak list; run Find peaks first");
    // Distances mean something only when the stored positions and the present pattern share one
    // axis and origin, so a list from elsewhere is turned away before any cell work.
    if (!ListOfPattern(*st.result, p))
      Fail(FailureKind::Other, "the peak list was found on another pattern, or on another axis; run Find peaks again");
    cell::Workbench* w = cell::GetWorkbench(s);
    // c can be filled only from an existing workbench, so past the next check w is not null.
    const std::optional<cell::CellConstants> c = w ? cell::CellInBoxes(*w) : std::nullopt;
    if (!c) Fail(FailureKind::Other, "the workbench holds no cell: type one in Tools, Unit cell");
    // The pattern's own wavelength comes first; the workbench's box is read only when the pattern
    // has none and the data type there is not energy. On the Q and d axes a missing wavelength is
    // accepted.
    double lambda = p.radiation.lambda1;
    if (!(lambda > 0) && w->DataType() != cell::kTypeEnergy) lambda = Val(w->txt.text);
    if (p.axis == XAxis::TwoTheta && !(lambda > 0 && std::isfinite(lambda)))
      Fail(FailureKind::Other, "neither the pattern nor the workbench names a wavelength");
    const std::string unit = p.axis == XAxis::Q ? "1/A" : p.axis == XAxis::D ? "A" : "degrees";
    const std::string answer =
        s.InputBox("Largest distance from a tick to its peak (" + unit + "):", Str(DefaultReach(p.axis)));
    if (answer.empty()) {
      AddToReport(s, "Cell ticks to the nearest peaks: no distance given; nothing listed.");
      return;
    }
    double reach = 0;
    if (!ParseNumber(answer, reach) || !(reach > 0)) Fail(FailureKind::Other, "\"" + answer + "\" is not a distance above 0");
    const std::vector<double> x = p.XValues();
    // The x values may fall as well as rise, so the limits are searched for instead of taken from
    // the ends. PlainPattern guarantees at least one point, so both iterators can be read.
    const auto [lo, hi] = std::minmax_element(x.begin(), x.end());
    const std::vector<CellTick> ticks = CellTicks(*c, p.axis, lambda, *lo, *hi);
    std::vector<double> at, positions;
    for (const CellTick& t : ticks) at.push_back(t.x);
    for (const Peak& k : st.result->peaks) positions.push_back(k.position);
    // The answers are read by the index of the tick, so near[i] belongs to ticks[i] and `at` must
    // keep the order of `ticks`.
    const std::vector<TickPeak> near = NearestPeaks(at, positions, reach);
    std::string cellText;
    for (size_t i = 0; i < 6; ++i) cellText += (i ? " " : "") + Str((*c)[i]);
    AddToReport(s, "Cell " + cellText + (p.axis == XAxis::TwoTheta ? ", wavelength " + Str(lambda) + " A" : "") + "; " +
                       std::to_string(ticks.size()) + " ticks from " + Str(*lo) + " to " + Str(*hi) + ", " +
                       std::to_string(positions.size()) + " peaks, reach " + Str(reach) + " " + unit);
    AddToReport(s, "# h k l\ttick " + AxisWords(p.axis) + "\tpeak\tpeak - tick");
    const int digits = p.axis == XAxis::TwoTheta ? 4 : 5;
    size_t found = 0;
    double sum = 0, sumAbs = 0, largest = 0;
    for (size_t i = 0; i < ticks.size(); ++i) {
      const cell::CellReflection& r = ticks[i].reflection;
      std::string line = Str(r.h) + " " + Str(r.k) + " " + Str(r.l) + "\t" + Fixed(ticks[i].x, digits) + "\t";
      if (near[i].found) {
        // The plus sign is added by hand, as the number formatting writes only a minus: a peak at
        // 30.05 for a tick at 30 shows +0.0500.
        line += Fixed(near[i].peak, digits) + "\t" + (near[i].delta >= 0 ? "+" : "") + Fixed(near[i].delta, digits);
        ++found;
        sum += near[i].delta;
        sumAbs += std::abs(near[i].delta);
        largest = std::max(largest, std::abs(near[i].delta));
      } else {
        // The extra tab keeps the peak and difference columns in place, both empty, for a tick
        // with no peak in reach.
        line += "\t";
      }
      AddToReport(s, line);
    }
    // Leaves before the means below, which divide by the number of ticks found.
    if (found == 0) {
      AddToReport(s, "No tick has a peak within " + Str(reach) + " " + unit + ".");
      return;
    }
    const double n = static_cast<double>(found);
    // The signed mean shows a common shift, the mean distance the size of the misfit: differences
    // of +0.02 and -0.02 give a mean of 0 but a mean distance of 0.02.
    AddToReport(s, std::to_string(found) + " of " + std::to_string(ticks.size()) + " ticks have a peak within " +
                       Str(reach) + " " + unit + ": mean peak - tick " + Fixed(sum / n, digits) + ", mean distance " +
                       Fixed(sumAbs / n, digits) + ", largest " + Fixed(largest, digits));
  });
}

}  // namespace

// The state is made on first use, so commands may call this in any order and share one list and
// one set of options through the session.
PeakState& PeaksOf(Session& s) {
  if (!s.peaks) s.peaks = std::make_shared<PeakState>();
  return *s.peaks;
}

PatternData PlainPattern(const Pattern& p) {
  PatternData d;
  if (!p.HaveY) Fail(FailureKind::Other, "the workspace holds no pattern");
  // The count is cut to what the arrays hold: 1000 points announced with 900 y and 950 x values
  // give 900. This keeps the copies below inside their arrays.
  long long n = std::min<long long>(static_cast<long long>(p.NPoints), p.YData.Size());
  if (p.HaveX) n = std::min(n, p.XData.Size());
  if (n < 1) Fail(FailureKind::Other, "the workspace holds no pattern");
  if (!p.HaveX && !p.HaveRange) Fail(FailureKind::Other, "the pattern has neither x values nor a range");
  const size_t count = static_cast<size_t>(n);
  d.y.assign(p.YData.Values().begin(), p.YData.Values().begin() + static_cast<std::ptrdiff_t>(count));
  if (p.HaveX) {
    d.x.assign(p.XData.Values().begin(), p.XData.Values().begin() + static_cast<std::ptrdiff_t>(count));
  } else {
    // Without x values the start, step and end are passed on as a range and d.x stays empty;
    // XValues is then the way to get the positions.
    d.hasRange = true;
    d.start = p.XStart;
    d.step = p.XStep;
    d.end = p.XEnd;
  }
  // Esds are taken only when they cover every point kept; a shorter array is left out whole, so
  // d.esd is either empty or as long as d.y.
  if (p.HaveZ && p.ZData.Size() >= n)
    d.esd.assign(p.ZData.Values().begin(), p.ZData.Values().begin() + static_cast<std::ptrdiff_t>(count));
  d.title = p.Title;
  d.axis = p.Axis;
  d.radiation = {p.Wavelength, p.Wavelength2, p.Ka2Ratio};
  return d;
}

// Returns an empty string on success, otherwise the message to show. The option is assigned only
// after its value has passed, so a refused value leaves the old setting in force.
std::string SetOption(Options& o, const std::string& name, const std::string& value) {
  double v = 0;
  // Puts the number in v and returns the complaint, if there is one. Both limits are allowed
  // values: peaks.ratio takes 0 and 1 themselves.
  auto number = [&](double lo, double hi) {
    if (!ParseNumber(value, v)) return name + " takes a number, not \"" + value + "\"";
    if (v < lo || v > hi) return name + " takes a number from " + Str(lo) + " to " + Str(hi);
    return std::string();
  };
  std::string err;
  if (name == "peaks.threshold") {
    if ((err = number(0.1, 1000)).empty()) o.threshold = v;
  } else if (name == "peaks.from") {
    if ((err = number(-1e9, 1e9)).empty()) o.from = v;
  } else if (name == "peaks.to") {
    if ((err = number(-1e9, 1e9)).empty()) o.to = v;
  } else if (name == "peaks.ratio") {
    if ((err = number(0, 1)).empty()) o.ka2Ratio = v;
  } else if (name == "peaks.width") {
    if ((err = number(0, 100)).empty()) o.minWidth = v;
  } else if (name == "peaks.bgwidth") {
    if ((err = number(0.01, 1000)).empty()) o.backgroundWidth = v;
  } else if (name == "peaks.profile") {
    if (value == "pv") o.profile = Profile::PseudoVoigt;
    else if (value == "pvii") o.profile = Profile::SplitPearsonVII;
    else err = "peaks.profile takes pv or pvii";
  } else if (name == "peaks.ka2") {
    if (value == "0" || value == "1") o.ka2 = value == "1";
    else err = "peaks.ka2 takes 0 or 1";
  } else if (name == "peaks.background") {
    if (value == "snip") o.background = BackgroundMethod::Snip;
    else if (value == "none") o.background = BackgroundMethod::None;
    else err = "peaks.background takes snip or none";
  } else {
    err = "unknown option \"" + name +
          "\" (peaks.threshold, peaks.from, peaks.to, peaks.profile, peaks.ka2, peaks.ratio, peaks.width, "
          "peaks.background, peaks.bgwidth)";
  }
  return err;
}

// Writes one name=value line for each option, with the names and words that SetOption accepts; an
// option added to one has to be added to the other.
std::string OptionsText(const Options& o) {
  std::string t;
  t += "peaks.threshold=" + Str(o.threshold) + "\n";
  t += "peaks.from=" + Str(o.from) + "\n";
  t += "peaks.to=" + Str(o.to) + "\n";
  t += std::string("peaks.profile=") + (o.profile == Profile::PseudoVoigt ? "pv" : "pvii") + "\n";
  t += std::string("peaks.ka2=") + (o.ka2 ? "1" : "0") + "\n";
  t += "peaks.ratio=" + Str(o.ka2Ratio) + "\n";
  t += "peaks.width=" + Str(o.minWidth) + "\n";
  t += std::string("peaks.background=") + (o.background == BackgroundMethod::Snip ? "snip" : "none") + "\n";
  t += "peaks.bgwidth=" + Str(o.backgroundWidth) + "\n";
  return t;
}

// Values that are not finite become empty columns, so the tabs still line up with the heading.
// Every row, the heading included, ends in a newline, which Report needs to split the text.
std::string PeakTableText(const Result& r) {
  std::string t = "# 2theta\tesd\td\theight\tfwhm\tarea\tshape\n";
  for (const Peak& p : r.peaks)
    t += Fixed(p.position, 6) + "\t" + Fixed(p.esd, 6) + "\t" + Fixed(p.d, 6) + "\t" + Fixed(p.height, 2) + "\t" +
         Fixed(p.fwhm, 5) + "\t" + Fixed(p.area, 4) + "\t" + Fixed(p.shape, 4) + "\n";
  return t;
}

// Holds the same columns as the pad's table plus R and the two flags written as 1 or 0; the rows
// end in CR LF.
std::string PeakCsvText(const Result& r) {
  std::string t = "2theta,esd,d,height,fwhm,area,shape,R,fitted,manual\r\n";
  for (const Peak& p : r.peaks)
    t += Fixed(p.position, 6) + "," + Fixed(p.esd, 6) + "," + Fixed(p.d, 6) + "," + Fixed(p.height, 2) + "," +
         Fixed(p.fwhm, 5) + "," + Fixed(p.area, 4) + "," + Fixed(p.shape, 4) + "," + Fixed(p.r, 5) + "," +
         (p.fitted ? "1" : "0") + "," + (p.manual ? "1" : "0") + "\r\n";
  return t;
}

// Weights are 1/esd^2 scaled to a mean of 1, and a peak without a usable esd is given the largest
// one in the list. Esds of 0.01, 0.02 and none give 10000, 2500 and 2500, with a mean of 5000, so
// the weights are 2, 0.5 and 0.5.
std::vector<double> PeakWeights(const std::vector<Peak>& peaks) {
  double worst = 0;
  for (const Peak& p : peaks)
    if (std::isfinite(p.esd) && p.esd > 0) worst = std::max(worst, p.esd);
  std::vector<double> w(peaks.size(), 1.0);
  // With no usable esd at all each peak weighs 1. An empty list leaves here too, before the
  // division by its size.
  if (!(worst > 0)) return w;
  double sum = 0;
  for (size_t i = 0; i < peaks.size(); ++i) {
    const double e = std::isfinite(peaks[i].esd) && peaks[i].esd > 0 ? peaks[i].esd : worst;
    w[i] = 1 / (e * e);
    sum += w[i];
  }
  const double mean = sum / static_cast<double>(w.size());
  for (double& v : w) v /= mean;
  return w;
}

// Only the position and the manual mark go into a refit; heights, widths and shapes of the old
// list are not handed on.
std::vector<Seed> SeedsOf(const Result& r) {
  std::vector<Seed> seeds;
  for (const Peak& p : r.peaks) seeds.push_back({p.position, p.manual});
  return seeds;
}

void RefitPeaks(Session& s) {
  AddToReport(s, "Refit peaks...");
  PeakState& st = PeaksOf(s);
  // The edited seeds are taken out of the state before anything can fail, so they serve one refit,
  // whatever its outcome. The reset is needed because an optional that was moved from still counts
  // as holding a value.
  std::optional<std::vector<Seed>> edited = std::move(st.edited);
  st.edited.reset();
  RunOrReport(s, FailureEnding{"Refit peaks: ", true}, [&] {
    if (!edited && !st.result) Fail(FailureKind::Other, "there is no peak list; run Find peaks first");
    // Edited seeds take precedence over the stored list and are enough without one; otherwise the
    // present peaks are fitted again from their own positions.
    const std::vector<Seed> seeds = edited ? *edited : SeedsOf(*st.result);
    const PatternData p = PlainPattern(s.pattern);
    BusyPointer busy(s);
    Result r;
    try {
      r = RunWatched(s, st, [&](const Options& o) { return FitPeaksAt(p, seeds, o); });
    } catch (const std::invalid_argument& e) {
      Fail(FailureKind::Other, e.what());
    }
    if (r.cancelled) {
      AddToReport(s, "Refit peaks: cancelled; the peak list is as it was.");
      return;
    }
    st.result = std::move(r);
    st.source = s.pattern.InputPath;
    ++st.version;
    Report(s, st, *st.result);
  });
}

// Ties the menu names to their handlers; each handler takes only the session and finds its state
// through PeaksOf.
void RegisterPeakCommands(CommandTable& t) {
  t.Add("mnuFindPeaks", FindPeaksCommand);
  t.Add("mnuExportPeaks", ExportPeaksCommand);
  t.Add("mnuPeaksToWorkbench", PeaksToWorkbenchCommand);
  t.Add("mnuRefitPeaks", RefitPeaks);
  t.Add("mnuTickDistances", TickDistancesCommand);
}

}  // namespace xandor::peaks

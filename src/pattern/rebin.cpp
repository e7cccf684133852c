// SPDX-License-Identifier: GPL-3.0-or-later
#include "pattern/rebin.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "workspace/text.h"

namespace xandor::pattern {

namespace {

// Resamples a pattern onto a new step, merges several patterns, and scales intensities to a
// maximum or a monitor count. Rebin and Merge both bring their points into rising order with
// OrderedPoints, take esds from EsdsOf, and build the output with WithPoints. The two
// normalisations only check their input and compute a factor, which Scaled applies. MonitorOf
// looks for a monitor count in the metadata and returns 0 when it finds none, a value
// NormaliseToMonitor refuses.
std::string PointsText(size_t n) { return n == 1 ? "1 point" : std::to_string(n) + " points"; }

}  // namespace

Result Rebin(const PatternData& p, double step, size_t maxPoints) {
  if (p.size() < 2) return Refused("the pattern has fewer than two points");
  // The negated comparison refuses NaN along with zero and negative steps.
  if (!(step > 0) || !std::isfinite(step)) return Refused("the step must be above 0");
  Ordered o;
  std::string why;
  if (!OrderedPoints(p, o, why)) return Refused(why);
  const size_t n = o.y.size();
  const double range = o.x.back() - o.x.front();
  if (step > range)
    return Refused("the step " + Str(step) + " is wider than the pattern's range, " + Str(o.x.front()) + " to " +
                   Str(o.x.back()));
  bool taken = false;
  // EsdsOf has to see the points in the order used below, so it gets a copy with the ordered
  // lists; hasRange is cleared because x is now listed point by point.
  PatternData ordered = p;
  ordered.x = o.x;
  ordered.y = o.y;
  ordered.esd = o.esd;
  ordered.hasRange = false;
  const std::vector<double> esd = EsdsOf(ordered, taken);
  // The old cells' edges: midpoints, and half a spacing beyond the ends.
  std::vector<double> edge(n + 1);
  // Each point stands for a cell around it. Points at 10, 10.1 and 10.3 get the edges 9.95, 10.05,
  // 10.2 and 10.4.
  edge[0] = o.x[0] - (o.x[1] - o.x[0]) / 2;
  for (size_t i = 1; i < n; ++i) edge[i] = (o.x[i - 1] + o.x[i]) / 2;
  edge[n] = o.x[n - 1] + (o.x[n - 1] - o.x[n - 2]) / 2;
  const double lo = edge[0], hi = edge[n];
  // Cells of the new grid from lo; the last one may stop at hi. A remainder
  // below a millionth of a step is rounding, not a cell.
  const double cells = (hi - lo) / step;
  // With edges from 9.95 to 10.4 and a step of 0.2 there are 2.25 cells, so m becomes 3 and the
  // last cell is only partly covered. A quotient of 2.0000001 stays at 2.
  size_t m = static_cast<size_t>(std::floor(cells));
  if (cells - static_cast<double>(m) > 1e-6) ++m;
  if (m < 1) m = 1;
  // Checked before the arrays are allocated, so a tiny step cannot ask for a huge amount of
  // memory.
  if (m > maxPoints)
    return Refused("the step " + Str(step) + " would make " + std::to_string(m) + " points, more than " +
                   std::to_string(maxPoints));
  std::vector<double> y(m, 0), var(m, 0), covered(m, 0);
  // Sweep the old cells against the new ones.
  size_t j = 0;
  // Both grids are walked once, j never moving back. An old cell that spans several new ones is
  // split among them by overlap, which conserves the area under the pattern.
  for (size_t i = 0; i < n; ++i) {
    double a = edge[i];
    const double b = edge[i + 1];
    const double width = b - a;
    while (a < b && j < m) {
      // The last new cell ends at hi itself, so rounding in lo + m * step cannot leave a sliver of
      // the last old cell unassigned.
      const double cellEnd = j + 1 == m ? hi : lo + static_cast<double>(j + 1) * step;
      const double e = std::min(b, cellEnd);
      const double overlap = e - a;
      if (overlap > 0) {
        y[j] += o.y[i] * overlap;  // intensity times width
        const double w = overlap / width;
        // As w times width is the overlap, this adds (overlap * esd)^2. Two old cells 0.1 wide
        // with esds of 10 filling a new cell of 0.2 give sqrt(1 + 1) / 0.2, about 7.07.
        var[j] += w * w * esd[i] * esd[i] * width * width;  // scaled by the cell width below
        covered[j] += overlap;
      }
      a = e;
      // The old cell may go on into the next new cell, so j advances only when the new cell is
      // full.
      if (e >= cellEnd) ++j;
    }
  }
  std::vector<double> ny(m), ne(m);
  for (size_t k = 0; k < m; ++k) {
    // Dividing by the covered width, not the step, keeps the level right in a partly covered last
    // cell. Intensities 100 and 120 over 0.1 each give (10 + 12) / 0.2 = 110.
    const double c = covered[k] > 0 ? covered[k] : step;
    ny[k] = y[k] / c;
    ne[k] = std::sqrt(var[k]) / c;
  }
  Result r;
  // No x list is passed because start, step and end describe the new points, start being the
  // centre of the first cell.
  r.pattern = WithPoints(p, {}, std::move(ny), std::move(ne));
  r.pattern.hasRange = true;
  r.pattern.step = step;
  r.pattern.start = lo + step / 2;
  r.pattern.end = r.pattern.start + static_cast<double>(m - 1) * step;
  r.notes.push_back("Rebinned onto a step of " + Str(step) + " " + AxisUnit(p.axis) + ": " + PointsText(n) +
                    " to " + PointsText(m) + ", " + AxisName(p.axis) + " from " + Str(r.pattern.start) + " to " +
                    Str(r.pattern.end));
  if (covered[m - 1] < step * (1 - 1e-9))
    r.notes.push_back("The last point stands for the " + Str(covered[m - 1]) + " " + AxisUnit(p.axis) +
                      " the pattern covers of its step.");
  if (taken) r.notes.push_back("The pattern has no esds: the square root of the counts, at least 1, is taken.");
  return r;
}

// Checks every pattern first and narrows the common range as it goes, then adds the others,
// interpolated linearly, to pattern 1's points within that range. Pattern 1 therefore decides the
// grid, the axis and what the result inherits.
Result Merge(const std::vector<PatternData>& patterns, MergeMode mode) {
  if (patterns.size() < 2) return Refused("a merge needs at least two patterns");
  const PatternData& first = patterns.front();
  std::vector<Ordered> ordered(patterns.size());
  std::vector<std::vector<double>> esds(patterns.size());
  bool anyTaken = false;
  std::vector<size_t> unknown;  // patterns of which one names no wavelength
  double lo = -INFINITY, hi = INFINITY;
  for (size_t k = 0; k < patterns.size(); ++k) {
    const PatternData& p = patterns[k];
    const std::string which = "pattern " + std::to_string(k + 1);
    if (p.size() < 2) return Refused(which + " has fewer than two points");
    if (p.axis != first.axis)
      return Refused(which + " is on " + AxisName(p.axis) + ", pattern 1 on " + AxisName(first.axis));
    // Wavelengths matter on a 2 theta axis only. If just one of the two is named the merge goes
    // ahead with a note; two different named ones are refused, since the same d would fall at
    // different angles.
    const bool unnamed = !(p.radiation.lambda1 > 0) || !(first.radiation.lambda1 > 0);
    if (p.axis == XAxis::TwoTheta && unnamed && p.radiation.lambda1 != first.radiation.lambda1)
      unknown.push_back(k + 1);
    else if (p.axis == XAxis::TwoTheta && p.radiation.lambda1 != first.radiation.lambda1)
      return Refused(which + " was measured at " + Str(p.radiation.lambda1) + " A, pattern 1 at " +
                     Str(first.radiation.lambda1) + " A: give them one wavelength or put them on Q first");
    std::string why;
    if (!OrderedPoints(p, ordered[k], why)) return Refused(which + ": " + why);
    PatternData plain = p;
    plain.x = ordered[k].x;
    plain.y = ordered[k].y;
    plain.esd = ordered[k].esd;
    bool taken = false;
    esds[k] = EsdsOf(plain, taken);
    anyTaken = anyTaken || taken;
    // The overlap runs from the highest first x to the lowest last x: 10 to 50 and 20 to 60 leave
    // 20 to 50.
    lo = std::max(lo, ordered[k].x.front());
    hi = std::min(hi, ordered[k].x.back());
  }
  if (!(lo <= hi)) return Refused("the patterns do not overlap");
  std::vector<double> x, y, var;
  const Ordered& base = ordered.front();
  for (size_t i = 0; i < base.x.size(); ++i) {
    if (base.x[i] < lo || base.x[i] > hi) continue;
    x.push_back(base.x[i]);
    y.push_back(base.y[i]);
    var.push_back(esds[0][i] * esds[0][i]);
  }
  if (x.empty()) return Refused("the patterns do not overlap at any point of pattern 1");
  for (size_t k = 1; k < ordered.size(); ++k) {
    const Ordered& o = ordered[k];
    const std::vector<double>& e = esds[k];
    for (size_t i = 0; i < x.size(); ++i) {
      auto it = std::lower_bound(o.x.begin(), o.x.end(), x[i]);
      size_t b = static_cast<size_t>(it - o.x.begin());
      // An exact hit is taken as it is. This also covers x[i] equal to the first x of the pattern,
      // where b is 0 and b - 1 below would wrap around.
      if (b < o.x.size() && o.x[b] == x[i]) {
        y[i] += o.y[b];
        var[i] += e[b] * e[b];
        continue;
      }
      // lo <= x[i] <= hi: 0 < b < size.
      const size_t a = b - 1;
      const double t = (x[i] - o.x[a]) / (o.x[b] - o.x[a]);
      y[i] += (1 - t) * o.y[a] + t * o.y[b];
      // Interpolation weights enter squared: halfway between two points with esds of 10 the
      // variance is 25 + 25 = 50.
      var[i] += (1 - t) * (1 - t) * e[a] * e[a] + t * t * e[b] * e[b];
    }
  }
  const double m = static_cast<double>(patterns.size());
  std::vector<double> esd(x.size());
  for (size_t i = 0; i < x.size(); ++i) {
    // Dividing the intensity by m divides its variance by m squared. Esds of 3 and 4 give 5 for
    // the sum and 2.5 for the mean.
    if (mode == MergeMode::Mean) {
      y[i] /= m;
      var[i] /= m * m;
    }
    esd[i] = std::sqrt(var[i]);
  }
  Result r;
  // The count and the end values are read now because x is moved away in the next step and needed
  // again for the range and the note.
  const size_t count = x.size();
  const double x0 = x.front(), x1 = x.back();
  r.pattern = WithPoints(first, std::move(x), std::move(y), std::move(esd));
  if (first.hasRange && first.x.empty() && first.step > 0 && !base.reversed) {
    // On a range, the first pattern's points in the overlap are a range too.
    r.pattern.x.clear();
    r.pattern.hasRange = true;
    r.pattern.start = x0;
    r.pattern.step = first.step;
    r.pattern.end = x1;
  }
  r.notes.push_back(std::string(mode == MergeMode::Sum ? "Sum" : "Mean") + " of " +
                    std::to_string(patterns.size()) + " patterns on the points of pattern 1 from " + Str(x0) +
                    " to " + Str(x1) + " " + AxisUnit(first.axis) + ": " + PointsText(count));
  for (size_t k : unknown)
    r.notes.push_back("Pattern " + std::to_string(k) + " and pattern 1: one names no wavelength; both are taken as " +
                      "measured with the same.");
  if (anyTaken)
    r.notes.push_back("Where a pattern has no esds the square root of the counts, at least 1, is taken.");
  return r;
}

namespace {

// The esds take the size of the factor without its sign, so they cannot turn negative.
Result Scaled(const PatternData& p, double factor, std::string note) {
  Result r;
  r.pattern = p;
  for (double& v : r.pattern.y) v *= factor;
  for (double& v : r.pattern.esd) v *= std::abs(factor);
  r.notes.push_back(std::move(note));
  r.notes.push_back("Every intensity and esd multiplied by " + Str(factor));
  return r;
}

}  // namespace

Result NormaliseToMaximum(const PatternData& p, double maximum) {
  if (p.empty()) return Refused("there is no pattern");
  if (!(maximum > 0) || !std::isfinite(maximum)) return Refused("the maximum must be above 0");
  double top = -INFINITY;
  // Non-finite intensities are skipped, since an infinity would make the factor 0.
  for (double v : p.y)
    if (std::isfinite(v)) top = std::max(top, v);
  if (!(top > 0)) return Refused("the highest intensity is not above 0");
  // A highest intensity of 250 brought to 1000 gives a factor of 4.
  return Scaled(p, maximum / top, "Normalised: the highest intensity, " + Str(top) + ", to " + Str(maximum));
}

Result NormaliseToMonitor(const PatternData& p, double monitor, double reference) {
  if (p.empty()) return Refused("there is no pattern");
  if (!(monitor > 0) || !std::isfinite(monitor)) return Refused("the monitor count must be above 0");
  if (!(reference > 0) || !std::isfinite(reference)) return Refused("the reference monitor count must be above 0");
  // A pattern counted to a monitor of 50000 with a reference of 100000 is doubled.
  return Scaled(p, reference / monitor,
                "Normalised to the monitor: " + Str(monitor) + " counts to " + Str(reference));
}

// Takes the first metadata entry whose key contains "monitor" in any case and whose value begins
// with a finite number above 0. Text after the number is ignored, so "12000 counts" gives 12000,
// and entries without a usable number are passed over.
double MonitorOf(const PatternData& p) {
  for (const auto& [key, value] : p.metadata) {
    std::string k = key;
    for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (k.find("monitor") == std::string::npos) continue;
    char* end = nullptr;
    const double v = std::strtod(value.c_str(), &end);
    // strtod leaves end at the start of the text when it finds no number, which tells that case
    // from a parsed 0.
    if (end != value.c_str() && std::isfinite(v) && v > 0) return v;
  }
  return 0;
}

}  // namespace xandor::pattern

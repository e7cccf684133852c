// SPDX-License-Identifier: GPL-3.0-or-later
#include "pattern/ka2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "workspace/text.h"

namespace xandor::pattern {

namespace {

// Chooses a K-alpha doublet and takes the K-alpha2 share out of a pattern. DoubletFor settles the
// wavelengths and ratio, which can be handed to StripKa2 as its doublet. StripKa2 puts the points
// in order, maps them to a coordinate in which a K-alpha1 line lies below its K-alpha2 line, and
// walks upward once. Each point is corrected with values already stripped, so the direction of the
// walk matters; the results are then put back in the input's order.
struct Anode {
  const char* name;
  double alpha, alpha1, alpha2;  // K-alpha (weighted), K-alpha1, K-alpha2 in A
};

// The anodes of the workbench's radiation list.
constexpr Anode kAnodes[] = {
    {"Cr", 2.29089, 2.2897, 2.2936},   {"Fe", 1.93734, 1.93604, 1.93998}, {"Co", 1.7915, 1.78896, 1.79285},
    {"Cu", 1.54178, 1.540562, 1.54439}, {"Mo", 0.71073, 0.7093, 0.71359},  {"Ag", 0.5608, 0.5594, 0.56379},
};

constexpr double kRadPerDeg = std::numbers::pi / 180;

}  // namespace

Radiation DoubletFor(const Radiation& r, std::string& how) {
  if (r.Known() && r.Doublet()) {
    how = "the pattern's K-alpha1 " + Str(r.lambda1) + " A, K-alpha2 " + Str(r.lambda2) + " A, ratio " +
          Str(r.ratio);
    return r;
  }
  // A lone wavelength is matched to K-alpha1 or to the weighted K-alpha within 0.0005 A. For
  // example 1.5418 is 0.00002 from the Cu K-alpha value, so the Cu doublet is returned with
  // 1.540562 as its lambda1.
  if (r.Known())
    for (const Anode& a : kAnodes)
      if (std::abs(r.lambda1 - a.alpha1) < 5e-4 || std::abs(r.lambda1 - a.alpha) < 5e-4) {
        how = std::string(a.name) + " K-alpha1 " + Str(a.alpha1) + " A, K-alpha2 " + Str(a.alpha2) +
              " A, ratio 0.5 (the pattern's wavelength is " + Str(r.lambda1) + " A)";
        return {a.alpha1, a.alpha2, 0.5};
      }
  // The fallback picks Cu by its position in kAnodes, so reordering the table would change it.
  const Anode& cu = kAnodes[3];
  how = std::string(r.Known() ? "the pattern's wavelength " + Str(r.lambda1) + " A is of no anode known here"
                              : std::string("the pattern names no wavelength")) +
        ": Cu K-alpha1 " + Str(cu.alpha1) + " A, K-alpha2 " + Str(cu.alpha2) + " A, ratio 0.5";
  return {cu.alpha1, cu.alpha2, 0.5};
}

Result StripKa2(const PatternData& p, const Radiation& doublet) {
  if (p.size() < 2) return Refused("the pattern has fewer than two points");
  const double l1 = doublet.lambda1, l2 = doublet.lambda2, R = doublet.ratio;
  // The checks are written as negations so that a NaN is refused too.
  if (!(l1 > 0) || !(l2 > l1)) return Refused("K-alpha2 must be longer than K-alpha1");
  if (!(R > 0 && R < 1)) return Refused("the K-alpha2 / K-alpha1 ratio must lie between 0 and 1");
  Ordered o;
  std::string why;
  if (!OrderedPoints(p, o, why)) return Refused(why);
  bool taken = false;
  if (o.esd.size() != o.y.size()) {
    o.esd.resize(o.y.size());
    // A count of 400 gets the esd 20, and a count of 0 gets 1.
    for (size_t i = 0; i < o.y.size(); ++i) o.esd[i] = std::sqrt(std::max(o.y[i], 1.0));
    taken = true;
  }
  const size_t n = o.y.size();
  // Work in u, rising with x (2 theta, Q) or against it (d), in which the
  // K-alpha1 line of a K-alpha2 at u lies at source(u) < u.
  const bool flip = p.axis == XAxis::D;
  std::vector<double> u(n), y(n), var(n);
  // On a d axis the points are read backwards and negated: d of 1, 2, 3 becomes u of -3, -2, -1,
  // still rising.
  for (size_t k = 0; k < n; ++k) {
    const size_t i = flip ? n - 1 - k : k;
    u[k] = flip ? -o.x[i] : o.x[i];
    y[k] = o.y[i];
    var[k] = o.esd[i] * o.esd[i];
  }
  // Gives the place of the K-alpha1 line whose K-alpha2 partner falls at uk. For Cu at 40 degrees
  // 2 theta it is about 39.897. Angles outside 0 to 180 give NaN, which the loop below treats as
  // having no source.
  auto source = [&](double uk) -> double {
    switch (p.axis) {
      case XAxis::TwoTheta: {
        const double s = std::sin(uk / 2 * kRadPerDeg) * (l1 / l2);
        if (!(uk > 0 && uk < 180)) return NAN;
        return 2 * std::asin(s) / kRadPerDeg;
      }
      case XAxis::Q: return uk * (l1 / l2);
      case XAxis::D: return uk * (l2 / l1);  // u = -d: -d lambda2/lambda1 < -d
    }
    return NAN;
  };
  std::vector<double> s1(n), v1(n);
  size_t stripped = 0;
  for (size_t k = 0; k < n; ++k) {
    const double us = source(u[k]);
    // Points whose source lies before the first point, or is NaN, keep their intensity and
    // variance. The first point always ends here, which gives the recursion its start.
    if (!(us >= u[0]) || !(us < u[k])) {
      s1[k] = y[k];
      v1[k] = var[k];
      continue;
    }
    ++stripped;
    // us lies in [u[j], u[j+1]) with j + 1 <= k.
    const size_t j = static_cast<size_t>(std::upper_bound(u.begin(), u.begin() + static_cast<long>(k), us) -
                                         u.begin()) - 1;
    // With points at 10.0, 10.1 and 10.2 and a source at 10.13, j is 1 and t is 0.3.
    const double t = (us - u[j]) / (u[j + 1] - u[j]);  // weight of point j+1
    if (j + 1 < k) {
      s1[k] = y[k] - R * ((1 - t) * s1[j] + t * s1[j + 1]);
      v1[k] = var[k] + R * R * ((1 - t) * (1 - t) * v1[j] + t * t * v1[j + 1]);
    } else {
      // The source lies between the point before and this one: the point's
      // own stripped value takes part, s1 = y - R ((1-t) s1[j] + t s1).
      const double den = 1 + R * t;
      // Solved for s1, as the point appears on both sides. With R = 0.5, t = 0.4, y = 120 and
      // s1[j] = 100 this gives (120 - 30) / 1.2 = 75, and 120 - 0.5 (60 + 30) is 75 again.
      s1[k] = (y[k] - R * (1 - t) * s1[j]) / den;
      v1[k] = (var[k] + R * R * (1 - t) * (1 - t) * v1[j]) / (den * den);
    }
  }
  std::vector<double> ox(n), oy(n), oe(n);
  for (size_t k = 0; k < n; ++k) {
    // The same index mapping as on the way in, so it undoes the d axis reversal.
    const size_t i = flip ? n - 1 - k : k;
    ox[i] = o.x[i];
    oy[i] = s1[k];
    oe[i] = std::sqrt(v1[k]);
  }
  // The copy below keeps the input's own x values, so a reversed pattern needs its results turned
  // back to match them.
  if (o.reversed) {
    std::reverse(ox.begin(), ox.end());
    std::reverse(oy.begin(), oy.end());
    std::reverse(oe.begin(), oe.end());
  }
  Result r;
  r.pattern = p;
  r.pattern.y = std::move(oy);
  r.pattern.esd = std::move(oe);
  r.pattern.radiation = {l1, 0, 0};
  r.notes.push_back("K-alpha2 stripped (Rachinger): K-alpha1 " + Str(l1) + " A, K-alpha2 " + Str(l2) +
                    " A, ratio " + Str(R));
  r.notes.push_back(std::to_string(stripped) + " of " + std::to_string(n) +
                    " points lie where a K-alpha2 line of the pattern can fall");
  if (taken) r.notes.push_back("The pattern has no esds: the square root of the counts, at least 1, is taken.");
  return r;
}

}  // namespace xandor::pattern

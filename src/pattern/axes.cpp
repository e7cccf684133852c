// SPDX-License-Identifier: GPL-3.0-or-later
#include "pattern/axes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "workspace/text.h"

namespace xandor::pattern {

namespace {

// Moves x values between 2 theta, d and Q, and rebuilds whole patterns on another axis or for
// another wavelength. A conversion to or from 2 theta goes through sin(theta); NaN marks a value
// that does not exist on the target axis. The two pattern functions drop such points and count
// them, keep x, y and esd in step, and pass the surviving points to WithPoints. Input they cannot
// use comes back as a refusal in the Result, so a caller checks that before reading the pattern.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRadPerDeg = std::numbers::pi / 180;
constexpr double kFourPi = 4 * std::numbers::pi;

// sin(theta) of a value on an axis, NaN when it has none.
double SinTheta(double x, XAxis from, double lambda) {
  // Bragg's law, lambda = 2 d sin(theta), solved for the sine: d = 2 at lambda = 1.54 gives 0.385.
  // A d of 0 gives infinity, which ConvertX turns into NaN.
  switch (from) {
    case XAxis::TwoTheta: return std::sin(x / 2 * kRadPerDeg);
    case XAxis::D: return lambda / (2 * x);
    case XAxis::Q: return x * lambda / kFourPi;
  }
  return kNaN;
}

std::string PointsText(size_t n) { return n == 1 ? "1 point" : std::to_string(n) + " points"; }

}  // namespace

double ConvertX(double x, XAxis from, XAxis to, double lambda) {
  if (from == to) return x;
  if (!std::isfinite(x)) return kNaN;
  // Between d and Q the wavelength plays no part: Q = 2 pi / d.
  if (from != XAxis::TwoTheta && to != XAxis::TwoTheta) {
    // Q = 2 pi / d is its own inverse, so the one division below serves both directions; 0 has no
    // partner on the other axis.
    if (x == 0) return kNaN;
    return 2 * std::numbers::pi / x;
  }
  if (!(lambda > 0)) return kNaN;
  // Checked before the sine is taken, because the sine folds back past 180 degrees: 200 would give
  // the same value as 160.
  if (from == XAxis::TwoTheta && (x < 0 || x > 180)) return kNaN;
  const double s = SinTheta(x, from, lambda);
  if (!std::isfinite(s)) return kNaN;
  switch (to) {
    case XAxis::TwoTheta:
      // A d below lambda / 2 has no angle: d = 0.7 at lambda = 1.54 gives a sine of 1.1, outside
      // the domain of asin.
      if (s < 0 || s > 1) return kNaN;
      return 2 * std::asin(s) / kRadPerDeg;
    case XAxis::D:
      if (!(s > 0)) return kNaN;
      return lambda / (2 * s);
    case XAxis::Q: return kFourPi * s / lambda;
  }
  return kNaN;
}

Result ToAxis(const PatternData& p, XAxis to, double lambda) {
  if (p.empty()) return Refused("there is no pattern");
  // The negated test also catches a NaN, so either 0 or NaN falls back to the pattern's own first
  // wavelength.
  if (!(lambda > 0)) lambda = p.radiation.lambda1;
  const bool needsLambda = p.axis == XAxis::TwoTheta || to == XAxis::TwoTheta;
  if (p.axis != to && needsLambda && !(lambda > 0)) return Refused("the wavelength is not known");
  Result r;
  std::vector<double> x, y, esd;
  // The esd are carried along only when there is one for each y; otherwise the list stays empty
  // and the result has none.
  const bool hasEsd = p.esd.size() == p.y.size();
  size_t dropped = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const double v = ConvertX(p.X(i), p.axis, to, lambda);
    if (!std::isfinite(v)) {
      ++dropped;
      continue;
    }
    x.push_back(v);
    y.push_back(p.y[i]);
    if (hasEsd) esd.push_back(p.esd[i]);
  }
  if (x.empty()) return Refused(std::string("no point of the pattern has a value of ") + AxisName(to));
  // d falls where 2 theta and Q rise: the points go in order of rising x.
  if (x.size() >= 2 && x.back() < x.front()) {
    // All three lists turn together so that each y and esd stays with its x. Reversing is enough
    // for points already in order, because the conversion between d and the other axes is
    // monotonic.
    std::reverse(x.begin(), x.end());
    std::reverse(y.begin(), y.end());
    std::reverse(esd.begin(), esd.end());
  }
  r.pattern = WithPoints(p, std::move(x), std::move(y), std::move(esd));
  r.pattern.axis = to;
  // Back on 2 theta, a scan of equal steps gets its range again (the
  // formats of 2 theta want one).
  const std::vector<double>& rx = r.pattern.x;
  if (to == XAxis::TwoTheta && rx.size() >= 2) {
    const double step = (rx.back() - rx.front()) / static_cast<double>(rx.size() - 1);
    // Equal x values give a step of 0 and no range. Each point may stray from its place on the
    // grid by a billionth of the step, enough for the rounding of the sine and arcsine.
    bool even = step > 0;
    for (size_t i = 0; even && i < rx.size(); ++i)
      even = std::abs(rx[i] - (rx.front() + static_cast<double>(i) * step)) <= 1e-9 * step;
    if (even) {
      r.pattern.hasRange = true;
      r.pattern.start = rx.front();
      // To 12 significant digits, as a reader takes an equal step.
      char text[32];
      // This removes rounding left by the division: 0.019999999999998 becomes 0.02.
      std::snprintf(text, sizeof text, "%.12g", step);
      r.pattern.step = std::strtod(text, nullptr);
      r.pattern.end = rx.back();
    }
  }
  if (needsLambda && p.axis != to && !(p.radiation.lambda1 > 0)) r.pattern.radiation = {lambda, 0, 0};
  const std::vector<double>& nx = r.pattern.x;
  r.notes.push_back(std::string("x axis: ") + AxisName(p.axis) + " to " + AxisName(to) +
                    (needsLambda ? ", wavelength " + Str(lambda) + " A" : std::string()));
  r.notes.push_back(PointsText(nx.size()) + ", " + AxisName(to) + " from " + Str(nx.front()) + " to " +
                    Str(nx.back()) + " " + AxisUnit(to));
  if (dropped > 0)
    r.notes.push_back(PointsText(dropped) + std::string(" without a value of ") + AxisName(to) + " left out");
  return r;
}

Result NewWavelength(const PatternData& p, double lambda) {
  if (p.empty()) return Refused("there is no pattern");
  if (!(lambda > 0) || !std::isfinite(lambda)) return Refused("the new wavelength must be above 0");
  Result r;
  if (p.axis != XAxis::TwoTheta) {
    r.pattern = p;
    r.pattern.radiation = {lambda, 0, 0};
    r.notes.push_back(std::string("The x values are ") + AxisName(p.axis) +
                      ", which does not depend on the wavelength: only the wavelength is now " + Str(lambda) +
                      " A.");
    return r;
  }
  const double old = p.radiation.lambda1;
  if (!(old > 0)) return Refused("the wavelength of the pattern is not known");
  std::vector<double> x, y, esd;
  const bool hasEsd = p.esd.size() == p.y.size();
  size_t dropped = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const double t = p.X(i);
    // With lambda / old = 1.5, an angle of 60 degrees has sine 0.5 * 1.5 = 0.75 and moves to about
    // 97.2 degrees; with a ratio of 2.2 the sine is 1.1 and the point is dropped. The arcsine
    // rises with the sine, so the points keep their order and need no reversal.
    const double s = std::sin(t / 2 * kRadPerDeg) * (lambda / old);
    // Written as negated ranges so that a NaN angle fails them and is dropped too.
    if (!(t >= 0 && t <= 180) || !(s >= 0 && s <= 1)) {
      ++dropped;
      continue;
    }
    x.push_back(2 * std::asin(s) / kRadPerDeg);
    y.push_back(p.y[i]);
    if (hasEsd) esd.push_back(p.esd[i]);
  }
  if (x.empty()) return Refused("no point of the pattern has an angle at " + Str(lambda) + " A");
  r.pattern = WithPoints(p, std::move(x), std::move(y), std::move(esd));
  r.pattern.radiation = {lambda, 0, 0};
  const std::vector<double>& nx = r.pattern.x;
  r.notes.push_back("Wavelength " + Str(old) + " A to " + Str(lambda) + " A");
  r.notes.push_back(PointsText(nx.size()) + ", 2 theta from " + Str(nx.front()) + " to " + Str(nx.back()) +
                    " degrees");
  if (dropped > 0) r.notes.push_back(PointsText(dropped) + " beyond 180 degrees at the new wavelength dropped");
  return r;
}

}  // namespace xandor::pattern

// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/exchange.h"

#include <cmath>

namespace xandor {

double PointX(const Pattern& p, long long i) { return p.XData(i); }

double PointEsd(const Pattern& p, long long i) {
  if (p.HaveZ == kTrue) return p.ZData(i);
  const double y = p.YData(i);
  // The floor of 1 also keeps zero and negative counts away from the square root.
  return y >= 1 ? std::sqrt(y) : 1.0;
}

std::string XText(double x) { return FormatNumber(x, "0.0#####"); }

std::string ValueText(double v) { return Str(v); }

std::string CifValue(double v, double su) {
  if (!std::isfinite(v)) return "?";
  if (!std::isfinite(su) || !(su > 0)) return Str(v);
  // Places of the first significant digit: 0.023 gives 2, so 1.234 becomes 1.23(2). For 0.015 the
  // next line adds a place: 1.234(15). For 25 the result is -1, raised to 0 below: 1234(25).
  int places = -static_cast<int>(std::floor(std::log10(su)));
  if (std::floor(su * std::pow(10.0, places)) < 2) ++places;  // a leading 1 keeps a second digit
  if (places < 0) places = 0;
  if (places > 15) places = 15;
  const double digits = std::round(su * std::pow(10.0, places));
  // Keeps the conversion to long long within range.
  if (!(digits < 1e15)) return Str(v);
  std::string picture = places ? "0." + std::string(static_cast<size_t>(places), '0') : "0";
  std::string value = FormatNumber(v, picture);
  // A small negative value can round to "-0.00"; its sign is removed.
  if (value == "-" + FormatNumber(0.0, picture)) value.erase(0, 1);
  return value + "(" + Str(static_cast<long long>(digits)) + ")";
}

std::string PadTo(std::string text, size_t n) {
  if (text.size() < n) text.append(n - text.size(), ' ');
  return text;
}

}  // namespace xandor

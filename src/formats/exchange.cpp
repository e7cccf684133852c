// SPDX-License-Identifier: GPL-3.0-or-later
#include "formats/exchange.h"

#include <cmath>
#include <cstdlib>

namespace xandor {

// Supplies the point values and number texts that the exchange writers print, and parses the
// radiation comment back into numbers. The functions share no state; points are addressed by the
// index that the pattern's own columns use.
double PointX(const Pattern& p, long long i) { return p.XData(i); }

// Without a third column 400 counts give 20. Intensities below 1, negative ones included, give 1,
// so the root is not taken of a negative number.
double PointEsd(const Pattern& p, long long i) {
  if (p.HaveZ == kTrue) return p.ZData(i);
  const double y = p.YData(i);
  return y >= 1 ? std::sqrt(y) : 1.0;
}

std::string XText(double x) { return FormatNumber(x, "0.0#####"); }

std::string ValueText(double v) { return Str(v); }

// For 1.23456 with s.u. 0.0123 the first guess is 2 places; 0.0123 * 100 has the leading digit 1,
// so it becomes 3, and the result is "1.235(12)".
std::string CifValue(double v, double su) {
  if (!std::isfinite(v)) return "?";
  if (!std::isfinite(su) || !(su > 0)) return Str(v);
  int places = -static_cast<int>(std::floor(std::log10(su)));
  if (std::floor(su * std::pow(10.0, places)) < 2) ++places;  // a leading 1 keeps a second digit
  // An s.u. of 25 would give -1 places; with 0 it is written whole, as "(25)".
  if (places < 0) places = 0;
  if (places > 15) places = 15;
  const double digits = std::round(su * std::pow(10.0, places));
  if (!(digits < 1e15)) return Str(v);
  std::string picture = places ? "0." + std::string(static_cast<size_t>(places), '0') : "0";
  std::string value = FormatNumber(v, picture);
  // Drops the sign of a value that rounds to zero: -0.001 with s.u. 0.05 gives "0.00(5)", not
  // "-0.00(5)".
  if (value == "-" + FormatNumber(0.0, picture)) value.erase(0, 1);
  return value + "(" + Str(static_cast<long long>(digits)) + ")";
}

// Values are stored part by part, so r may already be changed when a later part makes the result
// false. A caller that must keep its radiation passes a copy.
bool ReadRadiationComment(const std::string& text, Radiation& r) {
  auto number = [](std::string t, double& v) {
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
    const size_t b = t.find_first_not_of(' ');
    if (b == std::string::npos) return false;
    char* end = nullptr;
    v = std::strtod(t.c_str() + b, &end);
    return end && *end == '\0' && std::isfinite(v) && v > 0;
  };
  bool any = false;
  size_t at = 0;
  // The bound includes text.size(), so an empty text or one ending in ";" yields an empty last
  // part and is refused.
  while (at <= text.size()) {
    size_t semi = text.find(';', at);
    if (semi == std::string::npos) semi = text.size();
    std::string part = text.substr(at, semi - at);
    const size_t b = part.find_first_not_of(' ');
    part = b == std::string::npos ? std::string() : part.substr(b);
    double v = 0, ratio = 0;
    if (part.rfind("wavelength 2:", 0) == 0) {
      const size_t comma = part.find(", ratio ");
      if (comma == std::string::npos || !number(part.substr(13, comma - 13), v) || !number(part.substr(comma + 8), ratio))
        return false;
      r.lambda2 = v;
      r.ratio = ratio;
    } else if (part.rfind("wavelength:", 0) == 0) {
      if (!number(part.substr(11), v)) return false;
      r.lambda1 = v;
    } else {
      return false;
    }
    any = true;
    at = semi + 1;
  }
  return any;
}

std::string PadTo(std::string text, size_t n) {
  if (text.size() < n) text.append(n - text.size(), ' ');
  return text;
}

}  // namespace xandor

// SPDX-License-Identifier: GPL-3.0-or-later
// The number and text pictures and the general text form against the
// straightforward implementation they replaced (kept below, verbatim, as the
// reference): random values of every magnitude, halves at the rounding
// place, and random pictures must give the same bytes.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "workspace/text.h"

namespace xandor {
namespace {
namespace reference {

// The value is d.ddd times 10 to the power exp, with the point left out of digits. The first digit
// therefore weighs 10^exp and digit i weighs 10^(exp - i). With six digits, 1234.5 is held as
// "123450" and exp 3.
struct Decimal {
  std::string digits;
  int exp = 0;
};

// Needs a finite value that is not negative; the callers pass std::fabs of one they have checked.
// Scientific form with count - 1 decimals yields count significant digits, rounded by to_chars, so
// a carry such as 9.99 to 10.0 is already reflected in the exponent.
Decimal ToDecimal(double a, int count) {
  Decimal d;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, count - 1);
  // Form: d[.ddd]e[+-]xx
  const char* p = buf;
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d.digits.push_back(*p);
  if (p < r.ptr) {
    ++p;
    // to_chars writes the exponent with a sign and at least two digits, so "e-05" is read as sign
    // -1 and 5.
    int sign = 1;
    if (*p == '-') sign = -1;
    if (*p == '+' || *p == '-') ++p;
    int e = 0;
    for (; p < r.ptr; ++p) e = e * 10 + (*p - '0');
    d.exp = sign * e;
  }
  return d;
}

// Pads the exponent to two digits and lets longer ones stand: 15 gives "E+15", -5 gives "E-05",
// 100 gives "E+100".
std::string ExponentText(int e) {
  std::string s = e < 0 ? "E-" : "E+";
  int a = e < 0 ? -e : e;
  std::string digits = std::to_string(a);
  if (digits.size() < 2) digits.insert(0, 2 - digits.size(), '0');
  return s + digits;
}

std::string NonFiniteText(double v) {
  // NaN has to be tested first: it compares false with 0 and would otherwise come out as "Inf".
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-Inf" : "Inf";
}

// General text form with `count` significant digits; the exponent form is
// used from 10^count up and below 1E-4.
std::string GeneralText(double v, int count) {
  if (!std::isfinite(v)) return NonFiniteText(v);
  // -0.0 compares equal to 0 as well, so negative zero loses its sign here.
  if (v == 0) return "0";
  const bool neg = v < 0;
  Decimal d = ToDecimal(std::fabs(v), count);
  // Trailing zeros are cut but one digit stays. The exponent counts from the first digit, so it
  // needs no change: 1540.562 goes from "154056200000000" to "1540562", still with exp 3.
  std::string& g = d.digits;
  while (g.size() > 1 && g.back() == '0') g.pop_back();
  std::string out = neg ? "-" : "";
  // The choice uses the exponent after rounding. 999999999999999.9 rounds at 15 digits to
  // 1.00000000000000e+15, so exp is 15 and the result is "1E+15".
  if (d.exp >= count || d.exp < -4) {
    out += g[0];
    if (g.size() > 1) {
      out += '.';
      out.append(g, 1, std::string::npos);
    }
    out += ExponentText(d.exp);
  } else if (d.exp >= 0) {
    // exp + 1 digits stand before the point. When fewer are left after the cut, zeros fill up: 100
    // has the digit "1" and exp 2, so two zeros follow.
    const size_t whole = static_cast<size_t>(d.exp) + 1;
    if (g.size() <= whole) {
      out += g;
      out.append(whole - g.size(), '0');
    } else {
      out.append(g, 0, whole);
      out += '.';
      out.append(g, whole, std::string::npos);
    }
  } else {
    out += "0.";
    // For exp -1 to -4 the zeros between the point and the first digit number -exp - 1: 0.00012345
    // has exp -4 and gets three.
    out.append(static_cast<size_t>(-d.exp - 1), '0');
    out += g;
  }
  return out;
}


bool IsPlaceholder(char c) { return c == '0' || c == '#'; }

// Works in two stages: the value is rounded into a plain digit string and split into whole and
// fraction, then the picture is walked once, placeholders taking digits and other characters being
// copied. 123456.78 under "  #0.0" becomes whole "123456" and fraction "8", then "  123456.8".
std::string FormatNumber(double v, std::string_view picture) {
  if (picture.empty()) return GeneralText(v, 15);
  if (!std::isfinite(v)) return NonFiniteText(v);

  // The first point divides the picture; a later one falls into the fraction part and is copied
  // like any other character.
  const size_t point = picture.find('.');
  const size_t wholeEnd = point == std::string_view::npos ? picture.size() : point;

  // Whole-part placeholders, the leftmost '0' among them, and the fraction
  // places with the number of them that always show.
  size_t wholeSlots = 0, firstWholeSlot = std::string_view::npos, zerosFrom = std::string_view::npos;
  for (size_t i = 0; i < wholeEnd; ++i) {
    if (!IsPlaceholder(picture[i])) continue;
    if (firstWholeSlot == std::string_view::npos) firstWholeSlot = i;
    if (picture[i] == '0' && zerosFrom == std::string_view::npos) zerosFrom = wholeSlots;
    ++wholeSlots;
  }
  // From the leftmost '0' on, every whole placeholder shows a digit, even a '#'. "#0#" has three
  // slots with the zero in slot 1, so minWhole is 2 and 5 is written as "05".
  const size_t minWhole = zerosFrom == std::string_view::npos ? 0 : wholeSlots - zerosFrom;
  int places = 0, fixedPlaces = 0;
  if (point != std::string_view::npos) {
    for (size_t i = point + 1; i < picture.size(); ++i) {
      if (!IsPlaceholder(picture[i])) continue;
      ++places;
      // The last '0' decides, so a '#' in front of it is fixed as well: ".#0" has two fixed
      // places.
      if (picture[i] == '0') fixedPlaces = places;
    }
  }

  // The value as 15 significant digits, then rounded half away from zero to
  // the places: n holds the digits of |v| * 10^places.
  const bool neg = v < 0;
  std::string n;
  {
    // Rounding starts from the 15-digit decimal and not from the binary value. 1.005 is stored
    // slightly below that number, yet its 15 digits read 1.00500000000000, so two places give
    // 1.01.
    Decimal d = ToDecimal(std::fabs(v), 15);
    // Gives the digit that weighs 10^power, and 0 to the left or right of the stored ones. For
    // 1.005, power -3 is index 3, the 5.
    auto digitAt = [&](long long power) -> int {
      long long idx = static_cast<long long>(d.exp) - power;
      if (v == 0 || idx < 0 || idx >= static_cast<long long>(d.digits.size())) return 0;
      return d.digits[static_cast<size_t>(idx)] - '0';
    };
    // Starting at the units or higher gives n at least places + 1 digits, which the split below
    // relies on.
    const long long top = d.exp > 0 ? d.exp : 0;
    for (long long p = top; p >= -places; --p) n.push_back(static_cast<char>('0' + digitAt(p)));
    // The first dropped digit alone decides a half away from zero, because the sign was taken off
    // beforehand.
    if (digitAt(-places - 1) >= 5) {
      size_t i = n.size();
      bool carry = true;
      // The carry runs left through nines and may add a digit in front. 9.96 with one place starts
      // as "99", turns to "00" and ends as "100", which splits into "10" and "0".
      while (carry && i > 0) {
        --i;
        if (n[i] == '9') {
          n[i] = '0';
        } else {
          ++n[i];
          carry = false;
        }
      }
      if (carry) n.insert(0, 1, '1');
    }
  }
  std::string frac = n.substr(n.size() - static_cast<size_t>(places));
  std::string whole = n.substr(0, n.size() - static_cast<size_t>(places));
  size_t lead = 0;
  while (lead < whole.size() && whole[lead] == '0') ++lead;
  // A zero whole part becomes empty here, and the next line brings back as many zeros as the
  // picture demands. That is why 0.5 gives ".50" under "#.00" but "0.50" under "0.00".
  whole.erase(0, lead);
  if (whole.size() < minWhole) whole.insert(0, minWhole - whole.size(), '0');
  while (static_cast<int>(frac.size()) > fixedPlaces && frac.back() == '0') frac.pop_back();

  // The sign comes from the value before rounding and precedes even leading blanks: -0.001 under
  // "0.00" gives "-0.00", and -1 under "  0.0" gives "-  1.0".
  std::string out = neg ? "-" : "";
  // Digits beyond the whole-part placeholders go before the leftmost one
  // (or, with no whole placeholder, where the point or the end is).
  const size_t excess = whole.size() > wholeSlots ? whole.size() - wholeSlots : 0;
  size_t nextWhole = 0;        // next digit of `whole` to place
  size_t slotIndex = 0;        // whole placeholders met so far
  // Leading slots without a digit produce nothing at all, not a blank: 5 under "##0" is "5".
  const size_t blankSlots = wholeSlots > whole.size() ? wholeSlots - whole.size() : 0;
  size_t fracIndex = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    if (i < wholeEnd) {
      if (i == firstWholeSlot) {
        out.append(whole, 0, excess);
        nextWhole = excess;
      }
      if (IsPlaceholder(c)) {
        if (slotIndex >= blankSlots) out += whole[nextWhole++];
        ++slotIndex;
      } else {
        out += c;
      }
      continue;
    }
    // Reached only when the picture has a point; without one wholeEnd equals the picture's size.
    if (i == wholeEnd) {
      if (wholeSlots == 0) out += whole;
      out += c;  // the point
      continue;
    }
    if (IsPlaceholder(c)) {
      if (fracIndex < frac.size()) out += frac[fracIndex];
      // The index moves on past the end of frac, so places whose zeros were cut print nothing.
      ++fracIndex;
    } else {
      out += c;
    }
  }
  // A picture with neither point nor whole placeholder gets the digits at its end: 7 under "x"
  // gives "x7".
  if (point == std::string_view::npos && wholeSlots == 0) out += whole;
  return out;
}

// Right-justifies the text over the '@' slots. Missing characters become blanks in the leftmost
// slots, surplus ones go in front of the first slot: "abcd" under "x@@y" gives "xabcdy".
std::string FormatText(std::string_view text, std::string_view picture) {
  size_t slots = 0, first = std::string_view::npos;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (picture[i] != '@') continue;
    if (first == std::string_view::npos) first = i;
    ++slots;
  }
  // Without a slot there is no place to insert, so the text goes in front of the picture: "a" with
  // "x" gives "ax".
  if (slots == 0) return std::string(text) + std::string(picture);
  std::string out;
  out.reserve(picture.size() + text.size());
  const size_t excess = text.size() > slots ? text.size() - slots : 0;
  const size_t blanks = slots > text.size() ? slots - text.size() : 0;
  size_t next = 0, slot = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (i == first) {
      out.append(text.substr(0, excess));
      next = excess;
    }
    if (picture[i] != '@') {
      out += picture[i];
    } else {
      out += slot < blanks ? ' ' : text[next++];
      ++slot;
    }
  }
  return out;
}

std::string FormatText(double v, std::string_view picture) { return FormatText(GeneralText(v, 15), picture); }

// p shapes the number and q then justifies the result: -12.5 with "###0" and "@@@@@@" becomes
// "-13", then "   -13".
std::string Format(double v, std::string_view p, std::string_view q) {
  return FormatText(FormatNumber(v, p), q);
}

}  // namespace reference

// Values a writer meets: counts, angles, halves at the rounding place, the
// extremes of the double range, signed zeros and the non-finite ones.
std::vector<double> Values(std::mt19937_64& rng, int count) {
  std::vector<double> v = {0.0, -0.0, 0.5, -0.5, 1.5, 2.5, 0.0005, 0.00049999999999999, 9.9995, 99999.5,
                           1e15, 1e-5, 1e-4, 0.0001, 0.00009999999999999999, 999999999999999.9, 99999999999999.99,
                           // Exact halves at the 15th digit, and 7th digit of a single.
                           123456789012345.5, 123456789012344.5, 12345678901234.25, 12345678901234.75,
                           1234567890123.125, 1234567.5, 1234568.5, 0.25, 9.5, 123456789012345.6, 5e-324, 1.7976931348623157e308,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  std::uniform_real_distribution<double> unit(0, 1);
  std::uniform_int_distribution<int> power(-30, 30), places(0, 6), kind(0, 4);
  std::uniform_int_distribution<std::uint64_t> bits;
  for (int i = 0; i < count; ++i) {
    double x = 0;
    switch (kind(rng)) {
      case 0: x = unit(rng) * std::pow(10.0, power(rng)); break;
      case 1: x = std::round(unit(rng) * 100000) / std::pow(10.0, places(rng)); break;
      case 2: x = (std::floor(unit(rng) * 20000) + 0.5) / std::pow(10.0, places(rng)); break;  // halves
      case 3: x = std::floor(unit(rng) * 1e6); break;
      default: {
        // Random bits taken as a double reach the whole range, subnormals, infinities and NaN
        // included.
        const std::uint64_t b = bits(rng);
        std::memcpy(&x, &b, sizeof x);
      }
    }
    v.push_back(unit(rng) < 0.3 ? -x : x);
  }
  return v;
}

// The alphabet must not be empty. Repeating a character in it makes that one likelier, and a
// length of 0 gives an empty picture.
std::string RandomPicture(std::mt19937_64& rng, const char* alphabet) {
  std::uniform_int_distribution<size_t> length(0, 14), pick(0, std::strlen(alphabet) - 1);
  std::string p(length(rng), ' ');
  for (char& c : p) c = alphabet[pick(rng)];
  return p;
}

TEST(FormatEquivalence, NumberPicturesMatchTheReference) {
  // The fixed seed repeats the same engine sequence in each run. An extra draw anywhere shifts all
  // the pictures and values that come after it.
  std::mt19937_64 rng(19);
  std::vector<std::string> pictures = {"######0.000##", "#0.000##", "#####0. ", "#######0", "0.00000", "#0.0000",
                                       "0.000", "", ".", "0", "#", "#.#", "##0.00E", "0,000.00"};
  for (int i = 0; i < 120; ++i) pictures.push_back(RandomPicture(rng, "0#.. ,x"));
  const std::vector<double> values = Values(rng, 1000);
  for (const std::string& p : pictures)
    for (double v : values) {
      const std::string want = reference::FormatNumber(v, p);
      ASSERT_EQ(FormatNumber(v, p), want) << '"' << p << "\" " << v;
      // Starting from text that is not empty shows that appending keeps what is already there.
      std::string appended = "lead";
      AppendNumber(appended, v, p);
      ASSERT_EQ(appended, "lead" + want);
    }
}

// Checks text pictures on strings first, then the general forms and the combined pictures on the
// larger set of values.
TEST(FormatEquivalence, TextPicturesAndGeneralFormsMatchTheReference) {
  std::mt19937_64 rng(1998);
  std::vector<std::string> texts = {"", "a", "abcdefghijklmnopqrstuvwxyz"};
  std::vector<std::string> pictures = {"@@@@@@@@", "@@@@@@@@@@@@@", "", "x", "@-@"};
  for (int i = 0; i < 100; ++i) pictures.push_back(RandomPicture(rng, "@@@ -"));
  for (int i = 0; i < 20; ++i) texts.push_back(RandomPicture(rng, "abc 12"));
  for (const std::string& q : pictures)
    for (const std::string& t : texts) ASSERT_EQ(FormatText(t, q), reference::FormatText(t, q)) << q << "|" << t;

  const std::vector<double> values = Values(rng, 20000);
  for (double v : values) {
    ASSERT_EQ(Str(v), reference::GeneralText(v, 15)) << v;
    // Widening a float to double is exact, so the reference rounds the same number, here to seven
    // digits.
    ASSERT_EQ(StrSingle(static_cast<float>(v)), reference::GeneralText(static_cast<float>(v), 7)) << v;
    std::string s = "x";
    AppendStr(s, v);
    ASSERT_EQ(s, "x" + reference::GeneralText(v, 15));
    ASSERT_EQ(FormatText(v, "@@@@@@@@"), reference::FormatText(v, "@@@@@@@@"));
    for (const char* p : {"######0.000##", "#####0. ", "0.00000"}) {
      const std::string want = reference::Format(v, p, "@@@@@@@@@@@@@");
      ASSERT_EQ(Format(v, p, "@@@@@@@@@@@@@"), want) << p << " " << v;
      std::string appended = "|";
      AppendFormat(appended, v, p, "@@@@@@@@@@@@@");
      ASSERT_EQ(appended, "|" + want);
    }
  }
}


// Val of random numbers in every written form against the C library's
// strtod of the same number spelt as it reads it.
TEST(FormatEquivalence, ValMatchesStrtod) {
  // Builds two spellings side by side: text is what Val reads, spelt is the same number as strtod
  // accepts it. "-12.5D+03x1" pairs with "-12.5e03".
  std::mt19937_64 rng(32767);
  std::uniform_int_distribution<int> digits(0, 9), count(0, 6), choice(0, 9);
  for (int i = 0; i < 20000; ++i) {
    std::string text, spelt;
    const int sign = choice(rng);
    if (sign == 0) text += '+';
    if (sign == 1) text += '-', spelt += '-';
    const int whole = count(rng), frac = count(rng);
    for (int k = 0; k < whole; ++k) text += static_cast<char>('0' + digits(rng));
    if (choice(rng) < 6) text += '.';
    for (int k = 0; k < frac; ++k) text += static_cast<char>('0' + digits(rng));
    // Guarantees at least one digit, since a lone point or an empty string is no number to strtod.
    if (whole + frac == 0) text += '7';
    spelt += text.substr(text[0] == '+' || text[0] == '-' ? 1 : 0);
    if (choice(rng) < 5) {
      const char marks[] = "EeDd";
      text += marks[choice(rng) % 4];
      const int esign = choice(rng) % 3;
      if (esign == 1) text += '+';
      if (esign == 2) text += '-';
      const int edigits = choice(rng) % 4;  // none: the mark is no exponent
      std::string e;
      for (int k = 0; k < edigits; ++k) e += static_cast<char>('0' + digits(rng));
      text += e;
      // strtod knows no D exponent, so spelt uses 'e' for all four marks. Without exponent digits
      // spelt stays at the mantissa, the value Val must return.
      if (!e.empty()) spelt += std::string("e") + (esign == 2 ? "-" : "") + e;
    }
    if (choice(rng) == 0) text += "x1";  // text behind the number is ignored
    const double want = std::strtod(spelt.c_str(), nullptr);
    if (!std::isfinite(want)) continue;  // overflow: the tables check that
    const double got = Val(text);
    // Comparing bytes also tells -0.0 from 0.0, which == would not.
    ASSERT_EQ(std::memcmp(&got, &want, sizeof got), 0) << text << " " << got << " " << want;
  }
}

}  // namespace
}  // namespace xandor

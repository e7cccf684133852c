#include "workspace/text.h"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace xandor {

namespace {

// ---- Decimal digits -------------------------------------------------------

// A finite, non-negative value as at most `count` (at most 15) significant
// decimal digits, rounded to nearest, and the power of ten of the first
// digit: value ~= d0.d1d2... * 10^exp; digits beyond `size` are zeros. Zero
// gives "0" and exp 0.
struct Decimal {
  char digits[32];
  int size = 0;
  int exp = 0;
};

// The digits and exponent of a conversion in the form d[.ddd]e[+-]xx.
void ReadScientific(const char* p, const char* end, Decimal& d) {
  d.size = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') d.digits[d.size++] = *p;
  d.exp = 0;
  if (p < end) {
    ++p;
    int sign = 1;
    if (*p == '-') sign = -1;
    if (*p == '+' || *p == '-') ++p;
    int e = 0;
    for (; p < end; ++p) e = e * 10 + (*p - '0');
    d.exp = sign * e;
  }
}

constexpr std::uint64_t kPow10[] = {1ull,
                                    10ull,
                                    100ull,
                                    1000ull,
                                    10000ull,
                                    100000ull,
                                    1000000ull,
                                    10000000ull,
                                    100000000ull,
                                    1000000000ull,
                                    10000000000ull,
                                    100000000000ull,
                                    1000000000000ull,
                                    10000000000000ull,
                                    100000000000000ull,
                                    1000000000000000ull,
                                    10000000000000000ull,
                                    100000000000000000ull,
                                    1000000000000000000ull};

// The same digits in exact integer arithmetic, for values from 1E-4 to
// below 10^count (those the general text form and the pictures meet
// nearly always): a = m * 2^-s exactly, so a * 10^k rounds, halves to even
// as the conversion does, to the wanted digits, a whole number of exactly
// `count` digits; exp is the power of ten of its first digit. false for
// other values.
bool ExactDigits(double a, int count, std::uint64_t& digits, int& exp) {
  if (!(a >= 1e-4 && a < 1e15)) return false;
  // A whole number of at most `count` digits is its own digits.
  if (a >= 1 && a < static_cast<double>(kPow10[count])) {
    const std::uint64_t whole = static_cast<std::uint64_t>(a);
    if (static_cast<double>(whole) == a) {
      int e = 0;
      while (e + 1 < count && whole >= kPow10[e + 1]) ++e;
      digits = whole * kPow10[count - 1 - e];
      exp = e;
      return true;
    }
  }
  std::uint64_t bits = 0;
  std::memcpy(&bits, &a, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);  // a is positive and normal here
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e2 = biased - 1022;  // a = m * 2^(e2 - 53), 2^(e2-1) <= a < 2^e2
  const int s = 53 - e2;         // 3 .. 66 in this range
  int e = ((e2 - 1) * 78913) >> 18;  // floor((e2 - 1) * log10(2)): e or one below
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int k = count - 1 - e;
    if (k < 0 || k > 18) return false;
    const unsigned __int128 prod = static_cast<unsigned __int128>(m) * kPow10[k];
    std::uint64_t n = static_cast<std::uint64_t>(prod >> s);
    const unsigned __int128 rest = prod & ((static_cast<unsigned __int128>(1) << s) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
    if (rest > half || (rest == half && (n & 1) != 0)) ++n;
    if (n >= kPow10[count]) {
      ++e;
      continue;
    }
    if (n < kPow10[count - 1]) {
      --e;
      continue;
    }
    digits = n;
    exp = e;
    return true;
  }
  return false;
}

bool ToDecimalExact(double a, int count, Decimal& d) {
  std::uint64_t n = 0;
  if (!ExactDigits(a, count, n, d.exp)) return false;
  auto r = std::to_chars(d.digits, d.digits + sizeof d.digits, n);
  d.size = static_cast<int>(r.ptr - d.digits);
  return true;
}

void ToDecimal(double a, int count, Decimal& d) {
  if (ToDecimalExact(a, count, d)) return;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific, count - 1);
  ReadScientific(buf, r.ptr, d);
}

void AppendExponent(std::string& out, int e) {
  out += e < 0 ? "E-" : "E+";
  const int a = e < 0 ? -e : e;
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, a);
  if (r.ptr - buf < 2) out += '0';
  out.append(buf, r.ptr);
}

const char* NonFiniteText(double v) {
  if (std::isnan(v)) return "NaN";
  return v < 0 ? "-Inf" : "Inf";
}

// General text form with `count` significant digits; the exponent form is
// used from 10^count up and below 1E-4.
void AppendGeneral(std::string& out, double v, int count) {
  if (!std::isfinite(v)) {
    out += NonFiniteText(v);
    return;
  }
  if (v == 0) {
    out += '0';
    return;
  }
  if (v < 0) out += '-';
  Decimal d;
  ToDecimal(std::fabs(v), count, d);
  const char* g = d.digits;
  size_t size = static_cast<size_t>(d.size);
  while (size > 1 && g[size - 1] == '0') --size;
  if (d.exp >= count || d.exp < -4) {
    out += g[0];
    if (size > 1) {
      out += '.';
      out.append(g + 1, size - 1);
    }
    AppendExponent(out, d.exp);
  } else if (d.exp >= 0) {
    const size_t whole = static_cast<size_t>(d.exp) + 1;
    if (size <= whole) {
      out.append(g, size);
      out.append(whole - size, '0');
    } else {
      out.append(g, whole);
      out += '.';
      out.append(g + whole, size - whole);
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-d.exp - 1), '0');
    out.append(g, size);
  }
}

bool IsPlaceholder(char c) { return c == '0' || c == '#'; }

// ---- Parsed pictures ------------------------------------------------------

// What formatting needs to know of a number picture, found once.
struct NumberPicture {
  size_t point = std::string_view::npos;
  size_t wholeEnd = 0;
  size_t wholeSlots = 0, firstWholeSlot = std::string_view::npos, minWhole = 0;
  int places = 0, fixedPlaces = 0;
  // Only placeholders before the point and, behind it, placeholders then
  // other characters: the digits then come out in one piece, followed by
  // those characters (the suffix).
  bool simple = false;
  size_t suffix = 0;
};

NumberPicture ParseNumberPicture(std::string_view picture) {
  NumberPicture n;
  n.point = picture.find('.');
  n.wholeEnd = n.point == std::string_view::npos ? picture.size() : n.point;
  // Whole-part placeholders, the leftmost '0' among them, and the fraction
  // places with the number of them that always show.
  size_t zerosFrom = std::string_view::npos;
  for (size_t i = 0; i < n.wholeEnd; ++i) {
    if (!IsPlaceholder(picture[i])) continue;
    if (n.firstWholeSlot == std::string_view::npos) n.firstWholeSlot = i;
    if (picture[i] == '0' && zerosFrom == std::string_view::npos) zerosFrom = n.wholeSlots;
    ++n.wholeSlots;
  }
  n.minWhole = zerosFrom == std::string_view::npos ? 0 : n.wholeSlots - zerosFrom;
  if (n.point != std::string_view::npos) {
    for (size_t i = n.point + 1; i < picture.size(); ++i) {
      if (!IsPlaceholder(picture[i])) continue;
      ++n.places;
      if (picture[i] == '0') n.fixedPlaces = n.places;
    }
  }
  n.simple = n.wholeSlots == n.wholeEnd;
  if (n.simple && n.point != std::string_view::npos) {
    size_t i = n.point + 1;
    while (i < picture.size() && IsPlaceholder(picture[i])) ++i;
    n.suffix = i;
    while (i < picture.size() && !IsPlaceholder(picture[i])) ++i;
    n.simple = i == picture.size();
  }
  return n;
}

// A text picture: its '@' placeholders and the first of them.
struct TextPicture {
  size_t slots = 0, first = std::string_view::npos;
};

TextPicture ParseTextPicture(std::string_view picture) {
  TextPicture t;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (picture[i] != '@') continue;
    if (t.first == std::string_view::npos) t.first = i;
    ++t.slots;
  }
  return t;
}

// Whether the n bytes at a and b are the same: eight at a time, the last
// eight overlapping the ones before (no library call for the short texts
// pictures are).
inline bool SameText(const char* a, const char* b, size_t n) {
  if (n < 8) {
    for (size_t i = 0; i < n; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  auto word = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
  };
  for (size_t i = 0; i + 8 < n; i += 8)
    if (word(a + i) != word(b + i)) return false;
  return word(a + n - 8) == word(b + n - 8);
}

// The last few pictures met on this thread, parsed: a writer formats every
// value of a file in one or two pictures, so each is parsed once per file.
// (Plain arrays: the thread's copy needs no set-up on each use.)
template <typename Parsed, Parsed (*Parse)(std::string_view)>
const Parsed& Cached(std::string_view picture) {
  constexpr size_t kLongest = 40, kEntries = 8;
  struct Entry {
    char text[kLongest];
    size_t size = kLongest + 1;  // none yet
    Parsed parsed;
  };
  thread_local Entry entries[kEntries];
  thread_local size_t next = 0;
  thread_local Parsed scratch;
  const size_t n = picture.size();
  if (n > kLongest) return scratch = Parse(picture);
  for (Entry& e : entries)
    if (e.size == n && SameText(e.text, picture.data(), n)) return e.parsed;
  Entry& e = entries[next];
  next = (next + 1) % kEntries;
  std::memcpy(e.text, picture.data(), n);
  e.size = n;
  e.parsed = Parse(picture);
  return e.parsed;
}

// x / 10^j for j from 0 to 18, each a division by a constant (that the
// compiler turns into a multiplication) instead of one by a variable.
inline std::uint64_t DivPow10(std::uint64_t x, int j) {
  switch (j) {
    case 1: return x / 10ull;
    case 2: return x / 100ull;
    case 3: return x / 1000ull;
    case 4: return x / 10000ull;
    case 5: return x / 100000ull;
    case 6: return x / 1000000ull;
    case 7: return x / 10000000ull;
    case 8: return x / 100000000ull;
    case 9: return x / 1000000000ull;
    case 10: return x / 10000000000ull;
    case 11: return x / 100000000000ull;
    case 12: return x / 1000000000000ull;
    case 13: return x / 10000000000000ull;
    case 14: return x / 100000000000000ull;
    case 15: return x / 1000000000000000ull;
    case 16: return x / 10000000000000000ull;
    case 17: return x / 100000000000000000ull;
    case 18: return x / 1000000000000000000ull;
    default: return x;
  }
}

// A simple picture in whole-number arithmetic: the 15 digits rounded half
// away from zero to the places, as the digit by digit way below does. false
// when the value is out of its reach.
bool SimpleText(char* buf, size_t& size, double v, std::string_view picture, const NumberPicture& pic) {
  const int places = pic.places;
  std::uint64_t whole = 0, frac = 0;
  const double a = std::fabs(v);
  if (a < 1e15 && static_cast<double>(static_cast<std::int64_t>(a)) == a) {
    // A whole number below 10^15 is its own 15 digits: nothing to round.
    whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(a));
  } else {
    std::uint64_t n = 0;
    int e = 0;
    if (!ExactDigits(a, 15, n, e)) return false;
    // |v| ~= n * 10^(e - 14); r = |v| * 10^places, rounded.
    std::uint64_t r = 0;
    const int shift = e - 14 + places;
    if (shift >= 0) {
      if (shift > 3) return false;
      r = n * kPow10[shift];
    } else if (-shift <= 18) {
      r = DivPow10(n + 5 * kPow10[-shift - 1], -shift);
    }
    whole = DivPow10(r, places);
    frac = r - whole * kPow10[places];
  }
  char wholeText[24];
  size_t wholeSize = 0;
  if (whole != 0) wholeSize = static_cast<size_t>(std::to_chars(wholeText, wholeText + sizeof wholeText, whole).ptr - wholeText);
  const size_t pad = wholeSize < pic.minWhole ? pic.minWhole - wholeSize : 0;
  const bool point = pic.point != std::string_view::npos;
  const size_t suffixSize = point ? picture.size() - pic.suffix : 0;
  if (pad + suffixSize > 64) return false;  // the digit by digit way does those
  // Written in place, each part a few bytes (no library calls): the sign,
  // the zeros the picture asks for, the whole digits, the point, the
  // places without the trailing zeros beyond the fixed ones, the suffix.
  char* w = buf;
  if (v < 0) *w++ = '-';
  for (size_t k = 0; k < pad; ++k) *w++ = '0';
  for (size_t k = 0; k < wholeSize; ++k) *w++ = wholeText[k];
  if (point) {
    *w++ = '.';
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    // The places two digits at a time from the right.
    size_t i = static_cast<size_t>(places);
    std::uint64_t f = frac;
    for (; i >= 2; i -= 2, f /= 100) {
      w[i - 2] = kPairs[2 * (f % 100)];
      w[i - 1] = kPairs[2 * (f % 100) + 1];
    }
    if (i == 1) w[0] = static_cast<char>('0' + f % 10);
    size_t fracSize = static_cast<size_t>(places);
    while (fracSize > static_cast<size_t>(pic.fixedPlaces) && w[fracSize - 1] == '0') --fracSize;
    w += fracSize;
    for (size_t k = pic.suffix; k < picture.size(); ++k) *w++ = picture[k];
  }
  size = static_cast<size_t>(w - buf);
  return true;
}

bool AppendSimple(std::string& out, double v, std::string_view picture, const NumberPicture& pic) {
  char buf[128];
  size_t size = 0;
  if (!SimpleText(buf, size, v, picture, pic)) return false;
  out.append(buf, size);
  return true;
}

void AppendFormattedNumber(std::string& out, double v, std::string_view picture) {
  if (picture.empty()) {
    AppendGeneral(out, v, 15);
    return;
  }
  if (!std::isfinite(v)) {
    out += NonFiniteText(v);
    return;
  }
  const NumberPicture& pic = Cached<NumberPicture, ParseNumberPicture>(picture);
  const size_t places = static_cast<size_t>(pic.places);
  if (pic.simple && places <= 18 && AppendSimple(out, v, picture, pic)) return;

  // The value as 15 significant digits, then rounded half away from zero to
  // the places: n[1..] holds the digits of |v| * 10^places, n[0] room for a
  // carry.
  Decimal d;
  ToDecimal(std::fabs(v), 15, d);
  auto digitAt = [&](long long power) -> char {
    long long idx = static_cast<long long>(d.exp) - power;
    if (v == 0 || idx < 0 || idx >= d.size) return '0';
    return d.digits[static_cast<size_t>(idx)];
  };
  const long long top = d.exp > 0 ? d.exp : 0;
  const size_t count = static_cast<size_t>(top) + places + 1;
  thread_local std::string n;
  n.resize(count + 1);
  n[0] = '0';
  for (size_t k = 0; k < count; ++k) n[k + 1] = digitAt(top - static_cast<long long>(k));
  size_t begin = 1;
  if (digitAt(-static_cast<long long>(places) - 1) >= '5') {
    size_t i = count + 1;
    bool carry = true;
    while (carry && i > 1) {
      --i;
      if (n[i] == '9') {
        n[i] = '0';
      } else {
        ++n[i];
        carry = false;
      }
    }
    if (carry) {
      n[0] = '1';
      begin = 0;
    }
  }
  const char* whole = n.data() + begin;
  size_t wholeSize = n.size() - places - begin;
  const char* frac = n.data() + n.size() - places;
  size_t fracSize = places;
  while (wholeSize > 0 && *whole == '0') ++whole, --wholeSize;
  // Zeros the picture asks for in front of the whole digits.
  const size_t pad = wholeSize < pic.minWhole ? pic.minWhole - wholeSize : 0;
  while (fracSize > static_cast<size_t>(pic.fixedPlaces) && frac[fracSize - 1] == '0') --fracSize;
  const size_t wholeLen = pad + wholeSize;
  auto wholeDigit = [&](size_t k) { return k < pad ? '0' : whole[k - pad]; };

  // Written in place: the sign, the picture's characters and the whole
  // digits beyond its placeholders are all it can hold.
  const size_t at = out.size();
  out.resize(at + 1 + picture.size() + wholeLen);
  char* const start = out.data() + at;
  char* w = start;
  auto appendWhole = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) *w++ = wholeDigit(k);
  };

  if (v < 0) *w++ = '-';
  // Digits beyond the whole-part placeholders go before the leftmost one
  // (or, with no whole placeholder, where the point or the end is).
  const size_t excess = wholeLen > pic.wholeSlots ? wholeLen - pic.wholeSlots : 0;
  size_t nextWhole = 0;  // next digit of the whole part to place
  size_t slotIndex = 0;  // whole placeholders met so far
  const size_t blankSlots = pic.wholeSlots > wholeLen ? pic.wholeSlots - wholeLen : 0;
  size_t fracIndex = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    const char c = picture[i];
    if (i < pic.wholeEnd) {
      if (i == pic.firstWholeSlot) {
        appendWhole(0, excess);
        nextWhole = excess;
      }
      if (IsPlaceholder(c)) {
        if (slotIndex >= blankSlots) *w++ = wholeDigit(nextWhole++);
        ++slotIndex;
      } else {
        *w++ = c;
      }
      continue;
    }
    if (i == pic.wholeEnd) {
      if (pic.wholeSlots == 0) appendWhole(0, wholeLen);
      *w++ = c;  // the point
      continue;
    }
    if (IsPlaceholder(c)) {
      if (fracIndex < fracSize) *w++ = frac[fracIndex];
      ++fracIndex;
    } else {
      *w++ = c;
    }
  }
  if (pic.point == std::string_view::npos && pic.wholeSlots == 0) appendWhole(0, wholeLen);
  out.resize(at + static_cast<size_t>(w - start));
}

void AppendFormattedText(std::string& out, std::string_view text, std::string_view picture) {
  const TextPicture& pic = Cached<TextPicture, ParseTextPicture>(picture);
  if (pic.slots == 0) {
    out.append(text);
    out.append(picture);
    return;
  }
  const size_t excess = text.size() > pic.slots ? text.size() - pic.slots : 0;
  const size_t blanks = pic.slots > text.size() ? pic.slots - text.size() : 0;
  if (pic.slots == picture.size()) {  // placeholders only
    out.append(blanks, ' ');
    out.append(text);
    return;
  }
  const size_t at = out.size();
  out.resize(at + picture.size() + excess);
  char* w = out.data() + at;
  size_t next = 0, slot = 0;
  for (size_t i = 0; i < picture.size(); ++i) {
    if (i == pic.first) {
      std::memcpy(w, text.data(), excess);
      w += excess;
      next = excess;
    }
    if (picture[i] != '@') {
      *w++ = picture[i];
    } else {
      *w++ = slot < blanks ? ' ' : text[next++];
      ++slot;
    }
  }
}

// ---- Number parsing -------------------------------------------------------

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A "&H" / "&O" whole number from its digits (leading zeros ignored): up to
// 16 bits of value it is read as a signed 16-bit number, up to 32 bits as a
// signed 32-bit number; more fails with Overflow.
double RadixValue(std::string_view digits, int radix) {
  unsigned long long value = 0;
  for (char c : digits) {
    value = value * radix + static_cast<unsigned>(HexValue(c));
    if (value > 0xFFFFFFFFull) Fail(FailureKind::Overflow, "Overflow");
  }
  if (value <= 0xFFFFull) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// Length of the leading "&H..." / "&O..." digits after the two-character
// prefix of s, and the radix; radix 0 when s has no such prefix.
size_t RadixDigits(std::string_view s, int& radix) {
  radix = 0;
  if (s.size() < 2 || s[0] != '&') return 0;
  if (s[1] == 'H' || s[1] == 'h') radix = 16;
  else if (s[1] == 'O' || s[1] == 'o') radix = 8;
  else return 0;
  size_t n = 2;
  while (n < s.size()) {
    int h = HexValue(s[n]);
    if (h < 0 || h >= radix) break;
    ++n;
  }
  return n - 2;
}

// The decimal number at the start of s: sign, digits, '.', digits, and an
// exponent (E or D) that counts only with at least one digit. Returns the
// length taken (0 when there is no mantissa digit) and writes the number in
// the form std::from_chars reads.
size_t ScanDecimal(std::string_view s, std::string& norm) {
  norm.clear();
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') norm += '-';
    ++i;
  }
  size_t mantissaDigits = 0;
  while (i < s.size() && IsDigit(s[i])) norm += s[i++], ++mantissaDigits;
  if (i < s.size() && s[i] == '.') {
    norm += s[i++];
    while (i < s.size() && IsDigit(s[i])) norm += s[i++], ++mantissaDigits;
  }
  if (mantissaDigits == 0) {
    norm.clear();
    return 0;
  }
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    size_t j = i + 1;
    bool minus = false;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) minus = s[j++] == '-';
    if (j < s.size() && IsDigit(s[j])) {
      norm += minus ? "e-" : "e";
      while (j < s.size() && IsDigit(s[j])) norm += s[j++];
      i = j;
    }
  }
  return i;
}

// The number at the start of s read where it stands, when it is written as
// the conversion reads it already (no '+', no 'D' exponent) and is in
// range: the value ScanDecimal and ConvertNormalized would give. false
// otherwise (then they decide).
//
// With at most 15 significant digits and a power of ten up to 22 either
// way, the digits as a whole number m and the power 10^k are exact
// doubles, so m * 10^k or m / 10^-k, rounded once, is the nearest double,
// as the conversion gives it (Clinger's fast path).
bool ReadPlainDecimal(std::string_view s, double& v) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  size_t i = 0;
  const bool neg = i < s.size() && s[i] == '-';
  if (neg) ++i;
  std::uint64_t m = 0;
  int significant = 0, power = 0;
  size_t mantissaDigits = 0;
  for (; i < s.size() && IsDigit(s[i]); ++i, ++mantissaDigits) {
    if (m != 0 || s[i] != '0') ++significant;
    if (significant <= 15) m = m * 10 + static_cast<unsigned>(s[i] - '0');
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && IsDigit(s[i]); ++i, ++mantissaDigits) {
      if (m != 0 || s[i] != '0') ++significant;
      if (significant <= 15) m = m * 10 + static_cast<unsigned>(s[i] - '0');
      --power;
    }
  }
  if (mantissaDigits == 0) return false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    size_t j = i + 1;
    const bool minus = j < s.size() && s[j] == '-';
    if (minus) ++j;
    if (j < s.size() && IsDigit(s[j])) {
      if (s[i] == 'D' || s[i] == 'd') return false;
      int e = 0;
      for (; j < s.size() && IsDigit(s[j]); ++j)
        if (e < 100000) e = e * 10 + (s[j] - '0');
      power += minus ? -e : e;
      i = j;
    } else if (j < s.size() && s[j] == '+') {
      return false;
    }
  }
  if (significant <= 15 && power >= -22 && power <= 22) {
    const double a = static_cast<double>(m);
    v = power < 0 ? a / kExact[-power] : a * kExact[power];
    if (neg) v = -v;
    return true;
  }
  const char* end = s.data() + i;
  auto r = std::from_chars(s.data(), end, v);
  return r.ec == std::errc() && r.ptr == end && std::isfinite(v);
}

// Rough power of ten of a normalized number, to tell an overflow from an
// underflow when the conversion reports the value out of range.
bool IsHugeMagnitude(const std::string& norm) {
  long long lead = 0;  // power of ten of the first non-zero mantissa digit + 1
  bool seenNonZero = false, afterPoint = false;
  long long wholeDigits = 0, fracZeros = 0;
  size_t i = 0;
  if (i < norm.size() && norm[i] == '-') ++i;
  for (; i < norm.size() && norm[i] != 'e'; ++i) {
    char c = norm[i];
    if (c == '.') {
      afterPoint = true;
      continue;
    }
    if (!seenNonZero && c == '0') {
      if (afterPoint) ++fracZeros;
      continue;
    }
    if (!seenNonZero) seenNonZero = true;
    if (!afterPoint) ++wholeDigits;
  }
  if (!seenNonZero) return false;
  lead = wholeDigits > 0 ? wholeDigits : -fracZeros;
  long long e = 0;
  bool minus = false;
  if (i < norm.size()) {
    ++i;
    if (i < norm.size() && norm[i] == '-') minus = true, ++i;
    for (; i < norm.size(); ++i) {
      if (e < 100000000) e = e * 10 + (norm[i] - '0');
    }
  }
  return lead + (minus ? -e : e) > 0;
}

template <typename T>
T ConvertNormalized(const std::string& norm) {
  T v = 0;
  auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  if (r.ec == std::errc::result_out_of_range) {
    if (IsHugeMagnitude(norm)) Fail(FailureKind::Overflow, "Overflow");
    return norm[0] == '-' ? -T(0) : T(0);
  }
  if (!std::isfinite(v)) Fail(FailureKind::Overflow, "Overflow");
  return v;
}

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// The number of a strictly converted text, without blanks around; radix
// forms give their whole number directly. Fails with TypeMismatch.
struct StrictNumber {
  bool radix = false;
  double radixValue = 0;
  std::string norm;
};

StrictNumber ScanStrict(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlankOrTab(s[b])) ++b;
  while (e > b && IsBlankOrTab(s[e - 1])) --e;
  std::string_view t = s.substr(b, e - b);
  StrictNumber n;
  int radix = 0;
  size_t digits = RadixDigits(t, radix);
  if (radix != 0) {
    if (digits == 0 || digits + 2 != t.size()) Fail(FailureKind::TypeMismatch, "Type mismatch");
    n.radix = true;
    n.radixValue = RadixValue(t.substr(2), radix);
    return n;
  }
  size_t len = ScanDecimal(t, n.norm);
  if (len == 0 || len != t.size()) Fail(FailureKind::TypeMismatch, "Type mismatch");
  return n;
}

// Nearest whole number, halves to the even one.
double RoundHalfEven(double v) {
  double f = std::floor(v);
  double diff = v - f;
  if (diff > 0.5) return f + 1;
  if (diff < 0.5) return f;
  return std::fmod(f, 2.0) == 0 ? f : f + 1;
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

std::string Two(int v) {
  std::string s = std::to_string(v);
  if (s.size() < 2) s.insert(0, 1, '0');
  return s;
}

}  // namespace

// ---- Pictures -------------------------------------------------------------

std::string FormatNumber(double v, std::string_view picture) {
  std::string out;
  AppendFormattedNumber(out, v, picture);
  return out;
}

void AppendNumber(std::string& out, double v, std::string_view picture) { AppendFormattedNumber(out, v, picture); }

std::string FormatText(std::string_view text, std::string_view picture) {
  std::string out;
  out.reserve(picture.size() + text.size());
  AppendFormattedText(out, text, picture);
  return out;
}

std::string FormatText(double v, std::string_view picture) { return FormatText(Str(v), picture); }

void AppendFormat(std::string& out, double v, std::string_view p, std::string_view q) {
  if (!p.empty() && std::isfinite(v)) {
    const NumberPicture& pic = Cached<NumberPicture, ParseNumberPicture>(p);
    char buf[128];
    size_t size = 0;
    if (pic.simple && pic.places <= 18 && SimpleText(buf, size, v, p, pic)) {
      AppendFormattedText(out, std::string_view(buf, size), q);
      return;
    }
  }
  thread_local std::string number;
  number.clear();
  AppendFormattedNumber(number, v, p);
  AppendFormattedText(out, number, q);
}

std::string Format(double v, std::string_view p, std::string_view q) {
  std::string out;
  AppendFormat(out, v, p, q);
  return out;
}

std::string FormatDate(const DateTime& t, std::string_view picture) {
  std::string out;
  bool afterHour = false;  // "mm"/"m" right after an hour field means minutes
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    while (i + n < picture.size() && (picture[i + n] == c || picture[i + n] == c - 'a' + 'A')) ++n;
    return n;
  };
  while (i < picture.size()) {
    const char c = static_cast<char>(picture[i] >= 'A' && picture[i] <= 'Z' ? picture[i] - 'A' + 'a' : picture[i]);
    size_t n = (c >= 'a' && c <= 'z') ? run(c) : 0;
    const int month = t.month >= 1 && t.month <= 12 ? t.month : 1;
    if (c == 'd' && n >= 1 && n <= 2) {
      out += n == 2 ? Two(t.day) : std::to_string(t.day);
      afterHour = false;
    } else if (c == 'm' && n >= 1 && n <= 2 && afterHour) {
      out += n == 2 ? Two(t.minute) : std::to_string(t.minute);
      afterHour = false;
    } else if (c == 'm' && n >= 1 && n <= 4) {
      if (n == 4) out += kMonthNames[month - 1];
      else if (n == 3) out += kMonths[month - 1];
      else out += n == 2 ? Two(t.month) : std::to_string(t.month);
    } else if (c == 'y' && (n == 2 || n == 4)) {
      out += n == 4 ? std::to_string(t.year) : Two(((t.year % 100) + 100) % 100);
      afterHour = false;
    } else if (c == 'h' && n >= 1 && n <= 2) {
      out += n == 2 ? Two(t.hour) : std::to_string(t.hour);
      afterHour = true;
    } else if (c == 'n' && n >= 1 && n <= 2) {
      out += n == 2 ? Two(t.minute) : std::to_string(t.minute);
      afterHour = false;
    } else if (c == 's' && n >= 1 && n <= 2) {
      out += n == 2 ? Two(t.second) : std::to_string(t.second);
      afterHour = false;
    } else if (c == 't' && n == 5) {
      out += TimeText(t);
      afterHour = false;
    } else {
      if (n == 0) n = 1;
      out.append(picture.substr(i, n));
    }
    i += n;
  }
  return out;
}

// ---- General text forms ---------------------------------------------------

std::string Str(double v) {
  std::string out;
  AppendGeneral(out, v, 15);
  return out;
}

void AppendStr(std::string& out, double v) { AppendGeneral(out, v, 15); }

std::string StrSingle(float v) {
  std::string out;
  AppendGeneral(out, static_cast<double>(v), 7);
  return out;
}

std::string Str(int v) { return std::to_string(v); }

std::string Str(long long v) { return std::to_string(v); }

std::string DateTimeText(const DateTime& t) {
  return std::to_string(t.year) + "-" + Two(t.month) + "-" + Two(t.day) + " " + TimeText(t);
}

std::string TimeText(const DateTime& t) {
  return std::to_string(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second);
}

// ---- Numbers from text ----------------------------------------------------

double Val(std::string_view s) {
  // Blanks, tabs and LF are dropped; a field without any inside its text is
  // read where it stands.
  auto ignored = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
  size_t b = 0, e = s.size();
  while (b < e && ignored(s[b])) ++b;
  while (e > b && ignored(s[e - 1])) --e;
  std::string_view t = s.substr(b, e - b);
  const bool inner = std::find_if(t.begin(), t.end(), ignored) != t.end();
  double v = 0;
  if (!inner && (t.empty() || t[0] != '&') && ReadPlainDecimal(t, v)) return v;
  thread_local std::string joined, norm;
  if (inner) {
    joined.clear();
    for (char c : t)
      if (!ignored(c)) joined += c;
    t = joined;
  }
  int radix = 0;
  size_t digits = RadixDigits(t, radix);
  if (radix != 0) return digits == 0 ? 0.0 : RadixValue(t.substr(2, digits), radix);
  if (ReadPlainDecimal(t, v)) return v;
  if (ScanDecimal(t, norm) == 0) return 0;
  return ConvertNormalized<double>(norm);
}

double ValOfItem(std::string_view s) {
  double v = 0;
  if ((s.empty() || s[0] != '&') && ReadPlainDecimal(s, v)) return v;
  return Val(s);
}

double CDbl(std::string_view s) {
  StrictNumber n = ScanStrict(s);
  return n.radix ? n.radixValue : ConvertNormalized<double>(n.norm);
}

i16 CInt(std::string_view s) { return CInt(CDbl(s)); }

float CSng(std::string_view s) {
  StrictNumber n = ScanStrict(s);
  return n.radix ? static_cast<float>(n.radixValue) : ConvertNormalized<float>(n.norm);
}

bool IsNumeric(std::string_view s) {
  try {
    CDbl(s);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

i16 CInt(double v) {
  if (std::isnan(v)) Fail(FailureKind::Overflow, "Overflow");
  double r = RoundHalfEven(v);
  if (r < -32768 || r > 32767) Fail(FailureKind::Overflow, "Overflow");
  return static_cast<i16>(r);
}

std::int32_t CLng(double v) {
  if (std::isnan(v)) Fail(FailureKind::Overflow, "Overflow");
  double r = RoundHalfEven(v);
  if (r < -2147483648.0 || r > 2147483647.0) Fail(FailureKind::Overflow, "Overflow");
  return static_cast<std::int32_t>(r);
}

float CSng(double v) {
  if (std::isfinite(v) && std::fabs(v) > FLT_MAX) Fail(FailureKind::Overflow, "Overflow");
  return static_cast<float>(v);
}

double Int(double v) { return std::floor(v); }

double Fix(double v) { return std::trunc(v); }

// ---- Strings --------------------------------------------------------------

std::string LTrim(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return std::string(s.substr(b));
}

std::string RTrim(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

std::string Trim(std::string_view s) { return LTrim(RTrim(s)); }

std::string UCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string LCase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string Left(std::string_view s, long long n) {
  if (n < 0) Fail(FailureKind::InvalidCall, "Invalid procedure call");
  return std::string(s.substr(0, static_cast<size_t>(n) < s.size() ? static_cast<size_t>(n) : s.size()));
}

std::string Right(std::string_view s, long long n) {
  if (n < 0) Fail(FailureKind::InvalidCall, "Invalid procedure call");
  size_t k = static_cast<size_t>(n) < s.size() ? static_cast<size_t>(n) : s.size();
  return std::string(s.substr(s.size() - k));
}

std::string Mid(std::string_view s, long long start, long long n) {
  if (start < 1) Fail(FailureKind::InvalidCall, "Invalid procedure call");
  if (static_cast<unsigned long long>(start) > s.size()) return {};
  std::string_view rest = s.substr(static_cast<size_t>(start - 1));
  if (n < 0 || static_cast<unsigned long long>(n) >= rest.size()) return std::string(rest);
  return std::string(rest.substr(0, static_cast<size_t>(n)));
}

long long InStr(long long start, std::string_view s, std::string_view what) {
  if (start < 1) Fail(FailureKind::InvalidCall, "Invalid procedure call");
  if (static_cast<unsigned long long>(start) > s.size() + 1) return 0;
  if (what.empty()) return start;
  size_t p = s.find(what, static_cast<size_t>(start - 1));
  return p == std::string_view::npos ? 0 : static_cast<long long>(p) + 1;
}

std::string Space(long long n) {
  if (n < 0) Fail(FailureKind::InvalidCall, "Invalid procedure call");
  return std::string(static_cast<size_t>(n), ' ');
}

// ---- Print statements -----------------------------------------------------

PrintLine& PrintLine::Num(double v) {
  return Text((v >= 0 ? " " : "") + Str(v) + " ");
}

PrintLine& PrintLine::NumSingle(float v) {
  return Text((v >= 0 ? " " : "") + StrSingle(v) + " ");
}

PrintLine& PrintLine::Num(int v) {
  return Text((v >= 0 ? " " : "") + Str(v) + " ");
}

PrintLine& PrintLine::Text(std::string_view s) {
  text_.append(s);
  size_t nl = s.rfind('\n');
  if (nl == std::string_view::npos) column_ += static_cast<int>(s.size());
  else column_ = 1 + static_cast<int>(s.size() - nl - 1);
  return *this;
}

PrintLine& PrintLine::Zone() {
  const int next = ((column_ - 1) / 14 + 1) * 14 + 1;
  text_.append(static_cast<size_t>(next - column_), ' ');
  column_ = next;
  return *this;
}

}  // namespace xandor

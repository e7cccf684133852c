// Text and number services: pictures, general text forms, the leading-number
// rule, strict conversions, print statements. These decide every byte the
// program writes and every digit it shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "workspace/failure.h"

namespace xandor {

struct DateTime {
  int year = 2000, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

// ---- Pictures -------------------------------------------------------------

// Number picture: '0' a digit always shown, '#' one shown only when
// significant, '.' the decimal point; every other character (blanks in
// particular) is copied. The whole part shows all its digits; the value is
// rounded, halves away from zero, to the places after '.'; trailing '#'
// places drop trailing zeros; a '.' with no places behind it is still shown;
// a zero whole part shows no digit unless a '0' stands before '.'. Negative
// values get "-" in front.   FormatNumber(12.7, "######0.") == "13."
std::string FormatNumber(double v, std::string_view picture);

// Text picture of '@' placeholders (other characters copied): the text is
// right-justified in the placeholders and never cut.
//   FormatText("ab", "@@@@") == "  ab"
std::string FormatText(std::string_view text, std::string_view picture);
// A number in a text picture is first put in its general text form.
std::string FormatText(double v, std::string_view picture);

// A value formatted in number picture p, then the result in text picture q.
std::string Format(double v, std::string_view p, std::string_view q);

// The same forms appended to a caller's buffer (no temporary strings; each
// picture is parsed once and remembered for the next values).
void AppendNumber(std::string& out, double v, std::string_view picture);
void AppendFormat(std::string& out, double v, std::string_view p, std::string_view q);

// Date pictures: "dd-mmm-yyyy", "  mm  dd  yy", "  hh  mm  ss", "ttttt".
std::string FormatDate(const DateTime& t, std::string_view picture);

// ---- General text forms ---------------------------------------------------

// 64-bit real: at most 15 significant digits, no trailing zeros, no leading
// blank, '.' as the point, no point for whole values; exponent form
// ("1.5E+15", "1E-05") from 1E+15 up and below 1E-4.
std::string Str(double v);
// Single precision: at most 7 significant digits, exponent from 1E+7 up.
std::string StrSingle(float v);
// Str(v) appended to a caller's buffer.
void AppendStr(std::string& out, double v);
// Integers: plain digits.
std::string Str(int v);
std::string Str(long long v);
// Date and time: ISO short date, a blank, the time h:mm:ss
// ("2026-12-22 3:37:21"), whatever the machine's locale.
std::string DateTimeText(const DateTime& t);
// The time alone, h:mm:ss.
std::string TimeText(const DateTime& t);

// ---- Numbers from text ----------------------------------------------------

// Leading-number rule: blanks, tabs and LF are ignored anywhere; the longest
// prefix of sign, digits, '.', digits and exponent (E or D with optional
// sign and digits) is the value; "&H" and "&O" give hexadecimal and octal
// whole numbers (up to 4 hex digits as signed 16-bit, more as signed
// 32-bit); no number gives 0.
double Val(std::string_view s);
// Val of a text that holds no blank, tab or LF (a free-format item, a
// field cut at its separators): the same value, found without looking for
// them.
double ValOfItem(std::string_view s);

// Strict conversions of a text (prompt answers, Miller indices): blanks
// around the number are allowed; anything that is not a number, the empty
// text included, fails with TypeMismatch; out of range fails with Overflow.
double CDbl(std::string_view s);
i16 CInt(std::string_view s);
float CSng(std::string_view s);
bool IsNumeric(std::string_view s);

// Rounding to 16 bits: nearest, halves to even; Overflow outside the range.
i16 CInt(double v);
// Rounding to 32 bits the same way.
std::int32_t CLng(double v);
// Single precision; Overflow when the value does not fit.
float CSng(double v);
// Int rounds down, Fix truncates towards zero.
double Int(double v);
double Fix(double v);

// ---- Strings --------------------------------------------------------------

std::string LTrim(std::string_view s);  // blanks only, as the run time does
std::string RTrim(std::string_view s);
std::string Trim(std::string_view s);
std::string UCase(std::string_view s);
std::string LCase(std::string_view s);
std::string Left(std::string_view s, long long n);
std::string Right(std::string_view s, long long n);
// 1-based start; n < 0 means to the end. A start below 1 fails.
std::string Mid(std::string_view s, long long start, long long n = -1);
// 1-based position of what in s from start, 0 when absent.
long long InStr(long long start, std::string_view s, std::string_view what);
inline long long InStr(std::string_view s, std::string_view what) { return InStr(1, s, what); }
std::string Space(long long n);

// ---- Print statements -----------------------------------------------------

// One print statement: ';' joins items, ',' (Zone) moves to the next
// 14-column print zone (columns 1, 15, 29, ...). Numbers get a blank or "-"
// before and a blank after.
class PrintLine {
 public:
  explicit PrintLine(int startColumn = 1) : column_(startColumn) {}
  PrintLine& Num(double v);
  PrintLine& NumSingle(float v);
  PrintLine& Num(int v);
  PrintLine& Text(std::string_view s);
  PrintLine& Zone();
  const std::string& str() const { return text_; }
  int Column() const { return column_; }

 private:
  std::string text_;
  int column_;
};

}  // namespace xandor

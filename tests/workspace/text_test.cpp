/*
 * Pins down the text and number helpers with literal results: pictures, general number text,
 * lenient and strict reading, conversion to narrower types, string slices and print zones. Most
 * tests walk a table of inputs with the exact text or value expected, and print the row's data
 * when it does not match. Failures are checked through KindOf, which turns the failure raised by a
 * call into a kind that can be compared. The tests share no state and can run in any order.
 */
#include "workspace/text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace xandor {
namespace {

using test::KindOf;

// One row: the value put through the picture must give expected exactly, blanks included.
struct PictureCase {
  const char* picture;
  double value;
  const char* expected;
};

TEST(FormatNumber, Pictures) {
  // The two values near 2.000005 show rounding before zeros are dropped. With five places,
  // 2.0000049 has 4 as its next digit and becomes 2.00000, which shrinks to the three fixed
  // places. 2.0000051 has 5 there and becomes 2.00001, which keeps all five.
  const std::vector<PictureCase> cases = {
      // '.' with no places behind it is still shown.
      {"######0.", 12.7, "13."},
      {"#######.", 0.4, "."},
      {"#######.", 0.6, "1."},
      // Trailing '#' places drop zeros, '0' places stay.
      {"######0.000##", 0.1, "0.100"},
      {"######0.000##", 1234.56789, "1234.56789"},
      {"######0.000##", 2.0000049, "2.000"},
      {"######0.000##", 2.0000051, "2.00001"},
      {"##0.00###", 1.5, "1.50"},
      {"##0.00###", 1.23456789, "1.23457"},
      {"#0.000##", 0.5, "0.500"},
      {"0.00000", 0.123456, "0.12346"},
      // Blanks are copied where they stand.
      {"##0.0000  ", 1.5, "1.5000  "},
      {"  0.0", 1.25, "  1.3"},
      // The zero whole part shows no digit unless a '0' stands before '.'.
      {"#.00", 0.5, ".50"},
      {"0.00", 0.5, "0.50"},
      {"#0000", 5, "0005"},
      {"#0#.0", 5, "05.0"},
      // Rounding: halves away from zero, after the 15-digit decimal form.
      {"###0", 2.5, "3"},
      {"###0", -2.5, "-3"},
      {"###0", 0.5, "1"},
      {"0.00", 1.005, "1.01"},
      {"0.00", 2.675, "2.68"},
      {"0.0", 9.96, "10.0"},
      {"0.000", 0.9995, "1.000"},
      {"#", 0.4, ""},
      {"0", 0, "0"},
      {"0.00", 0, "0.00"},
      // Digits beyond the placeholders go before the leftmost one.
      {"0.", 1e20, "100000000000000000000."},
      {"##0.0", 123456.78, "123456.8"},
      {"  #0.0", 123456.78, "  123456.8"},
      // Negatives: "-" at the very start, even when the value rounds to zero.
      {"##0.0000", -0.01, "-0.0100"},
      {"0.00", -0.001, "-0.00"},
      {"  0.0", -1, "-  1.0"},
      {"0.00", -0.0, "0.00"},
      // Tiny values and many places.
      {"0.000000000000000000", 1e-18, "0.000000000000000001"},
      {"0.00", 1e-300, "0.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatNumber(c.value, c.picture), c.expected) << c.picture << " " << c.value;
}

// The picture sets a minimum width, never a maximum.
TEST(FormatText, RightJustifiesAndNeverCuts) {
  struct Case {
    const char* picture;
    const char* text;
    const char* expected;
  };
  // In "x@@y" the two surplus characters go in front of the first '@', behind the x, so literals
  // keep their side.
  const std::vector<Case> cases = {
      {"@@@@", "ab", "  ab"},
      {"@@@@      ", "ab", "  ab      "},
      {"@@@@", "abcd", "abcd"},
      {"@@", "abcd", "abcd"},
      {"x@@y", "abcd", "xabcdy"},
      {"@@@", "", "   "},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatText(c.text, c.picture), c.expected) << c.picture;
  // A number without a number picture is first written in its general form, then justified: "1.5"
  // takes three of the six slots.
  EXPECT_EQ(FormatText(1.5, "@@@@@@"), "   1.5");
  EXPECT_EQ(FormatText(-0.25, "@@@"), "-0.25");
}

TEST(Format, NumberPictureThenTextPicture) {
  EXPECT_EQ(Format(1.23456, "##0.000", "@@@@@@@@"), "   1.235");
  // The half goes away from zero to -13, and the sign counts as one of the three characters to be
  // justified.
  EXPECT_EQ(Format(-12.5, "###0", "@@@@@@"), "   -13");
  // Neither step cuts: "0.0" has a single whole slot and "@@@" three, yet all eight characters
  // come through.
  EXPECT_EQ(Format(123456.5, "0.0", "@@@"), "123456.5");
}

TEST(FormatDate, Pictures) {
  const DateTime t{2026, 12, 22, 3, 7, 21};
  EXPECT_EQ(FormatDate(t, "dd-mmm-yyyy"), "22-Dec-2026");
  // "mm" means the month here but the minutes in the next picture, behind "hh". Month 12 and
  // minute 7 differ, so a mix-up would show.
  EXPECT_EQ(FormatDate(t, "  mm  dd  yy"), "  12  22  26");
  EXPECT_EQ(FormatDate(t, "  hh  mm  ss"), "  03  07  21");
  // This form leaves the hour unpadded, unlike "hh".
  EXPECT_EQ(FormatDate(t, "ttttt"), "3:07:21");
  // One-digit month and day, a year ending in 05 and zero seconds show that two-letter fields are
  // padded.
  const DateTime u{2005, 1, 5, 23, 59, 0};
  EXPECT_EQ(FormatDate(u, "dd-mmm-yyyy"), "05-Jan-2005");
  EXPECT_EQ(FormatDate(u, "  mm  dd  yy"), "  01  05  05");
  EXPECT_EQ(FormatDate(u, "  hh  mm  ss"), "  23  59  00");
  EXPECT_EQ(FormatDate(u, "ttttt"), "23:59:00");
}

// Fifteen significant digits hide binary noise: 0.1 + 0.2 is stored as 0.30000000000000004 and
// reads 0.3. Rounding comes before the choice of form, so 999999999999999.9 already takes the
// exponent form.
TEST(GeneralText, DoublePrecision) {
  const std::vector<std::pair<double, const char*>> cases = {
      {0, "0"},
      {-0.0, "0"},
      {1, "1"},
      {-0.5, "-0.5"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {123456789012345, "123456789012345"},
      {-123456789012345, "-123456789012345"},
      {1e15, "1E+15"},
      {1.5e15, "1.5E+15"},
      {999999999999999.9, "1E+15"},
      {9.999999999999999, "10"},
      {1e100, "1E+100"},
      {0.0001, "0.0001"},
      {0.00012345, "0.00012345"},
      {0.00001, "1E-05"},
      {1.23e-7, "1.23E-07"},
      {-1.23e-7, "-1.23E-07"},
      {5e-324, "4.94065645841247E-324"},
      {1.7976931348623157e308, "1.79769313486232E+308"},
      {1540.5620, "1540.562"},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(Str(v), expected) << v;
}

// A single has seven digits, so the exponent form starts at 1E+07: 1234567 is written out, while
// 12345678 rounds to 1.234568E+07.
TEST(GeneralText, SinglePrecisionAndIntegers) {
  const std::vector<std::pair<float, const char*>> cases = {
      {12345678.0f, "1.234568E+07"},
      {1234567.0f, "1234567"},
      {0.1f, "0.1"},
      {1.540562f, "1.540562"},
      {-2.5f, "-2.5"},
      {0.00001f, "1E-05"},
      {0.0f, "0"},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(StrSingle(v), expected) << v;
  EXPECT_EQ(Str(0), "0");
  EXPECT_EQ(Str(-32768), "-32768");
  // Needs more than 32 bits, so it shows that a wide integer is not narrowed on its way to text.
  EXPECT_EQ(Str(-9000000000LL), "-9000000000");
}

// The hour has no leading zero while month, day, minutes and seconds are padded to two digits.
TEST(GeneralText, DateAndTime) {
  const DateTime t{2026, 12, 22, 3, 37, 21};
  EXPECT_EQ(DateTimeText(t), "2026-12-22 3:37:21");
  EXPECT_EQ(TimeText(t), "3:37:21");
  EXPECT_EQ(DateTimeText(DateTime{2026, 1, 2, 14, 5, 9}), "2026-01-02 14:05:09");
}

// Reads as much as forms a number and ignores the rest. Blanks, tabs and LF are skipped even
// between digits, so "1 2 3" is 123. An exponent mark without digits does not count, and text with
// no number at the front gives 0.
TEST(Val, LeadingNumberRule) {
  // Hex and octal values that fit 16 bits are taken as signed 16-bit numbers, larger ones as
  // signed 32-bit. The value decides, not the count of digits: &HFFFF and &H0000FFFF are both -1,
  // &H10000 is 65536 and &HFFFFFFFF is -1 again. Octal 177777 is 65535 and so also -1.
  const std::vector<std::pair<const char*, double>> cases = {
      {"1 2 3", 123},
      {" -1 .5", -1.5},
      {"\t12\n34", 1234},
      {"+7", 7},
      {"3.25 kg", 3.25},
      {"1.5.3", 1.5},
      {".5", 0.5},
      {"5.", 5},
      {"1e3", 1000},
      {"1E-2", 0.01},
      {"2.5D2", 250},
      {"2.5d+2", 250},
      {"1e", 1},
      {"1e+", 1},
      {"1ex", 1},
      {"1,5", 1},
      {"12abc", 12},
      {"\r12", 0},  // a CR is not skipped
      {"&HFF", 255},
      {"&hff", 255},
      {"&HFFFF", -1},
      {"&H8000", -32768},
      {"&H10000", 65536},
      {"&HFFFFFFFF", -1},
      {"&H7FFFFFFF", 2147483647},
      {"&H0000FFFF", -1},
      {"&HFFG", 255},
      {"&O17", 15},
      {"&o177777", -1},
      {"&O200000", 65536},
      {"&O8", 0},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"&H", 0},
      {"&X12", 0},
      {"1e-400", 0},
  };
  for (const auto& [s, expected] : cases) EXPECT_EQ(Val(s), expected) << '"' << s << '"';
}

// Too large a number fails, while one too small, such as 1e-400 in the table above, becomes 0.
// &H100000000 needs 33 bits.
TEST(Val, OverflowFails) {
  EXPECT_EQ(KindOf([] { Val("1e999"); }), FailureKind::Overflow);
  EXPECT_EQ(KindOf([] { Val("-1e309"); }), FailureKind::Overflow);
  EXPECT_EQ(KindOf([] { Val("&H100000000"); }), FailureKind::Overflow);
}

// Unlike Val, the whole text must be one number. Blanks and tabs around it are allowed, blanks
// inside it or anything left over are not: "1 2" is 12 to Val but a type mismatch here.
TEST(StrictConversion, AcceptsNumbersOnly) {
  const std::vector<std::pair<const char*, double>> good = {
      {"12", 12},       {"  -1.5  ", -1.5}, {"\t+3\t", 3}, {".5", 0.5},       {"5.", 5},
      {"1e3", 1000},    {"2.5D-1", 0.25},   {"1E+2", 100}, {"&HFFFF", -1},    {" &O17 ", 15},
      {"0", 0},
  };
  for (const auto& [s, expected] : good) {
    EXPECT_EQ(CDbl(s), expected) << '"' << s << '"';
    EXPECT_TRUE(IsNumeric(s)) << '"' << s << '"';
  }
  const std::vector<const char*> bad = {"",    " ",   "abc", "1x",  "-",    ".",   "1 2",  "1,5",
                                        "1e",  "1e+", "e5",  "--1", "&H",   "&HG", "12\r", "1.2.3",
                                        "+-1", "&H1 2"};
  for (const char* s : bad) {
    EXPECT_EQ(KindOf([&] { CDbl(s); }), FailureKind::TypeMismatch) << '"' << s << '"';
    // The explicit string_view selects the overload that reads text; CInt and CSng also take
    // numbers.
    EXPECT_EQ(KindOf([&] { CInt(std::string_view(s)); }), FailureKind::TypeMismatch) << '"' << s << '"';
    EXPECT_EQ(KindOf([&] { CSng(std::string_view(s)); }), FailureKind::TypeMismatch) << '"' << s << '"';
    EXPECT_FALSE(IsNumeric(s)) << '"' << s << '"';
  }
}

TEST(StrictConversion, RangesAndRounding) {
  EXPECT_EQ(KindOf([] { CDbl("1e999"); }), FailureKind::Overflow);
  // IsNumeric follows CDbl: a well-formed number that overflows is not numeric.
  EXPECT_FALSE(IsNumeric("1e999"));
  EXPECT_EQ(CDbl("1e-999"), 0);
  EXPECT_EQ(KindOf([] { CSng(std::string_view("1e39")); }), FailureKind::Overflow);
  EXPECT_EQ(CSng(std::string_view("1.540562")), 1.540562f);
  EXPECT_EQ(CSng(std::string_view("3.4e38")), 3.4e38f);

  // Halves go to the even neighbour, unlike in the number pictures: 2.5 gives 2 and 3.5 gives 4.
  // The range is checked after rounding, so -32768.5 is accepted as -32768, while 32767.5 below
  // would become 32768 and fails.
  const std::vector<std::pair<const char*, int>> ints = {
      {"2.5", 2},       {"3.5", 4},       {"-2.5", -2},     {"-3.5", -4},      {"2.4999", 2},
      {"32767", 32767}, {"-32768", -32768}, {"32767.4", 32767}, {"-32768.5", -32768}, {" 7 ", 7},
  };
  for (const auto& [s, expected] : ints) EXPECT_EQ(CInt(std::string_view(s)), expected) << s;
  for (const char* s : {"32767.5", "32768", "-32768.6", "-32769", "1e10"})
    EXPECT_EQ(KindOf([&] { CInt(std::string_view(s)); }), FailureKind::Overflow) << s;
}

TEST(NumberConversion, RoundingToWholeNumbers) {
  // 0.49999999999999994 catches rounding done by adding 0.5 and cutting: that sum is 1.0 in double
  // arithmetic, but the right answer is 0.
  const std::vector<std::pair<double, int>> cases = {
      {0.5, 0},   {1.5, 2},   {2.5, 2},    {-0.5, 0},        {-1.5, -2},       {0.49999999999999994, 0},
      {2.51, 3},  {-2.51, -3}, {32767.49, 32767}, {-32768.5, -32768}, {-0.0, 0},
  };
  for (const auto& [v, expected] : cases) EXPECT_EQ(CInt(v), expected) << v;
  // Infinity and NaN have no whole number to round to and are reported as overflow too.
  for (double v : {32767.5, -32768.51, 1e300, std::numeric_limits<double>::infinity(),
                   std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(KindOf([&] { CInt(v); }), FailureKind::Overflow) << v;

  EXPECT_EQ(CLng(2147483647.4), 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, so the minimum cannot be
  // spelt as one literal.
  EXPECT_EQ(CLng(-2147483648.5), -2147483647 - 1);
  EXPECT_EQ(CLng(4.5), 4);
  EXPECT_EQ(KindOf([] { CLng(2147483647.5); }), FailureKind::Overflow);
  EXPECT_EQ(KindOf([] { CLng(std::nan("")); }), FailureKind::Overflow);

  EXPECT_EQ(CSng(1.5), 1.5f);
  EXPECT_EQ(CSng(static_cast<double>(FLT_MAX)), FLT_MAX);
  EXPECT_EQ(KindOf([] { CSng(1e39); }), FailureKind::Overflow);
  EXPECT_EQ(KindOf([] { CSng(-1e39); }), FailureKind::Overflow);

  // Int rounds down and Fix cuts towards zero; they differ for negative numbers with a fraction.
  EXPECT_EQ(Int(-1.5), -2);
  EXPECT_EQ(Int(1.5), 1);
  EXPECT_EQ(Fix(-1.5), -1);
  EXPECT_EQ(Fix(1.5), 1);
}

TEST(Strings, TrimCaseAndSlices) {
  EXPECT_EQ(LTrim("  a b  "), "a b  ");
  EXPECT_EQ(RTrim("  a b  "), "  a b");
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("\ta\t"), "\ta\t");  // tabs stay
  EXPECT_EQ(Trim("   "), "");
  // Only ASCII letters change case; the byte above 0x7F must come back as it was.
  EXPECT_EQ(UCase("abz\xe9"), "ABZ\xe9");
  EXPECT_EQ(LCase("ABZ\xc9"), "abz\xc9");

  EXPECT_EQ(Left("abc", 2), "ab");
  EXPECT_EQ(Left("abc", 10), "abc");
  EXPECT_EQ(Left("abc", 0), "");
  EXPECT_EQ(Right("abc", 2), "bc");
  EXPECT_EQ(Right("abc", 10), "abc");
  // A length beyond the text is cut to fit, but a negative one is an invalid call.
  EXPECT_EQ(KindOf([] { Left("abc", -1); }), FailureKind::InvalidCall);
  EXPECT_EQ(KindOf([] { Right("abc", -1); }), FailureKind::InvalidCall);

  // Positions count from 1, so start 2 with length 3 covers b, c and d. A start behind the end
  // gives an empty text, a start of 0 fails.
  EXPECT_EQ(Mid("abcdef", 2, 3), "bcd");
  EXPECT_EQ(Mid("abcdef", 4), "def");
  EXPECT_EQ(Mid("abcdef", 5, 10), "ef");
  EXPECT_EQ(Mid("abcdef", 6, 0), "");
  EXPECT_EQ(Mid("abcdef", 7), "");
  EXPECT_EQ(Mid("abcdef", 100, 2), "");
  EXPECT_EQ(KindOf([] { Mid("abc", 0); }), FailureKind::InvalidCall);

  EXPECT_EQ(Space(3), "   ");
  EXPECT_EQ(Space(0), "");
  EXPECT_EQ(KindOf([] { Space(-1); }), FailureKind::InvalidCall);
}

TEST(Strings, InStr) {
  EXPECT_EQ(InStr("abcabc", "bc"), 2);
  // The result counts from the beginning of the text, not from the start position: searching from
  // 3 finds the second "bc" at 5.
  EXPECT_EQ(InStr(3, "abcabc", "bc"), 5);
  EXPECT_EQ(InStr(6, "abcabc", "bc"), 0);
  EXPECT_EQ(InStr("abc", "x"), 0);
  EXPECT_EQ(InStr("abc", "abcd"), 0);
  // An empty search text is found at the start position itself, up to one place behind the last
  // character: 4 works for "abc", 5 gives 0.
  EXPECT_EQ(InStr(2, "abc", ""), 2);
  EXPECT_EQ(InStr(4, "abc", ""), 4);
  EXPECT_EQ(InStr(5, "abc", ""), 0);
  EXPECT_EQ(InStr(9, "abc", "a"), 0);
  EXPECT_EQ(KindOf([] { InStr(0, "abc", "a"); }), FailureKind::InvalidCall);
}

TEST(PrintLine, ItemsAndZones) {
  // A number takes a leading blank or its minus sign, and one blank behind it, so neighbours never
  // run together.
  EXPECT_EQ(PrintLine().Num(12.0).str(), " 12 ");
  EXPECT_EQ(PrintLine().Num(-1.5).str(), "-1.5 ");
  EXPECT_EQ(PrintLine().Num(0.0).str(), " 0 ");
  EXPECT_EQ(PrintLine().Num(7).Num(-7).str(), " 7 -7 ");
  EXPECT_EQ(PrintLine().NumSingle(1.540562f).str(), " 1.540562 ");
  EXPECT_EQ(PrintLine().Text("a").Text("b").str(), "ab");

  // column is the 1-based column where the next character would go.
  struct Case {
    PrintLine line;
    std::string expected;
    int column;
  };
  // Zones are 14 columns wide and start at 1, 15 and 29. "ab" leaves column 3, so 12 blanks lead
  // to 15 and the c ends at 16. PrintLine(10) begins at column 10, so after "ab" only three blanks
  // are needed. A line end inside the text restarts the count: the d leaves column 2 and 13 blanks
  // follow.
  const std::vector<Case> cases = {
      {PrintLine().Text("ab").Zone().Text("c"), "ab            c", 16},
      {PrintLine().Zone().Text("x"), "              x", 16},
      {PrintLine().Zone().Zone(), std::string(28, ' '), 29},
      {PrintLine().Text("abcdefghijklm").Zone(), "abcdefghijklm ", 15},
      // Exactly at a zone start after some text: on to the next one.
      {PrintLine().Text("abcdefghijklmn").Zone().Text("x"), "abcdefghijklmn              x", 30},
      {PrintLine().Num(1.0).Zone().Num(2.0), " 1 " + std::string(11, ' ') + " 2 ", 18},
      {PrintLine(10).Text("ab").Zone().Text("c"), "ab   c", 16},
      {PrintLine().Text("abc\r\nd").Zone(), "abc\r\nd             ", 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.line.str(), c.expected);
    EXPECT_EQ(c.line.Column(), c.column) << c.expected;
  }
}

}  // namespace
}  // namespace xandor

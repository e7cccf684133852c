#include <gtest/gtest.h>

#include "tools/shelx.h"

namespace xandor {
namespace {

TEST(ShelxHklLine, FieldsRightJustifiedInTheirColumns) {
  EXPECT_EQ(ShelxHklLine(1, -2, 3, 1234.567f, 12.34f, 1), "   1  -2   3   1235.     12.   1");
  EXPECT_EQ(ShelxHklLine(0, 0, 0, 0, 0, 0), kShelxEndLine);
  // Wide fields are written whole and shift the rest of the line.
  EXPECT_EQ(ShelxHklLine(-1234, 12345, 0, 1, 1, 0), "-123412345   0      1.      1.   0");
}

TEST(ShelxRealField, CutTextFormThenPicture) {
  struct Case {
    float v;
    const char* field;
  } cases[] = {
      {1234.567f, "   1235."},
      {12.34f, "     12."},
      {0.5f, "      1."},           // halves away from zero
      {0.4f, "      0."},
      {-1234.567f, "  -1235."},      // "-1234.567" cut to "-1234.56"
      {-123456.5f, "-123456."},      // the cut drops the half: not -123457
      {1234567.f, "1234567."},
      {9999999.f, "9999999."},
      // Text forms with an exponent: the value itself, never a cut mantissa.
      {12345678.f, "12345678."},
      {1.5e9f, "1500000000."},
      {0.00001234f, "      0."},
      {-2.5e7f, "-25000000."},
  };
  for (const Case& c : cases) EXPECT_EQ(ShelxRealField(c.v), c.field) << c.v;
}

}  // namespace
}  // namespace xandor

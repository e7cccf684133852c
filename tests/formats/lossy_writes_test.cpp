// SPDX-License-Identifier: GPL-3.0-or-later
// A writer whose file will not read back as the pattern says so, in a box
// and in place of its success line; the file is still written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

TEST(LossyWrites, RoundedStepOrWideFieldWarnsInsteadOfSuccess) {
  struct Case {
    const char* writer;
    int points;
    double step;
    double wide;  // an intensity put at point 3 (0: none)
    const char* warning;
    const char* success;
  } cases[] = {
      {"mnuSaveDbws", 7000, 0.0167113, 0,
       "Start, step and end are written as 10, 0.01671, 126.96239: they give 7001 points, not 7000; the file will "
       "not read back as this pattern.",
       "DBWS file written, it seems to be ok...Check and adjust the output data to your needs."},
      {"mnuSavePhilips", 2000, 0.0167113, 0,
       "The step 0.0167113 is written as 0.017: the last point moves by 0.5771113; the file will not read back as "
       "this pattern.",
       "Philips UDF file written; some of the fields are default - date, wavelength..."},
      {"mnuSaveGsasSTD", 20, 0.02, 1000000,
       "Point 3: the intensity 1000000 is wider than its field of 6 characters; the file will not read back as this "
       "pattern.",
       "GSAS STD file written. Attention: you may have to adjust the datafile."},
      {"mnuSaveGsasESD", 20, 0.02, -1000000,
       "Point 3: the intensity -1000000 is wider than its field of 8 characters; the file will not read back as "
       "this pattern.",
       "GSAS ESD file written. Attention: you may have to adjust the datafile."},
      {"mnuSaveScintag", 200, 0.02, 1000000,  // 200 points: the average fits its 16-bit field
       "Point 3: the intensity 1000000 is wider than its field of 8 characters; the file will not read back as this "
       "pattern.",
       "A Scintag file type written; some of the fields are default - date, wavelength..."},
  };
  for (const Case& c : cases) {
    for (bool lossy : {true, false}) {
      FormatFixture f;
      PutPattern(f.p, Ramp(c.points, 1, 1), 10, lossy || c.wide != 0 ? c.step : 0.02);
      if (lossy && c.wide != 0) f.p.YData(3) = c.wide;
      const std::string bytes = f.Write(c.writer);
      EXPECT_FALSE(bytes.empty()) << c.writer;
      const auto pad = f.Lines();
      EXPECT_EQ(pad.back(), "2026-12-22 3:37:21") << c.writer;
      EXPECT_EQ(std::count(pad.begin(), pad.end(), c.warning), lossy ? 1 : 0) << c.writer;
      EXPECT_EQ(std::count(pad.begin(), pad.end(), c.success), lossy ? 0 : 1) << c.writer;
      bool boxed = false;
      for (const auto& shown : f.t.platform.History()) boxed = boxed || shown.text.find(c.warning) != std::string::npos;
      EXPECT_EQ(boxed, lossy) << c.writer;
    }
  }
}

// A writer that needs a range refuses a step of 0 before its save dialog.
// A start with three whole digits and five decimals is nine characters, one
// more than its header field: the reader takes the field's first eight.
TEST(LossyWrites, DbwsRangeWiderThanItsFieldWarns) {
  const char* warning =
      "The start 416.00118 is written as 416.00118, wider than its field of 8 characters; the file will not read "
      "back as this pattern.";
  for (double start : {416.00118, 16.00118}) {
    FormatFixture f;
    PutPattern(f.p, Ramp(15, 1, 1), start, 2);
    EXPECT_FALSE(f.Write("mnuSaveDbws").empty());
    const auto pad = f.Lines();
    const bool wide = start > 100;
    EXPECT_EQ(std::count(pad.begin(), pad.end(), warning), wide ? 1 : 0) << start;
    EXPECT_EQ(std::count(pad.begin(), pad.end(),
                         "DBWS file written, it seems to be ok...Check and adjust the output data to your needs."),
              wide ? 0 : 1)
        << start;
  }
}

TEST(LossyWrites, ZeroStepIsRefused) {
  for (const char* writer : {"mnuSaveDbws", "mnuSaveSiemens", "mnuSaveGsasSTD", "mnuSavePhilips"}) {
    FormatFixture f;
    PutPattern(f.p, {1, 2, 3}, 10, 0);
    f.t.platform.Answer(f.p.Title);
    f.t.Run(writer);
    EXPECT_FALSE(std::filesystem::exists(f.dir.File("out.dat"))) << writer;
    EXPECT_EQ(f.LastLine(), "The step of this pattern is 0: this format needs a range. Nothing is written.") << writer;
  }
}

}  // namespace
}  // namespace xandor::test

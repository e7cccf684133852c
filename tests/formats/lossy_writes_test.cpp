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

// Every writer whose fields round the intensities says how many points
// change and by how much at most, in place of its success line; when every
// intensity would be written as 0 it writes nothing and says what to do.
TEST(LossyWrites, RoundedIntensitiesWarnAndAllZeroIsRefused) {
  struct Case {
    const char* writer;
    const char* kind;    // what the field writes
    const char* change;  // the largest change of 927.65
  } cases[] = {
      {"mnuSaveDbws", "a whole number", "0.0377 %"},    {"mnuSaveGsasESD", "a whole number", "0.0377 %"},
      {"mnuSaveGsasSTD", "a whole number", "0.0377 %"}, {"mnuSavePhilips", "a whole number", "0.0377 %"},
      {"mnuSaveScintag", "a whole number", "0.0377 %"}, {"mnuSaveSiemens", "a whole number", "0.0377 %"},
      {"mnuSaveWppf1", "a whole number", "0.0377 %"},   {"mnuSaveWppf2", "a whole number", "0.0377 %"},
      {"mnuNewmodPLT", "1 decimal", "0.00539 %"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.writer);
    FormatFixture f;
    PutPattern(f.p, {927.65, 100, 0, 5774}, 10, 0.02);
    EXPECT_FALSE(f.Write(c.writer).empty());
    const std::string warning = std::string("The intensity of 1 of 4 points is rounded to ") + c.kind +
                                ", changing it by up to " + c.change + "; the file will not read back as this pattern.";
    EXPECT_EQ(f.Lines().end()[-2], warning);
    ASSERT_FALSE(f.t.platform.History().empty());
    EXPECT_NE(f.t.platform.History().back().text.find(warning), std::string::npos);

    // Normalised data: nothing but fractions that round to 0.
    FormatFixture g;
    PutPattern(g.p, {0.012, 0.031, 0, 0.049}, 10, 0.02);
    g.t.platform.Answer(g.p.Title);
    g.t.Run(c.writer);
    EXPECT_FALSE(std::filesystem::exists(g.dir.File("out.dat")));
    const std::string refusal =
        std::string("Every intensity of this pattern would be written as 0 (this format writes ") + c.kind +
        "): nothing is written. Multiply the intensities by a scale factor such as 100000, or save the pattern in a "
        "format that keeps the decimals (xye, FXYE, pdCIF, CSV, XY).";
    EXPECT_EQ(g.LastLine(), refusal);
    ASSERT_FALSE(g.t.platform.History().empty());
    EXPECT_EQ(g.t.platform.History().back().text, refusal);
  }
  // One whole intensity among the fractions is written: the rest is rounded.
  FormatFixture f;
  PutPattern(f.p, {0.12, 3, 0.2}, 10, 0.02);
  EXPECT_FALSE(f.Write("mnuSaveDbws").empty());
  EXPECT_EQ(f.Lines().end()[-2],
            "The intensity of 2 of 3 points is rounded to a whole number, changing it by up to 100 %; the file will "
            "not read back as this pattern.");
}

// An esd column is rounded too: 927.65(29.15) becomes 928.(29.); the formats
// that keep decimals write it as it is.
TEST(LossyWrites, RoundedEsdsAreNamedAndDecimalFormatsStaySilent) {
  FormatFixture f;
  PutPattern(f.p, {927.65, 4000}, 10, 0.02);
  f.p.ZData.Resize(2);
  f.p.ZData(1) = 29.15, f.p.ZData(2) = 63.25;
  f.p.HaveZ = kTrue;
  EXPECT_EQ(SplitCrLf(f.Write("mnuSaveGsasESD"))[2], "    928.     29.   4000.     63.");
  const auto pad = f.Lines();
  EXPECT_EQ(pad.end()[-3],
            "The intensity of 1 of 2 points is rounded to a whole number, changing it by up to 0.0377 %; the file "
            "will not read back as this pattern.");
  EXPECT_EQ(pad.end()[-2],
            "The third value of 2 of 2 points is rounded to a whole number, changing it by up to 0.515 %; the file "
            "will not read back as this pattern.");
  const std::pair<const char*, const char*> exact[] = {
      {"mnuSaveXye", "xye file written."},
      {"mnuSaveFxye", "GSAS FXYE file written. Attention: you may have to adjust the datafile."},
      {"mnuSavePdCif", "Powder CIF file written."},
      {"mnuSaveCsv", "CSV file written."},
      {"mnuSaveXY", "X, Y ascii file written; one record per line..."},
  };
  for (const auto& [writer, success] : exact) {
    FormatFixture g;
    PutPattern(g.p, {0.12, 927.65}, 10, 0.02);
    g.p.XData.Resize(2);
    g.p.XData(1) = 10, g.p.XData(2) = 10.02;
    g.p.HaveX = kTrue;
    EXPECT_FALSE(g.Write(writer).empty()) << writer;
    EXPECT_EQ(g.Lines().end()[-2], success) << writer;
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

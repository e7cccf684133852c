// SPDX-License-Identifier: GPL-3.0-or-later
// The xye and GSAS FXYE readers: files of our own writers read back and
// written again byte for byte, the content checks that find them (and a
// GSAS STD bank that names no layout), and the files they refuse, which
// leave the workspace's pattern as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/fxye.h"
#include "formats/pattern_fixture.h"
#include "formats/registry.h"
#include "formats/xye.h"

namespace xandor::test {
namespace {

struct Trip {
  const char* writer;
  const char* reader;
};
constexpr Trip kTrips[] = {{"mnuSaveXye", "mnuXye"}, {"mnuSaveFxye", "mnuFxye"}};

struct ExchangeFixture : FormatFixture {
  // A range with esds and a wavelength; uneven x values without esds; a
  // single point with fractions.
  void Use(int which) {
    p.ClearFlags();
    if (which == 0) {
      PutPattern(p, {100, 250.5, 0, 4, 1000000}, 10, 0.02, "quartz sample");
      p.ZData.Resize(5);
      p.ZData.Values() = {10, 15.8, 1, 2, 1000};
      p.HaveZ = kTrue;
      p.Wavelength = 1.5406;
      p.Wavelength2 = 1.54439;
      p.Ka2Ratio = 0.5;
    } else if (which == 1) {
      SetPattern(p, {5.0, 5.013, 5.03, 5.1}, {9, 16, 0.25, 2});
      p.Title = "uneven";
    } else {
      SetPattern(p, {42.125}, {0.125});
      p.Title = "one point";
    }
  }
};

TEST(XyeFxye, OwnFilesReadBackAndWriteTheSameBytes) {
  for (const Trip& trip : kTrips)
    for (int which = 0; which < 3; ++which) {
      ExchangeFixture f;
      f.Use(which);
      const std::string first = f.Write(trip.writer, "first.out");
      f.p.ClearFlags();
      f.p.NPoints = 0;
      f.Read(trip.reader, first, "first.out");
      ASSERT_EQ(f.LastLine(), "2026-12-22 3:37:21") << trip.reader << " " << which << "\n" << f.t.session.pad.Text();
      EXPECT_EQ(f.p.HaveX, kTrue);
      // The esds written (given or the square roots of the counts) are read.
      EXPECT_EQ(f.p.HaveZ, kTrue);
      EXPECT_EQ(f.Write(trip.writer, "second.out"), first) << trip.writer << " " << which;
    }
}

TEST(XyeFxye, TheRangeAndTheWavelengthComeBack) {
  ExchangeFixture f;
  f.Use(0);
  f.Read("mnuXye", f.Write("mnuSaveXye", "a.xye"), "a.xye");
  EXPECT_EQ(f.p.HaveRange, kTrue);
  EXPECT_DOUBLE_EQ(f.p.XStart, 10);
  EXPECT_DOUBLE_EQ(f.p.XStep, 0.02);
  EXPECT_DOUBLE_EQ(f.p.Wavelength, 1.5406);
  EXPECT_EQ(f.p.Title, "quartz sample");
  EXPECT_DOUBLE_EQ(f.p.Wavelength2, 1.54439);
  EXPECT_DOUBLE_EQ(f.p.Ka2Ratio, 0.5);
  f.Use(0);
  f.Read("mnuFxye", f.Write("mnuSaveFxye", "a.fxye"), "a.fxye");
  EXPECT_EQ(f.p.HaveRange, kTrue);
  EXPECT_DOUBLE_EQ(f.p.XStart, 10);
  EXPECT_DOUBLE_EQ(f.p.XStep, 0.02);
  EXPECT_EQ(f.p.NPoints, 5);
  EXPECT_DOUBLE_EQ(f.p.ZData(2), 15.8);
  EXPECT_EQ(f.p.Title, "quartz sample");
  EXPECT_DOUBLE_EQ(f.p.Wavelength, 1.5406);
  EXPECT_DOUBLE_EQ(f.p.Ka2Ratio, 0.5);
  // Uneven x values keep no range.
  f.Use(1);
  f.Read("mnuFxye", f.Write("mnuSaveFxye", "b.fxye"), "b.fxye");
  EXPECT_EQ(f.p.HaveRange, kFalse);
  EXPECT_DOUBLE_EQ(f.p.XData(2), 5.013);
}

// The files a reader refuses end in its error line and the line that says
// why; the workspace keeps the pattern it held.
TEST(XyeFxye, RefusedFilesSayWhyAndKeepThePattern) {
  const std::string fxye = "t\r\nBANK 1 2 2 CONS 1000 5 0 0 FXYE\r\n";
  struct Case {
    const char* reader;
    std::string bytes;
    const char* cause;
  } cases[] = {
      {"mnuXye", "# t\r\n10 5 1\r\n10.02 x7 1\r\n", "Line 3 holds text where a number should be: 10.02 x7 1"},
      {"mnuXye", "# t\r\n10 5 1\r\n10.02 6 1 4\r\n", "Line 3 holds 4 numbers; an xye line holds x, y and esd."},
      {"mnuXye", "# t\r\n10 5 1\r\n10.02 6\r\n", "Line 3 holds 2 numbers, the lines before it 3."},
      {"mnuXye", "# only a comment\r\n\r\n", "The file holds no line of x, y and esd: nothing is read."},
      {"mnuFxye", fxye + "1000 5 1\r\n", "The file ends before the last point; points read: 1"},
      {"mnuFxye", fxye + "1000 5 1\r\n1005 6 1\r\n1010 7 1\r\n",
       "The file holds more points than the 2 its BANK line gives."},
      {"mnuFxye", "t\r\nBANK 1 2 2 TIME_MAP 1 0 0 0 FXYE\r\n1 2 3\r\n",
       "The BANK line (line 2) gives a time-of-flight bank (TIME_MAP); only constant-wavelength banks are read."},
      {"mnuFxye", "t\r\nBANK 1 2 1 CONST 1000 5 0 0 ESD\r\n 1 2 3 4\r\n",
       "The BANK line (line 2) gives the layout ESD, not FXYE."},
      {"mnuFxye", fxye + "1000 5\r\n", "Line 3 holds 2 numbers where x, y and esd should be."},
      {"mnuFxye", "t\r\n1 2 3\r\n", "No BANK line follows the title: this is not a GSAS file."},
  };
  for (const Case& c : cases) {
    FormatFixture f;
    f.SetY({1, 2, 3});
    f.Read(c.reader, c.bytes);
    EXPECT_EQ(f.ErrorLine(), "An error has occured...") << c.cause;
    EXPECT_EQ(f.LastLine(), c.cause);
    EXPECT_EQ(f.p.NPoints, 3) << c.cause;
    EXPECT_DOUBLE_EQ(f.p.YData(3), 3);
  }
}

// The one content check per format, as the desktop and xandor-convert use it.
TEST(XyeFxye, ContentChecksFindTheFormats) {
  struct Case {
    const char* path;
    std::string bytes;
    const char* format;  // "" for none
  } cases[] = {
      {"a.dat", "# quartz\r\n# wavelength: 1.54\r\n10 5 2\r\n10.02 6 2\r\n", "xye"},
      {"a.dat", "#two columns\n10 5\n10.02 6\n", "xye"},
      {"a.dat", "10 5 2\r\n10.02 6 2\r\n", "xyz"},  // no comment: the free reader's
      {"a.xye", "10 5 2\r\n10.02 6 2\r\n", "xye"},  // unless the name says xye
      {"a.dat", "quartz\r\nBANK 1 2 2 CONS 1000 5 0 0 FXYE\r\n 1000 5 1\r\n 1005 6 1\r\n", "fxye"},
      {"a.dat", "quartz\r\n# comment\r\nBANK 1 2 2 CONS 1000 5 0 0 FXYE\r\n 1000 5 1\r\n 1005 6 1\r\n", "fxye"},
      // The GSAS default layout, STD, named or not.
      {"a.dat", "quartz\r\nBANK 1 2679 268 CONST 2400 5 0 0\r\n", "gsas-std"},
      {"a.dat", "quartz\r\nBANK 1 2679 268 CONST 2400 5 0 0 STD\r\n", "gsas-std"},
      {"a.dat", "quartz\r\nBANK 1 2679 268 CONST 2400 5 0 0 ESD\r\n", "gsas-esd"},
      {"a.dat", "quartz\r\nBANK 1 2679 268 TIME_MAP 1 0 0 0\r\n", ""},
      {"a.dat", "quartz\r\nBANK 1 2679 268 CONST 2400 5 0 0 ALT\r\n", ""},
  };
  for (const Case& c : cases) {
    const auto fits = FormatsByContent(c.bytes, c.path, 0);
    EXPECT_EQ(fits.empty() ? std::string() : fits.front()->name, c.format) << c.bytes;
  }
}

// The pure readers say the same as the commands, without a session.
TEST(XyeFxye, PureReadersHandBackPatternAndNotes) {
  const ReadResult r = ReadXyeData("# quartz\n# wavelength: 1.5406\n10 100 10\n10.02 250.5 15.8\n", {});
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.pattern.title, "quartz");
  EXPECT_DOUBLE_EQ(r.pattern.radiation.lambda1, 1.5406);
  EXPECT_EQ(r.pattern.esd, (std::vector<double>{10, 15.8}));
  EXPECT_EQ(r.notes.at(1), "The number of points is 2");
  const ReadResult skipped = ReadXyeData("a title line\n# t\n1 2 3\n", {.skipLines = 1});
  EXPECT_TRUE(skipped.ok()) << skipped.error;
  const ReadResult bad = ReadFxyeData("t\nBANK 1 3 3 CONS 1000 5 0 0 FXYE\n1000 1 1\n", {});
  EXPECT_FALSE(bad.ok());
  EXPECT_TRUE(bad.pattern.empty());
  // A refusal behind points read hands back none of them.
  const ReadResult text = ReadXyeData("# t\n10 1 1\n10.02 x 1\n", {});
  EXPECT_EQ(text.errorLine, "An error has occured...");
  EXPECT_TRUE(text.pattern.empty());
  // A subnormal intensity, as the writer gives it, is a number (found by
  // the writer's fuzz target: the file did not read back).
  const ReadResult tiny = ReadXyeData("# t\n0.0 2.32210853545386E-322 1\n", {});
  ASSERT_TRUE(tiny.ok()) << tiny.error;
  EXPECT_EQ(tiny.pattern.y.at(0), 2.32210853545386E-322);
  EXPECT_FALSE(ReadXyeData("# t\n0.0 1E+400 1\n", {}).ok());
}

// xandor-convert finds both from their content, and a file converted to its
// own format again keeps its bytes.
TEST(XyeFxye, TheConverterReadsThemFromTheirContent) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "again");
  const std::string dbws = dir.Write("quartz.dat", QuartzDbws());
  const std::string exe = XANDOR_CONVERT_EXE;
  const std::string clock = " --clock '2026-12-22 03:37:21' --verbose ";
  for (const char* format : {"xye", "fxye"}) {
    int status = -1;
    CommandOutput(exe + clock + "--to " + format + " '" + dbws + "' 2>&1", &status);
    ASSERT_EQ(status, 0);
    const std::string first = dir.File(std::string("quartz.") + format);
    const std::string out =
        CommandOutput(exe + clock + "--to " + format + " -o '" + dir.File("again") + "' '" + first + "' 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find(": " + std::string(format) + " -> "), std::string::npos) << out;
    EXPECT_TRUE(ReadFile(first) == ReadFile(dir.File(std::string("again/quartz.") + format))) << format;
  }
}

}  // namespace
}  // namespace xandor::test

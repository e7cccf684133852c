/*
 * Checks the GSAS ESD and STD readers and writers through menu commands run on a fixture, which
 * holds the pattern, the message pad and a temporary directory. Reader tests feed in literal file
 * text, then compare the pattern's fields and the pad lines. Writer tests compare the bytes
 * produced, and several pass them to the matching reader to see what survives. Both formats share
 * a title line and a BANK line whose start and step are 100 times the pattern's values. ESD data
 * lines hold five pairs of intensity and esd, STD data lines ten counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "formats/pattern_fixture.h"
#include "formats/gsas.h"

namespace xandor {
namespace {

using test::FormatFixture;
using test::PutPattern;
using test::Repeat;
using test::SplitCrLf;
using test::Values;
using Lines = std::vector<std::string>;

// Pads with blanks to 80 characters, the width of the writers' two header lines. A longer string
// comes back unchanged; the size test also keeps the unsigned subtraction from wrapping.
std::string Fill80(std::string s) { return s.size() < 80 ? s + std::string(80 - s.size(), ' ') : s; }

TEST(Gsas, RemoveSpacesCollapsesRunsOfBlanks) {
  struct Case {
    std::string in, out;
  } cases[] = {{"BANK  1   3000 600", "BANK 1 3000 600"}, {"    ", " "}, {"", ""}, {"a\t\tb  ", "a\t\tb "},
               {Fill80("BANK 1 2"), "BANK 1 2 "}};
  // Taken by value, since remove_spaces rewrites its input string as well as the result.
  for (auto c : cases) {
    // Both outputs start with stale values, so the checks show that they are overwritten even for
    // an empty input.
    std::string result = "old";
    i16 failed = 5;
    remove_spaces(c.in, result, failed);
    EXPECT_EQ(result, c.out);
    EXPECT_EQ(c.in, c.out);  // the line itself is changed too
    EXPECT_EQ(failed, kFalse);
  }
}

TEST(Gsas, EsdReaderReportsAndValues) {
  FormatFixture f;
  // The last pair is not aligned to the 8-character columns of the others, so 300 and 17 are found
  // only if the numbers are split at blanks.
  f.Read("mnuGsasESD", "my title\r\nBANK 1 3 1 CONST 1000 2 0 0 ESD\r\n    100.     10.    200.     14.  300. 17.\r\n");
  // The maximum is five points for each line of the file, headers included: 3 * 5 = 15. The domain
  // comes from the BANK line: 1000 / 100 = 10, 2 / 100 = 0.02, and the end is 10 + 2 * 0.02 =
  // 10.04.
  EXPECT_EQ(f.Lines(), (Lines{"-------------------------------------------------",
                              f.dir.File("in.dat") + " open; this file is supposed to be a GSAS ESD file",
                              "This file has 3 lines.", "0 line(s) will be ignored.", "Maximum allowed data number is 15",
                              "The title for this line is", "my title",
                              "INSTRUMENT PARAMETER statement will be ignored, if any.", "The number of data points is 3",
                              "Domain in header ; start, step, end :10, 0.02, 10.04", "Done.."}));
  EXPECT_EQ(Values(f.p.YData), (std::vector<double>{100, 200, 300}));
  EXPECT_EQ(Values(f.p.ZData), (std::vector<double>{10, 14, 17}));
  EXPECT_EQ(f.p.Title, "my title");
  EXPECT_EQ(f.p.HaveY, kTrue);
  EXPECT_EQ(f.p.HaveZ, kTrue);
  EXPECT_EQ(f.p.HaveRange, kTrue);
  // The angles are kept as start, step and end; no x column is filled.
  EXPECT_EQ(f.p.HaveX, kFalse);
}

TEST(Gsas, StdReaderReportsAndCounterFields) {
  FormatFixture f;
  // Counter 2 and count 2000; no counter; counter 0 (taken as 1); counter 10.
  f.Read("mnuGsasSTD", "t\r\nBANK 1 4 1 CONST 500 5 0 0 STD\r\n 2  2000    1234 0   77710100000\r\n");
  EXPECT_EQ(f.Lines(), (Lines{"-------------------------------------------------", "Reading a GSAS STD type file.",
                              "The input filename is " + f.dir.File("in.dat"), "This file has 3 lines, 0 will be ignored.",
                              "The title in this file is t", "Done...", "2026-12-22 3:37:21"}));
  // Each field is two characters of counter and six of count, and the value is count / counter:
  // 2000 / 2 = 1000 and 100000 / 10 = 10000. The fields may touch, as "777" and "10" do here, so
  // they must be cut by position, not at blanks.
  EXPECT_EQ(Values(f.p.YData), (std::vector<double>{1000, 1234, 777, 10000}));
  EXPECT_EQ(f.p.XStart, 5);
  EXPECT_EQ(f.p.XStep, 0.05);
  // Four points have three steps between them: 5 + 3 * 0.05 = 5.15.
  EXPECT_EQ(f.p.XEnd, 5.15);
  EXPECT_EQ(f.p.HaveZ, kFalse);
}

// Runs each header through both readers, whatever type word ends its BANK line: the ESD reader
// takes a bank marked STD and the other way round. A lower-case "bank" is still read, but draws a
// remark from the ESD reader.
TEST(Gsas, BankLineVariants) {
  const std::string esdData = Repeat("      1.      1.", 5) + "\r\n";
  const std::string stdData = Repeat("       1", 10) + "\r\n";
  struct Case {
    std::string before;  // lines between the title and the data
    double start, step;
    i16 points;
    const char* esdNote;  // what the ESD reader adds before the points line, if anything
    const char* stdNote;  // what the STD reader adds after the title, if anything
  } cases[] = {
      {"BANK  1  3000  600  CONST  1000.00  2.00  0  0  ESD", 10, 0.02, 3000, nullptr, nullptr},
      {"BANK 12 3000 600 CONST 1000 2 0 0 STD", 10, 0.02, 3000, nullptr, nullptr},
      {"bank 1 5 1 const 250 1 0 0 esd", 2.5, 0.01, 5, "Something may be wrong, here...Where is the statement BANK ?",
       nullptr},
      {"Instrument parameter file.prm\r\nBANK 1 5 1 CONST 0 10 0 0", 0, 0.1, 5, nullptr,
       "Instrument parameter not used."},
      {"Instrument parameter file.prm\r\nbank 1 5 1 const 0 10 0 0", 0, 0.1, 5,
       "Something may be wrong, here...Where is the statement BANK ?", "Instrument parameter not used."},
      {"BANK 1 5 1 CONST", 0, 0, 5, nullptr, nullptr},  // too few fields: fails after the count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    // A step of 0 in the table marks the case that must fail. The start cannot serve for this, as
    // two good cases start at 0.
    const bool fails = c.step == 0;
    for (bool esd : {true, false}) {
      FormatFixture f;
      std::string data;
      // 600 lines give 3000 ESD points or 6000 STD points, enough for the largest count in the
      // table. Cases with 5 points leave the rest unread.
      for (int k = 0; k < 600; ++k) data += esd ? esdData : stdData;
      f.Read(esd ? "mnuGsasESD" : "mnuGsasSTD", "title\r\n" + c.before + "\r\n" + data);
      const auto lines = f.Lines();
      if (fails) {
        EXPECT_EQ(f.ErrorLine(), esd ? "Something is wrong here..."
                                    : "Something is wrong here...This error may appear in case of an incomplete line.");
        // The point count is stored before the missing fields are noticed, so NPoints is 5
        // although no intensities were read; HaveY is what tells that there are no data.
        EXPECT_EQ(f.p.NPoints, c.points);
        EXPECT_EQ(f.p.HaveY, kFalse);
        continue;
      }
      EXPECT_EQ(f.p.NPoints, c.points);
      EXPECT_DOUBLE_EQ(f.p.XStart, c.start);
      EXPECT_DOUBLE_EQ(f.p.XStep, c.step);
      EXPECT_DOUBLE_EQ(f.p.XEnd, c.start + c.step * (c.points - 1));
      EXPECT_EQ(f.p.YData(c.points), 1);
      const char* note = esd ? c.esdNote : c.stdNote;
      // Zero-based pad positions. Without a note, the ESD reader has its points line at 8 and the
      // STD reader has "Done..." at 5.
      const size_t at = esd ? 8 : 5;  // after the ignored-parameter line, or after the title line
      // With no note expected the line is compared with an empty string, which the ordinary report
      // line there does not equal, so noted is false.
      const bool noted = lines.size() > at && lines[at] == (note ? note : "");
      EXPECT_EQ(noted, note != nullptr) << (esd ? "ESD" : "STD");
      if (!esd && !note) {
        EXPECT_EQ(lines.size(), 7u);  // then only "Done..." and the date
      }
    }
  }
  FormatFixture f;
  f.Read("mnuGsasESD", "title\r\nBANK  1  3000  600  CONST  1000.00  2.00  0  0  ESD\r\n1 1\r\n");
  // The data run out after one point: it is kept.
  EXPECT_EQ(f.Lines().end()[-2], "The file ends before the last point; points read: 1");
  EXPECT_EQ(f.p.NPoints, 1);
}

TEST(Gsas, StdReadsWholeLinesOfTenFields) {
  // 3005 points: 301 lines, the last holding five points.
  std::string data;
  for (int k = 0; k < 300; ++k) data += Repeat("       2", 10) + "\r\n";
  FormatFixture f;
  // 3005 points need 300 full lines and one of five fields, hence the 301 in the BANK line. The
  // different values, 2 and 3, show that the short line lands right behind point 3000.
  f.Read("mnuGsasSTD", "t\r\nBANK 1 3005 301 CONST 1000 2 0 0 STD\r\n" + data + Repeat("       3", 5) + "\r\n");
  ASSERT_EQ(f.p.NPoints, 3005);
  EXPECT_EQ(f.p.YData(3000), 2);
  EXPECT_EQ(f.p.YData(3005), 3);
  // Without the last line the points read are kept.
  FormatFixture g;
  g.Read("mnuGsasSTD", "t\r\nBANK 1 3005 301 CONST 1000 2 0 0 STD\r\n" + data);
  EXPECT_EQ(g.Lines().end()[-3], "The file ends before the last point; points read: 3000");
  EXPECT_EQ(g.p.NPoints, 3000);
  EXPECT_EQ(g.p.HaveY, kTrue);
}

TEST(Gsas, WithoutHeaderAndLineLimits) {
  FormatFixture f;
  // Treats the file as bare data: the first line is then numbers, not a title, and with no BANK
  // line there is no range.
  f.t.session.menu.withoutChecked = true;
  f.Read("mnuGsasESD", Repeat("  1 2", 5) + "\r\n" + Repeat("  3 4", 5) + "\r\n");
  EXPECT_EQ(f.p.NPoints, 10);
  EXPECT_EQ(f.p.HaveRange, kFalse);
  EXPECT_EQ(f.p.ZData(10), 4);
  EXPECT_EQ(f.LastLine(), "Done..");

  // More than 6553 lines (ESD) or 3276 lines (STD): the limit is worked out
  // beyond 16 bits and the points are kept to the workspace's 32767.
  std::string many;
  for (int i = 0; i < 6554; ++i) many += "1\r\n";
  FormatFixture g;
  // Read with a header, so the second "1" stands where the BANK line belongs and the read fails.
  // The limit, 6554 * 5 = 32770, has been reported by then.
  g.Read("mnuGsasESD", many);
  EXPECT_EQ(g.Lines()[4], "Maximum allowed data number is 32770");
  EXPECT_EQ(g.ErrorLine(), "Something is wrong here...");
  FormatFixture h;
  h.t.session.menu.withoutChecked = true;
  // Each line is three bytes, so this cuts out 3277 whole lines.
  h.Read("mnuGsasSTD", many.substr(0, 3277 * 3));
  // Lines before the last count as ten fields even when they hold one: 3276 * 10 + 1 = 32761.
  EXPECT_EQ(h.p.NPoints, 32761);  // the last line holds one field
  EXPECT_EQ(h.p.HaveY, kTrue);
}

// A time-of-flight bank has no angles: both readers refuse it with their
// error line and the reason, and the workspace keeps its earlier pattern.
TEST(GsasReaders, TimeOfFlightBanksAreRefused) {
  struct Case {
    const char* bank;
    // The binning word as the message must quote it, in the spelling of the BANK line: "ralf"
    // stays lower case.
    const char* binning;
  } cases[] = {
      {"BANK 1 4000 800 RALF 1000 30000 0.0005 0 ALT", "RALF"},
      {"BANK 1 4000 400 SLOG 1000.0 30000.0 0.0005 0 ESD", "SLOG"},
      {"BANK  2  4000  400  TIME_MAP  1  0  0  0  STD", "TIME_MAP"},
      {"BANK 3 4000 400 ralf 1000 30000 0.0005 0 ESD", "ralf"},
  };
  for (const Case& c : cases) {
    for (const char* reader : {"mnuGsasESD", "mnuGsasSTD"}) {
      SCOPED_TRACE(std::string(reader) + " " + c.bank);
      FormatFixture f;
      // Something to lose: the checks on title, intensities and start below would miss an
      // overwritten workspace if it began empty.
      PutPattern(f.p, {1, 2, 3}, 5, 0.1, "earlier");
      f.Read(reader, "tof run\r\n" + std::string(c.bank) + "\r\n    1200      35    1300      36\r\n");
      EXPECT_EQ(f.LastLine(), std::string("The BANK line gives a time-of-flight bank (") + c.binning +
                                  "); only constant-wavelength (CONST) banks are read.");
      EXPECT_EQ(f.ErrorLine(), std::string(reader) == "mnuGsasESD"
                                   ? "Something is wrong here..."
                                   : "Something is wrong here...This error may appear in case of an incomplete line.");
      EXPECT_EQ(f.p.Title, "earlier");
      EXPECT_EQ(Values(f.p.YData), (std::vector<double>{1, 2, 3}));
      EXPECT_EQ(f.p.XStart, 5);
    }
  }
  // A constant-wavelength bank reads as before.
  FormatFixture f;
  // The data line is the same as in the refused files, so the CONST bank line alone makes the
  // difference.
  f.Read("mnuGsasESD", "cw\r\nBANK 1 2 1 CONST 1000 2 0 0 ESD\r\n    1200      35    1300      36\r\n");
  EXPECT_EQ(Values(f.p.YData), (std::vector<double>{1200, 1300}));
}

TEST(GsasWriters, ExactBytes) {
  FormatFixture f;
  f.p.Title = "three points";
  // 12.5 is written as 13, a change of 0.5 / 12.5 = 4 %, the largest of the two roundings. The
  // esds are rounded roots: 3.54 gives 4, 31.6 gives 32, 316.2 gives 316.
  f.SetY({12.5, 1000, 99999.4});
  EXPECT_EQ(f.Write("mnuSaveGsasESD"), Fill80("three points") + "\r\n" +
                                           Fill80("BANK 1 3 1 CONST 1000 2 0 0 ESD") + "\r\n" +
                                           // Without a third column the esd is the square root of the counts.
                                           "     13.      4.   1000.     32.  99999.    316.\r\n");
  // 12.5 and 99999.4 are rounded: a warning in place of the success line.
  EXPECT_EQ(f.Lines(),
            (Lines{"-------------------------------------------------", "Trying to save GSAS ESD file. Checking data.",
                   "The requested file is " + f.dir.File("out.dat"), "The average value of intensity is 33670",
                   "The maximum value of intensity is 99999.4",
                   "I don't have Z data; the esd is the square root of the counts, at least 1.",
                   "The intensity of 2 of 3 points is rounded to a whole number, changing it by up to 4 %; the file "
                   "will not read back as this pattern.",
                   "2026-12-22 3:37:21"}));
  // The esds made up for the file are not stored in the pattern.
  EXPECT_EQ(f.p.HaveZ, kFalse);

  // Empties the pad, so the positions checked below count from the second writer's first line.
  f.t.session.pad.Replace("");
  // Start and step that are not whole after the factor of 100 keep their decimals in the BANK
  // line: 512.5 and 1.25.
  f.p.XStart = 5.125;
  f.p.XStep = 0.0125;
  EXPECT_EQ(f.Write("mnuSaveGsasSTD"), Fill80("three points") + "\r\n" +
                                           Fill80("BANK 1 3 1 CONST 512.5 1.25 0 0 STD") + "\r\n" +
                                           "      13    1000   99999\r\n");
  EXPECT_EQ(f.Lines().front(), "-------------------------------------------------");
  EXPECT_EQ(f.Lines()[1], "Trying to save a GSAS STD file. Checking...");
  EXPECT_EQ(f.Lines().end()[-2],
            "The intensity of 2 of 3 points is rounded to a whole number, changing it by up to 4 %; the file will not "
            "read back as this pattern.");

  // A title of more than 80 characters is written whole.
  const std::string long_title(90, 'q');
  f.p.Title = long_title;
  EXPECT_EQ(test::SplitCrLf(f.Write("mnuSaveGsasESD"))[0], long_title);
}

// Without a third column the esd is the square root of the counts, at
// least 1, as the xye and FXYE writers give it: a Rietveld program weights
// a point of 187 counts unlike one of 5774. It reads back as written.
TEST(GsasWriters, EsdWithoutSigmaIsTheRootOfTheCounts) {
  FormatFixture f;
  PutPattern(f.p, {187, 5774, 1, 0, -4, 2}, 10, 0.02);
  const auto lines = SplitCrLf(f.Write("mnuSaveGsasESD"));
  // Six points at five pairs a line take two data lines, after the title and BANK lines.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "    187.     14.   5774.     76.      1.      1.      0.      1.     -4.      1.");
  EXPECT_EQ(lines[3], "      2.      1.");
  const auto pad = f.Lines();
  EXPECT_EQ(std::count(pad.begin(), pad.end(),
                       "I don't have Z data; the esd is the square root of the counts, at least 1."),
            1);
  // The intensities are whole, so the success line stands; rounding an esd derived from the
  // counts, such as 13.67 to 14, raises no warning.
  EXPECT_EQ(pad.end()[-2], "GSAS ESD file written. Attention: you may have to adjust the datafile.");
  EXPECT_EQ(f.p.HaveZ, kFalse);
  f.t.platform.Open(f.dir.File("out.dat"));
  f.t.Run("mnuGsasESD");
  EXPECT_EQ(Values(f.p.ZData), (std::vector<double>{14, 76, 1, 1, 1, 1}));
}

TEST(GsasWriters, BankLineAnnouncesEveryPointAndEveryLine) {
  struct Case {
    const char* writer;
    int points;
    const char* bank;
    // Points divided by five (ESD) or ten (STD), rounded up: 3003 gives 601 or 301, while 3010
    // fills exactly 301 STD lines. The same number stands in the BANK line.
    size_t dataLines;
  } cases[] = {
      {"mnuSaveGsasESD", 3003, "BANK 1 3003 601 CONST 1000 2 0 0 ESD", 601},
      {"mnuSaveGsasESD", 3000, "BANK 1 3000 600 CONST 1000 2 0 0 ESD", 600},
      {"mnuSaveGsasSTD", 3003, "BANK 1 3003 301 CONST 1000 2 0 0 STD", 301},
      {"mnuSaveGsasSTD", 3015, "BANK 1 3015 302 CONST 1000 2 0 0 STD", 302},
      {"mnuSaveGsasSTD", 3010, "BANK 1 3010 301 CONST 1000 2 0 0 STD", 301},
  };
  for (const auto& c : cases) {
    FormatFixture f;
    f.p.Title = "scan";
    std::vector<double> y(static_cast<size_t>(c.points));
    // Whole numbers below 1000 fit their fields unrounded, so the reading can be compared exactly.
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<double>(i % 1000);
    f.SetY(y);
    f.p.ZData.Resize(c.points);
    for (int i = 1; i <= c.points; ++i) f.p.ZData(i) = i % 50;
    f.p.HaveZ = kTrue;
    const auto lines = test::SplitCrLf(f.Write(c.writer));
    SCOPED_TRACE(c.bank);
    ASSERT_EQ(lines.size(), 2 + c.dataLines);
    EXPECT_EQ(lines[1], Fill80(c.bank));

    // What is written reads back with the matching reader.
    const bool esd = std::string(c.writer) == "mnuSaveGsasESD";
    f.Read(esd ? "mnuGsasESD" : "mnuGsasSTD", test::ReadFile(f.dir.File("out.dat")), "back.dat");
    ASSERT_EQ(f.p.NPoints, c.points);
    // The title comes back with the blanks that padded its line.
    EXPECT_EQ(f.p.Title, Fill80("scan"));
    EXPECT_EQ(f.p.XStart, 10);
    EXPECT_EQ(f.p.XStep, 0.02);
    EXPECT_EQ(Values(f.p.YData), y);
    if (esd) {
      EXPECT_EQ(f.LastLine(), "Done..");
      // For 3000 points this esd is 0: a given third column is written as it stands, without the
      // minimum of 1 used for derived esds.
      EXPECT_EQ(f.p.ZData(c.points), c.points % 50);
    }
  }
}

TEST(GsasWriters, StdRoundTripRoundsToWholeNumbers) {
  FormatFixture f;
  f.p.Title = "t";
  // Halves round up here, 2.5 to 3, and 123456 fills the six characters of the count without
  // running into the counter.
  f.SetY({0.4, 2.5, 17.6, 123456});
  f.Read("mnuGsasSTD", f.Write("mnuSaveGsasSTD"), "back.dat");
  EXPECT_EQ(Values(f.p.YData), (std::vector<double>{0, 3, 18, 123456}));
}

}  // namespace
}  // namespace xandor

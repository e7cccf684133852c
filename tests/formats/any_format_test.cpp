// SPDX-License-Identifier: GPL-3.0-or-later
// "Any format (auto-detect)...": the instrument files of tests/data/samples
// read as xyconv reads them, the choice of columns and blocks, the spacing
// rule, and bad input that leaves the workspace as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "app/all_commands.h"
#include "formats/any_format.h"
#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

std::string Sample(const std::string& name) { return std::string(XANDOR_SOURCE_DIR) + "/tests/data/samples/" + name; }

// Runs the program through the shell with its output thrown away. A missing program gives a
// nonzero status, and the comparison test is then skipped.
bool HaveXyconv() { return std::system("xyconv -v >/dev/null 2>&1") == 0; }


// The blocks of rows that xyconv prints for a file ("nan" included).
std::vector<std::vector<std::vector<double>>> XyconvBlocks(const std::string& path) {
  // Rows are collected under the block opened last. Output without a block header is accepted too:
  // the first row then opens a block by itself. A header with no rows after it leaves an empty
  // block, so the positions still match xyconv's order.
  std::vector<std::vector<std::vector<double>>> blocks;
  std::istringstream in(CommandOutput("xyconv -s '" + path + "' - 2>&1"));
  bool open = false;
  for (std::string line; std::getline(in, line);) {
    // This must come before the test for '#', which would otherwise skip the block header as a
    // comment.
    if (line.rfind("### block", 0) == 0) {
      blocks.emplace_back();
      open = true;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    if (!open) {
      blocks.emplace_back();
      open = true;
    }
    std::vector<double> row;
    const char* p = line.c_str();
    // strtod moves end past each number it reads, and end staying at p means that nothing more
    // could be read. It also accepts nan, so such entries keep their column.
    for (char* end = nullptr;; p = end) {
      double v = std::strtod(p, &end);
      if (end == p) break;
      row.push_back(v);
    }
    blocks.back().push_back(row);
  }
  return blocks;
}

// Two NaN values count as equal here, which a plain comparison would deny. The fixed part, 5e-7,
// is half a unit in the sixth place, and the relative part grows with the value: for 10000 the
// allowance is about 1.05e-5.
bool Same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return std::fabs(a - b) <= 5e-7 + 1e-9 * std::fabs(b);  // xyconv prints six places
}

// Points count from 1, so the first one sits at XStart itself. A pattern without a range holds its
// x values one by one in XData.
double X(const Pattern& p, long long i) { return p.HaveRange == kTrue ? p.XStart + (i - 1) * p.XStep : p.XData(i); }

struct SampleCase {
  const char* file;
  std::vector<std::string> answers;  // block and column prompts
  int block;                         // xyconv's block
  int x, y, z;                       // xyconv's columns, 1-based; z 0 for none
  bool range;
  double xWithin = 0;  // x values written rounded: how far the range may lie from them
};

// Every sample file: the point count and the first and last point as xyconv
// prints them, and the pattern's kind.
TEST(AnyFormat, SamplesReadAsXyconvReadsThem) {
  if (!HaveXyconv()) GTEST_SKIP() << "xyconv (libxy-bin) missing";
  const std::vector<SampleCase> cases = {
      {"1517474.cif", {"2 3 4"}, 0, 2, 3, 4, true},  // measured 2 theta, its intensity and s.u.
      {"BT86.raw", {}, 0, 1, 2, 0, true},
      // x written with three and two places (3.016, 39.94) on the header's 3 + i * 0.015592, whose own
      // rounding grows to 0.0012 at the 2374th point.
      {"BT86_.UXD", {}, 0, 1, 2, 0, true, 0.005 + 2373 * 5e-7},
      {"Cu3Au-2.raw", {}, 0, 1, 2, 0, true},
      {"D1A5.dat", {}, 0, 1, 2, 0, true},
      {"empyrean.xrdml", {}, 0, 1, 2, 0, true},
      {"format1.raw", {"1"}, 0, 1, 2, 0, true},
      {"format1.raw", {"3"}, 2, 1, 2, 0, true},
      {"test1.csv", {}, 0, 1, 2, 0, true},
      {"test2.csv", {}, 0, 1, 2, 0, false},  // holds NaN
      {"with_sigma.txt", {"1 2 3"}, 0, 1, 2, 3, true},
      {"xy_text.txt", {}, 0, 1, 2, 0, true},
  };
  for (const SampleCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " block " + std::to_string(c.block + 1));
    TestSession t;
    t.platform.Open(Sample(c.file));
    for (const std::string& a : c.answers) t.platform.Answer(a);
    t.Run("mnuOpenAny");
    const Pattern& p = t.session.pattern;
    const auto blocks = XyconvBlocks(Sample(c.file));
    ASSERT_GT(blocks.size(), static_cast<size_t>(c.block));
    const auto& rows = blocks[c.block];
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(p.NPoints, static_cast<long long>(rows.size()));
    EXPECT_EQ(p.HaveY, kTrue);
    EXPECT_EQ(p.HaveRange, c.range ? kTrue : kFalse);
    EXPECT_EQ(p.HaveX, c.range ? kFalse : kTrue);
    EXPECT_EQ(p.HaveZ, c.z ? kTrue : kFalse);
    for (long long i : {1LL, static_cast<long long>(p.NPoints)}) {
      const auto& row = rows[static_cast<size_t>(i - 1)];
      if (c.xWithin > 0) {
        EXPECT_NEAR(X(p, i), row[c.x - 1], c.xWithin) << "x of point " << i;
      } else {
        EXPECT_TRUE(Same(X(p, i), row[c.x - 1])) << "x of point " << i << ": " << X(p, i) << " " << row[c.x - 1];
      }
      EXPECT_TRUE(Same(p.YData(i), row[c.y - 1])) << "y of point " << i;
      if (c.z) {
        EXPECT_TRUE(Same(p.ZData(i), row[c.z - 1])) << "sigma of point " << i;
      }
    }
    if (c.range) {
      EXPECT_NEAR(p.XEnd, rows.back()[c.x - 1], std::max(c.xWithin, 5e-7 + 1e-9 * std::fabs(p.XEnd)));
    }
    EXPECT_EQ(t.PadLines().end()[-2], "Done...");
  }
}

// x values written rounded keep their step: each within half a unit of its
// last written decimal of start + i * step, the header's start and step
// first (a UXD block's _START and _STEPSIZE), else the first x and the mean
// step. A pattern that is off its grid by more keeps its x values.
TEST(AnyFormat, RoundedXValuesKeepTheirStep) {
  auto rows = [](double start, double step, int n, int places, int jumpAt = -1) {
    std::string text;
    for (int i = 0; i < n; ++i) {
      char line[64];
      std::snprintf(line, sizeof line, "%.*f\t%d\n", places, start + i * step + (i >= jumpAt && jumpAt >= 0 ? 0.03 : 0),
                    100 + i);
      text += line;
    }
    return text;
  };
  const std::string uxdHeader = "_FILEVERSION=2\n_SAMPLE='rounded'\n_DRIVE='COUPLED'\n_STEPSIZE=0.0125\n_START=10.0000\n_2THETACOUNTS\n";
  struct Case {
    std::string name, bytes;
    bool range;
    double start, step;
    const char* note;
  } cases[] = {
      {"BT86_.UXD", ReadFile(Sample("BT86_.UXD")), true, 3, 0.015592,
       "The x values are written rounded; they lie on the grid of the header's start and step within their last "
       "decimal."},
      {"rounded.uxd", uxdHeader + rows(10, 0.0125, 41, 2), true, 10, 0.0125,
       "The x values are written rounded; they lie on the grid of the header's start and step within their last "
       "decimal."},
      {"rounded.txt", rows(10, 0.0125, 41, 2), true, 10, 0.0125,
       "The x values are written rounded; they lie on the grid of the first x and the mean step within their last "
       "decimal."},
      {"jump.uxd", uxdHeader + rows(10, 0.0125, 41, 2, 20), false, 0, 0, nullptr},
      {"jump.txt", rows(10, 0.0125, 41, 2, 20), false, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormatFixture f;
    f.Read("mnuOpenAny", c.bytes, c.name);
    ASSERT_EQ(f.p.HaveY, kTrue);
    EXPECT_EQ(f.p.HaveRange, c.range ? kTrue : kFalse);
    EXPECT_EQ(f.p.HaveX, c.range ? kFalse : kTrue);
    const auto pad = f.Lines();
    EXPECT_EQ(std::count(pad.begin(), pad.end(), c.note ? c.note : ""), c.note ? 1 : 0);
    if (!c.range) continue;
    EXPECT_NEAR(f.p.XStart, c.start, 1e-12);
    EXPECT_NEAR(f.p.XStep, c.step, 1e-12);
    EXPECT_NEAR(f.p.XEnd, c.start + (f.p.NPoints - 1) * c.step, 1e-9);
    // A writer that needs a range takes it without asking for one.
    EXPECT_FALSE(f.Write("mnuSaveGsasESD").empty());
  }
}

// A powder CIF announces its points: cut anywhere in its loop it reads the
// rows before the cut and says where it ends, or xylib refuses it (a last
// value with no line end); it never passes for the whole pattern.
TEST(AnyFormat, ACutPowderCifSaysWhereItEnds) {
  std::string cif = "data_t\n_pd_meas_number_of_points 6\nloop_\n_pd_meas_2theta_scan\n_pd_meas_intensity_total\n";
  const size_t loop = cif.size();
  for (int i = 0; i < 6; ++i) cif += Str(10 + 0.02 * i) + " " + Str(100.5 + i) + "\n";
  int cut = 0;
  for (size_t size = loop; size <= cif.size(); ++size) {
    SCOPED_TRACE(size);
    FormatFixture f;
    PutPattern(f.p, {1, 2, 3}, 5, 0.1, "earlier");
    f.Read("mnuOpenAny", cif.substr(0, size), "cut.cif");
    const auto pad = f.Lines();
    const auto said = std::find_if(pad.begin(), pad.end(), [](const std::string& l) {
      return l.rfind("The file ends before the last point; points read: ", 0) == 0;
    });
    if (f.p.Title == "earlier") {  // nothing read
      EXPECT_EQ(f.p.NPoints, 3);
      continue;
    }
    ASSERT_EQ(f.p.HaveY, kTrue);
    const long long n = f.p.NPoints;
    EXPECT_EQ(said != pad.end(), n < 6);
    if (said != pad.end()) {
      ++cut;
      EXPECT_EQ(*said, "The file ends before the last point; points read: " + Str(n));
    }
    for (long long i = 1; i <= n; ++i) EXPECT_EQ(f.p.YData(i), 100.5 + static_cast<double>(i - 1));
    if (n > 1) EXPECT_NEAR(f.p.XEnd, 10 + 0.02 * static_cast<double>(n - 1), 1e-9);
  }
  EXPECT_GT(cut, 20);
}

// What the pad tells and what the pattern takes from the metadata.
TEST(AnyFormat, FormatMetadataTitleAndWavelength) {
  // A null metaLine means that the file has no metadata line to look for. An empty title and a
  // wavelength of 0 are real expectations and are compared.
  struct Case {
    const char* file;
    std::vector<std::string> answers;
    const char* format;
    const char* metaLine;
    const char* title;
    double wavelength;
  };
  const std::vector<Case> cases = {
      {"BT86.raw", {}, "Format: Siemens/Bruker RAW (bruker_raw), ver. 3", "ANODE_MATERIAL: Cu", "BT86", 1.5406},
      {"BT86_.UXD", {}, "Format: Bruker Diffrac-AT UXD (uxd)", "DATEMEASURED: '04-Mar-2010 20:59:14'", "BT86", 1.5406},
      {"1517474.cif", {"2 3 4"}, "Format: Powder Diffraction CIF (pdcif)", "diffrn_radiation_probe: neutron", "", 2.0785},
      {"xy_text.txt", {}, "No format is recognised by the content; trying plain text columns.", nullptr, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TestSession t;
    // The plain text sample carries no wavelength and expects 0, so reading a file must clear this
    // value and not just leave it when nothing replaces it.
    t.session.pattern.Wavelength = 9;  // an earlier pattern's
    t.platform.Open(Sample(c.file));
    for (const std::string& a : c.answers) t.platform.Answer(a);
    t.Run("mnuOpenAny");
    const auto lines = t.PadLines();
    // Looks for a whole pad line, so a message with extra text around it does not pass.
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has(c.format));
    if (c.metaLine) {
      EXPECT_TRUE(has(c.metaLine));
    }
    EXPECT_EQ(t.session.pattern.Title, c.title);
    EXPECT_EQ(t.session.pattern.Wavelength, c.wavelength);
  }
  // The powder CIF's seven columns: the prompt proposes the measured ones.
  TestSession t;
  t.platform.Open(Sample("1517474.cif"));
  t.platform.Answer("2 3 4");
  t.Run("mnuOpenAny");
  const auto& shown = t.platform.History();
  auto prompt = std::find_if(shown.begin(), shown.end(), [](const auto& h) { return h.what == "prompt"; });
  // Without this stop, a run that showed no prompt would make the next line dereference the end
  // iterator.
  ASSERT_NE(prompt, shown.end());
  EXPECT_EQ(prompt->proposed, "2 3 4");
  const auto lines = t.PadLines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "Columns taken: x = 2 (meas_2theta), y = 3 (meas_intensity_total), sigma = 4 "
                      "(meas_intensity_total_err)"),
            lines.end());
}

// Results count from 1, and 0 stands for no such column. Names win over position: counts before
// 2Theta gives x = 2 and y = 1, and calculated or background columns are passed over for the
// measured one. A third column without a name is taken as sigma, but a named one needs a name that
// says so. A single column becomes y with no x.
TEST(AnyFormat, ColumnsChosenByTheirNames) {
  struct Case {
    std::vector<std::string> names;
    int x, y, sigma;
  };
  const std::vector<Case> cases = {
      {{"proc_2theta", "meas_2theta", "meas_intensity_total", "meas_intensity_total_err", "proc_ls_weight",
        "proc_intensity_bkg_calc", "calc_intensity_total"},
       2, 3, 4},
      {{"", ""}, 1, 2, 0},
      {{"", "", ""}, 1, 2, 3},  // x, y, esd as xye files hold them
      {{"2theta", "intensity", "esd"}, 1, 2, 3},
      {{"Wavelength", "S1"}, 1, 2, 0},
      {{"counts", "2Theta"}, 2, 1, 0},
      {{"a", "b", "c"}, 1, 2, 0},  // named, none of them an error
      {{"2theta", "calc", "obs"}, 1, 3, 0},
      {{"2theta", "background", "counts", "sigma"}, 1, 3, 4},
      {{"only"}, 0, 1, 0},
  };
  for (const Case& c : cases) {
    AnyColumns got = ChooseColumns(c.names);
    EXPECT_EQ(got.x, c.x) << c.names.front();
    EXPECT_EQ(got.y, c.y) << c.names.front();
    EXPECT_EQ(got.sigma, c.sigma) << c.names.front();
  }
}

// Equally spaced within 0.1 % of the step, from the first to the last value.
TEST(AnyFormat, SpacingTolerance) {
  // The two cases near the limit shift one point by 0.09 % and 0.11 % of the step 0.02, just
  // inside and just outside the tolerance. For 3.000 to 3.047 the mean step is about 0.015667, so
  // the second point should be 3.015667. The file has 3.016, off by 0.00033, where about 0.000016
  // is allowed. A single point, equal points and a NaN are refused as well.
  struct Case {
    std::vector<double> x;
    bool spaced;
    double step;
  };
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {{10, 10.02, 10.04, 10.06}, true, 0.02},
      {{20, 20.02, 20.04}, true, 0.02},  // not the 0.0199999999999996 of the mean
      {{10, 10.02 + 0.0009 * 0.02, 10.04, 10.06}, true, 0.02},
      {{10, 10.02 + 0.0011 * 0.02, 10.04, 10.06}, false, 0},
      {{40, 39.5, 39, 38.5}, true, -0.5},  // falling
      {{3.000, 3.016, 3.031, 3.047}, false, 0},  // step 0.015592 rounded to three places
      {{5}, false, 0},
      {{5, 5, 5}, false, 0},
      {{1, nan, 3}, false, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a refused list passes only if the function itself sets
    // the step to 0.
    double step = 1;
    EXPECT_EQ(EquallySpaced(c.x, step), c.spaced) << c.x[0] << " " << c.x.size();
    // An exact comparison: the step has to be the rounded decimal 0.02, without the last-digit
    // noise of a division.
    EXPECT_EQ(step, c.step);
  }
}

// Every bad input ends in its report line, lets nothing escape and leaves
// the earlier pattern in the workspace.
TEST(AnyFormat, BadInputKeepsTheEarlierPattern) {
  TempDir dir;
  const std::string raw = ReadFile(Sample("BT86.raw"));
  std::string garbage;
  // Gives the same bytes on every run. Since 251 is prime and does not divide 7919, any 251
  // neighbouring bytes hold each value from 0 to 250 once, so zero and control bytes occur.
  for (int i = 0; i < 600; ++i) garbage += static_cast<char>((i * 7919 + 13) % 251);
  std::string big, full;
  // One row more than a pattern can hold.
  for (int i = 0; i < 32768; ++i) big += std::to_string(10 + i * 0.01) + " " + std::to_string(i % 97) + "\n";
  // The second range has its header but no counts, which makes a block that exists and is empty.
  const std::string twoRanges =
      "_FILEVERSION=1\n; (Data for Range number 1)\n_DRIVE=COUPLED\n_STEPSIZE=0.02\n_START=10\n_2THETACOUNTS\n"
      "10.00 5\n10.02 6\n; (Data for Range number 2)\n_DRIVE=COUPLED\n_STEPSIZE=0.02\n_START=20\n_2THETACOUNTS\n";
  struct Case {
    const char* name;
    std::string bytes;  // empty: the sample of that name
    std::vector<std::string> answers;
    std::string last;  // the report's last line starts so
  };
  // The expected texts are beginnings, since xylib may add its own wording after them. In the
  // wrapped case the count is negative, and adding 621 times 4294967296 brings it into the 32-bit
  // range as 508024184, which is the number that must be checked and reported.
  const std::vector<Case> cases = {
      {"garbage.bin", garbage, {}, "This file is of no known format (xylib: Unexpected format for filetype: text"},
      {"empty.dat", "", {}, "The file is empty; nothing read."},
      {"cut.raw", raw.substr(0, 3000), {}, "xylib cannot read this file as Siemens/Bruker RAW: unexpected eof"},
      {"header.raw", raw.substr(0, 700), {}, "xylib cannot read this file as Siemens/Bruker RAW: unexpected eof"},
      {"big.xy", big, {}, "Block 1 holds 32768 points, more than the 32767 a pattern can hold; nothing read."},
      {"format1.raw", "", {"4"}, "There is no block 4 in this file (1 to 3); nothing read."},
      {"format1.raw", "", {"0"}, "There is no block 0 in this file (1 to 3); nothing read."},
      {"format1.raw", "", {"two"}, "There is no block two in this file (1 to 3); nothing read."},
      {"format1.raw", "", {""}, "No block chosen; nothing read."},
      {"ranges.uxd", twoRanges, {"2"}, "Block 2 holds no points; nothing read."},
      {"with_sigma.txt", "", {"1 9"}, "The columns 1 9 do not fit this block (1 to 3); nothing read."},
      {"with_sigma.txt", "", {"1"}, "The columns 1 do not fit this block (1 to 3); nothing read."},
      {"lammps.log", "LAMMPS (x)\n", {}, "This file is of no known format (xylib: a LAMMPS log"},  // xylib would not end
      // xylib would make 40 million columns first.
      {"curves.chi", "title\nx\ny\n1,40000000\n1 2\n", {},
       "xylib cannot read this file as ChiPLOT data: line 4 declares 40000000 curves"},
      // -2666666666632 cut to an int is 508024184.
      {"wrapped.chi", "title\nx\ny\n4\t-2666666666632\n1 2\n", {},
       "xylib cannot read this file as ChiPLOT data: line 4 declares 508024184 curves"},
      {"missing.dat", "", {}, "An error has occured... "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + (c.answers.empty() ? "" : c.answers[0]));
    TestSession t;
    Pattern& p = t.session.pattern;
    // Gives the workspace a recognisable pattern: values 1, 2, 3 from x = 10 in steps of 0.5. The
    // wavelength is set as well, because a successful read would replace it.
    PutPattern(p, {1, 2, 3}, 10, 0.5, "kept");
    p.Wavelength = 1.5406;
    // Empty bytes normally select the sample of that name. Two names are exceptions: empty.dat is
    // written as a real file of no length, and missing.dat gets a path in the temporary folder
    // where nothing is written.
    std::string path = c.bytes.empty() && std::string(c.name) != "empty.dat"
                           ? (std::string(c.name) == "missing.dat" ? dir.File(c.name) : Sample(c.name))
                           : dir.Write(c.name, c.bytes);
    t.platform.Open(path);
    for (const std::string& a : c.answers) t.platform.Answer(a);
    // Uses its own runner so that LastEscaped can be asked afterwards whether an exception got out
    // of the command.
    CommandRunner runner(AllCommands(), t.session);
    ASSERT_TRUE(runner.Run("mnuOpenAny"));
    EXPECT_FALSE(runner.LastEscaped());
    // All the answers given must have been asked for, so the failure came at the expected prompt
    // and not before it.
    EXPECT_TRUE(t.platform.Pending().empty());
    EXPECT_EQ(t.PadLines().back().rfind(c.last, 0), 0u) << t.PadLines().back();
    // Read after the failure, these show that the new data is put into the pattern only once the
    // whole input has been accepted.
    EXPECT_EQ(p.NPoints, 3);
    EXPECT_EQ(p.Title, "kept");
    EXPECT_EQ(Values(p.YData), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(p.HaveRange, kTrue);
    EXPECT_EQ(p.XStart, 10);
    EXPECT_EQ(p.Wavelength, 1.5406);
  }
}

// 32767 points is the largest pattern; a cancelled dialog reads nothing and
// writes nothing.
TEST(AnyFormat, LargestPatternAndCancelledDialog) {
  // x runs from 0 to 32766 in steps of 1, so all 32767 rows fit and XEnd is the last x, one less
  // than the number of points.
  FormatFixture f;
  std::string text;
  for (int i = 0; i < 32767; ++i) text += std::to_string(i) + " " + std::to_string(i % 13) + "\n";
  f.Read("mnuOpenAny", text, "full.xy");
  EXPECT_EQ(f.p.NPoints, 32767);
  EXPECT_EQ(f.p.HaveRange, kTrue);
  EXPECT_EQ(f.p.XEnd, 32766);

  // A second session, because the first now holds a pattern and a path. After the dismissed dialog
  // the input path too must still be empty.
  TestSession t;
  t.platform.Dismiss();
  t.Run("mnuOpenAny");
  EXPECT_EQ(t.Pad(), "");
  EXPECT_EQ(t.session.pattern.InputPath, "");
  // The recorded dialog shows what was offered: the filter is a chain of label and pattern pairs,
  // and index 1 selects the first pair, which shows all files.
  const auto& dialog = t.platform.History().front().dialog;
  EXPECT_EQ(dialog.filterIndex, 1);
  EXPECT_EQ(dialog.filter.rfind("show all (*.*) |*.*|xylib formats (*.cpi;*.uxd;*.dat;*.raw;", 0), 0u) << dialog.filter;
  EXPECT_NE(dialog.filter.find("|PANalytical XRDML (*.xrdml) |*.xrdml"), std::string::npos);
}

// README.md carries the table xylib gives (xandor-xylib-formats --update
// README.md renews it).
TEST(AnyFormat, ReadmeListsXylibsFormats) {
  const std::string readme = ReadFile(std::string(XANDOR_SOURCE_DIR) + "/README.md");
  // The marker includes its line end, so the text cut out below begins with the first character of
  // the table.
  const std::string begin = "<!-- xylib formats: generated by xandor-xylib-formats --update README.md -->\n";
  const size_t from = readme.find(begin);
  const size_t to = readme.find("<!-- end of the xylib formats -->");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  // Compared character by character, so a change in the formats xylib reports makes this fail
  // until the README is renewed with the command named in the marker.
  EXPECT_EQ(readme.substr(from + begin.size(), to - from - begin.size()), XylibFormatsTable());
}

}  // namespace
}  // namespace xandor::test

// SPDX-License-Identifier: GPL-3.0-or-later
// The xye, GSAS FXYE, powder CIF and CSV writers: files written from two
// fixtures (a range with esds and a wavelength, x values without esds) read
// back by small parsers of their own, by xyconv and by gemmi.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "formats/exchange.h"
#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

// Writes two known patterns through the menu commands and parses each file back into points of x,
// y and esd, which are compared with the points the fixture returned when it loaded the pattern.
// Pass 0 of each round trip uses an even range with stored esds and a wavelength, pass 1 uneven x
// values without esds, so both header variants of a format are covered. The CIF file goes through
// two outside programs instead of a local parser, and a last table checks how a single value is
// printed with its uncertainty.
struct Point {
  double x, y, esd;
};

// A blank separator swallows runs of blanks, so padded columns give no empty tokens. Any other
// separator keeps empty fields, "a,,b" giving three, except that one after a final separator is
// dropped: "a," gives one.
std::vector<std::string> Tokens(const std::string& line, char sep = ' ') {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(line);
  if (sep == ' ') {
    while (in >> item) out.push_back(item);
  } else {
    while (std::getline(in, item, sep)) out.push_back(item);
  }
  return out;
}

std::vector<std::string> SplitLf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}


// Each Use method loads the pattern and returns the points a written file must give back, so the
// two lists in a method have to be changed together.
struct WriterFixture : FormatFixture {
  // A: ten-degree range with esds and a wavelength; B: x values, no esds.
  std::vector<Point> UseRange() {
    PutPattern(p, {100, 250.5, 0, 4, 1000000}, 10, 0.02, "quartz sample");
    p.ZData.Resize(5);
    p.ZData.Values() = {10, 15.8, 1, 2, 1000};
    p.HaveZ = kTrue;
    p.Wavelength = 1.5406;
    // The x values follow from start and step: the fifth point lies at 10 + 4 * 0.02 = 10.08.
    return {{10, 100, 10}, {10.02, 250.5, 15.8}, {10.04, 0, 1}, {10.06, 4, 2}, {10.08, 1000000, 1000}};
  }
  std::vector<Point> UseXy() {
    p.ClearFlags();
    SetPattern(p, {5.0, 5.013, 5.03, 5.1}, {9, 16, 0.25, 2});
    // Without stored esds the expected esd is the root of the intensity, but at least 1: 9 gives
    // 3, while 0.25 has the root 0.5 and gives 1.
    return {{5.0, 9, 3}, {5.013, 16, 4}, {5.03, 0.25, 1}, {5.1, 2, std::sqrt(2.0)}};
  }
};

// The y and esd tolerances are relative above 1 and absolute below it. With yTol 5e-5 an intensity
// of 1000000 may be off by 50, one of 0 by 5e-5. Pass esd as false for files that carry no esd
// column.
void ExpectPoints(const std::vector<Point>& got, const std::vector<Point>& want, double xTol, double yTol,
                  bool esd = true) {
  // Stops before the loop could index past the shorter list; the assertion leaves only this
  // function, not the calling test.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].x, want[i].x, xTol) << "point " << i + 1;
    EXPECT_NEAR(got[i].y, want[i].y, yTol * std::max(1.0, std::fabs(want[i].y))) << "point " << i + 1;
    if (esd) {
      EXPECT_NEAR(got[i].esd, want[i].esd, yTol * std::max(1.0, want[i].esd)) << "point " << i + 1;
    }
  }
}

TEST(ExchangeWriters, XyeReadsBack) {
  for (int fixture = 0; fixture < 2; ++fixture) {
    // A new session for each pass, so that the esds and wavelength of the first cannot reach the
    // second.
    WriterFixture f;
    const auto want = fixture == 0 ? f.UseRange() : f.UseXy();
    const std::string text = f.Write("mnuSaveXye", "out.xye");
    std::vector<std::string> comments;
    std::vector<Point> got;
    for (const std::string& line : SplitCrLf(text)) {
      if (line.rfind("#", 0) == 0) {
        comments.push_back(line);
        continue;
      }
      auto t = Tokens(line);
      ASSERT_EQ(t.size(), 3u) << line;
      got.push_back({std::stod(t[0]), std::stod(t[1]), std::stod(t[2])});
    }
    ExpectPoints(got, want, 1e-9, 1e-12);
    if (fixture == 0) {
      EXPECT_EQ(comments, (std::vector<std::string>{"# quartz sample", "# wavelength: 1.5406"}));
    } else {
      // An empty title still gives its comment line, and no wavelength line follows.
      EXPECT_EQ(comments, (std::vector<std::string>{"# "}));
    }
    EXPECT_EQ(f.LastLine(), "2026-12-22 3:37:21");
  }
}

TEST(ExchangeWriters, FxyeReadsBack) {
  for (int fixture = 0; fixture < 2; ++fixture) {
    WriterFixture f;
    const auto want = fixture == 0 ? f.UseRange() : f.UseXy();
    const auto lines = SplitCrLf(f.Write("mnuSaveFxye", "out.fxye"));
    // The title, the wavelength's comment line where there is one, the BANK line.
    const size_t head = fixture == 0 ? 3 : 2;
    ASSERT_EQ(lines.size(), want.size() + head);
    // Lines are padded to 80 characters, the empty title too, hence the trimming before the texts
    // are compared.
    for (const std::string& l : lines) EXPECT_EQ(l.size(), 80u) << l;
    EXPECT_EQ(RTrim(lines[0]), fixture == 0 ? "quartz sample" : "");
    if (fixture == 0) {
      EXPECT_EQ(RTrim(lines[1]), "# wavelength: 1.5406");
    }
    const auto bank = Tokens(lines[head - 1]);
    ASSERT_EQ(bank.size(), 10u);
    const std::string n = std::to_string(want.size());
    EXPECT_EQ(std::vector<std::string>(bank.begin(), bank.begin() + 5),
              (std::vector<std::string>{"BANK", "1", n, n, "CONS"}));
    EXPECT_NEAR(std::stod(bank[5]), 100 * want[0].x, 1e-9);
    // The step is the mean over the n - 1 intervals, in hundredths of a degree. For the uneven x
    // values that is 100 * 0.1 / 3, about 3.33, so the true positions must come from the data
    // lines.
    EXPECT_NEAR(std::stod(bank[6]), 100 * (want.back().x - want[0].x) / (want.size() - 1), 1e-9);
    EXPECT_EQ(std::vector<std::string>(bank.begin() + 7, bank.end()), (std::vector<std::string>{"0", "0", "FXYE"}));
    std::vector<Point> got;
    for (size_t i = head; i < lines.size(); ++i) {
      auto t = Tokens(lines[i]);
      ASSERT_EQ(t.size(), 3u) << lines[i];
      got.push_back({std::stod(t[0]) / 100, std::stod(t[1]), std::stod(t[2])});
    }
    ExpectPoints(got, want, 5e-7, 5e-5);
  }
}

TEST(ExchangeWriters, CsvReadsBack) {
  for (int fixture = 0; fixture < 2; ++fixture) {
    WriterFixture f;
    const auto want = fixture == 0 ? f.UseRange() : f.UseXy();
    const auto lines = SplitCrLf(f.Write("mnuSaveCsv", "out.csv"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], fixture == 0 ? "2theta,intensity,esd" : "2theta,intensity");
    std::vector<Point> got;
    for (size_t i = 1; i < lines.size(); ++i) {
      auto t = Tokens(lines[i], ',');
      ASSERT_EQ(t.size(), fixture == 0 ? 3u : 2u) << lines[i];
      // The 0 only fills the esd of a two-column file; the comparison below leaves it out for that
      // fixture.
      got.push_back({std::stod(t[0]), std::stod(t[1]), t.size() > 2 ? std::stod(t[2]) : 0});
    }
    ExpectPoints(got, want, 1e-9, 1e-12, fixture == 0);
  }
}

// Both fixtures through xyconv's pdcif reader and through gemmi, which reads
// CIF 1.1 and must find the points, the s.u. and the wavelength without a
// word on its error stream.
TEST(ExchangeWriters, PowderCifReadsBackInXyconvAndGemmi) {
  const bool xyconv = std::system("xyconv -v >/dev/null 2>&1") == 0;
  const bool gemmi = std::system("/usr/bin/python3 -c 'import gemmi' >/dev/null 2>&1") == 0;
  if (!xyconv || !gemmi) GTEST_SKIP() << "xyconv (libxy-bin) or python3-gemmi missing";
  for (int fixture = 0; fixture < 2; ++fixture) {
    SCOPED_TRACE(fixture == 0 ? "range with s.u." : "x values");
    WriterFixture f;
    const auto want = fixture == 0 ? f.UseRange() : f.UseXy();
    const std::string path = f.dir.File("out.cif");
    f.Write("mnuSavePdCif", "out.cif");
    const std::string text = ReadFile(path);
    EXPECT_NE(text.find(fixture == 0 ? "_pd_meas_2theta_range_inc" : "_pd_meas_2theta_scan"), std::string::npos);

    std::vector<std::string> other;
    auto points = XyconvPoints("pdcif", path, &other);
    // Output of xyconv that is not a point counts as a failure, so a warning cannot pass
    // unnoticed.
    for (const std::string& l : other) ADD_FAILURE() << "xyconv: " << l;
    ASSERT_EQ(points.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(points[i].first, want[i].x, 1e-6);
      // An intensity with an s.u. is rounded to the digits the s.u. supports, so it may move by up
      // to half an esd; without one it must come back nearly exact.
      EXPECT_NEAR(points[i].second, want[i].y, fixture == 0 ? want[i].esd / 2 : 1e-6);
    }

    // Prints one header line, then x, y and s.u. for each point. The digits in brackets count in
    // units of the last decimal: 13.0(10) gives 10 * 10^-1 = 1. An intensity that does not match
    // the expression raises an exception, whose text ends up in the lines checked below.
    const std::string script = f.dir.Write("read.py", R"(import re, sys, gemmi
doc = gemmi.cif.read(sys.argv[1])
b = doc.sole_block()
n = int(b.find_value('_pd_meas_number_of_points'))
w = b.find_value('_diffrn_radiation_wavelength')
print('block', b.name, n, w)
ys = list(b.find_loop('_pd_meas_intensity_total'))
if b.find_value('_pd_meas_2theta_range_min') is not None:
    lo = gemmi.cif.as_number(b.find_value('_pd_meas_2theta_range_min'))
    inc = gemmi.cif.as_number(b.find_value('_pd_meas_2theta_range_inc'))
    xs = [lo + i * inc for i in range(n)]
else:
    xs = [gemmi.cif.as_number(v) for v in b.find_loop('_pd_meas_2theta_scan')]
for x, y in zip(xs, ys):
    m = re.fullmatch(r'(-?\d+)(?:\.(\d+))?(?:\((\d+)\))?', y)
    su = int(m.group(3)) * 10 ** -len(m.group(2) or '') if m.group(3) else 0
    print(repr(x), repr(gemmi.cif.as_number(y)), repr(su))
)");
    // The error stream is merged into the output, so that a warning or traceback adds lines and
    // breaks the count.
    const auto lines = SplitLf(CommandOutput("/usr/bin/python3 '" + script + "' '" + path + "' 2>&1"));
    ASSERT_EQ(lines.size(), want.size() + 1) << CommandOutput("/usr/bin/python3 '" + script + "' '" + path + "' 2>&1");
    // The block is named after the title with its blank turned into an underscore, or xandor where
    // there is no title; None is Python's print of an absent wavelength.
    EXPECT_EQ(lines[0], fixture == 0 ? "block quartz_sample 5 1.5406" : "block xandor 4 None");
    for (size_t i = 0; i < want.size(); ++i) {
      auto t = Tokens(lines[i + 1]);
      ASSERT_EQ(t.size(), 3u) << lines[i + 1];
      EXPECT_NEAR(std::stod(t[0]), want[i].x, 1e-9);
      if (fixture == 0) {
        EXPECT_NEAR(std::stod(t[1]), want[i].y, want[i].esd / 2);
        EXPECT_NEAR(std::stod(t[2]), want[i].esd, want[i].esd * 0.05 + 1e-12);  // one or two digits
      } else {
        EXPECT_EQ(std::stod(t[1]), want[i].y);
        EXPECT_EQ(std::stod(t[2]), 0);  // unknown
      }
    }
  }
}

TEST(ExchangeWriters, CifValuesWithTheirSu) {
  const double nan = std::nan("");
  struct Case {
    double v, su;
    const char* text;
  };
  // The s.u. decides the decimals kept: 0.15 keeps two digits and gives 1.23(15), while 0.96
  // rounds up to 1.0 and gives 13.0(10). A zero or NaN s.u. leaves the plain number, a NaN value
  // gives the CIF mark for unknown, and -0.004 rounded to zero loses its minus sign.
  const std::vector<Case> cases = {
      {187, 13.6747943, "187(14)"}, {5540, 160, "5540(160)"}, {800, 37, "800(37)"},
      {0.8, 0.9, "0.8(9)"},         {1.2345, 0.15, "1.23(15)"}, {12.96, 0.96, "13.0(10)"},
      {-0.004, 0.02, "0.00(2)"},    {2.5, 0, "2.5"},            {2.5, nan, "2.5"},
      {nan, 1, "?"},                {-3.25, 0.5, "-3.3(5)"},
  };
  for (const Case& c : cases) EXPECT_EQ(CifValue(c.v, c.su), c.text) << c.v << " " << c.su;
}

}  // namespace
}  // namespace xandor::test

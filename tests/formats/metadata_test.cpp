// SPDX-License-Identifier: GPL-3.0-or-later
// The wavelengths and the sample name a file gives reach the workspace and
// the exchange writers; its metadata reach the pad as valid UTF-8.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/any_format.h"
#include "formats/exchange.h"
#include "formats/pattern_fixture.h"

namespace xandor::test {
namespace {

std::string Sample(const std::string& name) { return std::string(XANDOR_SOURCE_DIR) + "/tests/data/samples/" + name; }

bool HasLine(const std::vector<std::string>& lines, const std::string& l) {
  return std::find(lines.begin(), lines.end(), l) != lines.end();
}

// The radiation and title of each kind of file that names them.
TEST(Metadata, WavelengthsAndSampleFromTheFile) {
  std::string xrdml = ReadFile(Sample("empyrean.xrdml"));
  const size_t name = xrdml.find("<name></name>");
  ASSERT_NE(name, std::string::npos);
  // A sample name with Latin-1 bytes, an entity and a stray CR.
  std::string named = xrdml;
  named.replace(name, 13, "<name>Quarz K\xf6ln &amp; Z\xfcrich\r</name>");
  struct Case {
    const char* file;
    std::string bytes;  // empty: the sample
    double lambda1, lambda2, ratio;
    const char* title;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"empyrean.xrdml", "", 1.540598, 1.544426, 0.5, "",
       {"kAlpha1: 1.5405980", "kAlpha2: 1.5444260", "ratioKAlpha2KAlpha1: 0.5000", "Wavelength: 1.540598",
        "K-alpha2: 1.544426, ratio 0.5"}},
      {"named.xrdml", named, 1.540598, 1.544426, 0.5, "Quarz K\u00f6ln & Z\u00fcrich",
       {"sample name: Quarz K\u00f6ln & Z\u00fcrich", "Title: Quarz K\u00f6ln & Z\u00fcrich"}},
      {"BT86.raw", "", 1.5406, 1.54439, 0.5, "BT86", {"Wavelength: 1.5406", "K-alpha2: 1.54439, ratio 0.5"}},
      {"BT86_.UXD", "", 1.5406, 1.54439, 0.5, "BT86", {"WL2: 1.544390", "WLRATIO: 0.500000"}},
      {"xy_text.txt", "", 0, 0, 0, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    FormatFixture f;
    f.p.Wavelength2 = 9;  // an earlier pattern's
    if (c.bytes.empty()) {
      RunReader(f.t, "mnuOpenAny", Sample(c.file));
    } else {
      f.Read("mnuOpenAny", c.bytes, c.file);
    }
    EXPECT_EQ(f.p.Wavelength, c.lambda1);
    EXPECT_EQ(f.p.Wavelength2, c.lambda2);
    EXPECT_EQ(f.p.Ka2Ratio, c.ratio);
    EXPECT_EQ(f.p.Title, c.title);
    const auto lines = f.Lines();
    for (const std::string& l : c.lines) EXPECT_TRUE(HasLine(lines, l)) << l;
    for (const std::string& l : lines) EXPECT_EQ(MetaText(l), l) << "not UTF-8 or with a CR: " << l;
    if (c.lambda1 == 0) {
      EXPECT_TRUE(f.p.Metadata.empty());
    } else {
      EXPECT_FALSE(f.p.Metadata.empty());
    }
  }
}

TEST(Metadata, TextBecomesUtf8WithoutCarriageReturns) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"K\xc3\xb6ln", "K\xc3\xb6ln"},            // UTF-8 stays
      {"K\xf6ln", "K\xc3\xb6ln"},                // Latin-1 is converted
      {"\xe9t\xe9 \xb0" "C", "\xc3\xa9t\xc3\xa9 \xc2\xb0" "C"},
      {"a\xc3", "a\xc3\x83"},                    // a cut UTF-8 sequence is Latin-1
      {"one\r\ntwo\rthree\r", "one\ntwothree"},  // CR LF ends a line, other CRs go
      {"\xf0\x9f\x94\xac", "\xf0\x9f\x94\xac"},
  };
  for (const auto& c : cases) EXPECT_EQ(MetaText(c.in), c.out) << c.in;
}

// An XRDML file's wavelengths into the xye, FXYE and powder CIF files; one
// line alone in each as it was.
TEST(Metadata, TheWritersCarryTheWavelengths) {
  FormatFixture f;
  RunReader(f.t, "mnuOpenAny", Sample("empyrean.xrdml"));
  ASSERT_EQ(f.p.NPoints, 196);
  f.p.Title = "empyrean";
  const std::string xye = f.Write("mnuSaveXye", "out.xye");
  EXPECT_EQ(xye.substr(0, xye.find("30.05 ")),
            "# empyrean\r\n# wavelength: 1.540598\r\n# wavelength 2: 1.544426, ratio 0.5\r\n");
  const std::string fxye = f.Write("mnuSaveFxye", "out.fxye");
  EXPECT_EQ(fxye.substr(82, 82), PadTo("# wavelength: 1.540598; wavelength 2: 1.544426, ratio 0.5", 80) + "\r\n");
  EXPECT_EQ(fxye.substr(164, 5), "BANK ");
  const std::string cif = f.Write("mnuSavePdCif", "out.cif");
  EXPECT_NE(cif.find("loop_\r\n_diffrn_radiation_wavelength_id\r\n_diffrn_radiation_wavelength\r\n"
                     "_diffrn_radiation_wavelength_wt\r\n1 1.540598 1\r\n2 1.544426 0.5\r\n"),
            std::string::npos)
      << cif;
  if (std::system("/usr/bin/python3 -c 'import gemmi' >/dev/null 2>&1") == 0) {
    const std::string script = f.dir.Write("w.py", R"(import sys, gemmi
b = gemmi.cif.read(sys.argv[1]).sole_block()
t = b.find(['_diffrn_radiation_wavelength', '_diffrn_radiation_wavelength_wt'])
print(' '.join(r[0] + '/' + r[1] for r in t), b.find_value('_pd_meas_number_of_points'))
)");
    EXPECT_EQ(CommandOutput("/usr/bin/python3 '" + script + "' '" + f.dir.File("out.cif") + "' 2>&1"),
              "1.540598/1 1.544426/0.5 196\n");
  }
  // One line: the single items of before.
  f.p.Wavelength2 = f.p.Ka2Ratio = 0;
  EXPECT_EQ(f.Write("mnuSaveXye", "one.xye").substr(0, 39), "# empyrean\r\n# wavelength: 1.540598\r\n30.");
  EXPECT_EQ(f.Write("mnuSaveFxye", "one.fxye").substr(82, 24), "# wavelength: 1.540598  ");
  EXPECT_NE(f.Write("mnuSavePdCif", "one.cif").find("\r\n_diffrn_radiation_wavelength     1.540598\r\n"),
            std::string::npos);
  // No wavelength: no line.
  f.p.Wavelength = 0;
  EXPECT_EQ(f.Write("mnuSaveFxye", "none.fxye").substr(82, 5), "BANK ");
}

}  // namespace
}  // namespace xandor::test

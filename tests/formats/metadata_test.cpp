// SPDX-License-Identifier: GPL-3.0-or-later
// The wavelengths and the sample name a file gives reach the workspace and
// the exchange writers; its metadata reach the pad as valid UTF-8.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/any_format.h"
#include "formats/exchange.h"
#include "formats/pattern_fixture.h"
#include "formats/registry.h"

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

// The native readers of formats whose headers name the radiation: the menu
// command and the pure reader alike, into the xye and powder CIF files.
TEST(Metadata, NativeReadersTakeTheWavelengths) {
  const std::string uxd = ReadFile(Sample("BT86_.UXD"));
  struct Case {
    const char* reader;
    std::string bytes;
    double lambda1, lambda2, ratio;
    const char* title;
  };
  const std::vector<Case> cases = {
      {"mnuSiemens", uxd, 1.5406, 1.54439, 0.5, "BT86"},
      // _COUNTS with the wavelength alone, quoted and with blanks.
      {"mnuSiemens", CrLf({"_SAMPLE='one line'", "_WL1 = 0.709300", "_STEPSIZE=0.02", "_START=10", "_STEPCOUNT=3",
                           "_COUNTS", "  1  2  3"}),
       0.7093, 0, 0, "one line"},
      // As the Siemens and UDF writers write them.
      {"mnuSiemens", CrLf({"_SAMPLE='w'", "_WL1=1.54056", "_WL2=1.54439", "_WL3=1.3921", "_WLRATIO=0.500",
                           "_STEPSIZE= 0.0200000", "_START=10.000", "_STEPCOUNT= 0002", "_COUNTS", "  1  2"}),
       1.54056, 1.54439, 0.5, "w"},
      {"mnuPhilips", CrLf({"SampleIdent,quartz,/", "Anode, Cu,/", "LabdaAlpha1, 1.54060,/", "LabdaAlpha2, 1.54439,/",
                           "RatioAlpha21, 0.50000,/", "DataAngleRange,  10.0000,  10.0400,/", "ScanStepSize,   0.020,/",
                           "RawScan", "1,2,3", "/"}),
       1.5406, 1.54439, 0.5, "quartz"},
      // No wavelength: none, and no doublet from a second line alone.
      {"mnuPhilips", CrLf({"SampleIdent,q,/", "LabdaAlpha2, 1.54439,/", "DataAngleRange,  10.0000,  10.0400,/",
                           "ScanStepSize,   0.020,/", "RawScan", "1,2,3", "/"}),
       0, 0, 0, "q"},
      {"mnuSiemens", CrLf({"_START=10", "_STEPSIZE=0.5", "_STEPCOUNT=2", "_COUNTS", "1 2"}), 0, 0, 0, ""},
      // Scintag: the sixth number of the range line.
      {"mnuScintag", CrLf({"scintag", "   10.0000000   10.0400000    0.0200000 10.00000000  0.00000000  1.54059994",
                           "       3       0       0", "  01  01  27", "  00  00  00", "    4451       2       3",
                           "   0   0   0", "  10.00000       1       1", "  10.02000       2       1",
                           "  10.04000       3       1"}),
       1.54059994, 0, 0, "scintag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    FormatFixture f;
    f.Read(c.reader, c.bytes, "in.raw");
    ASSERT_EQ(f.p.HaveY, kTrue) << f.LastLine();
    EXPECT_EQ(f.p.Wavelength, c.lambda1);
    EXPECT_EQ(f.p.Wavelength2, c.lambda2);
    EXPECT_EQ(f.p.Ka2Ratio, c.ratio);
    EXPECT_EQ(f.p.Title, c.title);
    if (std::string(c.reader) != "mnuScintag") EXPECT_FALSE(f.p.Metadata.empty());  // the header's lines
    const ReadResult pure = FormatOfCommand(c.reader)->readData(c.bytes, {});
    ASSERT_TRUE(pure.ok()) << pure.error;
    EXPECT_EQ(pure.pattern.radiation.lambda1, c.lambda1);
    EXPECT_EQ(pure.pattern.radiation.lambda2, c.lambda2);
    EXPECT_EQ(pure.pattern.radiation.ratio, c.ratio);
    EXPECT_EQ(pure.pattern.title, c.title);
    EXPECT_EQ(pure.pattern.metadata, f.p.Metadata);
    EXPECT_EQ(pure.pattern.y, f.p.YData.Values());
    const std::string xye = f.Write("mnuSaveXye", "out.xye"), cif = f.Write("mnuSavePdCif", "out.cif");
    if (c.lambda1 == 0) {
      EXPECT_EQ(xye.find("wavelength"), std::string::npos);
      EXPECT_EQ(cif.find("_diffrn_radiation_wavelength"), std::string::npos);
    } else if (c.lambda2 == 0) {
      EXPECT_NE(xye.find("\r\n# wavelength: " + Str(c.lambda1) + "\r\n"), std::string::npos) << xye.substr(0, 80);
      EXPECT_NE(cif.find("\r\n_diffrn_radiation_wavelength     " + Str(c.lambda1) + "\r\n"), std::string::npos);
    } else {
      EXPECT_NE(xye.find("\r\n# wavelength: " + Str(c.lambda1) + "\r\n# wavelength 2: " + Str(c.lambda2) +
                         ", ratio 0.5\r\n"),
                std::string::npos)
          << xye.substr(0, 80);
      EXPECT_NE(cif.find("\r\n1 " + Str(c.lambda1) + " 1\r\n2 " + Str(c.lambda2) + " 0.5\r\n"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace xandor::test

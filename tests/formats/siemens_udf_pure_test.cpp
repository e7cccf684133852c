// SPDX-License-Identifier: GPL-3.0-or-later
// The Siemens and Philips UDF readers and writers as functions of bytes and
// patterns: the same bytes, warnings and points as their menu commands, and
// their refusals as data.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/pattern_fixture.h"
#include "formats/registry.h"

namespace xandor::test {
namespace {

struct Format {
  const char* name;
  const char* reader;
  const char* writer;
};
const Format kFormats[] = {{"siemens", "mnuSiemens", "mnuSaveSiemens"}, {"udf", "mnuPhilips", "mnuSavePhilips"}};

// The pure writer writes the command's bytes with its warnings; the pure
// reader reads them back as the command does.
TEST(SiemensUdfPure, WriterAndReaderAsTheirCommands) {
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const FormatDescriptor* d = FindFormat(format.name);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->readData && d->writeData);
    // Whole counts, and counts with fractions that the fields round.
    for (const std::vector<double>& y : {std::vector<double>{12, 7, 0, 33, 2, 5, 8, 1, 4, 9},
                                         std::vector<double>{12.5, 7.25, 3, 33.75}}) {
      FormatFixture f;
      PutPattern(f.p, y, 10, 0.02, "quartz");
      const std::string written = f.Write(format.writer, "out.txt");
      WriteOptions options;
      options.now = f.t.session.Now();
      const WriteResult w = d->writeData(PatternToData(f.p), options);
      ASSERT_TRUE(w.ok()) << w.error;
      EXPECT_EQ(w.bytes, written);
      const std::vector<std::string> lines = f.Lines();
      for (const std::string& warning : w.warnings)
        EXPECT_NE(std::find(lines.begin(), lines.end(), warning), lines.end()) << warning;
      EXPECT_EQ(w.warnings.empty(), y.size() == 10);

      const ReadResult r = d->readData(written, {});
      ASSERT_TRUE(r.ok()) << r.error;
      f.Read(format.reader, written, "in.txt");
      EXPECT_EQ(r.pattern.y, f.p.YData.Values());
      EXPECT_TRUE(r.pattern.hasRange);
      EXPECT_EQ(r.pattern.start, f.p.XStart);
      EXPECT_EQ(r.pattern.step, f.p.XStep);
      EXPECT_EQ(r.pattern.end, f.p.XEnd);
      EXPECT_EQ(r.pattern.title, "quartz");
      EXPECT_EQ(r.pattern.format, format.name);
      EXPECT_FALSE(r.cutShort);
      EXPECT_EQ(r.pattern.radiation.lambda2, 1.54439);
      EXPECT_EQ(r.pattern.radiation.ratio, 0.5);
    }
  }
}

// A file cut short, a header without its data marker, a text in a header
// field: the reasons as the commands write them, and no pattern.
TEST(SiemensUdfPure, RefusalsAndTruncations) {
  const ReadResult siemens =
      FindFormat("siemens")->readData(CrLf({"_START=10", "_STEPSIZE=0.5", "_STEPCOUNT=4", "_COUNTS", "1 2"}), {});
  ASSERT_TRUE(siemens.ok()) << siemens.error;
  EXPECT_TRUE(siemens.cutShort);
  EXPECT_EQ(siemens.pattern.y, (std::vector<double>{1, 2}));
  EXPECT_EQ(siemens.pattern.end, 10.5);
  EXPECT_EQ(siemens.notes.back(), "The file ends before the last point; points read: 2");

  const ReadResult udf = FindFormat("udf")->readData(
      CrLf({"DataAngleRange,  10.0000,  11.0000,/", "ScanStepSize,   0.500,/", "RawScan", "1,2"}), {});
  ASSERT_TRUE(udf.ok()) << udf.error;
  EXPECT_TRUE(udf.cutShort);
  EXPECT_EQ(udf.pattern.y, (std::vector<double>{1, 2}));
  EXPECT_EQ(udf.pattern.end, 10.5);

  struct Case {
    const char* format;
    std::string bytes;
    const char* errorLine;
    const char* error;
  } cases[] = {
      {"siemens", CrLf({"_START=1", "_2THETA=1", "1 2 3"}), "", "Fatal error. I can not find the _COUNTS statement. "},
      {"siemens", CrLf({"_START=10", "_STEPSIZE=0.5", "_COUNTS", "1 2"}), "An error has occured.",
       "There is no point to read (the number of points is below 1)."},
      {"siemens", CrLf({"_START=10", "_STEPSIZE=0.5", "_STEPCOUNT=3", "_COUNTS"}), "An error has occured.",
       "The file ends before the last point; points read: 0"},
      {"udf", CrLf(std::vector<std::string>(50, "Title1,x,/")), "", "Fatal error. I can not find the RAW DATA statement. "},
      {"udf", CrLf({"SampleIdent,q,/", "1,2,3"}), "An error has occured.", "The file ends before the data it announces."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const ReadResult r = FindFormat(c.format)->readData(c.bytes, {});
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.errorLine, c.errorLine);
    EXPECT_EQ(r.error, c.error);
    EXPECT_TRUE(r.pattern.empty());
  }
}

}  // namespace
}  // namespace xandor::test

// SPDX-License-Identifier: GPL-3.0-or-later
// xandor-convert driven as a process: its outputs against the menu
// commands run by xandor-batch with the same answers, the choice of the
// reader from the content, the refusals, the exit statuses and the
// parallel run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace xandor {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RunBatchBinary;
using test::TempDir;

const std::string kClock = "2026-12-22 03:37:21";

struct Outcome {
  int status = -1;
  std::string out, err;
};

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs xandor-convert with the arguments (each quoted) and the test clock.
// From the folder `in` when one is given.
// `shell` runs in the same shell first.
Outcome Convert(const std::vector<std::string>& args, bool clock = true, const std::string& in = {},
                const std::string& shell = {}) {
  TempDir io;
  std::string cmd = shell + (in.empty() ? "" : "cd " + Quote(in) + " && ") + Quote(XANDOR_CONVERT_EXE);
  if (clock) cmd += " --clock " + Quote(kClock);
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " > " + Quote(io.File("out")) + " 2> " + Quote(io.File("err")) + " < /dev/null";
  Outcome r;
  const int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = ReadFile(io.File("out"));
  r.err = ReadFile(io.File("err"));
  return r;
}

// A DBWS pattern of 20 points from 10 to 10.38 degrees with a title.
std::string DbwsFixture() {
  std::string s = "  10.000   0.020  10.380 Quartz test\r\n";
  const int y[20] = {120, 135, 150, 180, 260, 540, 1210, 2980, 4410, 2950,
                     1200, 530, 255, 170, 148, 131, 0, 77, 9999, 101};
  for (int i = 0; i < 20; ++i) {
    char field[16];
    std::snprintf(field, sizeof field, "%8d", y[i]);
    s += field;
    if (i % 8 == 7 || i == 19) s += "\r\n";
  }
  return s;
}

// The menu command's output: read with `reader`, write with `writer` through
// the batch runner, with `answers` queued between (title first).
// `readerAnswers` are queued before the reader runs.
std::string MenuOutput(const std::string& input, const std::string& reader, const std::string& answers,
                       const std::string& writer, const std::string& output, const std::string& readerAnswers = {}) {
  std::string out, err;
  const int status = RunBatchBinary("open " + input + "\n" + readerAnswers + "run " + reader + "\n" + answers + "save " +
                                        output + "\nrun " + writer + "\n",
                                    out, err);
  EXPECT_EQ(status, 0) << err;
  return ReadFile(output);
}

struct Writer {
  const char* name;
  const char* command;
  const char* extension;
};
const Writer kWriters[] = {
    {"dbws", "mnuSaveDbws", "dbws"},      {"gsas-esd", "mnuSaveGsasESD", "gsa"},
    {"gsas-std", "mnuSaveGsasSTD", "gsa"}, {"udf", "mnuSavePhilips", "udf"},
    {"plt", "mnuNewmodPLT", "plt"},        {"scintag", "mnuSaveScintag", "scn"},
    {"siemens", "mnuSaveSiemens", "uxd"},  {"wppf1", "mnuSaveWppf1", "wppf"},
    {"wppf2", "mnuSaveWppf2", "wppf"},     {"y", "mnuSaveY", "y"},
    {"xy", "mnuSaveXY", "xy"},             {"xyz", "mnuSaveXYZ", "xyz"},
    {"dplot", "mnuExportDplot", "grf"},     {"xye", "mnuSaveXye", "xye"},
    {"fxye", "mnuSaveFxye", "fxye"},       {"pdcif", "mnuSavePdCif", "cif"},
    {"csv", "mnuSaveCsv", "csv"},
};

TEST(Convert, EveryWriterGivesTheMenuCommandsBytes) {
  TempDir dir;
  fs::create_directory(dir.path() / "menu");
  fs::create_directory(dir.path() / "out");
  const std::string input = dir.Write("quartz.dat", DbwsFixture());
  for (const Writer& w : kWriters) {
    SCOPED_TRACE(w.name);
    const std::string ref = (dir.path() / "menu" / "quartz.").string() + w.extension;
    const std::string expected = MenuOutput(input, "mnuDbws", "answer Quartz test\n", w.command, ref);
    ASSERT_FALSE(expected.empty());
    // The two GSAS writers share their extension.
    Outcome r = Convert({"--to", w.name, "--force", "-o", dir.File("out"), input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile((dir.path() / "out" / "quartz.").string() + w.extension), expected);
  }
  // The title option stands in for the file's own.
  const std::string ref = dir.File("menu/titled.gsa");
  const std::string expected = MenuOutput(input, "mnuDbws", "answer Run 7\n", "mnuSaveGsasESD", ref);
  Outcome r = Convert({"--to", "gsas-esd", "--title", "Run 7", "--force", "-o", dir.File("out"), input});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("out/quartz.gsa")), expected);
}

TEST(Convert, ARangeTheFileLacksComesFromTheOptionsItNames) {
  TempDir dir;
  const std::string input = dir.Write("scan.xy", "1 10\r\n2 20\r\n3 35\r\n");
  Outcome r = Convert({"--to", "dbws", input});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("scan.xy: the file has no x range: add --start X --step S"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.File("scan.dbws")));

  fs::create_directory(dir.path() / "menu");
  const std::string expected = MenuOutput(input, "mnuXY", "answer \nbutton OK\nanswer 10\nanswer 0.05\n",
                                          "mnuSaveDbws", dir.File("menu/scan.dbws"));
  r = Convert({"--to", "dbws", "--start", "10", "--step", "0.05", input});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("scan.dbws")), expected);

  r = Convert({"--to", "dbws", "--force", "--start", "-1", "--step", "0.05", input});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("incorrect range"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(dir.File("scan.dbws")), expected);
}

// Every native reader is chosen from a file's content, whatever its name:
// fixtures written by the menu writers, real instrument text files and an
// MXP18 header.
TEST(Convert, TheReaderIsChosenFromTheContent) {
  TempDir dir;
  fs::create_directory(dir.path() / "in");
  fs::create_directory(dir.path() / "out");
  const std::string base = dir.Write("quartz.dat", DbwsFixture());
  struct Fixture {
    const char* writer;  // menu command writing it, or a sample
    const char* reader;  // format expected
  } fixtures[] = {
      {"mnuSaveDbws", "dbws"},      {"mnuSaveGsasESD", "gsas-esd"}, {"mnuSaveGsasSTD", "gsas-std"},
      {"mnuSavePhilips", "udf"},    {"mnuSaveScintag", "scintag"},  {"mnuSaveSiemens", "siemens"},
      {"mnuSaveWppf1", "wppf"},
  };
  std::vector<std::string> inputs;
  std::map<std::string, std::string> expected;
  for (const Fixture& f : fixtures) {
    // A neutral extension, so the content alone decides.
    const std::string path = dir.File(std::string("in/") + f.writer + ".dat");
    MenuOutput(base, "mnuDbws", "answer Quartz test\n", f.writer, path);
    inputs.push_back(path);
    expected[path] = f.reader;
  }
  for (auto [sample, reader] : {std::pair{"xy_text.txt", "xy"}, std::pair{"with_sigma.txt", "xyz"}}) {
    const std::string path = dir.File(std::string("in/") + sample);
    fs::copy_file(std::string(XANDOR_SOURCE_DIR) + "/tests/data/samples/" + sample, path);
    inputs.push_back(path);
    expected[path] = reader;
  }
  inputs.push_back(dir.Write("in/counts.dat", "12\r\n15\r\n\r\n19\r\n"));
  expected[inputs.back()] = "y";
  // Values stand two characters behind their keywords.
  std::string mxp = "MXP18 START: 100000 STOPA: 100600 STEPW: 200";
  mxp.resize(1024, '\0');
  for (int i = 0; i < 3; ++i) mxp += std::string("\0\0\0\0\0\0\0", 7) + static_cast<char>(10 + i);
  inputs.push_back(dir.Write("in/scan.dat.bin", mxp));
  expected[inputs.back()] = "mxp18";

  std::vector<std::string> args = {"--to", "y", "--verbose", "-o", dir.File("out")};
  args.insert(args.end(), inputs.begin(), inputs.end());
  Outcome r = Convert(args);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const auto& [path, reader] : expected)
    EXPECT_NE(r.out.find(path + ": " + std::string(reader) + " -> "), std::string::npos) << path << "\n" << r.out;
}

// What no native reader recognises goes to the xylib reader when xylib
// knows its format; a file that only xylib's plain text columns would take
// is not guessed at.
TEST(Convert, WhatNoReaderRecognisesIsReportedAndSkipped) {
  TempDir dir;
  const std::vector<std::string> inputs = {
      dir.Write("mixed.txt", "1 2\r\n3 4 5\r\n"),
      dir.Write("letter.txt", "Dear colleague,\r\nthe scans follow tomorrow.\r\n"),
      dir.Write("noted.txt", "measured on Tuesday\r\n20.0 49\r\n20.02 39\r\n20.04 31\r\n"),
      dir.Write("noise.dat", std::string("\x7f" "ELF\x02\x01\x01\0\0\xff\xfe", 12)),
  };
  std::vector<std::string> args = {"--to", "xy"};
  args.insert(args.end(), inputs.begin(), inputs.end());
  Outcome r = Convert(args);
  EXPECT_EQ(r.status, 1);
  for (const std::string& in : inputs) {
    EXPECT_NE(r.err.find(in + ": not a known format"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(fs::path(in).replace_extension(".xy")));
  }
  // --from xylib asks for those text columns, and gets what the menu reads.
  fs::create_directory(dir.path() / "menu");
  const std::string expected = MenuOutput(inputs[2], "mnuOpenAny", "answer \n", "mnuSaveXY", dir.File("menu/noted.xy"));
  r = Convert({"--to", "xy", "--from", "xylib", inputs[2]});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("noted.xy")), expected);
  // What xylib cannot read either fails as such.
  r = Convert({"--to", "xy", "--from", "xylib", inputs[0]});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("mixed.txt: not a valid any format xylib reads (--block N) file (This file is of no known format"),
            std::string::npos)
      << r.err;
}

// Instrument files only xylib reads: the bytes the menu writes after "Any
// format", the block a multi-block file needs named, and xyconv finding the
// input's points in the output.
TEST(Convert, TheXylibReaderTakesWhatNoNativeReaderKnows) {
  TempDir dir;
  fs::create_directory(dir.path() / "menu");
  fs::create_directory(dir.path() / "out");
  const std::string samples = std::string(XANDOR_SOURCE_DIR) + "/tests/data/samples/";
  struct Sample {
    const char* file;
    const char* title;  // the title the reader takes from the file
  } table[] = {{"BT86.raw", "BT86"}, {"BT86_.UXD", "BT86"}, {"empyrean.xrdml", ""}, {"test1.csv", ""}};
  std::vector<std::string> args = {"--to", "xy", "--verbose", "-o", dir.File("out")};
  for (const Sample& t : table) {
    fs::copy_file(samples + t.file, dir.File(t.file));
    args.push_back(dir.File(t.file));
  }
  Outcome r = Convert(args);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Sample& t : table) {
    SCOPED_TRACE(t.file);
    const std::string stem = fs::path(t.file).stem().string();
    EXPECT_NE(r.out.find(dir.File(t.file) + ": xylib -> "), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(dir.File("out/" + stem + ".xy")),
              MenuOutput(dir.File(t.file), "mnuOpenAny", "answer " + std::string(t.title) + "\n", "mnuSaveXY",
                         dir.File("menu/" + stem + ".xy")));
  }

  // format1.raw holds three blocks.
  const std::string multi = dir.File("format1.raw");
  fs::copy_file(samples + "format1.raw", multi);
  const std::string title = "SampleID___________________________________________________";
  r = Convert({"--to", "xy", multi});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("format1.raw: the file holds 3 blocks: add --block N"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.File("format1.xy")));
  for (const char* from : {"auto", "xylib"}) {
    r = Convert({"--to", "xy", "--from", from, "--block", "2", "--force", multi});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ReadFile(dir.File("format1.xy")),
              MenuOutput(multi, "mnuOpenAny", "answer " + title + "\n", "mnuSaveXY", dir.File("menu/format1.xy"),
                         "answer 2\n"));
  }
  const std::string two = ReadFile(dir.File("format1.xy"));
  struct Refusal {
    std::vector<std::string> args;
    const char* says;
  } refusals[] = {
      {{"--block", "4", multi}, "format1.raw: not a valid any format xylib reads (--block N) file (There is no block 4"},
      {{"--block", "2", dir.File("BT86.raw")}, "BT86.raw: there is no block 2: the file holds one block"},
  };
  for (const Refusal& f : refusals) {
    std::vector<std::string> a = {"--to", "xy", "--force"};
    a.insert(a.end(), f.args.begin(), f.args.end());
    r = Convert(a);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(f.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(ReadFile(dir.File("format1.xy")), two);
  EXPECT_FALSE(fs::exists(dir.File("BT86.xy")));
}

// The pairs (x, y) xyconv reads from a file of the given xylib type.
std::vector<std::pair<double, double>> XyconvPoints(const std::string& type, const std::string& path) {
  TempDir io;
  const std::string cmd = "xyconv -t " + type + " " + Quote(path) + " " + Quote(io.File("out.xy")) + " 2>/dev/null";
  std::vector<std::pair<double, double>> points;
  if (std::system(cmd.c_str()) != 0) return points;
  std::istringstream in(ReadFile(io.File("out.xy")));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream l(line);
    double x = 0, y = 0;
    if (l >> x >> y) points.emplace_back(x, y);
  }
  return points;
}

// xylib, an independent reader, finds in the converted files the points it
// finds in the input.
TEST(Convert, XyconvReadsTheInputsPointsFromTheOutputs) {
  if (std::system("xyconv -v > /dev/null 2>&1") != 0) GTEST_SKIP() << "xyconv (libxy-bin) is not installed";
  TempDir dir;
  const std::string input = dir.Write("quartz.dat", DbwsFixture());
  const auto expected = XyconvPoints("dbws", input);
  ASSERT_EQ(expected.size(), 20u);
  EXPECT_DOUBLE_EQ(expected[8].second, 4410);
  for (auto [target, type, extension] : {std::tuple{"udf", "philips_udf", ".udf"}, std::tuple{"siemens", "uxd", ".uxd"},
                                         std::tuple{"xy", "text", ".xy"}, std::tuple{"xye", "text", ".xye"},
                                         std::tuple{"csv", "csv", ".csv"}, std::tuple{"pdcif", "pdcif", ".cif"}}) {
    SCOPED_TRACE(target);
    Outcome r = Convert({"--to", target, input});
    ASSERT_EQ(r.status, 0) << r.err;
    auto got = XyconvPoints(type, dir.File(std::string("quartz") + extension));
    // The X, Y file starts with its title line, which xylib skips.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].first, expected[i].first, 1e-9) << i;
      EXPECT_DOUBLE_EQ(got[i].second, expected[i].second) << i;
    }
  }
}

// Bad inputs and outputs: each file gets its line, the others convert, and
// nothing already on disk changes.
TEST(Convert, BadFilesFailAloneAndDamageNothing) {
  TempDir dir;
  const std::string good = dir.Write("good.dat", DbwsFixture());
  // A GSAS ESD file cut short in its data.
  const std::string truncated = dir.File("cut.esd");
  MenuOutput(good, "mnuDbws", "answer Quartz test\n", "mnuSaveGsasESD", truncated);
  // Cut in its data (the reader keeps the first 8 of 20 points) and behind
  // its header (no point).
  const std::string header = dir.Write("head.esd", ReadFile(truncated).substr(0, 164));
  test::WriteFile(truncated, ReadFile(truncated).substr(0, 300));
  const std::string empty = dir.Write("empty.dat", "");
  const std::string binary = dir.Write("noise.dat", std::string("\x7f" "ELF\x02\x01\x01\0\0\xff\xfe", 12));
  fs::create_directory(dir.path() / "folder.dat");
  const std::string kept = dir.Write("kept.gsa", "old contents\r\n");
  const std::string keptIn = dir.Write("kept.dat", DbwsFixture());
  // The same base name twice: the first given wins, the second fails.
  fs::create_directory(dir.path() / "b");
  const std::string twin = dir.Write("b/good.dat", DbwsFixture());
  // An output name that is already a device.
  const std::string device = dir.Write("dev.dat", DbwsFixture());
  fs::create_symlink("/dev/full", dir.File("dev.gsa"));
  // An output that is one of the inputs, through a hard link.
  const std::string linked = dir.Write("linked.dat", DbwsFixture());
  fs::create_hard_link(linked, dir.File("linked.gsa"));
  const std::string self = dir.Write("self.gsa", "any\r\n");

  struct Case {
    std::string input, says;
  } cases[] = {
      {truncated, "cut.esd: truncated: the file ends before the last point; points read: 8; nothing written"},
      {header, "head.esd: not a valid GSAS CW ESD file (Something is wrong here...)"},
      {empty, "empty.dat: empty file"},
      {binary, "noise.dat: not a known format"},
      {dir.File("folder.dat"), "folder.dat: is a directory"},
      {dir.File("missing.dat"), "missing.dat: unreadable: No such file or directory"},
      {keptIn, "kept.dat: skipped: exists: use --force"},
      {twin, "b/good.dat: same output name as " + good},
      {device, "dev.dat: output is not a regular file"},
      {linked, "linked.dat: would write over an input"},
      {self, "self.gsa: would write over an input"},
  };
  std::vector<std::string> args = {"--to", "gsas-esd", "-o", dir.path().string(), good};
  for (const Case& c : cases) args.push_back(c.input);
  Outcome r = Convert(args);
  EXPECT_EQ(r.status, 1);
  for (const Case& c : cases) EXPECT_NE(r.err.find(c.says), std::string::npos) << c.says << "\n" << r.err;
  EXPECT_NE(r.out.find("converted 1 of 12 files, 1 skipped, 10 failed"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_regular_file(dir.File("good.gsa")));
  EXPECT_EQ(ReadFile(kept), "old contents\r\n");
  EXPECT_EQ(ReadFile(linked), DbwsFixture());
  EXPECT_EQ(ReadFile(self), "any\r\n");
  EXPECT_EQ(fs::read_symlink(dir.File("dev.gsa")), "/dev/full");
  EXPECT_FALSE(fs::exists(dir.File("cut.gsa")));
  EXPECT_FALSE(fs::exists(dir.File("head.gsa")));

  // --force replaces an existing output (and only that).
  r = Convert({"--to", "gsas-esd", "--force", keptIn});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(kept), ReadFile(dir.File("good.gsa")));

  // Output folders that are missing or cannot take a file.
  r = Convert({"--to", "xy", "-o", dir.File("nowhere"), good});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("output folder missing"), std::string::npos) << r.err;
  r = Convert({"--to", "xy", "-o", "/proc", good});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("output folder is not writable"), std::string::npos) << r.err;
  if (geteuid() != 0) {  // the superuser reads whatever the mode says
    const std::string locked = dir.Write("locked.dat", DbwsFixture());
    fs::permissions(locked, fs::perms::none);
    r = Convert({"--to", "xy", locked});
    EXPECT_NE(r.err.find("locked.dat: unreadable: Permission denied"), std::string::npos) << r.err;
  }
}

// A save that fails at any step, in this process or in a worker, or that
// passes the file size limit: the old output stays byte for byte and no
// temporary file is left beside it.
TEST(Convert, AnInterruptedWriteLeavesTheOldOutput) {
  TempDir dir;
  const std::string samples = std::string(XANDOR_SOURCE_DIR) + "/tests/data/samples/";
  const std::vector<std::string> inputs = {dir.Write("a.dat", DbwsFixture()), dir.Write("b.dat", DbwsFixture())};
  fs::copy_file(samples + "BT86.raw", dir.File("big.raw"));
  const std::string old = "old output\r\n";
  struct Case {
    const char* shell;  // run before xandor-convert
    const char* jobs;
    std::vector<std::string> inputs;
  } cases[] = {
      {"XANDOR_OUTPUT_FAULT=write:0 ", "1", inputs},  {"XANDOR_OUTPUT_FAULT=write:20 ", "1", inputs},
      {"XANDOR_OUTPUT_FAULT=fsync ", "1", inputs},    {"XANDOR_OUTPUT_FAULT=rename ", "1", inputs},
      {"XANDOR_OUTPUT_FAULT=write:20 ", "2", inputs},
      // In workers the outputs are put in place by the converter, together.
      {"XANDOR_OUTPUT_FAULT=fsync ", "2", inputs},    {"XANDOR_OUTPUT_FAULT=rename ", "2", inputs},
      // 30 kB of x, y over a limit of 4 kB: without SIGXFSZ ignored the
      // process would be killed mid-write.
      {"ulimit -f 4 && ", "1", {dir.File("big.raw")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.shell) + "-j " + c.jobs);
    for (const std::string& in : c.inputs) test::WriteFile(fs::path(in).replace_extension(".xy").string(), old);
    const auto before = std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{});
    std::vector<std::string> args = {"--to", "xy", "--force", "-j", c.jobs};
    args.insert(args.end(), c.inputs.begin(), c.inputs.end());
    Outcome r = Convert(args, true, {}, c.shell);
    EXPECT_EQ(r.status, 1) << r.err;
    for (const std::string& in : c.inputs) {
      EXPECT_NE(r.err.find(in + ": could not be written"), std::string::npos) << r.err;
      EXPECT_EQ(ReadFile(fs::path(in).replace_extension(".xy").string()), old);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), before);
  }
}

TEST(Convert, ExitStatusesAndUsage) {
  TempDir dir;
  const std::string good = dir.Write("good.dat", DbwsFixture());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  } cases[] = {
      {{"--to", "udf", good}, 0, "converted 1 of 1 files"},
      {{"--to", "udf", good, dir.File("none.dat")}, 1, "none.dat: unreadable"},
      {{good}, 2, "--to FORMAT is missing"},
      {{"--to", "mxp18", good}, 2, "no writer for \"mxp18\""},
      {{"--to", "xy", "--from", "plt", good}, 2, "no reader for \"plt\""},
      {{"--to", "xy"}, 2, "no FILE given"},
      {{"--to", "xy", "-j", "0", good}, 2, "-j wants a number from 1"},
      {{"--to", "xy", "--start", "1", good}, 2, "--start and --step go together"},
      {{"--to", "xy", "--no-header", good}, 2, "--no-header needs --from FORMAT"},
      {{"--to", "xy", "--from", "dbws", "--block", "2", good}, 2, "--block goes with the xylib reader"},
      {{"--to", "xy", "--start", "1", "--step", "0.0x", good}, 2, "--start and --step want numbers"},
      {{"--to", "xy", "--frobnicate", good}, 2, "unknown option --frobnicate"},
      {{"--to", "xy", "--clock", "yesterday", good}, 2, "--clock wants"},
  };
  for (const Case& c : cases) {
    Outcome r = Convert(c.args, false);
    EXPECT_EQ(r.status, c.status) << c.says << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.says << "\n" << r.out << r.err;
  }
  Outcome help = Convert({"--help"}, false);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: xandor-convert --to FORMAT"), std::string::npos);
  Outcome version = Convert({"--version"}, false);
  EXPECT_EQ(version.out, "xandor-convert 1.0\n");
  Outcome list = Convert({"--list"}, false);
  EXPECT_NE(list.out.find("gsas-esd  read, write  .gsa"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("plt             write  .plt"), std::string::npos) << list.out;
}

// A write that will not read back is named on standard error, file by file
// and in every worker; --exact fails that file and keeps the old output.
// Intensities that would all be written as 0 are never written.
TEST(Convert, LossyWritesAreNamedAndExactFailsThem) {
  TempDir dir;
  const std::string esd = dir.Write("esd.dat", "  10.000   0.020  10.060 esd\r\n  927.65     100     187    5774\r\n");
  const std::string fractions = dir.Write("norm.dat", "  10.000   0.020  10.060 norm\r\n    0.12   0.031       0    0.25\r\n");
  const std::string whole = dir.Write("whole.dat", "  10.000   0.020  10.060 whole\r\n     927     100     187    5774\r\n");
  const std::string warning =
      ": warning: The intensity of 1 of 4 points is rounded to a whole number, changing it by up to 0.0377 %; the "
      "file will not read back as this pattern.\n";
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const std::string out = dir.File(std::string("j") + jobs);
    fs::create_directory(out);
    Outcome r = Convert({"--to", "gsas-esd", "-j", jobs, "-o", out, esd, fractions, whole});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(esd + warning), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(whole + ":"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(fractions + ": Every intensity of this pattern would be written as 0"), std::string::npos)
        << r.err;
    EXPECT_TRUE(fs::exists(out + "/esd.gsa"));
    EXPECT_FALSE(fs::exists(out + "/norm.gsa"));
    const std::string lossy = ReadFile(out + "/esd.gsa");

    r = Convert({"--to", "gsas-esd", "--exact", "--force", "-j", jobs, "-o", out, esd, whole});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(esd + warning + esd + ": lossy write (--exact): nothing written\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("converted 1 of 2 files, 1 failed"), std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(out + "/esd.gsa"), lossy);  // the earlier output is left as it was
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator{}), 2);  // no scratch file left
    // Formats that keep the decimals pass --exact.
    r = Convert({"--to", "xye", "--exact", "-j", jobs, "-o", out, esd, fractions});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
  }
}

// A real UXD file writes its 2 theta with three and then two places (3.016,
// 39.94) for steps of 0.015592: the header's start and step carry it into a
// format that needs a range, without --start and --step.
TEST(Convert, RoundedXValuesKeepTheHeadersStep) {
  TempDir dir;
  const std::string input = dir.File("BT86_.UXD");
  fs::copy_file(std::string(XANDOR_SOURCE_DIR) + "/tests/data/samples/BT86_.UXD", input);
  Outcome r = Convert({"--to", "gsas-esd", input});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = ReadFile(dir.File("BT86_.gsa"));
  EXPECT_EQ(bytes.substr(bytes.find("\r\n") + 2, 41), "BANK 1 2374 475 CONST 300 1.5592 0 0 ESD ");
}

// A file cut short is never converted as a whole pattern: its points stop
// before the end its header announces.
TEST(Convert, TruncatedFilesFail) {
  TempDir dir;
  const std::string input = dir.Write("quartz.dat", DbwsFixture());
  const std::pair<const char*, const char*> formats[] = {
      {"udf", "udf"}, {"wppf1", "wppf"}, {"scintag", "scintag"}, {"gsas-esd", "gsas-esd"}};
  for (const auto& [format, reader] : formats) {
    SCOPED_TRACE(format);
    const std::string out = dir.File(format);
    fs::create_directory(out);
    Outcome r = Convert({"--to", format, "-o", out, input});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string written = fs::directory_iterator(out)->path().string();
    const std::string bytes = ReadFile(written);
    // Cut in the middle of the 19th of the 20 values, 9999.
    const size_t at = bytes.rfind("9999") + 2;
    const std::string cut = dir.Write(std::string("cut-") + format + ".txt", bytes.substr(0, at));
    r = Convert({"--to", "xy", "--from", reader, "-o", out, cut});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(cut + ": truncated: the file ends before the last point; points read: 18; nothing written"),
              std::string::npos)
        << r.err;
  }
}

// The Header menu's settings come from options, as the menus would set them.
TEST(Convert, HeaderOptionsRunTheHeaderMenu) {
  TempDir dir;
  fs::create_directory(dir.path() / "menu");
  const std::string input = dir.Write("noted.txt", "measured on Tuesday\r\n20.0 49\r\n20.02 39\r\n20.04 31\r\n");
  Outcome r = Convert({"--to", "xy", "-o", dir.File("menu"), input});
  EXPECT_NE(r.err.find("not a known format"), std::string::npos) << r.err;

  std::string out, err;
  ASSERT_EQ(RunBatchBinary("answer 1\nrun mnuIgnore\nopen " + input + "\nrun mnuXY\nanswer \nsave " +
                               dir.File("menu/noted.xyz") + "\nrun mnuSaveXYZ\n",
                           out, err),
            0)
      << err;
  r = Convert({"--to", "xyz", "--skip", "1", input});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("noted.xyz")), ReadFile(dir.File("menu/noted.xyz")));

  const std::string dbws = dir.Write("bare.dat", DbwsFixture().substr(DbwsFixture().find('\n') + 1));
  ASSERT_EQ(RunBatchBinary("run mnuWithout\nopen " + dbws + "\nrun mnuDbws\nanswer \nbutton OK\nanswer 5\nanswer "
                           "0.5\nsave " + dir.File("menu/bare.udf") + "\nrun mnuSavePhilips\n",
                           out, err),
            0)
      << err;
  r = Convert({"--to", "udf", "--from", "dbws", "--no-header", "--start", "5", "--step", "0.5", dbws});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(dir.File("bare.udf")), ReadFile(dir.File("menu/bare.udf")));
}

// Many files of every kind, serial and in eight workers: the same bytes,
// the same failure lines. The names are relative to the start folder, which
// each file's dialog would otherwise move.
TEST(Convert, EightWorkersWriteWhatOneWrites) {
  TempDir dir;
  fs::create_directory(dir.path() / "in");
  const std::string base = dir.Write("quartz.dat", DbwsFixture());
  const char* writers[] = {"mnuSaveDbws", "mnuSaveGsasESD", "mnuSaveSiemens", "mnuSavePhilips", "mnuSaveXY"};
  std::vector<std::string> inputs;
  for (int i = 0; i < 40; ++i) {
    const std::string path = dir.File("in/f" + std::to_string(i) + ".dat");
    if (i % 9 == 8) {
      test::WriteFile(path, "broken\r\n");
    } else {
      MenuOutput(base, "mnuDbws", "answer Quartz " + std::to_string(i) + "\n", writers[i % 5], path);
    }
    inputs.push_back("in/f" + std::to_string(i) + ".dat");
  }
  std::map<int, Outcome> runs;
  for (int jobs : {1, 8}) {
    const std::string out = "j" + std::to_string(jobs);
    fs::create_directory(dir.path() / out);
    std::vector<std::string> args = {"--to", "udf", "-j", std::to_string(jobs), "-o", out};
    args.insert(args.end(), inputs.begin(), inputs.end());
    runs[jobs] = Convert(args, true, dir.path().string());
    EXPECT_EQ(runs[jobs].status, 1);
  }
  EXPECT_EQ(runs[1].err, runs[8].err);
  int compared = 0;
  for (const auto& e : fs::directory_iterator(dir.File("j1"))) {
    EXPECT_EQ(ReadFile(e.path().string()), ReadFile(dir.File("j8/" + e.path().filename().string())))
        << e.path();
    ++compared;
  }
  EXPECT_GT(compared, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.File("j8")), fs::directory_iterator{}), compared);
}

// A damaged UXD file on which xylib's reader crashes: the batch runner and
// the converter at one and at several workers report it and go on; the
// files behind it are converted.
TEST(Convert, AFileThatCrashesXylibFailsAloneInEveryProgram) {
  TempDir dir;
  const std::string damaged =
      dir.Write("damaged.uxd", "_FILEVERSION=2\n_DRIVE=COUPLED\n_2THETACOUNTS\n10 5\n_2THETACOUNTS\n");
  std::string out, err;
  const int status = RunBatchBinary("open " + damaged + "\nrun mnuOpenAny\nprint pad\nprint workspace\n", out, err);
  EXPECT_EQ(status, 0) << err;
  EXPECT_NE(out.find("Format: Bruker Diffrac-AT UXD (uxd)\r\nxylib could not read this file (it stopped on signal "),
            std::string::npos)
      << out;

  std::vector<std::string> inputs = {damaged};
  for (int i = 0; i < 3; ++i) inputs.push_back(dir.Write("after" + std::to_string(i) + ".dat", DbwsFixture()));
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const std::string folder = dir.File(std::string("j") + jobs);
    fs::create_directory(folder);
    std::vector<std::string> args = {"--to", "xy", "--from", "xylib", "-j", jobs, "-o", folder};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const Outcome r = Convert(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("damaged.uxd: xylib could not read this file (it stopped on signal "),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("converted 3 of 4 files, 1 failed"), std::string::npos) << r.out;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(fs::is_regular_file(folder + "/after" + std::to_string(i) + ".xy"));
    EXPECT_FALSE(fs::exists(folder + "/damaged.xy"));
  }
  // Found by the content (--from auto) it fails the same way.
  const Outcome r = Convert({"--to", "xy", "-o", dir.path().string(), damaged});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("xylib could not read this file (it stopped on signal "), std::string::npos) << r.err;
}

}  // namespace
}  // namespace xandor

// SPDX-License-Identifier: GPL-3.0-or-later
// xandor-convert --merge: repeated scans summed or averaged into one file on
// the points of the first, checked against numpy's sums and interpolation;
// what it refuses, each with its line and nothing written.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "support/test_support.h"

namespace xandor {
namespace {

// Runs the converter through a shell and returns its output, with stderr folded in by 2>&1 so that
// refusals can be searched for in the same text. The arguments go into the command line unquoted,
// so a path with a blank would split in two. The status is the raw wait status: callers take the
// exit code out with WEXITSTATUS.
std::string Convert(const std::string& args, int* status) {
  return test::CommandOutput(std::string(XANDOR_CONVERT_EXE) + " --quiet --clock \"2026-12-22 03:37:21\" " + args +
                                 " 2>&1",
                             status);
}

// 10 to 20 degrees at a step of 0.02, shifted by `offset`; counts 100 + k sin(x).
std::string Scan(double offset, int k) {
  std::ostringstream xy;
  xy.precision(10);
  for (int i = 0; i <= 500; ++i) {
    const double x = 10 + 0.02 * i + offset;
    // The cast drops the fraction toward zero, as Python's int() does, so the numpy script below
    // rebuilds the same counts. With k = 50 at x = 10, 50 sin(10) is about -27.2, giving 73;
    // rounding down would give 72.
    xy << x << " " << 100 + static_cast<int>(k * std::sin(x)) << "\r\n";
  }
  return xy.str();
}

// Reads numbers up to the first thing on a line that is not one. The \r left by getline counts as
// white space to >>, but a line holding nothing else must be skipped, or it would add an empty row
// and shift the indices.
std::vector<std::vector<double>> Rows(const std::string& text) {
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#' || line == "\r") continue;
    std::istringstream in(line);
    std::vector<double> row;
    for (double v; in >> v;) row.push_back(v);
    rows.push_back(row);
  }
  return rows;
}

TEST(ConvertMerge, SumsAndMeansOnTheFirstFilesPointsWithEsdsCombined) {
  test::TempDir dir;
  dir.Write("a.xy", Scan(0, 50));
  dir.Write("b.xy", Scan(0, 80));
  dir.Write("c.xy", Scan(0.01, 30));  // half a step off: interpolated
  int status = -1;
  std::string out = Convert("--from xy --to xye --merge sum -o " + dir.File("sum.xye") + " " + dir.File("a.xy") + " " +
                                dir.File("b.xy") + " " + dir.File("c.xy"),
                            &status);
  ASSERT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("merged 3 files into " + dir.File("sum.xye")), std::string::npos) << out;
  // numpy: a + b + c interpolated at a's points inside the overlap; the
  // variances the counts (at least 1), c's with the squared weights.
  const std::string want = test::RunPython3(
      "import numpy as np\n"
      "def scan(off,k):\n"
      "  x=10+0.02*np.arange(501)+off\n"
      "  return x,np.array([100+int(k*np.sin(v)) for v in x],float)\n"
      "xa,a=scan(0,50); _,b=scan(0,80); xc,c=scan(0.01,30)\n"
      "keep=(xa>=xc[0])&(xa<=xc[-1])\n"
      "x=xa[keep]\n"
      "ci=np.interp(x,xc,c)\n"
      "j=np.searchsorted(xc,x)\n"
      "t=(x-xc[j-1])/(xc[j]-xc[j-1])\n"
      "vc=(1-t)**2*np.maximum(c[j-1],1)+t**2*np.maximum(c[j],1)\n"
      "y=a[keep]+b[keep]+ci\n"
      "e=np.sqrt(np.maximum(a[keep],1)+np.maximum(b[keep],1)+vc)\n"
      "for r in zip(x,y,e): print('%.12g %.12g %.12g'%r)\n",
      "merge");
  const auto got = Rows(test::ReadFile(dir.File("sum.xye"))), expected = Rows(want);
  ASSERT_EQ(got.size(), expected.size());
  // The third scan runs from 10.01 to 20.01, so the first file's point at 10 falls outside the
  // overlap and 500 of its 501 points remain, 10.02 to 20.
  ASSERT_EQ(got.size(), 500u);
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].size(), 3u) << i;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[i][c], expected[i][c], 1e-9 * std::abs(expected[i][c]) + 1e-6) << i;
  }

  // Two scans of one grid averaged into a format that holds a range: the
  // mean of each point.
  out = Convert("--from xy --to xye --merge mean -o " + dir.File("mean.xye") + " " + dir.File("a.xy") + " " +
                    dir.File("b.xy"),
                &status);
  ASSERT_EQ(WEXITSTATUS(status), 0) << out;
  const auto a = Rows(test::ReadFile(dir.File("a.xy"))), b = Rows(test::ReadFile(dir.File("b.xy"))), mean = Rows(test::ReadFile(dir.File("mean.xye")));
  ASSERT_EQ(mean.size(), a.size());
  for (size_t i = 0; i < a.size(); i += 50) {
    EXPECT_NEAR(mean[i][1], (a[i][1] + b[i][1]) / 2, 1e-9) << i;
    // The variance of a sum of counts is the sum itself, and halving the sum halves its esd. At
    // the first point the counts are 73 and 57: mean 65, esd sqrt(130) / 2, about 5.70.
    EXPECT_NEAR(mean[i][2], std::sqrt(a[i][1] + b[i][1]) / 2, 1e-6) << i;
  }
}

TEST(ConvertMerge, RefusalsSayWhyAndWriteNothing) {
  test::TempDir dir;
  dir.Write("a.xy", Scan(0, 50));
  dir.Write("b.xy", Scan(0, 80));
  // Covers 40 to 50 degrees, clear of the 10 to 20 of the other scans.
  dir.Write("far.xy", Scan(30, 50));
  dir.Write("taken.xye", "kept");
  const std::string a = dir.File("a.xy"), b = dir.File("b.xy");
  // Exit status 1 goes with a merge that was refused or failed on its files, 2 with a command line
  // that is itself wrong.
  struct Case {
    std::string args;
    int status;
    std::string says;
  } cases[] = {
      {"--merge sum -o " + dir.File("m.xye") + " " + a + " " + dir.File("far.xy"), 1,
       "xandor-convert: not merged: the patterns do not overlap"},
      {"--merge sum -o " + dir.File("m.xye") + " " + a + " " + dir.File("none.xy"), 1,
       "xandor-convert: nothing merged: 1 of 2 files could not be read"},
      {"--merge sum -o " + dir.File("taken.xye") + " " + a + " " + b, 1,
       "xandor-convert: skipped: exists: use --force: " + dir.File("taken.xye")},
      {"--merge sum -o " + a + " --force " + a + " " + b, 1, "xandor-convert: would write over an input: " + a},
      {"--merge sum -o " + dir.path().string() + " " + a + " " + b, 1, "the output is a folder"},
      {"--merge sum " + a + " " + b, 2, "--merge writes one file: name it with -o FILE"},
      {"--merge sum -o " + dir.File("m.xye") + " " + a, 2, "--merge wants two FILEs or more"},
      {"--merge all -o " + dir.File("m.xye") + " " + a + " " + b, 2, "--merge wants sum or mean"},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::string out = Convert("--from xy --to xye " + c.args, &status);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
    // The cases share one folder, so an output left by one would also fail those after it.
    EXPECT_FALSE(std::filesystem::exists(dir.File("m.xye"))) << c.args;
  }
  EXPECT_EQ(test::ReadFile(dir.File("taken.xye")), "kept");
  // One case names this input as the output with --force, which must not lift the protection of
  // inputs. Scan gives the same text for the same arguments, so it serves as the reference.
  EXPECT_EQ(test::ReadFile(dir.File("a.xy")), Scan(0, 50));
}

}  // namespace
}  // namespace xandor

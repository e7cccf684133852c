// SPDX-License-Identifier: GPL-3.0-or-later
// xandor-convert's pattern operations between reading and writing: a Mo
// scan as Cu-equivalent xye in Q, checked against numpy; the operations'
// refusals as file failures and their bad values as usage errors.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "support/test_support.h"

namespace xandor {
namespace {

std::string Convert(const std::string& args, int* status) {
  return test::CommandOutput(std::string(XANDOR_CONVERT_EXE) + " --quiet --clock \"2026-12-22 03:37:21\" " + args +
                                 " 2>&1",
                             status);
}

TEST(ConvertSteps, MoScansBecomeCuEquivalentXyeInQ) {
  test::TempDir dir;
  // Two free X, Y scans, 5 to 40 degrees at Mo K-alpha1.
  for (const char* name : {"a.xy", "b.xy"}) {
    std::ostringstream xy;
    for (int i = 0; i <= 700; ++i) xy << 5 + 0.05 * i << " " << 100 + (i % 23) << "\r\n";
    dir.Write(name, xy.str());
  }
  int status = -1;
  const std::string out =
      Convert("--from xy --to xye --source-wavelength \"Mo -K alpha 1\" --wavelength 1.540562 --axis q -o " +
                  dir.path().string() + " " + dir.File("a.xy") + " " + dir.File("b.xy"),
              &status);
  ASSERT_EQ(WEXITSTATUS(status), 0) << out;
  const std::vector<std::string> lines = test::SplitCrLf(test::ReadFile(dir.File("a.xye")));
  ASSERT_GT(lines.size(), 4u);
  EXPECT_EQ(lines[1], "# wavelength: 1.540562");
  EXPECT_EQ(lines[2], "# x: Q (1/A)");
  // Q does not depend on the wavelength: numpy's 4 pi sin(theta) / lambda
  // of the Mo angles, to the six places the writer gives.
  const std::string q = test::RunPython3(
      "import numpy as np\n"
      "tt=5+0.05*np.arange(701)\n"
      "q=4*np.pi*np.sin(np.radians(tt/2))/0.7093\n"
      "print(' '.join('%.6f'%v for v in q))\n",
      "q");
  std::istringstream want(q);
  size_t n = 0;
  for (size_t i = 3; i < lines.size() && !lines[i].empty(); ++i, ++n) {
    std::string expect;
    want >> expect;
    std::istringstream row(lines[i]);
    std::string x;
    row >> x;
    // The writer trims trailing zeros.
    EXPECT_NEAR(std::stod(x), std::stod(expect), 1.5e-6) << lines[i];
  }
  EXPECT_EQ(n, 701u);
}

TEST(ConvertSteps, RefusalsFailTheFileAndBadValuesAreUsageErrors) {
  test::TempDir dir;
  dir.Write("one.xy", "10 100\r\n10.02 120\r\n10.04 90\r\n");
  struct Case {
    const char* args;
    int status;
    const char* says;
  } cases[] = {
      {"--to xye --axis q", 1, "not converted: --axis: the wavelength is not known"},
      {"--to xye --rebin 5", 1, "not converted: --rebin: the step 5 is wider than the pattern's range, 10 to 10.04"},
      {"--to dbws --axis q", 2, "--axis q: dbws files hold 2 theta; write xyz, xy, y, xye or csv"},
      {"--to xye --axis theta", 2, "--axis wants 2theta, d or q"},
      {"--to xye --smooth 4,2", 2, "--smooth wants W,O: an odd width from 3 and an order below it"},
      {"--to xye --normalise monitor", 1, "not converted: --normalise: the file names no monitor count"},
      {"--to xye --subtract-background=poly:3:50-60", 1,
       "not converted: --subtract-background: a polynomial of order 3 needs 4 points in the ranges, there are 0"},
      {"--to xye --subtract-background=poly:2:12-10", 2,
       "--subtract-background=poly:N[:LOW-HIGH,...]: a range's low end must lie below its high end"},
      {"--to xye --subtract-background=snip", 2, "--subtract-background=poly:N[:LOW-HIGH,...]: it does not start with poly"},
  };
  for (const Case& c : cases) {
    int status = -1;
    const std::string out = Convert(std::string("--from xy --force ") + c.args + " " + dir.File("one.xy"), &status);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args << "\n" << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << c.args << "\n" << out;
  }
  // Rebinning keeps the integrated intensity: 3 cells of 0.02 as 2 of 0.03.
  int status = -1;
  const std::string out = Convert("--from xy --force --to xyz --rebin 0.03 " + dir.File("one.xy"), &status);
  ASSERT_EQ(WEXITSTATUS(status), 0) << out;
  // A title line, then x, y, z separated by commas.
  std::string text = test::ReadFile(dir.File("one.xyz"));
  text = text.substr(text.find('\n') + 1);
  for (char& c : text) c = c == ',' ? ' ' : c;
  std::istringstream xyz(text);
  double x = 0, y = 0, z = 0, sum = 0;
  int points = 0;
  while (xyz >> x >> y >> z) {
    sum += y * 0.03;
    ++points;
  }
  EXPECT_EQ(points, 2);
  EXPECT_NEAR(sum, (100 + 120 + 90) * 0.02, 1e-6);
}

}  // namespace
}  // namespace xandor

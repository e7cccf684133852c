// SPDX-License-Identifier: GPL-3.0-or-later
// Matching lines to a cell, automatic indexing and taking a candidate, as
// the workbench's commands and xandor-batch run them.
#include "cell/indexing_commands.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "cell/diagnostics.h"
#include "support/test_support.h"

namespace xandor::cell {
namespace {

// Wavelength handed to the direct calls. The scripts below type the same number as text, so the
// two have to be changed together.
constexpr double kLambda = 1.5405929;

// The path is built from the source directory, so the test finds its list whatever the working
// directory is; name is relative to tests/data/indexing.
std::vector<double> ReadList(const std::string& name) {
  return test::FirstNumbers(std::string(XANDOR_SOURCE_DIR) + "/tests/data/indexing/" + name);
}

// One row of truth: lattice is the centring letter passed to MatchAndRefine, and cell holds a, b,
// c followed by alpha, beta, gamma in degrees.
struct Known {
  const char* name;
  const char* lattice;
  std::array<double, 6> cell;
};
// The clean synthetic lists (tests/data/indexing/synthetic, truth.json).
const Known kKnown[] = {
    {"NaCl", "F", {5.6402, 5.6402, 5.6402, 90, 90, 90}},
    {"CsCl", "P", {4.123, 4.123, 4.123, 90, 90, 90}},
    {"spinel", "F", {8.0831, 8.0831, 8.0831, 90, 90, 90}},
    {"W", "I", {3.1652, 3.1652, 3.1652, 90, 90, 90}},
    {"garnet", "I", {12.005, 12.005, 12.005, 90, 90, 90}},
    {"rutile", "P", {4.5937, 4.5937, 2.9587, 90, 90, 90}},
    {"anatase", "I", {3.7845, 3.7845, 9.5143, 90, 90, 90}},
    {"BaTiO3", "P", {3.9945, 3.9945, 4.0335, 90, 90, 90}},
    {"ZnO", "P", {3.2498, 3.2498, 5.2066, 90, 90, 120}},
    {"quartz", "P", {4.9134, 4.9134, 5.4052, 90, 90, 120}},
    {"calcite", "R", {4.99, 4.99, 17.062, 90, 90, 120}},
    {"Mg", "P", {3.2094, 3.2094, 5.2108, 90, 90, 120}},
    {"aragonite", "P", {4.9614, 7.9671, 5.7404, 90, 90, 90}},
    {"barite", "P", {8.884, 5.457, 7.157, 90, 90, 90}},
    {"KNO3", "P", {5.414, 9.164, 6.431, 90, 90, 90}},
    {"baddeleyite", "P", {5.1507, 5.2028, 5.3156, 90, 99.18, 90}},
    {"monazite", "P", {6.79, 7.02, 6.47, 90, 103.4, 90}},
    {"orthoclase", "C", {8.56, 12.97, 7.21, 90, 116.0, 90}},
};

// Derives the cell type number from the metric alone. The exact comparisons hold because the table
// stores literals: NaCl gives 0, rutile 1, aragonite 2, quartz 4, monazite 5. Types 3 and 6 are
// never returned, so a rhombohedral-axes or triclinic row in the table would need a new branch
// here.
int CellTypeOfCell(const std::array<double, 6>& c) {
  // Has to come before the a == b test: quartz also has equal a and b and would otherwise be taken
  // as type 1.
  if (c[5] == 120) return 4;
  if (c[4] != 90) return 5;
  if (c[0] == c[1] && c[1] == c[2]) return 0;
  if (c[0] == c[1]) return 1;
  return 2;
}

// Rows count from 1 while the vector counts from 0, so tt[12] becomes row 13.
std::vector<MatchLine> Lines(const std::vector<double>& tt) {
  std::vector<MatchLine> out;
  for (size_t i = 0; i < tt.size(); ++i) {
    MatchLine m;
    m.row = static_cast<int>(i) + 1;
    m.twoTheta = tt[i];
    out.push_back(m);
  }
  return out;
}

TEST(MatchPeaks, AStartOnePercentOffConvergesToTheTrueCellOnEveryCleanList) {
  for (const Known& k : kKnown) {
    SCOPED_TRACE(k.name);
    std::array<double, 6> start = k.cell;
    // Only the lengths are moved, NaCl from 5.6402 to 5.6966; the angles, monoclinic beta
    // included, start at their true values.
    for (int i = 0; i < 3; ++i) start[i] *= 1.01;
    const MatchResult r = MatchAndRefine(Lines(ReadList(std::string("synthetic/") + k.name + ".txt")),
                                         CellTypeOfCell(k.cell), k.lattice, start, kLambda, true);
    ASSERT_TRUE(r.converged) << r.failure;
    for (int i = 0; i < 6; ++i) {
      // Accepts the larger of three esds and a fixed floor, so a very small esd cannot make the
      // check stricter than the floor: for NaCl 2e-4 * 5.6402 = 0.0011 on a, and 0.01 degree on an
      // angle.
      const double tol = std::max(3 * r.esd[i], i < 3 ? 2e-4 * k.cell[i] : 0.01);
      EXPECT_NEAR(r.cell[i], k.cell[i], tol) << "parameter " << i;
    }
    // One line per list may stay without indices; a second one fails the test.
    int unindexed = 0;
    for (const MatchLine& m : r.lines) unindexed += !m.indexed;
    EXPECT_LE(unindexed, 1);
  }
}

// The first reflection of a primitive cubic cell with a = 3 is 1 0 0, at 2 * asin(1.5405929 / 6),
// about 29.8 degrees, far above the three lines given.
TEST(MatchPeaks, NoReflectionWithinTheToleranceIsSaid) {
  const MatchResult r = MatchAndRefine(Lines({10.0, 10.5, 11.0}), 0, "P", {3.0, 3.0, 3.0, 90, 90, 90}, kLambda, false);
  EXPECT_FALSE(r.converged);
  EXPECT_EQ(r.failure, "No reflection of the cell lies within the tolerance of any line.");
}

TEST(MatchPeaks, APlantedMisindexedLineIsFlaggedByTheDiagnostics) {
  std::vector<double> tt = ReadList("synthetic/garnet.txt");
  tt[12] += 0.045;  // within the window, far outside the noise
  const MatchResult r = MatchAndRefine(Lines(tt), 0, "I", {12.005, 12.005, 12.005, 90, 90, 90}, kLambda, true);
  ASSERT_TRUE(r.converged);
  // The shifted line must still get indices: the loop below drops lines without them, and a
  // dropped line could not be flagged.
  ASSERT_TRUE(r.lines[12].indexed);
  RefinedCell rec;
  rec.method = "least squares";
  rec.cellType = 0;
  rec.cell = r.cell;
  // Only a is marked as refined, since b and c follow it in a cubic cell. These flags and
  // refineZero describe the fit made above to the diagnostics.
  rec.refineCell = {true, false, false, false, false, false};
  rec.refineZero = true;
  rec.zero = r.zero;
  rec.wavelength = kLambda;
  // Skipping lines without indices can shift positions in rec.reflections against r.lines. Each
  // entry therefore carries its row, and the last check compares rows, not positions.
  for (const MatchLine& m : r.lines)
    if (m.indexed)
      rec.reflections.push_back({m.h, m.k, m.l, m.twoTheta, m.calc2Theta, 1, m.row});
  const Diagnostics d = ComputeDiagnostics(rec);
  const std::vector<size_t> flagged = FlaggedReflections(d);
  ASSERT_EQ(flagged.size(), 1u);
  EXPECT_EQ(rec.reflections[flagged[0]].row, 13);
}

// Builds the opening of a batch script: the refinement window, data type 0 (2 theta), the
// wavelength, and the list pasted downwards from row 1 of column 4. Callers append their own
// commands, so the text ends with a newline.
std::string ListScript(const std::string& file) {
  std::string script = "run mnuRefine\nrun frmRefine.mnuSetDataType(0)\ntype txt 1.5405929\npaste grid 1 4 ";
  bool first = true;
  for (double v : ReadList(file)) {
    // The separator is a backslash followed by the letter n, not a line break; a real one would
    // end the paste command after the first value.
    script += (first ? "" : "\\n") + std::to_string(v);
    first = false;
  }
  return script + "\n";
}

TEST(AutoIndexCommand, CandidatesPrintedThenTheFirstTakenIntoTheWindowAndMatched) {
  std::string out, err;
  // Order matters: each answer line stands before the command that asks for it, 1 for the
  // candidate and P for the lattice, and a candidate can only be taken after indexing has run.
  const std::string script = ListScript("synthetic/rutile.txt") +
                             "run frmRefine.mnuAutoIndex\nprint candidates\nanswer 1\nrun frmRefine.mnuUseCandidate\n"
                             "print state\nprint grid\nanswer P\nrun frmRefine.mnuMatchPeaks\nprint pad\n";
  ASSERT_EQ(test::RunScript(script, out, err), 0) << err;
  // Checks the whole header but only the first digits of a, 4.59 of 4.5937, so later decimals are
  // free to vary.
  EXPECT_NE(out.find("# rank\tsystem\tlattice\ta\tb\tc\talpha\tbeta\tgamma\tvolume\tM20\tFN\tunindexed\tzero\n1\t"
                     "tetragonal\ttP\t4.59"),
            std::string::npos)
      << out;
  // Cell type 1 is tetragonal, and box 2 holds c, 2.9587 in the truth table. Both must come from
  // the candidate, because the script sets neither.
  EXPECT_NE(out.find("CmbCellType.ListIndex=1"), std::string::npos);
  EXPECT_NE(out.find("txtRefine(2).Text=2.95"), std::string::npos);
  EXPECT_NE(out.find("\n1\t1\t1\t0\t27."), std::string::npos) << out;  // row 1: 1 1 0
  EXPECT_NE(out.find("Every line indexed."), std::string::npos);
}

TEST(AutoIndexCommand, BadInputEndsInItsLine) {
  struct Case {
    std::string script;
    const char* line;
  };
  // Each script breaks one rule and meets the others, so the expected line is the one reached. The
  // d values with wavelength 0 fall from 4 to 1.5, which is ascending order in 2 theta. The list
  // with 190 has four ascending lines, and the first row out of range, row 2, is the one named.
  const Case cases[] = {
      {"run mnuRefine\nrun frmRefine.mnuSetDataType(0)\ntype txt 1.5405929\npaste grid 1 4 20\\n30\\n40\n"
       "run frmRefine.mnuAutoIndex\n",
       "Automatic indexing needs at least 4 lines; there are 3."},
      {"run mnuRefine\nrun frmRefine.mnuSetDataType(0)\ntype txt 1.5405929\npaste grid 1 4 20\\n30\\n30\\n40\\n50\n"
       "run frmRefine.mnuAutoIndex\n",
       "Rows 2 and 3: the lines must be distinct and in ascending order of 2 theta."},
      {"run mnuRefine\nrun frmRefine.mnuSetDataType(2)\ntype txt 0\npaste grid 1 4 4\\n3\\n2\\n1.5\n"
       "run frmRefine.mnuAutoIndex\n",
       "Wrong wavelength..."},
      {"run mnuRefine\nrun frmRefine.mnuSetDataType(0)\ntype txt 1.5405929\npaste grid 1 4 20\\n190\\n200\\n210\n"
       "run frmRefine.mnuAutoIndex\n",
       "Row 2: 2 theta 190.0000 lies outside 0 to 180 degrees."},
      {"run mnuRefine\nanswer 1\nrun frmRefine.mnuUseCandidate\n", "No candidates yet: run Automatic indexing first."},
  };
  for (const Case& c : cases) {
    std::string out, err;
    // The pad is printed after the refused command, and that is where the message is looked up.
    // The return value of RunScript is not checked here.
    test::RunScript(c.script + "print pad\n", out, err);
    EXPECT_NE(out.find(c.line), std::string::npos) << c.script << "\n" << out;
  }
}

}  // namespace
}  // namespace xandor::cell

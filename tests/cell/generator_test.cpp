/*
 * Runs the generator of reflections from a cell and checks its three destinations: the report pad,
 * the data grid and the standard grid. SetCell chooses the cell type and fills its boxes, Generate
 * queues the answers and runs the command, and GridList reads the reflections back. The answers
 * are the 2 theta limit, the three index maxima and, for cell types that ask, the lattice symbol.
 * Exact texts pin down format and rounding, a plain swap sort checks the order, and gemmi supplies
 * independent d spacings for the lattices.
 */
#include "cell/generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "bench_fixture.h"
#include "cell/oracle.h"

namespace xandor::cell {
namespace {

using test::LoadedBench;

// Sets the cell and runs a destination with the prompts answered.
void Generate(LoadedBench& b, const std::string& command, const std::vector<std::string>& answers) {
  // The answers must be queued before the run. Afterwards none may be left, so a list with one
  // answer too many fails here, for example a symbol for a cell type that does not ask for one.
  for (const std::string& a : answers) b.t.platform.Answer(a);
  b.Run(command);
  EXPECT_TRUE(b.t.platform.Pending().empty());
  EXPECT_EQ(b.t.platform.BusyDepth(), 0);
}

void SetCell(LoadedBench& b, int type, const std::vector<std::string>& cell) {
  // The type comes first because it decides which boxes are enabled. The list goes by position and
  // disabled boxes are skipped, so a monoclinic list still needs its 90 in place 3 to bring 103 to
  // place 4.
  b.CellType(type);
  for (size_t i = 0; i < cell.size(); ++i)
    if (b.w->txtRefine[i].enabled) b.Box(static_cast<int>(i), cell[i]);
}

struct Listed {
  int h, k, l;
  std::string d;
};

// The reflections of the data grid after "send to data grid".
std::vector<Listed> GridList(const Workbench& w) {
  std::vector<Listed> out;
  // The first empty H cell ends the list. The row is tested before the cell, so a completely
  // filled grid is not read past its end.
  for (int r = 1; r < w.grid.Rows() && !w.grid.Text(r, 1).empty(); ++r)
    out.push_back({std::stoi(w.grid.Text(r, 1)), std::stoi(w.grid.Text(r, 2)), std::stoi(w.grid.Text(r, 3)),
                   w.grid.Text(r, 4)});
  return out;
}

TEST(Generator, CubicExampleToTheReportPad) {
  LoadedBench b;
  SetCell(b, 0, {"5.0"});
  // At a limit of 60 degrees d must be at least 1.540562 / (2 sin 30) = 1.540562, so h^2 + k^2 +
  // l^2 is at most 10 for a = 5. Seven is no sum of three squares, which leaves nine planes. 2 2 1
  // has the same d as 3 0 0, and only the latter is listed.
  Generate(b, "mnuGenerate", {"60", "10", "10", "10", "P"});
  const std::vector<std::string> expected = {
      "The maximum value for h,k,l is related to the available memory... ",
      kDashLine,
      "Direct and reciprocal values of the parameters:",
      "  5.0000           0.2000  ",
      "  5.0000           0.2000  ",
      "  5.0000           0.2000  ",
      " 90.0000          90.0000  ",
      " 90.0000          90.0000  ",
      " 90.0000          90.0000  ",
      "125.0000           0.0080  ",
      kDashLine,
      "Computing d, theta. This may take a while, please wait.",
      "Wavelength used : 1.540562",
      "2 theta limit : 60",
      "HKL limits :10  10  10",
      "cubic cell, P",
      "9 planes...",
      kDashLine,
      "           h    k    l       d /A   2 theta /deg",
      kDashLine,
      "   1       1    0    0      5.00000   17.72413 ",
      "   2       1    1    0      3.53553   25.16772 ",
      "   3       1    1    1      2.88675   30.95182 ",
      "   4       2    0    0      2.50000   35.89102 ",
      "   5       2    1    0      2.23607   40.30013 ",
      "   6       2    1    1      2.04124   44.34039 ",
      "   7       2    2    0      1.76777   51.66436 ",
      "   8       3    0    0      1.66667   55.05426 ",
      "   9       3    1    0      1.58114   58.30929 ",
  };
  EXPECT_EQ(b.Lines(), expected);
}

TEST(Generator, CentringSymbolsOfTheCubicCell) {
  struct Case {
    std::string answer;
    std::string reported;
    std::vector<std::string> firstIndices;
  };
  for (const Case& c : std::vector<Case>{{"I", "cubic cell, I", {"1 1 0", "2 0 0", "2 1 1", "2 2 0"}},
                                         {"i", "cubic cell, I", {"1 1 0", "2 0 0", "2 1 1", "2 2 0"}},
                                         {"F", "cubic cell, F", {"1 1 1", "2 0 0", "2 2 0", "3 1 1"}}}) {
    SCOPED_TRACE(c.answer);
    LoadedBench b;
    SetCell(b, 0, {"5.0"});
    Generate(b, "mnuPutinGrid", {"90", "10", "10", "10", c.answer});
    EXPECT_NE(b.LineStarting(c.reported), "");
    const auto list = GridList(*b.w);
    ASSERT_GE(list.size(), 4u);
    for (size_t i = 0; i < 4; ++i)
      EXPECT_EQ(std::to_string(list[i].h) + " " + std::to_string(list[i].k) + " " + std::to_string(list[i].l),
                c.firstIndices[i]);
  }
}

TEST(Generator, UnknownSymbolStopsQuietly) {
  // The answer is put in capitals but not trimmed: " P" keeps its blank in the report and is not
  // recognised as P.
  for (auto [answer, reported] : {std::pair{"x", "cubic cell, X"}, std::pair{" P", "cubic cell,  P"}}) {
    LoadedBench b;
    SetCell(b, 0, {"5.0"});
    Generate(b, "mnuGenerate", {"60", "10", "10", "10", answer});
    auto lines = b.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 3], reported);
    EXPECT_EQ(lines[lines.size() - 2],
              "Allowed symbols: Triclinic P; Monoclinic P, C; Orthorombic P, C, I, F; Tetragonal P, I; Hexagonal P; "
              "Trigonal R; Cubic P, I, F.");
    EXPECT_EQ(lines.back(), "");
  }
}

TEST(Generator, FailuresReportTheirLine) {
  struct Case {
    const char* name;
    int type;
    std::vector<std::string> cell;
    std::string wave;
    std::vector<std::string> answers;  // "<cancel>" cancels
    std::string last;
  };
  // The answers show how far each run gets. Cell and wavelength are refused before the first
  // prompt, the limit right after its own. For the triclinic maximum, 16 gives 33 x 33 x 33 =
  // 35937 index triples, above the 16-bit limit of 32767, while 15 gives 29791.
  const std::vector<Case> cases = {
      {"zero cell length", 2, {"0", "5", "5"}, "1.540562", {}, "Incorrect cell parameters. Try again."},
      {"angle above 180", 6, {"5", "5", "5", "90", "181", "90"}, "1.540562", {},
       "Incorrect cell parameters. Try again."},
      {"wavelength 6", 0, {"5"}, "6", {}, "Wrong wavelength..."},
      {"limit 1", 0, {"5"}, "1.540562", {"1"}, "Choose another value for 2 theta limit."},
      {"limit not a number", 0, {"5"}, "1.540562", {"abc"}, "Type mismatch"},
      {"cancel at the h prompt", 0, {"5"}, "1.540562", {"60", "<cancel>"}, "Type mismatch"},
      {"an index maximum of 0", 0, {"5"}, "1.540562", {"60", "10", "0", "10"},
       "Choose another values for max H, K, L (higher than 1)."},
      {"triclinic 16 16 16", 6, {"5", "6", "7", "80", "85", "95"}, "1.540562", {"60", "16", "16", "16"},
       "Overflow"},
      {"cubic maximum of 32767", 0, {"5"}, "1.540562", {"60", "32767", "1", "1"}, "Overflow"},
      {"zero wavelength", 0, {"5"}, "0", {"60", "2", "2", "2", "P"}, "Subscript out of range"},
      {"impossible cell angles", 6, {"5", "5", "5", "10", "10", "170"}, "1.540562", {"60", "2", "2", "2"},
       "Invalid procedure call"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedBench b;
    SetCell(b, c.type, c.cell);
    b.Wave(c.wave);
    for (const std::string& a : c.answers) {
      // Cancelling is a reply of its own, not an empty answer typed in. At the h prompt it ends
      // with the same message as a text that is no number.
      if (a == "<cancel>") b.t.platform.Cancel();
      else b.t.platform.Answer(a);
    }
    b.Run("mnuGenerate");
    // No reply may be left over, so a case that expects a late failure cannot pass by stopping at
    // an earlier prompt.
    EXPECT_TRUE(b.t.platform.Pending().empty());
    EXPECT_EQ(b.t.platform.BusyDepth(), 0);
    ASSERT_FALSE(b.Lines().empty());
    EXPECT_EQ(b.Lines().back(), c.last);
    // A wavelength of 0 passes the first check and all prompts. The count of 0 planes is still
    // reported before the run fails on the empty list.
    if (std::string(c.name) == "zero wavelength") {
      EXPECT_EQ(b.Lines()[b.Lines().size() - 2], "0 planes...");
    }
  }
}

TEST(Generator, TriclinicSweepOfFifteenKeepsOneOfEachFriedelPair) {
  LoadedBench b;
  SetCell(b, 6, {"5.1", "6.2", "7.3", "81", "86", "97"});
  Generate(b, "mnuPutinGrid", {"100", "15", "15", "15"});
  EXPECT_NE(b.LineStarting("assuming P cell"), "");
  const auto list = GridList(*b.w);
  // A long list is required first, since the loop below would also pass on an empty one.
  ASSERT_GT(list.size(), 100u);
  for (const Listed& r : list) {
    // Of h k l and -h -k -l the one with positive l is kept; at l = 0 the sign of k decides, and
    // at k = l = 0 that of h. So -1 2 0 may appear, but 1 -2 0 may not.
    const bool first = r.l > 0 || (r.l == 0 && (r.k > 0 || (r.k == 0 && r.h > 0)));
    EXPECT_TRUE(first) << r.h << " " << r.k << " " << r.l;
  }
}

// The triclinic Q adds its cross terms as k l b* c* cos alpha*, h l a* c*
// cos beta*, h k a* b* cos gamma*. In this very oblique cell the sum lands on
// the other side of a single-precision step when added in another order.
TEST(Generator, TriclinicQAddsItsTermsInTheWrittenOrder) {
  LoadedBench b;
  SetCell(b, 6, {"6.551", "8.158", "8.703", "140.84", "43.56", "97.30"});
  Generate(b, "mnuGenerate", {"60", "3", "3", "3"});
  const auto lines = b.Lines();
  ASSERT_GE(lines.size(), 2u);
  // The whole line is compared as text because one step of single precision can change its last
  // digits.
  EXPECT_EQ(lines[lines.size() - 1], "   2       1   -3    3      1.69682   53.99550 ");
}

// The first selection compares d with 0.001 in single precision. In a cubic
// cell of 0.001 A at 0.0012 A, d of (1 0 0) is the single 0.001 itself: the
// three axes are no candidates, so no key removes two of them, and all
// three pass the second selection (d above lambda / 2).
TEST(Generator, FirstSelectionComparesInSinglePrecision) {
  LoadedBench b;
  SetCell(b, 0, {"0.001"});
  b.w->txt.text = "0.0012";
  // The limit of 80 degrees means d of at least 0.0012 / (2 sin 40) = 0.00093. The axes at 0.001
  // are inside and 1 1 0 at 0.00071 is outside, so the count of three stands for the axes alone.
  Generate(b, "mnuGenerate", {"80", "1", "1", "1", "P"});
  EXPECT_NE(b.LineStarting("3 planes..."), "");
}

TEST(Generator, OrthorhombicDropsReflectionsOfVerySmallSine) {
  // (1 0 0) of a = 100 A has sin theta 0.0077.
  auto listed100 = [](int type, std::vector<std::string> cell) {
    LoadedBench b;
    SetCell(b, type, cell);
    Generate(b, "mnuPutinGrid", {"20", "3", "1", "1", "P"});
    for (const Listed& r : GridList(*b.w))
      if (r.h == 1 && r.k == 0 && r.l == 0) return true;
    return false;
  };
  // The tetragonal cell has the same d for 1 0 0 and keeps the line, so the lower bound on the
  // sine must not be applied to both cell types.
  EXPECT_FALSE(listed100(2, {"100", "5", "5"}));
  EXPECT_TRUE(listed100(1, {"100", "100", "5"}));
}

TEST(Generator, RhombohedralSweepRunsToTheEnd) {
  LoadedBench b;
  // The angle stands in place 3, the first angle box. This type asks for no lattice symbol, so
  // four answers are enough.
  SetCell(b, 3, {"5.2", "5.2", "5.2", "75"});
  Generate(b, "mnuPutinGrid", {"120", "5", "5", "3"});
  EXPECT_NE(b.LineStarting("assuming R cell."), "");
  EXPECT_GT(GridList(*b.w).size(), 10u);
}

TEST(Generator, DataGridDestination) {
  LoadedBench b;
  // Starting from another data type makes the heading "d /A" checked below a result of the
  // command.
  b.w->SetDataType(b.s, 0);
  b.w->grid1.SetText(1, 1, "kept");
  SetCell(b, 0, {"8.0"});
  Generate(b, "mnuPutinGrid", {"160", "10", "10", "10", "P"});
  const std::string planes = b.LineStarting("data sent to grid");
  EXPECT_EQ(planes, "data sent to grid, as h,k,l and d; weigth is 1");
  const auto lines = b.Lines();
  // stoi reads the number at the start of the line and ignores the words after it.
  const int n = std::stoi(lines[lines.size() - 2]);  // "N planes..." precedes it
  // More than 50 planes are needed so that the list runs past the rows numbered up to 49.
  ASSERT_GT(n, 50);
  const Grid& g = b.w->grid;
  // The heading, the n reflections and two empty rows below them. The rows from 50 on carry no
  // number.
  EXPECT_EQ(g.Rows(), n + 3);
  EXPECT_EQ(g.Text(0, 4), "d /A");
  EXPECT_EQ(g.Text(49, 0), "49");
  for (int r = 50; r < g.Rows(); ++r) EXPECT_EQ(g.Text(r, 0), "") << r;
  for (int r = 1; r <= n; ++r) EXPECT_EQ(g.Text(r, 5), "1") << r;
  EXPECT_EQ(g.Text(n + 1, 1), "");
  // The d spacing is written with only the decimals it needs: 8 for 1 0 0, and 8 / sqrt(2) =
  // 5.656854 for 1 1 0.
  EXPECT_EQ(g.Text(1, 4), "8");
  EXPECT_EQ(g.Text(2, 4), "5.656854");

  // The data type is set to d also when the run stops early.
  b.w->SetDataType(b.s, 0);
  Generate(b, "mnuPutinGrid", {"1"});
  EXPECT_EQ(g.Text(0, 4), "d /A");
}

TEST(Generator, StandardGridDestination) {
  LoadedBench b;
  b.w->grid1.SetText(1, 1, "3.1");
  b.w->grid1.SetText(4, 1, "obs");
  SetCell(b, 0, {"5.0"});
  Generate(b, "mnuSendHKLToStd", {"60", "10", "10", "10", "P"});
  const Grid& g = b.w->grid1;
  // The heading, nine planes and one empty row.
  EXPECT_EQ(g.Rows(), 11);
  // The picture shows at least two decimals and at most five, so 5 becomes "5.00" and 3.535534
  // becomes "3.53553".
  const std::vector<std::string> theor = {"5.00", "3.53553", "2.88675", "2.50", "2.23607",
                                          "2.04124", "1.76777", "1.66667", "1.58114"};
  for (size_t i = 0; i < theor.size(); ++i) EXPECT_EQ(g.Text(static_cast<int>(i + 1), 0), theor[i]);
  // Only column 0 is written. Observed values in column 1 have to survive, also the text in row 4.
  EXPECT_EQ(g.Text(1, 1), "3.1");
  EXPECT_EQ(g.Text(4, 1), "obs");
  EXPECT_EQ(b.LineAfter("Data sent to standard grid, theroretical values, as d values", 4),
            "   1       1    0    0      5.00000   17.72413 ");
}

// The Theor. cell is the single-precision d itself in the picture, while the
// listed line goes through its 7-digit text: for a = 5.1 the d of (1 1 0) is
// 3.6062445..., whose text 3.606245 lists as 3.60625.
TEST(Generator, StandardGridPicturesTheSingleValueItself) {
  LoadedBench b;
  SetCell(b, 0, {"5.1"});
  Generate(b, "mnuSendHKLToStd", {"60", "10", "10", "10", "P"});
  EXPECT_EQ(b.w->grid1.Text(2, 0), "3.60624");
  EXPECT_EQ(b.LineAfter("Data sent to standard grid, theroretical values, as d values", 5),
            "   2       1    1    0      3.60625   24.66639 ");
}

// The sort must give the order of repeated neighbour swaps.
TEST(Generator, StableSortGivesTheOrderOfNeighbourSwaps) {
  LoadedBench b;
  for (int type : {0, 4, 6}) {
    // The cell goes in as reciprocal values, hence the angle of 60 for the hexagonal type, whose
    // direct gamma is 120.
    auto rec = SweepReflections(b.s, type, 6, 6, 6, 1.540562, 0.2, 0.2, 0.15, 90, 90, type == 4 ? 60 : 90);
    std::vector<i16> sorted, swapped;
    // The lists hold record numbers counted from 1, not the records themselves, so each lookup
    // into rec subtracts 1.
    for (size_t i = 0; i < rec.size(); ++i)
      if (rec[i].d > 0.001) sorted.push_back(static_cast<i16>(i + 1));
    swapped = sorted;
    SortByDecreasingD(rec, sorted);
    for (bool swap = true; swap;) {
      swap = false;
      // Neighbours change places only when the first d is strictly smaller, so equal spacings keep
      // their order from the sweep. The cubic sweep has many such ties, like 3 0 0 and 2 2 1, and
      // a sort that is not stable would show there.
      for (size_t i = 0; i + 1 < swapped.size(); ++i)
        if (rec[static_cast<size_t>(swapped[i] - 1)].d < rec[static_cast<size_t>(swapped[i + 1] - 1)].d) {
          std::swap(swapped[i], swapped[i + 1]);
          swap = true;
        }
    }
    EXPECT_EQ(sorted, swapped) << type;
  }
}

// ---- Against gemmi --------------------------------------------------------


// Distinct values, largest first, values closer than tol counted once.
std::vector<double> Distinct(std::vector<double> v, double tol) {
  std::sort(v.begin(), v.end(), std::greater<>());
  std::vector<double> out;
  // Each value is compared with the last one kept, not with its neighbour. With a tolerance of 1,
  // the values 3, 2.5, 1.8 give 3 and 1.8.
  for (double x : v)
    if (out.empty() || out.back() - x > tol) out.push_back(x);
  return out;
}

TEST(Generator, DistinctSpacingsMatchGemmiForEveryLattice) {
  struct Case {
    int type;
    std::string symbol;  // "" for the types without a prompt
    std::vector<std::string> cell;
    std::string group;
  };
  const std::vector<Case> cases = {
      {0, "P", {"5.1"}, "P m -3 m"},
      {0, "I", {"5.1"}, "I m -3 m"},
      {0, "F", {"5.1"}, "F m -3 m"},
      {1, "P", {"4.3", "4.3", "6.1"}, "P 4/m m m"},
      {1, "I", {"4.3", "4.3", "6.1"}, "I 4/m m m"},
      {2, "P", {"4.1", "5.3", "6.7"}, "P m m m"},
      {2, "C", {"4.1", "5.3", "6.7"}, "C m m m"},
      {2, "I", {"4.1", "5.3", "6.7"}, "I m m m"},
      {2, "F", {"4.1", "5.3", "6.7"}, "F m m m"},
      {5, "P", {"5.3", "6.1", "7.4", "90", "103"}, "P 1 2/m 1"},
      {5, "C", {"5.3", "6.1", "7.4", "90", "103"}, "C 1 2/m 1"},
      {3, "", {"5.2", "5.2", "5.2", "65"}, "R -3 m:H"},
      {4, "", {"3.3", "3.3", "5.4"}, "P 6/m m m"},
      {6, "", {"4.5", "5.6", "6.3", "78", "85", "96"}, "P -1"},
  };
  const double lambda = 1.540562, limit = 100;
  std::ostringstream py;
  py.precision(17);
  // gemmi takes the rhombohedral lattice on hexagonal axes, so a = 5.2 with 65 degrees becomes a =
  // 5.588 and c = 12.235. The script stops if a spacing lies within 1e-4 of the limit, 1.00553,
  // where rounding alone could decide whether a reflection is listed.
  py << "import gemmi, math\n"
     << "lam, limit = " << lambda << ", " << limit << "\n"
     << "dmin = lam / (2 * math.sin(math.radians(limit / 2)))\n"
     << "def run(i, cell, group):\n"
     << "    if group.startswith('R'):\n"
     << "        a, al = cell[0], math.radians(cell[3])\n"
     << "        cell = [2 * a * math.sin(al / 2), 0, a * math.sqrt(3) * math.sqrt(1 + 2 * math.cos(al)), 90, 90, 120]\n"
     << "        cell[1] = cell[0]\n"
     << "    uc = gemmi.UnitCell(*cell)\n"
     << "    for hkl in gemmi.make_miller_array(uc, gemmi.SpaceGroup(group), dmin):\n"
     << "        d = uc.calculate_d(list(hkl))\n"
     << "        assert abs(d - dmin) > 1e-4, 'reflection at the limit'\n"
     << "        print(i, repr(d))\n";
  // All lattices go into one script, which costs a single start of Python. Each printed line
  // begins with the number of its case, by which the results are sorted apart below.
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::vector<double> cell(6);
    // The boxes that a cell type does not enable take their tied values.
    LoadedBench b;
    SetCell(b, c.type, c.cell);
    for (size_t j = 0; j < 6; ++j) cell[j] = Val(b.w->txtRefine[j].text);
    py << "run(" << i << ", [";
    for (size_t j = 0; j < 6; ++j) py << (j ? ", " : "") << cell[j];
    py << "], '" << c.group << "')\n";
  }
  int status = 0;
  const std::string out = test::RunPython(py.str(), status, "gemmi_check");
  ASSERT_EQ(status, 0) << out;
  std::vector<std::vector<double>> expected(cases.size());
  std::istringstream in(out);
  for (size_t i; in >> i;) {
    double d;
    in >> d;
    expected[i].push_back(d);
  }

  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.group);
    LoadedBench b;
    SetCell(b, c.type, c.cell);
    b.Wave(Str(lambda));
    // An index cannot exceed the cell edge divided by d, at most 7.4 / 1.0055 = 7.4 here. Maxima
    // of 10 therefore cut nothing off.
    std::vector<std::string> answers = {Str(limit), "10", "10", "10"};
    // The types without a symbol prompt get four answers, because a fifth would stay pending and
    // fail in Generate.
    if (!c.symbol.empty()) answers.push_back(c.symbol);
    Generate(b, "mnuPutinGrid", answers);
    std::vector<double> got;
    for (const Listed& r : GridList(*b.w)) got.push_back(Val(r.d));
    // Only the spacings are compared, because the two programs may choose different indices among
    // equivalent reflections. The tolerance also merges values that differ by one unit in the
    // sixth decimal of the grid text.
    const auto mine = Distinct(got, 2e-6), theirs = Distinct(expected[i], 2e-6);
    ASSERT_GT(theirs.size(), 5u);
    // The lengths must agree before the pairwise check, since one missing spacing would shift all
    // later pairs.
    ASSERT_EQ(mine.size(), theirs.size());
    for (size_t j = 0; j < mine.size(); ++j) EXPECT_NEAR(mine[j], theirs[j], 1e-5) << j;
  }
}

}  // namespace
}  // namespace xandor::cell

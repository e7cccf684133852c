/*
 * Checks how a polynomial error curve is fitted to measured standards and subtracted from data.
 * Rows of theoretical and observed values go into grid1 and the degree into txtPolynom;
 * usestandard reads both from the workbench, fits observed minus theoretical as a function of the
 * observed value, and writes its messages to the pad. Coefficients count from 1, so c[1] is the
 * constant term and c[3] belongs to the square. FitPolynomial and EvalPolynomial are also driven
 * directly, and the last test compares the fitted curves with numpy.
 */
#include "cell/calibration.h"

#include <gtest/gtest.h>

#include <sstream>

#include "bench_fixture.h"

namespace xandor::cell {
namespace {

using test::LoadedBench;

const std::vector<std::string> kFailureLines = {
    "Routine: usesStandard", "An error has occured...check the polynomial degree or the standard data...."};
const std::vector<std::string> kWarningLines = {
    "I don't check for the consistency of your data. Beware...",
    "If the data type for standard is different from the experimental data you'll get a mess."};

// Column 0 takes the theoretical value and column 1 the observed one. Data starts in grid row 1,
// so rows[0] lands there and row 0 is left as it was.
void Standard(LoadedBench& b, const std::vector<std::pair<std::string, std::string>>& rows) {
  for (size_t i = 0; i < rows.size(); ++i) {
    b.w->grid1.SetText(static_cast<int>(i + 1), 0, rows[i].first);
    b.w->grid1.SetText(static_cast<int>(i + 1), 1, rows[i].second);
  }
}

TEST(Calibration, DegreeZeroShiftsEveryValueAndReportsTheCorrection) {
  LoadedBench b;
  b.w->txtPolynom.text = "0";
  Standard(b, {{"2.0", "2.01"}, {"3.0", "3.01"}, {"4.0", "4.01"}});
  Array1<double> x;
  x.Resize(1);
  x(1) = 5.0;
  // Each row is 0.01 too high, so the degree 0 fit gives 0.01 and 5.0 becomes 4.99. The report
  // shows the correction as added, hence -0.010000.
  ApplyStandardCorrection(b.s, *b.w, x);
  EXPECT_NEAR(x(1), 4.99, 1e-12);
  std::vector<std::string> expected = kWarningLines;
  expected.insert(expected.end(),
                  {kDashLine, "Correction applied to data (correction, new value):", " -0.010000  4.990000"});
  EXPECT_EQ(b.Lines(), expected);
}

TEST(Calibration, DegreeOneRecoversAnExactLinearError) {
  LoadedBench b;
  b.w->txtPolynom.text = "1";
  std::vector<std::pair<std::string, std::string>> rows;
  // The error is built from the observed value, the variable of the fit: 4.0 has the error 0.014
  // and a theoretical value of 3.986.
  for (double obs : {1.5, 2.5, 4.0, 7.25}) rows.push_back({Str(obs - (0.01 + 0.001 * obs)), Str(obs)});
  Standard(b, rows);
  PolyCoeffs c{};
  usestandard(b.s, *b.w, c);
  EXPECT_NEAR(c[1], 0.01, 1e-12);
  EXPECT_NEAR(c[2], 0.001, 1e-12);
  for (int i = 3; i <= 9; ++i) EXPECT_EQ(c[static_cast<size_t>(i)], 0);
  EXPECT_EQ(b.Lines(), kWarningLines);
}

TEST(Calibration, DegreeBoxIsNormalisedToItsAbsoluteValue) {
  LoadedBench b;
  b.w->txtPolynom.text = "-2";
  // Exact quadratic error at three points.
  std::vector<std::pair<std::string, std::string>> rows;
  // Three points fix a quadratic exactly: observed 3 has the error 0.018, so its theoretical value
  // is 2.982.
  for (double obs : {1.0, 2.0, 3.0}) rows.push_back({Str(obs - 0.002 * obs * obs), Str(obs)});
  Standard(b, rows);
  PolyCoeffs c{};
  usestandard(b.s, *b.w, c);
  EXPECT_EQ(b.w->txtPolynom.text, "2");
  EXPECT_NEAR(c[3], 0.002, 1e-10);
  EXPECT_NEAR(c[1], 0, 1e-10);
}

TEST(Calibration, FailuresGiveZeroCoefficientsAndTheTwoLines) {
  struct Case {
    const char* name;
    std::string degree;
    std::vector<std::pair<std::string, std::string>> rows;
    int gridRows;  // 0: as loaded
    bool warned;   // the failure comes after the warning lines
  };
  // Degree n needs n + 1 rows, so degree 3 fails with three. The empty Obs leaves two rows where
  // degree 2 needs three, though the later rows would have sufficed. The identical rows pass the
  // count but make the normal matrix singular, so that failure comes from the fit, after the
  // warnings.
  const std::vector<Case> cases = {
      {"degree above 8", "9", {{"1", "1.1"}, {"2", "2.1"}}, 0, false},
      {"too many digits for 16 bits", "1e9", {{"1", "1.1"}}, 0, false},
      {"degree 3 with three rows", "3", {{"1", "1.1"}, {"2", "2.1"}, {"3", "3.1"}}, 0, false},
      {"empty Obs ends the list", "2", {{"1", "1.1"}, {"2", "2.1"}, {"3", ""}, {"4", "4.1"}, {"5", "5.1"}}, 0, false},
      {"scan runs past a three-row grid", "0", {{"1", "1.1"}, {"2", "2.1"}}, 3, false},
      {"two identical rows, degree 1", "1", {{"2.0", "2.01"}, {"2.0", "2.01"}}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadedBench b;
    if (c.gridRows) b.w->grid1.SetRows(c.gridRows);
    b.w->txtPolynom.text = c.degree;
    Standard(b, c.rows);
    PolyCoeffs coeff;
    // Starting from 7 shows that a failure clears the coefficients itself.
    coeff.fill(7);
    usestandard(b.s, *b.w, coeff);
    for (size_t i = 1; i <= 9; ++i) EXPECT_EQ(coeff[i], 0);
    std::vector<std::string> expected = c.warned ? kWarningLines : std::vector<std::string>{};
    expected.insert(expected.end(), kFailureLines.begin(), kFailureLines.end());
    EXPECT_EQ(b.Lines(), expected);
  }
}

TEST(Calibration, ScanGrowsTheGridAheadOfItself) {
  LoadedBench b;
  // Rows 0 to 3 leave no blank row after the three data rows, so the scan has to add one to find
  // the end of the list.
  b.w->grid1.SetRows(4);
  b.w->txtPolynom.text = "0";
  Standard(b, {{"1", "1.5"}, {"2", "2.5"}, {"3", "3.5"}});
  PolyCoeffs c{};
  usestandard(b.s, *b.w, c);
  EXPECT_NEAR(c[1], 0.5, 1e-12);
  EXPECT_GE(b.w->grid1.Rows(), 5);
}

TEST(FitPolynomial, PivotToleranceIsStrictAndOneCoefficientGivesTheMean) {
  // Row 1 of the normal matrix is (a^2, a): its largest entry is a.
  for (auto [a, fails] : {std::pair{1e-7, false}, std::pair{5e-8, true}}) {
    Matrix1 A(2, 2);
    A(1, 1) = a;
    A(2, 1) = 1;
    A(2, 2) = 1;
    Array1<double> b, x;
    b.Resize(2);
    b(1) = 1;
    b(2) = 2;
    // Neither outcome gives 5, so the check proves that err is written both on success (0) and on
    // failure (-1). The return value is true on failure.
    i16 err = 5;
    EXPECT_EQ(FitPolynomial(2, 2, A, b, x, 1e-7, err), fails) << a;
    EXPECT_EQ(err, fails ? -1 : 0);
    if (fails) {
      // x was never sized here: a failed fit must still size it and fill it with zeros.
      EXPECT_EQ(x(1), 0);
      EXPECT_EQ(x(2), 0);
    }
  }
  // Three points and one coefficient with a basis of ones: least squares reduces to the mean of
  // 1.5, 3.0 and 4.5.
  Matrix1 A(1, 3);
  Array1<double> b, x;
  b.Resize(3);
  for (int j = 1; j <= 3; ++j) {
    A(1, j) = 1;
    b(j) = j * 1.5;
  }
  i16 err = 5;
  EXPECT_FALSE(FitPolynomial(3, 1, A, b, x, 1e-7, err));
  EXPECT_DOUBLE_EQ(x(1), 3.0);
}

TEST(EvalPolynomial, SumsInOrderAndGivesZeroOnOverflow) {
  PolyCoeffs c{};
  c[1] = 1;
  c[2] = -2;
  c[3] = 0.5;
  EXPECT_DOUBLE_EQ(EvalPolynomial(3, c), 1 - 6 + 4.5);
  // c[9] multiplies the eighth power, and 1e300 to the eighth is beyond a double.
  c[9] = 1;
  EXPECT_EQ(EvalPolynomial(1e300, c), 0);
}

}  // namespace
}  // namespace xandor::cell

#include "oracle.h"

namespace xandor::cell {
namespace {

// Every degree the menu offers agrees with numpy's polyfit of the same points,
// 2 theta from 21 to 137 degrees with a smooth error.
TEST(Calibration, EveryDegreeAgreesWithNumpyPolyfit) {
  if (!test::HaveOracle()) GTEST_SKIP() << "python3 with gemmi and numpy missing";
  // The output is read back in this order: the row count, the rows, then 13 curve values for each
  // degree from 0 to 8. The observed values are rounded to six decimals before the fit, so numpy
  // works on the same numbers that the printed text carries into the grid.
  const char* script = R"(
import numpy as np, warnings
warnings.simplefilter('ignore')
theor = np.array([21.3, 28.44, 35.1, 40.3, 47.3, 52.1, 56.12, 61.5, 69.13, 76.38, 82.2, 88.03, 94.95, 106.71,
                  114.09, 127.55, 136.9])
obs = np.round(theor + 0.01 + 0.0004 * theor - 3e-6 * theor**2 + 0.002 * np.sin(theor / 9), 6)
print(len(theor))
for t, o in zip(theor, obs): print('%.6f %.6f' % (t, o))
at = np.linspace(20, 140, 13)
for deg in range(9):
    c = np.polyfit(obs, obs - theor, deg)
    print(' '.join(repr(v) for v in np.polyval(c, at)))
)";
  int status = 0;
  const std::string out = test::RunPython(script, status, "polyfit");
  ASSERT_EQ(status, 0) << out;
  std::istringstream in(out);
  int m = 0;
  in >> m;
  std::vector<std::pair<std::string, std::string>> rows(static_cast<size_t>(m));
  for (auto& r : rows) in >> r.first >> r.second;
  for (int degree = 0; degree <= 8; ++degree) {
    SCOPED_TRACE(degree);
    LoadedBench b;
    Standard(b, rows);
    b.w->txtPolynom.text = Str(degree);
    PolyCoeffs c{};
    StandardPolynomial fit;
    usestandard(b.s, *b.w, c, &fit);
    ASSERT_EQ(fit.degree, degree);
    // Curve values are compared instead of coefficients, at 20 to 140 degrees in steps of 10, so
    // both ends lie slightly outside the fitted points.
    for (int i = 0; i < 13; ++i) {
      double expected = 0;
      in >> expected;
      EXPECT_NEAR(EvalPolynomial(20 + 10 * i, fit), expected, 1e-6) << "at " << 20 + 10 * i;
    }
  }
}

}  // namespace
}  // namespace xandor::cell

// SPDX-License-Identifier: GPL-3.0-or-later
// The internal standard: a polynomial fitted to the error (observed minus
// theoretical) of reference lines held in the standard grid, and the
// correction x := x - P(x) that the refinements apply to their observations
// when "Use standard" is ticked. FitPolynomial is the workbench's general
// linear least-squares solver.
#pragma once

#include <array>
#include <vector>

#include "cell/params.h"
#include "workspace/failure.h"

#include "workspace/array1.h"

namespace xandor::cell {

// A real matrix indexed from 1 in both directions; an index outside it
// fails with the Subscript failure.
class Matrix1 {
 public:
  Matrix1() = default;
  Matrix1(int rows, int cols);
  int Rows() const { return rows_; }
  int Cols() const { return cols_; }
  double& operator()(int r, int c);
  double operator()(int r, int c) const;

 private:
  int rows_ = 0, cols_ = 0;
  std::vector<double> v_;
};

// Coefficients 1..9 (0 unused): P(x) = c(1) + c(2) x + ... + c(9) x^8.
struct PolyCoeffs : OneBased<double, 10> {
  bool operator==(const PolyCoeffs&) const = default;
};

// Least-squares solution x(1..p) of the m equations
// sum over k of A(k, j) x(k) = b(j), j = 1..m (A is p x m), through the
// normal equations inverted by column elimination with column pivoting.
// A pivot of rows 1..p-1 below tol, a zero last pivot or an overflow
// fails: err = -1 and the result is true; x then keeps what it held (zeros
// unless the last step had begun). Otherwise err = 0 and the result is false.
bool FitPolynomial(i16 m, i16 p, const Matrix1& A, const Array1<double>& b, Array1<double>& x, double tol,
                   i16& err);

// P(x), or 0 when a power or the sum overflows.
double EvalPolynomial(double x, const PolyCoeffs& c);

// A polynomial on centred and scaled x: P(x) = sum of t(k + 1) u^k with
// u = (x - centre) / scale, k = 0..degree.
struct StandardPolynomial {
  PolyCoeffs t{};
  double centre = 0, scale = 1;
  int degree = -1;  // -1: no polynomial, P = 0
};

// Least-squares fit of a polynomial of the degree to the points (x, y) by
// Householder QR on centred and scaled x. false (and fit without a
// polynomial) when there are fewer points than coefficients, the x do not
// determine the polynomial (rank deficient), or a value is not finite.
bool FitStandardPolynomial(const std::vector<double>& x, const std::vector<double>& y, int degree,
                           StandardPolynomial& fit);

// P(x) by Horner's rule in u, or 0 on an overflow.
double EvalPolynomial(double x, const StandardPolynomial& p);

// The coefficients of the powers of x themselves.
PolyCoeffs PowerCoefficients(const StandardPolynomial& p);

// The points of the standard grid: theoretical and observed values.
struct StandardPoints {
  std::vector<double> theoretical, observed;
};

enum class StandardStatus {
  Ok,
  Unreadable,       // the degree or the grid could not be read
  DegreeOutOfRange,  // not 0..8
  TooFewPoints,     // fewer points than coefficients
  FitFailed,        // FitStandardPolynomial failed
};

struct StandardFit {
  StandardStatus status = StandardStatus::Unreadable;
  PolyCoeffs c{};  // coefficients of the powers of x; all 0 unless Ok
  StandardPolynomial poly;  // the centred polynomial, the one to evaluate
  // Whether the fit was attempted: enough points for the degree.
  bool Attempted() const { return status == StandardStatus::Ok || status == StandardStatus::FitFailed; }
};

// The polynomial of the degree fitted to the error (observed minus
// theoretical) against the observed values.
StandardFit FitStandard(int degree, const StandardPoints& points);

// One value corrected by the standard: x := x - P(x), and the correction
// that P gives at the new value, -P(x).
struct StandardCorrection {
  double correction = 0, value = 0;
};
// Corrects every value in list order.
std::vector<StandardCorrection> CorrectByStandard(Array1<double>& values, const StandardPolynomial& poly);

}  // namespace xandor::cell

// The internal standard: a polynomial fitted to the error (observed minus
// theoretical) of reference lines held in the standard grid, and the
// correction x := x - P(x) that the refinements apply to their observations
// when "Use standard" is ticked. FitPolynomial is the workbench's general
// linear least-squares solver.
#pragma once

#include <array>
#include <vector>

#include "cell/model.h"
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
using PolyCoeffs = std::array<double, 10>;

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

// Reads the degree box (rewriting it to the general text form of its
// absolute value) and the standard grid, and fits (FitStandardPolynomial).
// c receives the coefficients of the powers of x, fit (when given) the
// centred polynomial, which is the one to evaluate. On any failure all nine
// coefficients are 0 and the two failure lines are reported.
void usestandard(Session& s, Workbench& w, PolyCoeffs& c, StandardPolynomial* fit = nullptr);

// usestandard, then x := x - P(x) for every value in list order, reported
// line by line under "Correction applied to data (correction, new value):".
void ApplyStandardCorrection(Session& s, Workbench& w, Array1<double>& values);

}  // namespace xandor::cell

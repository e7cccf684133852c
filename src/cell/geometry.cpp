/*
 * Turns cell parameters into reflection positions. A cell is inverted either in degrees, with its
 * volume supplied by the caller, or in radians inside a refinement's parameter vector; the
 * reciprocal values feed Q, and Q with the wavelength feeds the Bragg angle and the residuals.
 * Numerical failures travel as Failure exceptions: the arc functions, the cell inversion and the
 * residual routine turn them into a note, an error code or a flag, while the others let them reach
 * the caller. The two functions on a direct cell answer NaN instead.
 */
#include "cell/geometry.h"

#include <cmath>
#include <numbers>

#include "cell/data_types.h"
#include "workspace/text.h"

namespace xandor::cell {

double ArcSin(const Notes& notes, double x) {
  // The formula below divides by sqrt(1 - x*x), which vanishes at 1, so arguments within 0.0001 of
  // 1 are answered with a right angle first.
  if (0.9999 < x && x < 1.0001) return 90 / deg;
  try {
    return std::atan(Div(x, Sqrt(1 - x * x)));
  } catch (const Failure&) {
    notes("Fatal error in ASN function.");
    return 0;
  }
}

double ArcCos(const Notes& notes, double x) {
  // pi/2 and pi at full precision: with truncated constants every obtuse
  // angle would come out 0.0000374 degree low.
  constexpr double kHalfPi = std::numbers::pi / 2;
  constexpr double kPi = std::numbers::pi;
  if (x == 0) return kHalfPi;
  // Rounding can carry a cosine slightly past 1 or -1, where the root below would be taken of a
  // negative number; an excess under 0.0001 counts as the limit itself.
  if (1 <= x && x < 1.0001) return 0;
  if (-1.0001 < x && x <= -1) return kPi;
  try {
    double t = Div(Sqrt(1 - x * x), x);
    // The arc tangent of a negative t would give a negative angle, so obtuse angles are mirrored:
    // x = -0.5 gives t = -1.732, atan(1.732) is 60 degrees, and the result is 180 - 60 = 120
    // degrees, in radians.
    if (t >= 0) return std::atan(t);
    return kPi - std::atan(-t);
  } catch (const Failure&) {
    notes(kDashLine);
    notes(std::string("Fatal error in ACOS function.") + "\r\n" + kDashLine);
    return 0;
  }
}

double CellVolume(double a, double b, double c, double alpha, double beta, double gamma) {
  double ca = std::cos(alpha / deg), cb = std::cos(beta / deg), cg = std::cos(gamma / deg);
  // The radicand is negative when the three angles cannot close a cell, as with 120, 120 and 130
  // degrees (about -0.23).
  return a * b * c * Sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
}

// Slot 7 of the input must already hold its volume, because the lengths are divided by it. Slots 4
// to 6 of the output carry cosines until the loop after them turns these into degrees.
void ReciprocalCell(const Notes& notes, const CellArray& cell, CellArray& out, i16& err) {
  err = 0;
  try {
    const double a = cell[1], b = cell[2], c = cell[3], v = cell[7];
    const double sa = std::sin(cell[4] / deg), sb = std::sin(cell[5] / deg), sg = std::sin(cell[6] / deg);
    const double ca = std::cos(cell[4] / deg), cb = std::cos(cell[5] / deg), cg = std::cos(cell[6] / deg);
    out[1] = Div(b * c * sa, v);
    out[2] = Div(a * c * sb, v);
    out[3] = Div(a * b * sg, v);
    out[4] = Div(cb * cg - ca, sb * sg);
    out[5] = Div(ca * cg - cb, sa * sg);
    out[6] = Div(ca * cb - cg, sb * sa);
    out[7] = Div(1, v);
    for (int i = 4; i <= 6; ++i) out[i] = ArcCos(notes, out[i]) * deg;
    // Each angle cut to eight decimals with a lift of one unit, so that
    // 89.99999999... reads 90.
    for (int i = 4; i <= 6; ++i) out[i] = Int(Finite(1e8 * out[i] + 1)) / 1e8;
  } catch (const Failure&) {
    err = -1;
  }
}

void DualCell(const Notes& notes, ParamVector& p, double& volume) {
  // Lengths, cosines and sines are copied first, because the last loop overwrites p while it still
  // needs the values of the given cell.
  double L[4], C[4], S[4], X[4];
  for (int i = 1; i <= 3; ++i) {
    L[i] = p[i + 2];
    C[i] = std::cos(p[i + 5]);
    S[i] = std::sin(p[i + 5]);
  }
  for (int i = 1; i <= 3; ++i) {
    // j and k are the other two axes in cyclic order: 2 and 3 for i = 1, 3 and 1 for i = 2, 1 and
    // 2 for i = 3.
    int j = (i % 3) + 1, k = ((i + 1) % 3) + 1;
    double n = C[i] - C[j] * C[k];
    double d = S[j] * S[k];
    X[i] = -Div(n, d);
  }
  double f = 1 - (C[1] * C[1] + C[2] * C[2] + C[3] * C[3]) + 2 * C[1] * C[2] * C[3];
  if (f <= 0) Fail(FailureKind::InvalidCall, "Invalid procedure call");
  double r = Sqrt(f);
  volume = L[1] * L[2] * L[3] * r;
  for (int i = 1; i <= 3; ++i) {
    // With V = a b c r, the usual b c sin(alpha) / V shortens to sin(alpha) / (a r), so the volume
    // itself is not needed here.
    p[i + 2] = Div(S[i], L[i] * r);
    p[i + 5] = ArcCos(notes, X[i]);
  }
}

double ReflectionQ(double as, double bs, double cs, double alphas, double betas, double gammas, i16 h, i16 k,
                   i16 l) {
  const double ca = std::cos(alphas / deg), cb = std::cos(betas / deg), cg = std::cos(gammas / deg);
  const double H = h, K = k, L = l;
  return H * H * (as * as) + K * K * (bs * bs) + L * L * (cs * cs) + 2 * L * H * cs * as * cb +
         2 * L * K * cs * bs * ca + 2 * H * K * bs * as * cg;
}

double RefinementQ(double as, double bs, double cs, double alphas, double betas, double gammas, i16 h, i16 k,
                   i16 l) {
  const double H = h, K = k, L = l;
  return H * H * (as * as) + K * K * (bs * bs) + L * L * (cs * cs) + 2 * H * L * as * cs * std::cos(betas / deg) +
         2 * K * L * bs * cs * std::cos(alphas / deg) + 2 * H * K * as * bs * std::cos(gammas / deg);
}

double LsqQ(double as, double bs, double cs, double alphas, double betas, double gammas, double h, double k,
            double l) {
  return (as * h) * (as * h) + (bs * k) * (bs * k) + (cs * l) * (cs * l) +
         2 * (h * k * as * bs * std::cos(gammas) + k * l * bs * cs * std::cos(alphas) +
              l * h * cs * as * std::cos(betas));
}

double CellQ(const CellParams& p, i16 h, i16 k, i16 l) { return RefinementQ(p[1], p[2], p[3], p[4], p[5], p[6], h, k, l); }

double ParamQ(const ParamVector& p, double h, double k, double l) {
  return LsqQ(p[3], p[4], p[5], p[6], p[7], p[8], h, k, l);
}

double ModelTheta(const ParamVector& p, i16 h, i16 k, i16 l) {
  const double d = Div(1, Sqrt(ParamQ(p, h, k, l)));
  // t is the sine of the Bragg angle. The absolute value keeps the root real when a trial cell
  // pushes t past 1, so the refinement cycles get a number instead of a failure.
  const double t = Div(p[2], d);
  return Finite(p[1] + std::atan(Div(t, std::sqrt(std::fabs(1 - t * t)))));
}

double BraggAngle(const std::string& dataType, double value, double lambda) {
  if (dataType == kTypeD) {
    // For a wavelength of 1.54 and d = 1.54 the sine s is 0.5 and the angle 30 degrees.
    const double s = Div(Div(lambda, 2), value);
    return Finite(deg * std::atan(Div(s, Sqrt(1 - Finite(Div(lambda * lambda, 4 * value * value))))));
  }
  if (dataType == kType2Theta) return Finite(value / 2);
  return Finite(value);
}

double LsqBraggAngle(const std::string& dataType, double value, double lambda) {
  if (dataType == kType2Theta) return value / 2;
  if (dataType == kTypeD) {
    const double sn = Div(lambda, 2 * value);
    return Finite(deg * std::atan(Div(sn, Sqrt(1 - sn * sn))));
  }
  return value;
}

bool ReflectionResiduals(double as, double bs, double cs, double alphas, double betas, double gammas,
                         double lambda, double zero, i16 h, i16 k, i16 l, double& dObs, double& dCalc,
                         double& dDiff, double thetaObs, double& thetaCalc, double& thetaObsCorr,
                         double& thetaDiff) {
  try {
    double q = ReflectionQ(as, bs, cs, alphas, betas, gammas, h, k, l);
    // This is half the wavelength over d. At 1 or above the next line fails before any output is
    // written.
    double sn = Sqrt(lambda * lambda / 4 * q);
    thetaCalc = Finite(deg * std::atan(Div(sn, Sqrt(1 - sn * sn))));
    // The zero correction is in 2 theta, hence half of it on theta.
    thetaObsCorr = thetaObs + zero / 2;
    thetaDiff = thetaCalc - thetaObsCorr;
    dObs = Div(Div(lambda, 2), std::sin(thetaObsCorr / deg));
    double dc = Div(Div(lambda, 2), std::sin(thetaCalc / deg));
    dCalc = dc;
    dDiff = dCalc - dObs;
    return false;
  } catch (const Failure&) {
    return true;
  }
}

}  // namespace xandor::cell

namespace xandor::cell {

double QFromDirectCell(const std::array<double, 6>& c, int h, int k, int l) {
  const double ca = std::cos(c[3] / deg), cb = std::cos(c[4] / deg), cg = std::cos(c[5] / deg);
  // Metric tensor G and the cofactors of its symmetric inverse.
  const double g11 = c[0] * c[0], g22 = c[1] * c[1], g33 = c[2] * c[2];
  const double g12 = c[0] * c[1] * cg, g13 = c[0] * c[2] * cb, g23 = c[1] * c[2] * ca;
  const double det = g11 * (g22 * g33 - g23 * g23) - g12 * (g12 * g33 - g23 * g13) + g13 * (g12 * g23 - g22 * g13);
  // det is the squared cell volume; the negated test also catches a NaN determinant.
  if (!(det > 0)) return std::nan("");
  const double i11 = g22 * g33 - g23 * g23, i22 = g11 * g33 - g13 * g13, i33 = g11 * g22 - g12 * g12;
  const double i12 = g13 * g23 - g12 * g33, i13 = g12 * g23 - g13 * g22, i23 = g12 * g13 - g11 * g23;
  // The cofactors over det are the reciprocal metric. For a cubic cell of edge 2, i11 is 16 and
  // det is 64, so (1 0 0) gives 0.25 = 1/2^2.
  return (h * h * i11 + k * k * i22 + l * l * i33 + 2 * (h * k * i12 + h * l * i13 + k * l * i23)) / det;
}

double TwoThetaFromDirectCell(const std::array<double, 6>& cell, double lambda, int h, int k, int l) {
  // A reflection beyond the wavelength's reach has x above 1, and its arc sine comes back as NaN.
  const double x = lambda * std::sqrt(QFromDirectCell(cell, h, k, l)) / 2;
  return 2 * deg * std::asin(x);
}

}  // namespace xandor::cell

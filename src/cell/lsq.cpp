#include "cell/lsq.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "cell/refined_commands.h"

namespace xandor::cell {

namespace {

std::string At(int width) { return std::string(static_cast<size_t>(width), '@'); }

bool Flagged(i16 f) { return f >= 1; }

}  // namespace

std::string Picture(double v, const char* picture, int width) { return Format(v, picture, At(width)); }

std::string Field(double v, const char* picture, int width) { return Picture(Val(Str(v)), picture, width); }

std::string HklFields(i16 h, i16 k, i16 l) {
  return Format(h, "##0 ", "@@@@") + Format(k, "##0 ", "@@@@") + Format(l, "##0 ", "@@@@");
}

// ---- Least squares --------------------------------------------------------

void InvertNormalMatrix(std::array<double, 37>& N, i16 r, i16& flag) {
  if (r < 1) {
    flag = 1;
    return;
  }
  if (r == 1) {
    N[1] = Div(1, N[1]);
    flag = 0;
    return;
  }
  auto at = [&](int i, int j) -> double& { return N[static_cast<size_t>(PackedIndex(i, j, r))]; };
  // N = T'T, T upper triangular, row by row.
  for (int i = 1; i <= r; ++i) {
    double radicand = at(i, i);
    for (int k = 1; k < i; ++k) radicand -= at(k, i) * at(k, i);
    if (!(radicand > 0)) {
      flag = static_cast<i16>(PackedIndex(i, i, r));
      return;
    }
    const double t = std::sqrt(radicand);
    at(i, i) = t;
    for (int j = i + 1; j <= r; ++j) {
      double v = at(i, j);
      for (int k = 1; k < i; ++k) v -= at(k, i) * at(k, j);
      at(i, j) = Finite(v / t);
    }
  }
  // U = inverse of T, in place, from the last row up.
  for (int i = r; i >= 1; --i) {
    for (int j = r; j > i; --j) {
      double sum = 0;
      for (int k = i + 1; k <= j; ++k) sum += at(i, k) * at(k, j);
      at(i, j) = Finite(-sum / at(i, i));
    }
    at(i, i) = Div(1, at(i, i));
  }
  // N^-1 = U U'.
  for (int i = 1; i <= r; ++i)
    for (int j = i; j <= r; ++j) {
      double sum = 0;
      for (int k = j; k <= r; ++k) sum += at(i, k) * at(j, k);
      at(i, j) = Finite(sum);
    }
  flag = 0;
}

namespace {

// Reciprocal metric of the parameter vector.
double Metric(const ParamVector& p, double h, double k, double l) { return LsqQ(p[3], p[4], p[5], p[6], p[7], p[8], h, k, l); }

}  // namespace

double ModelTheta(const ParamVector& p, i16 h, i16 k, i16 l) {
  const double d = Div(1, Sqrt(Metric(p, h, k, l)));
  const double t = Div(p[2], d);
  return Finite(p[1] + std::atan(Div(t, std::sqrt(std::fabs(1 - t * t)))));
}

double ThetaVariance(const Array1<double>& theta, i16 n, i16 r, const ParamVector& p, const Array1<i16>& H,
                     const Array1<i16>& K, const Array1<i16>& L, const Array1<double>& w) {
  double sum = 0;
  int used = 0;
  for (int j = 1; j <= n; ++j) {
    if (!(w(j) > 0)) continue;
    ++used;
    const double dev = ModelTheta(p, H(j), K(j), L(j)) - theta(j);
    sum = Finite(sum + w(j) * dev * dev);
  }
  return Div(sum, used - r);
}

void LsqCycles(const Notes& notes, const Array1<double>& theta, ParamVector& p, std::array<double, 9>& packed,
               const FlagVector& f, i16 r, i16 n, const Array1<double>& w, i16& cycles, i16 cls,
               const Array1<i16>& H, const Array1<i16>& K, const Array1<i16>& L, std::array<double, 37>& inverse,
               bool* converged) {
  std::array<double, 37> N{};
  if (converged) *converged = false;
  try {
    // Derivatives of theta by the flagged parameters, one row per reflection.
    std::vector<std::array<double, 9>> J(static_cast<size_t>(n) + 1);
    std::vector<double> model(static_cast<size_t>(n) + 1);
    for (;;) {
      cycles = Sub16(cycles, 1);
      for (int i = 1, m = 0; i <= 8; ++i)
        if (Flagged(f[i])) p[i] = packed[static_cast<size_t>(++m)];
      if (cls == 1 || cls == 2) p[4] = p[3];
      if (cls == 1) {
        p[5] = p[3];
        p[7] = p[8] = p[6];
      }

      const double e = p[3], ff = p[4], g = p[5];
      const double ca = std::cos(p[6]), cb = std::cos(p[7]), cg = std::cos(p[8]);
      const double sa = std::sin(p[6]), sb = std::sin(p[7]), sg = std::sin(p[8]);
      for (int j = 1; j <= n; ++j) {
        const double h = H(j), k = K(j), l = L(j);
        const double q = Metric(p, h, k, l);
        const double d = Div(1, Sqrt(q));
        const double c = std::sqrt(std::fabs(1 - p[2] * p[2] * q));
        const double v = Div(p[2] * d, c);
        double D[9] = {0,
                             1,
                             Div(1, d * c),
                             v * h * (h * e + k * ff * cg + l * g * cb),
                             v * k * (k * ff + l * g * ca + h * e * cg),
                             v * l * (l * g + h * e * cb + k * ff * ca),
                             -v * k * l * ff * g * sa,
                             -v * l * h * g * e * sb,
                             -v * h * k * e * ff * sg};
        // A tied parameter moves the ones that follow it: its derivative is
        // the sum over the whole tie.
        if (cls == 1 || cls == 2) D[3] += D[4];
        if (cls == 1) {
          D[3] += D[5];
          D[6] += D[7] + D[8];
        }
        auto& row = J[static_cast<size_t>(j)];
        for (int i = 1, m = 0; i <= 8; ++i)
          if (Flagged(f[i])) row[static_cast<size_t>(++m)] = Finite(D[i]);
        model[static_cast<size_t>(j)] = ModelTheta(p, H(j), K(j), L(j));
      }

      std::array<double, 9> B{};
      for (int m = 1; m <= r; ++m) {
        double sum = 0;
        for (int j = 1; j <= n; ++j)
          sum += (theta(j) - model[static_cast<size_t>(j)]) * J[static_cast<size_t>(j)][static_cast<size_t>(m)] * w(j);
        B[static_cast<size_t>(m)] = Finite(sum);
      }
      N.fill(0);
      for (int m = 1; m <= r; ++m)
        for (int m2 = m; m2 <= r; ++m2) {
          double sum = 0;
          for (int j = 1; j <= n; ++j) {
            const auto& row = J[static_cast<size_t>(j)];
            sum += row[static_cast<size_t>(m)] * row[static_cast<size_t>(m2)] * w(j);
          }
          N[static_cast<size_t>(PackedIndex(m, m2, r))] = Finite(sum);
        }

      i16 flag = 0;
      InvertNormalMatrix(N, r, flag);
      if (flag > 0) notes("Error flag in matrix inversion...");
      if (cycles < 1) break;

      bool small = flag == 0 && r > 0;
      for (int m = 1; m <= r; ++m) {
        double step = 0;
        for (int m2 = 1; m2 <= r; ++m2)
          step += N[static_cast<size_t>(m <= m2 ? PackedIndex(m, m2, r) : PackedIndex(m2, m, r))] *
                  B[static_cast<size_t>(m2)];
        const double before = packed[static_cast<size_t>(m)];
        packed[static_cast<size_t>(m)] = Finite(before + step);
        small = small && std::fabs(step) <= kShiftTolerance * std::fabs(before) + 1e-10;
      }
      // Converged when the last shift applied was negligible.
      if (converged) *converged = small;
    }
  } catch (const Failure&) {
    notes("Unexpected error in least squares routine...");
  }
  inverse = N;
}

void LeastSquaresCell(const Notes& notes, i16 n, i16& cls, i16& cycles, ParamVector& p, RecipVector& recip, EsdVector& esd,
                      i16& r, FlagVector& f, const Array1<i16>& H, const Array1<i16>& K, const Array1<i16>& L,
                      Array1<double>& theta, const Array1<double>& w, ParamCovariance* covariance,
                      bool* converged) {
  if (cls > 3 || cls == 0) cls = 3;
  // b* is never refined by itself; a* is whenever any length is.
  if ((cls == 1 || cls == 2) && (Flagged(f[3]) || Flagged(f[4]) || Flagged(f[5]))) {
    f[4] = 0;
    if (cls == 1) f[5] = 0;
    f[3] = 1;
  }
  // The same for the angles of the rhombohedral cell, which follow alpha*.
  if (cls == 1 && (Flagged(f[7]) || Flagged(f[8]))) {
    f[7] = f[8] = 0;
    f[6] = 1;
  }
  for (int j = 1; j <= n; ++j) theta(j) = theta(j) / deg;
  p[1] = p[1] / deg;
  p[2] = p[2] * 0.5;
  for (int i = 6; i <= 8; ++i) p[i] = p[i] / deg;
  double volume = 0;
  DualCell(notes, p, volume);

  std::array<double, 9> packed{};
  r = 0;
  for (int i = 1; i <= 8; ++i)
    if (Flagged(f[i])) packed[static_cast<size_t>(++r)] = p[i];
  if (r == 8) notes("So, you want to refine all parameters in the same time ?!");
  int used = 0;
  for (int j = 1; j <= n; ++j) used += w(j) > 0 ? 1 : 0;
  if (r > 0 && used <= r)
    Fail(FailureKind::Other, "This refinement needs at least " + Str(r + 1) + " reflections of weight above 0 for " +
                                 Str(static_cast<int>(r)) + " parameters; the data grid holds " + Str(used) + ".");

  std::array<double, 37> inverse{};
  LsqCycles(notes, theta, p, packed, f, r, n, w, cycles, cls, H, K, L, inverse, converged);
  for (int i = 1, m = 0; i <= 8; ++i)
    if (Flagged(f[i])) p[i] = packed[static_cast<size_t>(++m)];

  // Covariance of the weighted fit: S / (n - m) times the inverse normal
  // matrix, S the weighted sum of squares over the reflections that weigh.
  const double variance = ThetaVariance(theta, n, r, p, H, K, L, w);
  ParamCovariance c{};
  std::array<int, 9> at{};
  for (int i = 1, m = 0; i <= 8; ++i) at[static_cast<size_t>(i)] = Flagged(f[i]) ? ++m : 0;
  for (size_t i = 1; i <= 8; ++i)
    for (size_t j = 1; j <= 8; ++j) {
      const int mi = at[i], mj = at[j];
      if (mi == 0 || mj == 0) continue;
      const int lo = std::min(mi, mj), hi = std::max(mi, mj);
      c[i][j] = Finite(inverse[static_cast<size_t>(PackedIndex(lo, hi, r))] * variance);
    }
  // The parameters that follow a tie share its leader's row and column.
  auto follow = [&](size_t follower, size_t leader) {
    for (size_t j = 1; j <= 8; ++j) c[follower][j] = c[leader][j];
    for (size_t i = 1; i <= 8; ++i) c[i][follower] = c[i][leader];
  };
  if (cls == 1 || cls == 2) follow(4, 3);
  if (cls == 1) {
    follow(5, 3);
    if (Flagged(f[6])) {
      follow(7, 6);
      follow(8, 6);
    }
  }
  for (size_t i = 1; i <= 8; ++i) esd[i] = (at[i] > 0 || c[i][i] != 0) ? Sqrt(c[i][i]) : 0;
  if (covariance) *covariance = c;
  for (int i = 1; i <= 3; ++i) recip[i] = p[i + 2];
  for (int i = 4; i <= 6; ++i) recip[i] = p[i + 2] * deg;
}

// ---- Shared steps ---------------------------------------------------------

bool CellBoxesInRange(const Workbench& w) {
  for (const TextBox& box : w.txtRefine) {
    const double v = Val(box.text);
    if (v <= 0 || v > 180) return false;
  }
  return true;
}

void CheckCellBoxes(const Workbench& w, const char* message) {
  if (!CellBoxesInRange(w)) Fail(FailureKind::Other, message);
}

i16 CountReflections(const Workbench& w, bool allRowsWhenFull) {
  const Grid& g = w.grid;
  for (int row = 1; row < g.Rows(); ++row)
    if (g.Text(row, 1).empty()) return ToI16(row - 1);
  return allRowsWhenFull ? ToI16(g.Rows() - 1) : 0;
}

void ReadReflections(Workbench& w, i16 n, Reflections& refl) {
  Grid& g = w.grid;
  refl.n = n;
  refl.H.Resize(n);
  refl.K.Resize(n);
  refl.L.Resize(n);
  refl.x.Resize(n);
  refl.w.Resize(n);
  for (int i = 1; i <= n; ++i) {
    g.SetRow(i);
    g.SetCol(1);
    refl.H(i) = CInt(g.CurrentText());
    g.SetCol(2);
    refl.K(i) = CInt(g.CurrentText());
    g.SetCol(3);
    refl.L(i) = CInt(g.CurrentText());
    g.SetCol(4);
    refl.x(i) = Val(g.CurrentText());
    g.SetCol(5);
    if (Val(g.CurrentText()) < 0) g.SetCurrentText("0");
    refl.w(i) = Val(g.CurrentText());
  }
}

std::string DataGridFault(const Workbench& w, int n, double lambda, bool emptyWeightIsOne) {
  const Grid& g = w.grid;
  const std::string type = g.Text(0, 4);
  auto at = [](int row, int col) { return "Row " + Str(row) + ", column " + Str(col); };
  bool anyWeight = false;
  for (int row = 1; row <= n; ++row) {
    for (int col = 1; col <= 3; ++col)
      if (!IsNumeric(g.Text(row, col)))
        return at(row, col) + ": \"" + g.Text(row, col) + "\" is not a Miller index.";
    if (CInt(g.Text(row, 1)) == 0 && CInt(g.Text(row, 2)) == 0 && CInt(g.Text(row, 3)) == 0)
      return "Row " + Str(row) + ", columns 1 to 3: the reflection 0 0 0 has no Bragg angle.";
    const std::string value = g.Text(row, 4);
    if (value.empty()) return at(row, 4) + " (" + type + "): the value is missing.";
    if (!IsNumeric(value)) return at(row, 4) + ": \"" + value + "\" is not a number.";
    const double v = Val(value);
    const std::string named = at(row, 4) + " (" + type + "): " + value;
    if (type == kType2Theta) {
      if (!(v > 0 && v < 180)) return named + " is not a diffraction angle; 2 theta must lie above 0 and below 180.";
    } else if (type == kTypeD) {
      if (!(v > 0)) return named + " is not a d spacing; d must be above 0.";
      if (lambda > 0 && v < lambda / 2)
        return named + " is below half the wavelength; no Bragg angle reaches it.";
    } else if (type == kTypeEnergy) {
      if (!(v > 0)) return named + " is not an energy; E must be above 0.";
    } else if (!(v > 0 && v < 90)) {
      return named + " is not a Bragg angle; theta must lie above 0 and below 90.";
    }
    const std::string weight = g.Text(row, 5);
    if (weight.empty()) {
      anyWeight = anyWeight || emptyWeightIsOne;
    } else {
      if (!IsNumeric(weight)) return at(row, 5) + ": \"" + weight + "\" is not a weight.";
      anyWeight = anyWeight || Val(weight) > 0;
    }
  }
  if (n > 0 && !anyWeight) return "Rows 1 to " + Str(n) + ", column 5: every weight is 0; there is nothing to fit.";
  return {};
}

void ReportDuplicates(Session& s, const std::vector<std::array<i16, 3>>& hkl) {
  for (size_t i = 0; i < hkl.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (hkl[i] == hkl[j]) {
        AddToReport(s, "Rows " + Str(static_cast<int>(j) + 1) + " and " + Str(static_cast<int>(i) + 1) +
                           " hold the same reflection " + Str(hkl[i][0]) + " " + Str(hkl[i][1]) + " " +
                           Str(hkl[i][2]) + "; both are used.");
        break;
      }
}

void ReportNotConverged(Session& s, int limit, const char* unit) {
  AddToReport(s, "not converged after " + Str(limit) + " " + unit + "; the result below is not a minimum");
}

void ReportTooFew(Session& s, int n, int needed) {
  AddToReport(s, "This refinement needs at least " + Str(needed) + " reflections; the data grid holds " + Str(n) +
                     ".");
}

bool ComputeStartingCell(Session& s, const Workbench& w, CellArray& direct, CellArray& recip) {
  direct = {};
  for (int i = 1; i <= 6; ++i) direct[static_cast<size_t>(i)] = Val(w.txtRefine[static_cast<size_t>(i - 1)].text);
  direct[7] = CellVolume(direct[1], direct[2], direct[3], direct[4], direct[5], direct[6]);
  recip = {};
  i16 err = 0;
  ReciprocalCell(s, direct, recip, err);
  return err == 0;
}

void StartingCell(Session& s, Workbench& w, CellArray& direct, CellArray& recip) {
  if (!ComputeStartingCell(s, w, direct, recip)) Fail(FailureKind::Other, kNoReciprocalCell);
}

void ReadLsqStart(Session& s, Workbench& w, bool allRowsWhenFull, double lambda, Reflections& refl, ParamVector& p,
                  bool energy) {
  const i16 n = CountReflections(w, allRowsWhenFull);
  if (n < 5) {
    if (n == 0 && !allRowsWhenFull && w.grid.Rows() > 1 && !w.grid.Text(1, 1).empty())
      AddToReport(s, "This refinement needs at least 5 reflections, counted down to the first empty H cell; the "
                     "data grid has none.");
    else
      ReportTooFew(s, n, 5);
    Fail(FailureKind::Other, kNotEnoughData);
  }
  const std::string fault = DataGridFault(w, n, energy ? 0 : lambda, false);
  if (!fault.empty()) Fail(FailureKind::Other, fault);
  ReadReflections(w, n, refl);
  std::vector<std::array<i16, 3>> hkl;
  for (int j = 1; j <= n; ++j) hkl.push_back({refl.H(j), refl.K(j), refl.L(j)});
  ReportDuplicates(s, hkl);
  if (w.ChkRef.value == 1) ApplyStandardCorrection(s, w, refl.x);
  CellArray direct{}, recip{};
  StartingCell(s, w, direct, recip);
  ReportDirectReciprocal(s, "Starting values: direct and reciprocal values of the parameters:", direct, recip);
  p = {};
  for (size_t i = 3; i <= 8; ++i) p[i] = direct[i - 2];
  p[1] = 0;
  p[2] = lambda;
}

void ReportDirectReciprocal(Session& s, const std::string& heading, const CellArray& direct,
                            const CellArray& recip) {
  AddToReport(s, kDashLine);
  AddToReport(s, heading);
  for (size_t i = 1; i <= 7; ++i)
    AddToReport(s, Field(direct[i], "##0.0000  ", 10) + "       " + Field(recip[i], "##0.0000  ", 10));
}

i16 TieClass(int cellType) {
  switch (cellType) {
    case 0:
    case 3:
      return 1;
    case 1:
    case 4:
      return 2;
    default:
      return 0;
  }
}

std::string CellTypeText(const Workbench& w) {
  const int i = w.CmbCellType.listIndex;
  if (i < 0 || i >= static_cast<int>(w.CmbCellType.items.size())) return {};
  return w.CmbCellType.items[static_cast<size_t>(i)];
}

void ReportSummary(Session& s, const Workbench& w, const std::string& label, i16 n, const std::string& detail) {
  AddToReport(s, kDashLine);
  AddToReport(s, "Summary of work...");
  if (!detail.empty()) AddToReport(s, detail);
  AddToReport(s, "Input data " + label);
  AddToReport(s, "number of points " + Str(static_cast<int>(n)));
  AddToReport(s, "Constraints applied in refinement :" + CellTypeText(w));
}

void ConstrainReciprocal(int cellType, RecipVector& v, RecipVector& e) {
  switch (cellType) {
    case 0:  // cubic
      v[2] = v[3] = v[1];
      v[4] = v[5] = v[6] = 90;
      e[2] = e[3] = e[1];
      break;
    case 1:  // tetragonal
      v[2] = v[1];
      v[4] = v[5] = v[6] = 90;
      e[2] = e[1];
      break;
    case 2:  // orthorhombic
      v[4] = v[5] = v[6] = 90;
      break;
    case 3:  // rhombohedral
      v[2] = v[3] = v[1];
      v[5] = v[6] = v[4];
      e[2] = e[3] = e[1];
      e[5] = e[6] = e[4];
      break;
    case 4:  // hexagonal
      v[2] = v[1];
      v[4] = v[5] = 90;
      v[6] = 60;
      e[2] = e[1];
      break;
    case 5:  // monoclinic
      v[4] = v[6] = 90;
      break;
    default:
      break;
  }
}

void RefinedReciprocal(int cellType, const ParamVector& p, const EsdVector& esd, const FlagVector& f,
                       RecipVector& recip, RecipVector& recipEsd) {
  recip = {};
  recipEsd = {};
  for (size_t i = 1; i <= 6; ++i) {
    recip[i] = p[i + 2];
    recipEsd[i] = esd[i + 2];
    if (i >= 4) {
      recip[i] *= deg;
      recipEsd[i] *= deg;
    }
    if (!Flagged(f[i + 2])) recipEsd[i] = 0;
  }
  ConstrainReciprocal(cellType, recip, recipEsd);
}

RecipCovariance ReciprocalCovariance(int cellType, const ParamCovariance& c) {
  RecipCovariance out{};
  for (size_t i = 1; i <= 6; ++i)
    for (size_t j = 1; j <= 6; ++j)
      out[i][j] = c[i + 2][j + 2] * (i >= 4 ? deg : 1) * (j >= 4 ? deg : 1);
  // What the cell type fixes has no spread, whatever was refined.
  std::array<bool, 7> fixed{};
  switch (cellType) {
    case 0:
    case 1:
    case 2:
    case 4:
      fixed[4] = fixed[5] = fixed[6] = true;
      break;
    case 5:
      fixed[4] = fixed[6] = true;
      break;
    default:
      break;
  }
  for (size_t i = 1; i <= 6; ++i)
    for (size_t j = 1; j <= 6; ++j)
      if (fixed[i] || fixed[j]) out[i][j] = 0;
  return out;
}

namespace {

// The direct cell (1..6, angles in degrees) and its volume (7) of a
// reciprocal cell, in full precision.
std::array<double, 8> ExactDirect(const RecipVector& r) {
  const double ca = std::cos(r[4] / deg), cb = std::cos(r[5] / deg), cg = std::cos(r[6] / deg);
  const double sa = std::sin(r[4] / deg), sb = std::sin(r[5] / deg), sg = std::sin(r[6] / deg);
  const double vr = r[1] * r[2] * r[3] * Sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  std::array<double, 8> d{};
  d[1] = Div(r[2] * r[3] * sa, vr);
  d[2] = Div(r[1] * r[3] * sb, vr);
  d[3] = Div(r[1] * r[2] * sg, vr);
  d[4] = deg * std::acos(std::clamp(Div(cb * cg - ca, sb * sg), -1.0, 1.0));
  d[5] = deg * std::acos(std::clamp(Div(ca * cg - cb, sa * sg), -1.0, 1.0));
  d[6] = deg * std::acos(std::clamp(Div(ca * cb - cg, sa * sb), -1.0, 1.0));
  d[7] = Div(1, vr);
  return d;
}

}  // namespace

DirectJacobianMatrix DirectJacobian(const RecipVector& recip) {
  DirectJacobianMatrix J{};
  for (size_t j = 1; j <= 6; ++j) {
    // Central differences: a relative step for the lengths, 1e-4 degree for
    // the angles.
    const double h = j <= 3 ? 1e-5 * std::fabs(recip[j]) : 1e-4;
    RecipVector up = recip, down = recip;
    up[j] += h;
    down[j] -= h;
    const auto du = ExactDirect(up), dd = ExactDirect(down);
    for (size_t i = 1; i <= 7; ++i) J[i][j] = Finite(Div(du[i] - dd[i], 2 * h));
  }
  return J;
}

std::array<double, 8> PropagatedEsds(const RecipVector& recip, const RecipCovariance& c) {
  const DirectJacobianMatrix J = DirectJacobian(recip);
  std::array<double, 8> esd{};
  for (size_t i = 1; i <= 7; ++i) {
    double v = 0;
    for (size_t j = 1; j <= 6; ++j)
      for (size_t k = 1; k <= 6; ++k) v += J[i][j] * c[j][k] * J[i][k];
    esd[i] = std::sqrt(std::max(0.0, Finite(v)));
  }
  return esd;
}

DirectResult DirectCellWithEsds(const Notes& notes, const RecipVector& recip, const RecipVector& esd,
                                const RecipCovariance& covariance) {
  DirectResult out;
  CellArray rc{};
  for (size_t i = 1; i <= 6; ++i) rc[i] = recip[i];
  rc[7] = CellVolume(rc[1], rc[2], rc[3], rc[4], rc[5], rc[6]);
  notes(kDashLine);
  i16 err = 0;
  ReciprocalCell(notes, rc, out.direct, err);

  CellArray pc{};
  for (size_t i = 1; i <= 6; ++i) {
    if (out.direct[i] < 0) Fail(FailureKind::Other, "Fatal error; negative cell parameters ?!");
    pc[i] = recip[i] + esd[i];
    out.perturbed[i] = pc[i];
  }
  pc[7] = CellVolume(pc[1], pc[2], pc[3], pc[4], pc[5], pc[6]);
  notes(kDashLine);
  CellArray dp{};
  ReciprocalCell(notes, pc, dp, err);
  if (err) notes("Error, can not compute the unit cell...");
  if (err == 0) {
    const std::array<double, 8> e = PropagatedEsds(recip, covariance);
    for (size_t i = 1; i <= 6; ++i) out.esd[i] = e[i];
    out.volumeEsd = e[7];
  } else {
    for (size_t i = 1; i <= 6; ++i) out.esd[i] = std::fabs(out.direct[i] - dp[i]);
  }
  return out;
}

void ReportResults(Session& s, const DirectResult& d) {
  AddToReport(s, "Results :");
  for (size_t i = 1; i <= 6; ++i)
    AddToReport(s, Field(d.direct[i], "##0.00000", 9) + "(" + Format(d.esd[i], "0.00000", At(7)) + ")       " +
                       Format(d.perturbed[i], "##0.00000  ", At(11)));
  AddToReport(s, "cell volume : " + Format(d.direct[7], "##0.00000  ", At(11)));
}

std::string ResidualLine(i16 h, i16 k, i16 l, double obs2Theta, double corr2Theta, double calc2Theta,
                         double diff2Theta, double dCalc, double dObs, double dDiff, double weight) {
  return HklFields(h, k, l) + Field(obs2Theta, "##0.0000  ", 10) + Field(corr2Theta, "##0.0000  ", 10) +
         Field(calc2Theta, "##0.0000  ", 10) + Field(diff2Theta, "##0.0000  ", 10) + Field(dCalc, "##0.0000  ", 10) +
         Field(dObs, "##0.0000  ", 10) + Field(dDiff, "##0.0000  ", 10) + Format(weight, "####0.00000", At(11));
}

// ---- The command ----------------------------------------------------------

void mnuCELLLSTSQ(Session& s, Workbench& w) {
  BusyPointer busy(s);
  RunOrReport(s, "", [&] {
    CheckCellBoxes(w);
    const double lambda = Val(w.txt.text);
    i16 cycles = CInt(w.txtDetails[1].text);
    if (lambda <= 0 || lambda > 5) Fail(FailureKind::Other, "Wrong wavelength...");
    if (cycles < 1 || cycles > 1000) Fail(FailureKind::Other, "Inconsistent value in the Steps field...");
    Reflections refl;
    ParamVector p{};
    ReadLsqStart(s, w, true, lambda, refl, p);
    const i16 n = refl.n;

    bool any = false;
    for (const CheckBox& c : w.chkRefine) any = any || c.value == 1;
    if (!any) AddToReport(s, "Nothing to do...No refinement selected...");
    FlagVector f{};
    for (size_t i = 0; i < 6; ++i) f[i + 3] = w.chkRefine[i].value == 1 ? 1 : 0;
    f[1] = w.chkRefine[7].value == 1 ? 1 : 0;
    f[2] = w.chkRefine[6].value == 1 ? 1 : 0;

    Grid& g = w.grid;
    g.SetRow(0);
    g.SetCol(4);
    const std::string type = g.CurrentText();
    Array1<double> theta;
    theta.Resize(n);
    std::string label;
    for (int j = 1; j <= n; ++j) {
      const double x = refl.x(j);
      if (type == kType2Theta) {
        theta(j) = x / 2;
      } else if (type == kTypeD) {
        const double sn = Div(lambda, 2 * x);
        theta(j) = Finite(deg * std::atan(Div(sn, Sqrt(1 - sn * sn))));
      } else {
        theta(j) = x;
      }
    }
    if (type == kType2Theta) label = "2 theta; degrees";
    else if (type == kTypeTheta) label = "theta; degrees";
    else if (type == kTypeD) label = "d /A";

    s.platform.DoEvents();
    i16 cls = TieClass(w.CellType());
    ReportSummary(s, w, label, n);

    RecipVector recip{};
    EsdVector esd{};
    i16 r = 0;
    ParamCovariance cov{};
    const i16 limit = cycles;
    bool converged = false;
    LeastSquaresCell(s, n, cls, cycles, p, recip, esd, r, f, refl.H, refl.K, refl.L, theta, refl.w, &cov, &converged);

    // Reported units: zero error in degrees of 2 theta (real minus
    // measured), the whole wavelength, angles in degrees.
    const double zero = -2 * deg * p[1];
    double zeroEsd = 2 * deg * esd[1];
    const double wave = 2 * p[2];
    double waveEsd = 2 * esd[2];
    if (!Flagged(f[2])) waveEsd = 0;
    if (!Flagged(f[1])) zeroEsd = 0;
    RecipVector rv{}, re{};
    RefinedReciprocal(w.CellType(), p, esd, f, rv, re);

    const DirectResult d = DirectCellWithEsds(s, rv, re, ReciprocalCovariance(w.CellType(), cov));
    if (r > 0 && !converged) ReportNotConverged(s, limit, "cycles");
    ReportResults(s, d);
    AddToReport(s, "lambda = " + Format(wave, "##0.00000", At(9)) + "(" + Format(waveEsd, "0.00000", At(7)) + ")");
    AddToReport(s, "zero error (2theta real - 2theta measured) = " + FormatNumber(zero, "##0.0000") + "(" +
                       Format(zeroEsd, "0.0000", At(6)) + ")");
    AddToReport(s, kDashLine);
    AddToReport(s, kResidualHeader);
    RefinedCell rec;
    rec.method = "least squares";
    rec.cellType = w.CellType();
    for (size_t i = 0; i < 6; ++i) {
      rec.cell[i] = d.direct[i + 1];
      rec.esd[i] = d.esd[i + 1];
      rec.refineCell[i] = w.chkRefine[i].value == 1;
    }
    rec.volume = d.direct[7];
    rec.volumeEsd = d.volumeEsd;
    rec.wavelength = wave;
    rec.wavelengthEsd = waveEsd;
    rec.zero = zero;
    rec.zeroEsd = zeroEsd;
    rec.refineWavelength = w.chkRefine[6].value == 1;
    rec.refineZero = w.chkRefine[7].value == 1;
    double dObs = 0, dCalc = 0, dDiff = 0, thetaCalc = 0, thetaCorr = 0, thetaDiff = 0;
    for (int j = 1; j <= n; ++j) {
      const double thetaObs = deg * theta(j);
      if (ReflectionResiduals(rv[1], rv[2], rv[3], rv[4], rv[5], rv[6], wave, zero, refl.H(j), refl.K(j), refl.L(j),
                              dObs, dCalc, dDiff, thetaObs, thetaCalc, thetaCorr, thetaDiff))
        AddToReport(s, "Error - can not evaluate parameters.");
      AddToReport(s, ResidualLine(refl.H(j), refl.K(j), refl.L(j), 2 * deg * theta(j), 2 * thetaCorr, 2 * thetaCalc,
                                  2 * thetaDiff, dCalc, dObs, dDiff, refl.w(j)));
      rec.reflections.push_back({refl.H(j), refl.K(j), refl.L(j), 2 * deg * theta(j), 2 * thetaCalc - zero, refl.w(j)});
    }
    AddToReport(s, kDashLine);
    w.lastRefinement = rec;
    ReportDiagnostics(s, rec);
    AddToReport(s, kDashLine);
  });
}

}  // namespace xandor::cell

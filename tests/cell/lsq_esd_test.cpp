// SPDX-License-Identifier: GPL-3.0-or-later
// The esds of the least-squares refinement: the covariance of the weighted
// fit carried through the Jacobian of the reciprocal-to-direct transform,
// against a reference fit written with numpy that refines the direct cell
// itself.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "bench_fixture.h"
#include "cell/lsq.h"
#include "oracle.h"

namespace xandor::cell {
namespace {

using M3 = std::array<std::array<double, 3>, 3>;

// Inverse by cofactors over the determinant. The matrix must not be singular, which holds for the
// metric of a real cell.
M3 Inverse(const M3& m) {
  M3 r{};
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // The cyclic indices bring both the sign and the transposition of the cofactor. For i = 0, j
      // = 1 they are a = 2, b = 0, c = 1, d = 2, giving m[2][1] * m[0][2] - m[2][2] * m[0][1],
      // which is already the negated minor.
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  return r;
}

M3 Mul(const M3& x, const M3& y) {
  // Must start at zero, because the loop adds into it.
  M3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i][j] += x[i][k] * y[k][j];
  return r;
}

// The Jacobian of the direct cell by the reciprocal one, analytically: the
// direct metric is the inverse of the reciprocal one, dG = -G dG* G.
DirectJacobianMatrix AnalyticJacobian(const RecipVector& r) {
  // Elements count from 1: a*, b*, c* in 1 to 3 and the angles in degrees in 4 to 6. Dividing by
  // deg turns degrees into radians.
  const double as = r[1], bs = r[2], cs = r[3];
  const double ca = std::cos(r[4] / deg), cb = std::cos(r[5] / deg), cg = std::cos(r[6] / deg);
  const double sa = std::sin(r[4] / deg), sb = std::sin(r[5] / deg), sg = std::sin(r[6] / deg);
  // The reciprocal metric: squared lengths on the diagonal, and off it the product of two lengths
  // and the cosine of the angle between them.
  const M3 Gs{{{as * as, as * bs * cg, as * cs * cb}, {as * bs * cg, bs * bs, bs * cs * ca},
               {as * cs * cb, bs * cs * ca, cs * cs}}};
  const M3 G = Inverse(Gs);
  // dGs[j] is the derivative of Gs by parameter j. Slot 0 stays empty, so that j matches the index
  // in the RecipVector.
  std::array<M3, 7> dGs{};
  // Writes an element and its mirror image, which keeps every derivative matrix symmetric; on the
  // diagonal both writes hit the same place.
  auto sym = [](M3& m, int i, int j, double v) { m[i][j] = m[j][i] = v; };
  sym(dGs[1], 0, 0, 2 * as), sym(dGs[1], 0, 1, bs * cg), sym(dGs[1], 0, 2, cs * cb);
  sym(dGs[2], 1, 1, 2 * bs), sym(dGs[2], 0, 1, as * cg), sym(dGs[2], 1, 2, cs * ca);
  sym(dGs[3], 2, 2, 2 * cs), sym(dGs[3], 0, 2, as * cb), sym(dGs[3], 1, 2, bs * ca);
  // An angle enters one pair of off-diagonal elements only. The division by deg is the chain rule
  // for a parameter counted in degrees; without it columns 4 to 6 would be about 57 times too
  // large.
  sym(dGs[4], 1, 2, -bs * cs * sa / deg);
  sym(dGs[5], 0, 2, -as * cs * sb / deg);
  sym(dGs[6], 0, 1, -as * bs * sg / deg);
  const double len[3] = {std::sqrt(G[0][0]), std::sqrt(G[1][1]), std::sqrt(G[2][2])};
  // The volume is the square root of the determinant of the direct metric, written out for a
  // symmetric matrix.
  const double V = std::sqrt(G[0][0] * G[1][1] * G[2][2] + 2 * G[0][1] * G[1][2] * G[0][2] -
                             G[0][0] * G[1][2] * G[1][2] - G[1][1] * G[0][2] * G[0][2] - G[2][2] * G[0][1] * G[0][1]);
  DirectJacobianMatrix J{};
  for (size_t j = 1; j <= 6; ++j) {
    M3 dG = Mul(Mul(G, dGs[j]), G);
    for (auto& row : dG)
      for (double& x : row) x = -x;
    double dl[3];
    // A length is the root of a diagonal element, so its derivative is dG[i][i] / (2 * len[i]). It
    // is kept in dl as well, because the angles below need it.
    for (int i = 0; i < 3; ++i) dl[i] = dG[i][i] / (2 * len[i]), J[static_cast<size_t>(i) + 1][j] = dl[i];
    for (int i = 0; i < 3; ++i) {
      // Angle i lies between the other two axes: i = 0 takes p = 1 and q = 2, that is alpha
      // between b and c.
      const int p = (i + 1) % 3, q = (i + 2) % 3;
      const double c = G[p][q] / (len[p] * len[q]);
      // Product rule on cos = G[p][q] / (len[p] * len[q]): the change of the element, less the
      // part that comes from the two lengths changing.
      const double dc = dG[p][q] / (len[p] * len[q]) - c * (dl[p] / len[p] + dl[q] / len[q]);
      // From the cosine to the angle: d(angle) = -d(cos) / sin, times deg to give degrees. The
      // angle must be neither 0 nor 180 degrees, where the sine vanishes.
      J[static_cast<size_t>(i) + 4][j] = -deg * dc / std::sqrt(1 - c * c);
    }
    double tr = 0;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) tr += Gs[a][b] * dG[b][a];
    // Row 7 is the volume: dV = V / 2 * trace(G^-1 dG), with Gs serving as the inverse of G.
    J[7][j] = V / 2 * tr;
  }
  return J;
}

TEST(LsqEsds, NumericalJacobianMatchesTheAnalyticOne) {
  // Cubic, hexagonal, monoclinic and triclinic in turn. The hexagonal row belongs to a = 3, c = 5:
  // 1 / (3 * sin 120) = 0.3849002.
  const RecipVector cells[] = {
      {0, 0.2, 0.2, 0.2, 90, 90, 90},
      {0, 0.3849002, 0.3849002, 0.2, 90, 90, 60},
      {0, 0.1953, 0.1587, 0.1443, 90, 79.5, 90},
      {0, 0.1941, 0.1613, 0.1432, 96.7, 78.6, 84.1},
  };
  for (const RecipVector& r : cells) {
    const auto num = DirectJacobian(r), ana = AnalyticJacobian(r);
    // The tolerance is absolute for entries near zero and relative for large ones. In the cubic
    // cell dV/da* is -125 / 0.2 = -625, which allows a difference of about 6e-4.
    for (size_t i = 1; i <= 7; ++i)
      for (size_t j = 1; j <= 6; ++j)
        EXPECT_NEAR(num[i][j], ana[i][j], 1e-6 * (1 + std::fabs(ana[i][j]))) << r[4] << " " << i << "," << j;
  }
  // A cubic cell: sigma(a) = sigma(a*) / a*², sigma(V) = 3 a² sigma(a).
  RecipCovariance c{};
  // All nine entries are equal, so a*, b* and c* move as one with sigma 1e-5, as a cubic tie makes
  // them. With the diagonal alone the volume's esd would come out smaller, by the square root of
  // 3.
  for (size_t i = 1; i <= 3; ++i)
    for (size_t j = 1; j <= 3; ++j) c[i][j] = 1e-10;
  const auto e = PropagatedEsds({0, 0.2, 0.2, 0.2, 90, 90, 90}, c);
  // 1e-5 / 0.2² = 2.5e-4 for a, and 3 * 25 * 2.5e-4 = 0.01875 for the volume.
  EXPECT_NEAR(e[1], 1e-5 / 0.04, 1e-9);
  EXPECT_NEAR(e[7], 3 * 25 * 1e-5 / 0.04, 1e-7);
}

// Noisy data of a cell, and the reference fit of its direct parameters:
// sigma² = S/(n - m) (J'WJ)^-1 with J by central differences.
const char* kReferenceFit = R"(
import numpy as np
lam = 1.540562
def recip_metric(c):
    a, b, cc, al, be, ga = c[0], c[1], c[2], *np.radians(c[3:6])
    G = np.array([[a*a, a*b*np.cos(ga), a*cc*np.cos(be)], [a*b*np.cos(ga), b*b, b*cc*np.cos(al)],
                  [a*cc*np.cos(be), b*cc*np.cos(al), cc*cc]])
    return np.linalg.inv(G), np.sqrt(np.linalg.det(G))
def theta(c, hkl):
    Gs, _ = recip_metric(c)
    q = np.einsum('ij,jk,ik->i', hkl, Gs, hkl)
    return np.arcsin(lam * np.sqrt(q) / 2)
def run(cell, free, seed):
    rng = np.random.default_rng(seed)
    hkl = np.array([[h, k, l] for h in range(-2, 3) for k in range(0, 3) for l in range(0, 3)
                    if (h, k, l) != (0, 0, 0) and (k > 0 or l > 0 or h > 0)], dtype=float)
    t = theta(np.array(cell), hkl)
    keep = t < np.radians(40)
    hkl, t = hkl[keep][:24], t[keep][:24]
    w = np.array([1.0, 2.0, 0.5, 1.5][i % 4] for i in range(len(t))) if False else np.array([[1.0, 2.0, 0.5, 1.5][i % 4] for i in range(len(t))])
    obs = t + np.radians(rng.normal(0, 0.02, len(t)) / np.sqrt(w)) / 2
    x = np.array(cell, dtype=float) * 1.002
    for i in (3, 4, 5):
        if i not in free: x[i] = cell[i]
    def jac(x):
        J = np.zeros((len(obs), len(free)))
        for m, i in enumerate(free):
            h = 1e-6 * max(1.0, abs(x[i])); xp = x.copy(); xm = x.copy(); xp[i] += h; xm[i] -= h
            J[:, m] = (theta(xp, hkl) - theta(xm, hkl)) / (2 * h)
        return J
    for _ in range(30):
        r = obs - theta(x, hkl); J = jac(x)
        dx = np.linalg.solve(J.T @ (w[:, None] * J), J.T @ (w * r))
        for m, i in enumerate(free): x[i] += dx[m]
    r = obs - theta(x, hkl); J = jac(x)
    S = np.sum(w * r * r)
    cov = S / (len(obs) - len(free)) * np.linalg.inv(J.T @ (w[:, None] * J))
    esd = np.zeros(6); esd[free] = np.sqrt(np.diag(cov))
    # The volume's esd through its own gradient.
    gv = np.zeros(len(free))
    for m, i in enumerate(free):
        h = 1e-6 * max(1.0, abs(x[i])); xp = x.copy(); xm = x.copy(); xp[i] += h; xm[i] -= h
        gv[m] = (recip_metric(xp)[1] - recip_metric(xm)[1]) / (2 * h)
    print(len(obs))
    for j in range(len(obs)):
        print(int(hkl[j][0]), int(hkl[j][1]), int(hkl[j][2]), repr(2 * np.degrees(obs[j])), repr(w[j]))
    print(' '.join(repr(v) for v in x))
    print(' '.join(repr(v) for v in esd))
    print(repr(np.sqrt(gv @ cov @ gv)))
run([5.21, 6.34, 7.12, 90.0, 101.3, 90.0], [0, 1, 2, 4], 7)
run([5.21, 6.34, 7.12, 84.2, 101.3, 95.6], [0, 1, 2, 3, 4, 5], 11)
)";

// Both fits see the same data: the script prints its noisy angles and weights, and these go into
// the grid. The stream is read strictly in print order: count, reflections, six parameters, six
// esds, volume esd.
TEST(LsqEsds, NoisyMonoclinicAndTriclinicAgreeWithTheReferenceFit) {
  if (!test::HaveOracle()) GTEST_SKIP() << "python3 with gemmi and numpy missing";
  int status = 0;
  const std::string out = test::RunPython(kReferenceFit, status, "esd");
  ASSERT_EQ(status, 0) << out;
  std::istringstream in(out);
  struct Case {
    int type;
    std::vector<int> flags;
  };
  // The cases must stand in the order of the two run calls at the end of the script, and their
  // flags must match the free lists there, since each pass reads the next block of the same
  // stream.
  for (const Case& c : {Case{5, {0, 1, 2, 4}}, Case{6, {0, 1, 2, 3, 4, 5}}}) {
    SCOPED_TRACE(c.type);
    int n = 0;
    ASSERT_TRUE(in >> n);
    test::LoadedBench b;
    b.CellType(c.type);
    b.w->SetDataType(b.s, 0);
    for (int j = 1; j <= n; ++j) {
      int h = 0, k = 0, l = 0;
      double tt = 0, wt = 0;
      in >> h >> k >> l >> tt >> wt;
      b.Row(j, h, k, l, tt, Str(wt));
    }
    std::array<double, 6> ref{}, refEsd{};
    double volumeEsd = 0;
    for (double& v : ref) in >> v;
    for (double& v : refEsd) in >> v;
    in >> volumeEsd;
    // Refined values start slightly off the truth, a at 5.2 against 5.21. In the monoclinic case
    // alpha and gamma start at exactly 90, because they are not refined and would keep any error.
    const std::array<double, 6> start{5.2, 6.33, 7.13, c.type == 6 ? 84.1 : 90, 101.2, c.type == 6 ? 95.7 : 90};
    for (int i = 0; i < 6; ++i) b.Box(i, Str(start[static_cast<size_t>(i)]));
    for (int f : c.flags) b.Flag(f);
    b.w->txtDetails[1].text = "20";
    b.Run("mnuCELLLSTSQ");
    for (int f : c.flags) {
      // Flag f counts from 0 and the result lines from 1, so flag 4, beta, is the fifth line after
      // the heading.
      const std::string line = b.LineAfter("Results :", static_cast<size_t>(f) + 1);
      ASSERT_EQ(line.size(), 36u) << line;
      const double value = Val(line.substr(0, 9)), esd = Val(line.substr(10, 7));
      EXPECT_NEAR(value, ref[static_cast<size_t>(f)], 1e-5) << line;
      // Besides 2 percent, 5e-6 is allowed for rounding, half a unit of the fifth decimal printed.
      EXPECT_NEAR(esd, refEsd[static_cast<size_t>(f)], 0.02 * refEsd[static_cast<size_t>(f)] + 5e-6) << line;
      // Above 1e-3 that rounding is at most half a percent of the esd, so the 2 percent comparison
      // still means something.
      EXPECT_GT(esd, 1e-3) << "too small to compare to 2 %";
    }
    // The volume's esd, which the report does not print, from the same fit.
    Reflections refl;
    ReadReflections(*b.w, ToI16(n), refl);
    Array1<double> theta;
    theta.Resize(n);
    // refl.x holds 2 theta here, while the problem takes theta.
    for (int j = 1; j <= n; ++j) theta(j) = refl.x(j) / 2;
    LsqProblem problem;
    problem.cellType = 6;  // no ties
    problem.cycles = 20;
    // Element 2 is the wavelength and the cell starts at element 3, hence the shift by 3 for the
    // start values and for the flags: beta, flag 4, lands in element 7.
    problem.start = ParamVector{0, 0, 1.540562};
    for (size_t i = 0; i < 6; ++i) problem.start[i + 3] = start[i];
    for (int fl : c.flags) problem.flags[static_cast<size_t>(fl) + 3] = 1;
    problem.n = ToI16(n);
    problem.H = refl.H;
    problem.K = refl.K;
    problem.L = refl.L;
    problem.theta = theta;
    problem.w = refl.w;
    const LsqCellResult fit = LeastSquaresCell(b.s, problem);
    RecipVector rv{}, re{};
    // The fit ran as type 6, but the conversion is given the real type of the case. In the
    // monoclinic case the angles held at 90 were never flagged, so the two descriptions agree.
    RefinedReciprocal(c.type, fit.p, fit.esd, fit.flags, rv, re);
    const DirectResult d = DirectCellWithEsds(b.s, rv, re, ReciprocalCovariance(c.type, fit.covariance));
    EXPECT_NEAR(d.volumeEsd, volumeEsd, 0.02 * volumeEsd);
  }
}

}  // namespace
}  // namespace xandor::cell

# SPDX-License-Identifier: GPL-3.0-or-later
import math

import gemmi
import numpy as np
import pytest
import xandor

CU_KA1 = 1.5405929


def observed(cell, hkls, zero=0.0, noise=0.0, seed=1):
    """2 theta of each reflection for a gemmi cell, shifted by -zero (measured = real - zero)."""
    rng = np.random.default_rng(seed)
    out = []
    for h, k, l in hkls:
        d = cell.calculate_d([h, k, l])
        tt = 2 * math.degrees(math.asin(CU_KA1 / (2 * d)))
        out.append((h, k, l, tt - zero + rng.normal(0, noise) if noise else tt - zero))
    return out


SILICON = [(1, 1, 1), (2, 2, 0), (3, 1, 1), (4, 0, 0), (3, 3, 1), (4, 2, 2), (5, 1, 1), (4, 4, 0), (5, 3, 1)]


def test_silicon_with_a_zero_error():
    refl = observed(gemmi.UnitCell(5.431179, 5.431179, 5.431179, 90, 90, 90), SILICON, zero=0.03)
    r = xandor.refine(refl, xandor.Cell(5.40), "cubic", CU_KA1, refine_zero=True)
    assert r.converged
    assert r.cell.a == pytest.approx(5.431179, abs=2e-6)
    assert r.zero == pytest.approx(0.03, abs=1e-5)
    assert np.abs(r.residuals).max() < 1e-5
    assert len(r.reflections) == len(SILICON)


def numpy_monoclinic_fit(refl, start):
    """Gauss-Newton fit of the Bragg angles over a, b, c, beta; the cell and sigma^2 = S/(n-m) (J'J)^-1."""
    hkl = np.array([r[:3] for r in refl], float)
    theta = np.radians(np.array([r[3] for r in refl]) / 2)

    def model(p):
        a, b, c, beta = p
        sb, cb = np.sin(np.radians(beta)), np.cos(np.radians(beta))
        h, k, l = hkl.T
        q = (h * h / a**2 + k * k * sb * sb / b**2 + l * l / c**2 - 2 * h * l * cb / (a * c)) / sb**2
        return np.arcsin(CU_KA1 * np.sqrt(q) / 2)

    p = np.array(start, float)
    for _ in range(50):
        r = theta - model(p)
        J = np.column_stack([(model(p + e) - model(p - e)) / (2 * e.sum()) for e in np.eye(4) * 1e-7])
        p = p + np.linalg.lstsq(J, r, rcond=None)[0]
    r = theta - model(p)
    cov = r @ r / (len(r) - 4) * np.linalg.inv(J.T @ J)
    return p, np.sqrt(np.diag(cov))


def test_monoclinic_esds_agree_with_a_numpy_fit():
    g = gemmi.UnitCell(8.1, 6.2, 4.3, 90, 104.5, 90)
    hkls = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (1, 0, 1), (-1, 0, 1), (0, 1, 1), (1, 1, 1), (-1, 1, 1),
            (2, 0, 0), (2, 1, 0), (0, 2, 0), (2, 0, -1), (1, 2, 0), (0, 2, 1), (2, 1, 1), (-2, 1, 1), (3, 0, 0),
            (0, 0, 2), (1, 1, 2)]
    refl = observed(g, hkls, noise=0.003, seed=7)
    r = xandor.refine(refl, xandor.Cell(8.0, 6.25, 4.32, beta=104), "monoclinic", CU_KA1)
    p, esd = numpy_monoclinic_fit(refl, [8.0, 6.25, 4.32, 104])
    for i, name in enumerate(["a", "b", "c", "beta"]):
        assert getattr(r.cell, name) == pytest.approx(p[i], abs=esd[i] / 100), name
        assert r.esd[name] == pytest.approx(esd[i], rel=0.02), name
    assert r.esd["alpha"] == 0
    d = r.diagnostics
    assert d.n == len(hkls) and len(d.rows) == len(hkls)


def test_refine_refuses_bad_input_with_the_reason():
    si = xandor.Cell(5.43)
    good = observed(gemmi.UnitCell(5.431, 5.431, 5.431, 90, 90, 90), SILICON[:3])
    cases = [
        (good + [(0, 0, 0, 30.0)], "0 0 0"),
        (good + [(40, 0, 0, 30.0)], "no Bragg angle"),
        (good + [(1, 1, 1, 190.0)], "between 0 and 180"),
        (good + [(1.5, 1, 1, 30.0)], "not a whole number"),
        (good[:1], "needs 2 reflections"),
        ([(1, 1, 1)], "each reflection is"),
    ]
    for refl, message in cases:
        with pytest.raises(ValueError, match=message):
            xandor.refine(refl, si, "cubic", CU_KA1)
    with pytest.raises(ValueError, match="unknown crystal system"):
        xandor.refine(good, si, "cubical", CU_KA1)
    with pytest.raises(ValueError, match="unknown method"):
        xandor.refine(good, si, "cubic", CU_KA1, method="magic")

# SPDX-License-Identifier: GPL-3.0-or-later
import math

import gemmi
import numpy as np
import pytest
import xandor

CU_KA1 = 1.5405929


@pytest.mark.parametrize("cell, lattice, group", [
    ((5.4307,) * 3 + (90, 90, 90), "cF", "F d -3 m"),
    ((4.7589, 4.7589, 12.991, 90, 90, 120), "hR", "R -3 c"),
    ((3.2498, 3.2498, 5.2066, 90, 90, 120), "hP", "P 63 m c"),
    ((5.09, 5.09, 5.09, 90, 90, 90), "cI", "I m -3 m"),
    ((8.1, 6.2, 4.3, 90, 104.5, 90), "mC", "C 1 2/m 1"),
])
def test_generate_agrees_with_gemmi_on_d_and_multiplicity(cell, lattice, group):
    """The lines of each lattice against gemmi's d spacings of the centring's allowed reflections."""
    c = xandor.Cell(*cell)
    lines = xandor.generate(c, lattice, CU_KA1, 90)
    g = gemmi.UnitCell(*cell)
    ops = gemmi.SpaceGroup(group).operations()
    dmin = CU_KA1 / (2 * math.sin(math.radians(45)))
    allowed = {}
    n = 12
    for h in range(-n, n + 1):
        for k in range(-n, n + 1):
            for l in range(-n, n + 1):
                if (h, k, l) == (0, 0, 0):
                    continue
                d = g.calculate_d([h, k, l])
                if d < dmin:
                    continue
                # only the centring's absences: the lattice translations alone
                if any((h * t[0] + k * t[1] + l * t[2]) % 24 for t in ops.cen_ops):
                    continue
                allowed[round(d, 8)] = allowed.get(round(d, 8), 0) + 1
    ours = {}
    for r in lines:
        assert r.d == pytest.approx(g.calculate_d([r.h, r.k, r.l]), rel=1e-12)
        ours[round(r.d, 8)] = ours.get(round(r.d, 8), 0) + r.multiplicity
    assert ours == allowed
    assert [r.d for r in lines] == sorted((r.d for r in lines), reverse=True)


def test_generate_refuses_what_it_cannot_do():
    with pytest.raises(ValueError, match="unknown lattice"):
        xandor.generate(xandor.Cell(4.0), "cX", CU_KA1, 90)
    with pytest.raises(ValueError, match="two_theta_max"):
        xandor.generate(xandor.Cell(4.0), "cP", CU_KA1, 200)


def lines_of(cell, lattice, zero=0.0, count=25):
    return [r.two_theta - zero for r in xandor.generate(xandor.Cell(*cell), lattice, CU_KA1, 90)][:count]


@pytest.mark.parametrize("cell, lattice, system", [
    ((4.0782,) * 3 + (90, 90, 90), "cF", "cubic"),
    ((3.7852, 3.7852, 9.5139, 90, 90, 90), "tI", "tetragonal"),
    ((6.5, 7.3, 5.1, 90, 90, 90), "oP", "orthorhombic"),
])
def test_autoindex_finds_the_cell_with_a_zero_shift(cell, lattice, system):
    observed = lines_of(cell, lattice, zero=0.05)
    best = xandor.autoindex(observed, CU_KA1)[0]
    assert (best.system, best.lattice) == (system, lattice)
    # the axes of an orthorhombic cell may come in another order
    for got, true in zip(sorted([best.cell.a, best.cell.b, best.cell.c]), sorted(cell[:3])):
        assert got == pytest.approx(true, rel=3e-3)
    assert best.zero == pytest.approx(0.05, abs=0.01)
    refined = best.refine(CU_KA1)
    for got, true in zip(sorted([refined.cell.a, refined.cell.b, refined.cell.c]), sorted(cell[:3])):
        assert got == pytest.approx(true, rel=1e-4)
    assert refined.zero == pytest.approx(0.05, abs=2e-3)


def test_autoindex_errors():
    with pytest.raises(ValueError):
        xandor.autoindex([20.0, 30.0], CU_KA1)
    with pytest.raises(ValueError):
        xandor.autoindex([20.0, 30.0, 40.0, 50.0, 50.0, 190.0], CU_KA1)
    rng = np.random.default_rng(3)
    noise = sorted(rng.uniform(10, 80, 25))
    try:
        cands = xandor.autoindex(noise, CU_KA1)
        assert all(c.m20 < 10 for c in cands)
    except xandor.NoCellFound as e:
        assert "no cell found" in str(e)

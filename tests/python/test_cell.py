# SPDX-License-Identifier: GPL-3.0-or-later
import math

import gemmi
import pytest
import xandor

CU_KA1 = 1.5405929

CELLS = [
    (5.4307, 5.4307, 5.4307, 90, 90, 90),
    (3.2498, 3.2498, 5.2066, 90, 90, 120),
    (8.1, 6.2, 4.3, 90, 104.5, 90),
    (7.1, 7.9, 5.6, 89.1, 101.3, 106.7),
]


@pytest.mark.parametrize("abc", CELLS)
def test_cell_agrees_with_gemmi(abc):
    c = xandor.Cell(*abc)
    g = gemmi.UnitCell(*abc)
    assert c.volume == pytest.approx(g.volume, rel=1e-12)
    for hkl in [(1, 0, 0), (1, 1, 1), (2, -1, 3), (0, 4, 1), (-3, 2, -2)]:
        d = g.calculate_d(list(hkl))
        assert c.d(*hkl) == pytest.approx(d, rel=1e-12)
        s = CU_KA1 / (2 * d)
        if s <= 1:
            assert c.two_theta(*hkl, CU_KA1) == pytest.approx(2 * math.degrees(math.asin(s)), rel=1e-12)


def test_cell_defaults_and_errors():
    assert xandor.Cell(5.43).c == 5.43
    hexagonal = xandor.Cell(3.25, c=5.21, gamma=120)
    assert (hexagonal.b, hexagonal.c, hexagonal.gamma) == (3.25, 5.21, 120)
    with pytest.raises(ValueError, match="no volume"):
        xandor.Cell(5, 5, 5, 120, 120, 120)
    with pytest.raises(ValueError, match="no volume"):
        xandor.Cell(-1.0)
    si = xandor.Cell(5.4307)
    with pytest.raises(ValueError, match="40 0 0 has no Bragg angle"):
        si.two_theta(40, 0, 0, CU_KA1)
    with pytest.raises(ValueError, match="0 0 0"):
        si.d(0, 0, 0)

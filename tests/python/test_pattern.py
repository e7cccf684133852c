# SPDX-License-Identifier: GPL-3.0-or-later
import numpy as np
import pytest
import xandor


def test_pattern_from_arrays_shares_its_memory():
    x = np.linspace(10, 20, 6)
    p = xandor.Pattern(x, [1, 2, 3, 4, 5, 6], esd=[1] * 6, title="t", wavelength=1.5406)
    assert len(p) == 6 and p.title == "t" and p.wavelength == 1.5406 and p.axis == "2theta"
    np.testing.assert_array_equal(p.x, x)
    view = p.y
    view[0] = 42
    assert p.y[0] == 42
    del p
    assert view[0] == 42  # the array keeps the pattern alive


@pytest.mark.parametrize("kwargs, error", [
    (dict(x=[1, 2], y=[1]), "differ in length"),
    (dict(x=[1, 2], y=[1, 2], esd=[1]), "esd and y"),
    (dict(x=[1, 2], y=[1, 2], axis="theta"), "unknown axis"),
    (dict(x=[[1, 2]], y=[[1, 2]]), "one-dimensional"),
])
def test_pattern_refuses_what_does_not_fit(kwargs, error):
    with pytest.raises(ValueError, match=error):
        xandor.Pattern(**kwargs)

# SPDX-License-Identifier: GPL-3.0-or-later
import math

import numpy as np
import pytest
import xandor

CU_KA1, CU_KA2 = 1.5405929, 1.5444274


def scan(y=None, start=20.0, step=0.02, n=500, **kw):
    x = start + step * np.arange(n)
    if y is None:
        y = 100 + 1000 * np.exp(-0.5 * ((x - 25) / 0.05) ** 2)
    return xandor.Pattern(x, y, wavelength=CU_KA1, **kw)


def test_axes_against_numpy_and_back():
    p = scan()
    q = p.to_q()
    theta = np.radians(p.x / 2)
    np.testing.assert_allclose(q.x, 4 * np.pi * np.sin(theta) / CU_KA1, rtol=1e-13)
    assert q.axis == "q"
    d = p.to_d()
    np.testing.assert_allclose(np.sort(d.x), np.sort(CU_KA1 / (2 * np.sin(theta))), rtol=1e-13)
    np.testing.assert_allclose(q.to_two_theta().x, p.x, rtol=1e-12)
    np.testing.assert_allclose(d.to_two_theta().x, p.x, rtol=1e-12)


def test_new_wavelength_moves_the_angles_by_bragg():
    p = scan()
    mo = p.with_wavelength(0.7093)
    expected = 2 * np.degrees(np.arcsin(np.sin(np.radians(p.x / 2)) * 0.7093 / CU_KA1))
    np.testing.assert_allclose(mo.x, expected, rtol=1e-12)
    assert mo.wavelength == 0.7093
    with pytest.raises(ValueError):
        xandor.Pattern([20.0, 21.0], [1.0, 2.0]).to_q()  # no wavelength


def test_ka2_stripping_leaves_under_one_percent_at_the_ka2_position():
    x = 20 + 0.005 * np.arange(4000)
    peak = lambda c: np.exp(-0.5 * ((x - c) / 0.03) ** 2)
    t1 = 30.0
    t2 = 2 * math.degrees(math.asin(CU_KA2 / CU_KA1 * math.sin(math.radians(t1 / 2))))
    y = 10 + 1000 * peak(t1) + 500 * peak(t2)
    p = xandor.Pattern(x, y, wavelength=CU_KA1, wavelength2=CU_KA2, ka2_ratio=0.5)
    s = p.strip_ka2()
    # what is left at the K-alpha2 position beyond the K-alpha1 line itself
    # (and the third of the flat background that the stripping takes too)
    at2 = np.argmin(abs(x - t2))
    alone = 10 / 1.5 + 1000 * peak(t1)
    assert abs(s.y[at2] - alone[at2]) < 0.01 * 1000
    assert s.esd is not None and len(s.esd) == len(x)


def test_rebin_keeps_the_integrated_intensity_and_merge_adds():
    p = scan(step=0.013, n=700)
    r = p.rebin(0.05)
    widths = np.diff(np.concatenate(([p.x[0] - 0.0065], (p.x[1:] + p.x[:-1]) / 2, [p.x[-1] + 0.0065])))
    total = np.sum(p.y * widths)
    rw = np.full(len(r), 0.05)
    rw[-1] = (p.x[-1] + 0.0065) - (r.x[-1] - 0.025)
    assert np.sum(r.y * rw) == pytest.approx(total, rel=1e-9)
    with pytest.raises(ValueError):
        p.rebin(100.0)
    a, b = scan(), scan(y=np.full(500, 5.0))
    m = xandor.merge([a, b])
    np.testing.assert_allclose(m.y, a.y + 5.0, rtol=1e-12)
    mean = xandor.merge([a, a], mode="mean")
    np.testing.assert_allclose(mean.y, a.y, rtol=1e-12)
    np.testing.assert_allclose(mean.esd, np.sqrt(np.maximum(a.y, 1)) / math.sqrt(2), rtol=1e-9)
    with pytest.raises(ValueError):
        xandor.merge([a, scan(start=50.0)])


def test_background_smoothing_and_normalising():
    p = scan()
    bg = p.background()
    assert np.all(bg <= p.y + 1e-9) and abs(np.median(bg) - 100) < 5
    flat = p.subtract_background()
    assert abs(np.median(flat.y)) < 5
    sm = p.smooth(11, 2)
    assert len(sm) == len(p) and sm.y.max() < p.y.max()
    n = p.normalise(maximum=100)
    assert n.y.max() == pytest.approx(100)
    with pytest.raises(ValueError):
        p.smooth(4, 2)


def test_polynomial_background_against_polyfit():
    x = 20 + 0.02 * np.arange(500)
    base = 80 + 2 * (x - 25) - 0.3 * (x - 25) ** 2
    p = scan(y=base + 1000 * np.exp(-0.5 * ((x - 25) / 0.05) ** 2))
    ranges = [(20.0, 24.0), (26.0, 29.98)]
    flat = p.subtract_polynomial(2, ranges)
    keep = ((x >= 20) & (x <= 24)) | ((x >= 26) & (x <= 29.98))
    want = np.polyval(np.polyfit(x[keep], p.y[keep], 2), x)
    np.testing.assert_allclose(p.y - flat.y, want, rtol=1e-10)
    np.testing.assert_allclose(p.y - flat.y, base, rtol=1e-9)
    below = p.subtract_polynomial(2)
    np.testing.assert_allclose(p.y - below.y, base, rtol=1e-9)
    with pytest.raises(ValueError):
        p.subtract_polynomial(2, [(40.0, 50.0)])


def test_find_peaks_on_a_synthetic_doublet():
    x = 20 + 0.01 * np.arange(3000)
    lines = [30.0, 42.5, 47.25]
    y = np.full_like(x, 50.0)
    for t1 in lines:
        t2 = 2 * math.degrees(math.asin(CU_KA2 / CU_KA1 * math.sin(math.radians(t1 / 2))))
        for c, h in [(t1, 2000), (t2, 1000)]:
            y += h / (1 + ((x - c) / 0.04) ** 2)
    rng = np.random.default_rng(5)
    p = xandor.Pattern(x, rng.poisson(y).astype(float), wavelength=CU_KA1, wavelength2=CU_KA2, ka2_ratio=0.5)
    peaks = p.find_peaks()
    assert list(peaks.dtype.names[:7]) == ["two_theta", "esd", "d", "height", "fwhm", "area", "shape"]
    assert len(peaks) == 3
    np.testing.assert_allclose(peaks.two_theta, lines, atol=0.005)
    assert np.all(peaks.esd > 0) and np.all(peaks.fitted)
    np.testing.assert_allclose(peaks.d, CU_KA1 / (2 * np.sin(np.radians(peaks.two_theta / 2))), rtol=1e-12)
    with pytest.raises(ValueError, match="profile"):
        p.find_peaks(profile="gauss")
    with pytest.raises(ValueError):
        xandor.Pattern([1.0, 2.0], [1.0, 2.0]).find_peaks()

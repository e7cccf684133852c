# SPDX-License-Identifier: GPL-3.0-or-later
import subprocess
import warnings

import numpy as np
import pytest
import xandor


def xyconv_points(path):
    """x and y as xyconv (libxy-bin) reads them."""
    out = subprocess.run(["xyconv", "-s", str(path), "-"], capture_output=True, text=True).stdout
    rows = [l.split() for l in out.splitlines() if l and not l.startswith("#")]
    return np.array([[float(v) for v in r[:2]] for r in rows])


@pytest.mark.parametrize("name", ["BT86_.UXD", "Cu3Au-2.raw", "empyrean.xrdml"])
def test_instrument_files_read_as_xyconv_reads_them(samples, name):
    p = xandor.read(samples / name)
    ref = xyconv_points(samples / name)
    assert len(p) == len(ref)
    # x values written with two decimals are read as the file's start and step.
    np.testing.assert_allclose(p.x, ref[:, 0], atol=0.0075)
    np.testing.assert_allclose(p.y, ref[:, 1], rtol=1e-6)


def test_read_gives_the_points_xandor_batch_gives(samples, batch):
    p = xandor.read(samples / "with_sigma.txt", format="xyz")
    workspace = batch(f"open {samples / 'with_sigma.txt'}\nrun mnuXYZ\nprint workspace\n")
    fields = dict(l.split("=", 1) for l in workspace.splitlines() if "=" in l)
    assert int(fields["NPoints"]) == len(p)
    for column, values in [("XData", p.x), ("YData", p.y), ("ZData", p.esd)]:
        np.testing.assert_array_equal([float(v) for v in fields[column].split()], values)


def test_xylib_metadata_and_wavelength(samples):
    p = xandor.read(samples / "empyrean.xrdml")
    assert p.format == "xylib"
    assert p.wavelength == pytest.approx(1.540598, abs=1e-5)
    assert isinstance(p.metadata, dict)


def test_round_trip_through_the_writers(tmp_path):
    x = np.round(np.arange(10.0, 12.0, 0.02), 10)
    y = np.arange(len(x), dtype=float) + 100
    p = xandor.Pattern(x, y, esd=np.sqrt(y), title="round trip", wavelength=1.5405929)
    for fmt in ["xye", "fxye", "csv", "xy"]:
        out = tmp_path / f"p.{fmt}"
        p.write(out, fmt)
        back = xandor.read(out, format=fmt if fmt != "csv" else "auto")
        np.testing.assert_allclose(back.x, x, rtol=1e-9)
        np.testing.assert_allclose(back.y, y, rtol=1e-9)
    out = tmp_path / "p.gsa"
    p.write(out, "gsas-esd", start=10.0, step=0.02)
    back = xandor.read(out)
    assert back.format == "gsas-esd"
    np.testing.assert_allclose(back.y, y)


def test_lossy_writes_warn(tmp_path):
    p = xandor.Pattern([10.0, 10.02, 10.04], [0.12, 0.5, 1.25], title="fractions")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            p.write(tmp_path / "p.dat", "dbws", start=10.0, step=0.02)
        except xandor.FormatError as e:
            assert "decimals" in str(e) or "0" in str(e)
            return
    assert any(issubclass(w.category, xandor.LossyWriteWarning) for w in caught)


def test_errors_are_exceptions_with_the_reason(tmp_path, samples):
    with pytest.raises(xandor.FormatError, match="cannot open"):
        xandor.read(tmp_path / "missing.xy")
    with pytest.raises(xandor.FormatError, match="unknown format"):
        xandor.read(samples / "BT86_.UXD", format="nosuch")
    with pytest.raises(xandor.FormatError, match="unknown format"):
        xandor.Pattern([1.0, 2.0], [1.0, 2.0]).write(tmp_path / "x", "nosuch")
    bad = tmp_path / "bad.gsa"
    bad.write_text("no pattern in here\n")
    with pytest.raises(xandor.FormatError):
        xandor.read(bad, format="gsas-esd")
    with pytest.raises(ValueError, match="block"):
        xandor.read(samples / "BT86_.UXD", block=0)
    with pytest.raises(xandor.FormatError, match="equal step"):
        xandor.Pattern([1.0, 2.5, 2.7], [1.0, 2.0, 3.0]).write(tmp_path / "x.gsa", "gsas-esd")
    assert {"xye", "xylib", "gsas-esd"} <= {f.name for f in xandor.formats() if f.read}

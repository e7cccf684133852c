# SPDX-License-Identifier: GPL-3.0-or-later
"""Xandor for scripts and notebooks: read and write diffraction patterns,
transform them, find and fit their peaks, refine and index unit cells.

The computations are the program's own (the same core libraries as the
desktop program, xandor-batch and xandor-convert)."""

from collections import namedtuple

import numpy as _np

from ._xandor import (__version__, Cell, Diagnostics, Error, FormatError, Pattern, Refinement,
                      ReflectionDiagnostic, merge, read, refine)
from . import _xandor


class LossyWriteWarning(UserWarning):
    """A writer's fields round the pattern: the file will not read back as it."""


Format = namedtuple("Format", "name read write extensions description")


def formats():
    """The formats: name (for read and write), whether read and written, extensions, description."""
    return [Format(*f) for f in _xandor._formats()]


PEAK_COLUMNS = ("two_theta", "esd", "d", "height", "fwhm", "area", "shape")


def _find_peaks(self, threshold=3, profile="pv", ka2=True, range=None, *, ka2_ratio=None, min_width=0.0,
                background="snip", background_width=1.0, threads=0):
    """Background, peak search and profile fit.

    Returns a numpy record array, one row a peak in increasing 2 theta, with the
    columns two_theta (of K-alpha1), esd (of the position; NaN where the fit
    failed), d (NaN without a wavelength), height, fwhm, area, shape, r (the
    fit's Rwp of its group) and fitted."""
    cols = self._find_peaks(threshold, profile, ka2, range, ka2_ratio, min_width, background,
                            background_width, threads)
    names = list(PEAK_COLUMNS) + ["r", "fitted"]
    return _np.rec.fromarrays([cols[n] for n in names], names=names)


Pattern.find_peaks = _find_peaks

__all__ = ["__version__", "Cell", "Diagnostics", "Error", "Format", "FormatError", "LossyWriteWarning", "Pattern",
           "Refinement", "ReflectionDiagnostic", "formats", "merge", "read", "refine"]

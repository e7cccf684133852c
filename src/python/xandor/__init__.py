# SPDX-License-Identifier: GPL-3.0-or-later
"""Xandor for scripts and notebooks: read and write diffraction patterns,
transform them, find and fit their peaks, refine and index unit cells.

The computations are the program's own (the same core libraries as the
desktop program, xandor-batch and xandor-convert)."""

from collections import namedtuple

import numpy as _np

from ._xandor import (__version__, Cell, Diagnostics, Error, FormatError, Pattern, Refinement,
                      ReflectionDiagnostic, merge, read, refine)
from dataclasses import dataclass, field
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

Reflection = namedtuple("Reflection", "h k l d two_theta multiplicity")


def generate(cell, lattice, wavelength, two_theta_max):
    """The reflections of a lattice (a Bravais symbol: cP cI cF tP tI hP hR oP oC oI oF mP mC aP; hR in
    hexagonal axes) up to two_theta_max degrees: one Reflection a set of equivalent ones, in order of
    decreasing d, without those the centring forbids."""
    return [Reflection(*r) for r in _xandor.generate(cell, lattice, wavelength, two_theta_max)]


IndexedLine = namedtuple("IndexedLine", "two_theta indexed h k l calculated")


@dataclass
class Candidate:
    """A cell found by autoindex: ranked by de Wolff's M20, with Smith-Snyder's F_N."""
    rank: int
    system: str
    lattice: str
    cell: Cell
    reduced: Cell
    volume: float
    m20: float
    fn: float
    unindexed: int
    zero: float
    lines: list = field(repr=False)

    def reflections(self):
        """The indexed lines as (h, k, l, two_theta), ready for xandor.refine."""
        return [(l.h, l.k, l.l, l.two_theta) for l in self.lines if l.indexed]

    def refine(self, wavelength, refine_zero=True, **options):
        """The candidate's cell refined by least squares on its indexed lines."""
        return refine(self.reflections(), self.cell, self.lattice, wavelength, refine_zero=refine_zero, **options)


class NoCellFound(Error):
    """autoindex found no cell that explains the lines; the message gives the best figures seen."""


def autoindex(two_theta, wavelength=1.5405929, *, triclinic=False, zero_range=0.15, tolerance=0.03,
              max_volume=4000.0, max_candidates=10, threads=0):
    """Automatic indexing of observed lines (2 theta in degrees, at most the first 30 used): the crystal
    systems from cubic down to monoclinic (triclinic=True adds triclinic), each over zero shifts of
    +-zero_range degrees; candidates best first. Raises NoCellFound when no cell explains the lines."""
    found, ok, m20, fn = _xandor._autoindex([float(t) for t in two_theta], wavelength, triclinic, zero_range,
                                            tolerance, max_volume, max_candidates, threads)
    if not found:
        raise NoCellFound(f"no cell found; the best figures seen were M20 = {m20:.1f}, F_N = {fn:.1f}")
    out = []
    for c in found:
        c = dict(c)
        c["lines"] = [IndexedLine(*l) for l in c["lines"]]
        out.append(Candidate(**c))
    return out

__all__ = ["__version__", "Candidate", "Cell", "Diagnostics", "Error", "Format", "FormatError", "IndexedLine",
           "LossyWriteWarning", "NoCellFound", "Pattern", "Reflection", "Refinement", "ReflectionDiagnostic",
           "autoindex", "formats", "generate", "merge", "read", "refine"]

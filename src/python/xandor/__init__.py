# SPDX-License-Identifier: GPL-3.0-or-later
"""Xandor for scripts and notebooks: read and write diffraction patterns,
transform them, find and fit their peaks, refine and index unit cells.

The computations are the program's own (the same core libraries as the
desktop program, xandor-batch and xandor-convert)."""

from ._xandor import __version__, Cell, Diagnostics, Error, Pattern, Refinement, ReflectionDiagnostic, merge, refine

__all__ = ["__version__", "Cell", "Diagnostics", "Error", "Pattern", "Refinement", "ReflectionDiagnostic", "merge", "refine"]

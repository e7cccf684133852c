#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a large step scan for the peak search's scaling: pseudo-Voigt Cu
K-alpha1/K-alpha2 doublets of Caglioti widths at random positions on a
background with an amorphous hump, Poisson counts, a fixed seed; the model
of bench/peaks.cpp.

  /usr/bin/python3 bench/peaks_big_pattern.py OUT.xy [POINTS [LINES [WIDTH]]]

The defaults are 1,000,000 points and 10,000 lines from 5 to 150 degrees
with the widths of a laboratory diffractometer (WIDTH 1: 0.05 to 0.1
degrees, some 400 points a line on this grid); WIDTH scales them (0.025:
about ten points a line, as a synchrotron's finely stepped scan).
Then, for example:

  printf 'open OUT.xy\\nrun mnuXY\\nrun mnuFindPeaks\\nprint peaks\\n' | xandor-batch -
"""
import math
import sys

import numpy as np

L1, L2 = 1.5405929, 1.5444274


def pattern(points, lines, scale=1.0, lo=5.0, hi=150.0, seed=3):
    rng = np.random.default_rng(seed)
    x = np.linspace(lo, hi, points)
    step = (hi - lo) / (points - 1)
    y = 120 + 40 * np.exp(-(((x - 25) / 8) ** 2)) + 0.3 * (120 - x)
    centres = rng.uniform(lo + 1, hi - 1, lines)
    heights = np.exp(rng.uniform(math.log(50), math.log(20000), lines))
    for c, h in zip(centres, heights):
        t = math.tan(math.radians(c / 2))
        w = scale * math.sqrt(0.004 * t * t - 0.002 * t + 0.003)
        c2 = 2 * math.degrees(math.asin(L2 / L1 * math.sin(math.radians(c / 2))))
        a = max(0, int((c - 30 * w - lo) / step))
        b = min(points - 1, int((c2 + 30 * w - lo) / step))
        xs = x[a:b + 1]

        def pv(dx):
            t2 = 4 * dx * dx / (w * w)
            return 0.5 / (1 + t2) + 0.5 * np.exp(-math.log(2) * t2)

        y[a:b + 1] += h * (pv(xs - c) + 0.5 * pv(xs - c2))
    return x, rng.poisson(y).astype(float)


def main():
    out = sys.argv[1]
    points = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    lines = int(sys.argv[3]) if len(sys.argv) > 3 else 10000
    scale = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    x, y = pattern(points, lines, scale)
    with open(out, "w") as f:
        for a, b in zip(x, y):
            f.write("%.6f %d\n" % (a, b))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Peak lists of known cells, kept apart from the lists the search was tuned on.

Every reflection the space group allows (gemmi) up to 90 degrees 2 theta at
Cu K-alpha1, lines closer than 0.03 degrees merged, the first 30 kept, 2 theta
with Gaussian noise of sigma 0.005 degrees (fixed seed). Writes NAME.txt and
own_truth.json beside this script.
"""
import json
import math
import os
import random

import gemmi

LAMBDA = 1.5405929
CASES = [
    ('Si', 'F d -3 m', (5.4309, 5.4309, 5.4309, 90, 90, 90)),
    ('zircon', 'I 41/a m d :1', (6.6042, 6.6042, 5.9796, 90, 90, 90)),
    ('forsterite', 'P b n m', (4.7535, 10.1943, 5.9807, 90, 90, 90)),
    ('gypsum', 'C 1 2/c 1', (6.284, 15.200, 5.678, 90, 114.09, 90)),
    ('corundum', 'R -3 c :H', (4.7589, 4.7589, 12.991, 90, 90, 120)),
]


def lines(sg_name, cell):
    sg = gemmi.SpaceGroup(sg_name)
    uc = gemmi.UnitCell(*cell)
    ops = sg.operations()
    dmin = LAMBDA / (2 * math.sin(math.radians(45)))
    seen = {}
    n = 12
    for h in range(-n, n + 1):
        for k in range(-n, n + 1):
            for l in range(-n, n + 1):
                if (h, k, l) == (0, 0, 0) or ops.is_systematically_absent([h, k, l]):
                    continue
                d = uc.calculate_d([h, k, l])
                if d < dmin:
                    continue
                tt = 2 * math.degrees(math.asin(LAMBDA / (2 * d)))
                seen[round(tt, 6)] = tt
    out = []
    for tt in sorted(seen.values()):
        if out and tt - out[-1] < 0.03:
            continue
        out.append(tt)
    return out[:30]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rng = random.Random(20270101)
    truth = {}
    for name, sg, cell in CASES:
        tts = [t + rng.gauss(0, 0.005) for t in lines(sg, cell)]
        with open(os.path.join(here, name + '.txt'), 'w') as f:
            f.write('# peak positions, Cu K-alpha1 1.5405929 A, from gemmi; 2theta\n')
            for t in tts:
                f.write(f'{t:10.4f}\n')
        truth[name] = {'cell': list(cell), 'space_group': sg}
    with open(os.path.join(here, 'own_truth.json'), 'w') as f:
        json.dump(truth, f, indent=1)


if __name__ == '__main__':
    main()

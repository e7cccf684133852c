#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Automatic indexing against peak lists of known cells.

Runs `xandor-batch` (print candidates) on every list of a folder with a
truth.json beside or above it, and tells for each list the rank of the
candidate whose Niggli-reduced cell matches the true one (lengths within
0.3 %, angles within 0.3 degrees; gemmi reduces both), with the wall time of
the whole process.

  bench/indexing_eval.py BATCH LISTS_DIR TRUTH_JSON [--triclinic] [--only NAME,...]
"""
import json
import os
import subprocess
import sys
import time

import gemmi

CENTRING = {'P': 'P', 'I': 'I', 'F': 'F', 'C': 'C', 'R': 'R'}


def reduced(cell, centring):
    gv = gemmi.GruberVector(gemmi.UnitCell(*cell), centring, True)
    gv.niggli_reduce()
    return gv.cell_parameters()


def same(x, y):
    if any(abs(x[i] - y[i]) > 0.003 * y[i] for i in range(3)):
        return False
    direct = all(abs(x[i] - y[i]) <= 0.3 for i in range(3, 6))
    right = any(abs(y[i] - 90) <= 0.3 for i in range(3, 6))
    flipped = all(abs(x[i] - (180 - y[i])) <= 0.3 for i in range(3, 6))
    return direct or (right and flipped)


def read_lines(path):
    out = []
    for line in open(path):
        line = line.strip()
        if not line or line.startswith('#'):
            continue
        out.append(line.split()[0])
    return out


def run(batch, lines, triclinic):
    script = ['run mnuRefine', 'run frmRefine.mnuSetDataType(0)', 'type txt 1.5405929',
              'paste grid 1 4 ' + '\\n'.join(lines)]
    if triclinic:
        script.append('run frmRefine.mnuAutoIndexTriclinic')
    script += ['run frmRefine.mnuAutoIndex', 'print candidates']
    t0 = time.perf_counter()
    p = subprocess.run([batch, '-'], input='\n'.join(script) + '\n', capture_output=True, text=True)
    dt = time.perf_counter() - t0
    rows = [l.split('\t') for l in p.stdout.splitlines() if '\t' in l and not l.startswith('#')]
    return rows, dt, p


def main():
    args = sys.argv[1:]
    triclinic = '--triclinic' in args
    only = None
    if '--only' in args:
        only = args[args.index('--only') + 1].split(',')
        args = [a for a in args if a not in ('--only', ','.join(only))]
    args = [a for a in args if a != '--triclinic']
    batch, folder, truth_path = args[:3]
    truth = json.load(open(truth_path))
    truth = truth.get('indexing', truth)
    first = within3 = total = 0
    for name in sorted(truth):
        if only and name not in only:
            continue
        t = truth[name]
        path = os.path.join(folder, name + '.txt')
        if not os.path.exists(path):
            continue
        sg = gemmi.SpaceGroup(t['space_group'])
        system = sg.crystal_system_str()
        if system == 'triclinic' and not triclinic:
            continue
        want = reduced(t['cell'], sg.centring_type())
        rows, dt, p = run(batch, read_lines(path), triclinic)
        rank = None
        for r in rows:
            lat = r[2]
            cell = [float(v) for v in r[3:9]]
            if same(reduced(cell, lat[1]), want):
                rank = int(r[0])
                break
        total += 1
        first += rank == 1
        within3 += rank is not None and rank <= 3
        top = '\t'.join(rows[0][1:3] + rows[0][9:12]) if rows else 'none'
        print(f'{name:22s} {system:12s} rank {rank!s:5s} {dt:7.2f} s  first: {top}')
    print(f'first {first}/{total}, among the first three {within3}/{total}')


if __name__ == '__main__':
    main()

#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Accuracy of the peak search and fit on the synthetic patterns with known lines.

Runs xandor-batch ("run mnuFindPeaks", "print peaks") on every pattern of a
folder with its truth.json and measures, per set of patterns:
  recall of the detectable lines that stand apart, and of all detectable lines
  (a line is found when a reported peak lies within max(0.05, FWHM/2) of it);
  false peaks (no true K-alpha1 line within max(0.05, FWHM/2)), and those at a
  K-alpha2 position;
  RMS(found - true) on the detectable lines that stand apart, and the RMS of
  (found - true)/esd there;
beside the same figures of a plain local-maximum search (local maxima above
1 sigma of the background-subtracted counts, at the step's positions) as the
peer. The patterns used while the search was tuned and the ones kept apart
are reported separately.

  /usr/bin/python3 bench/peaks_accuracy.py BUILD/xandor-batch DATA_FOLDER
"""
import json
import math
import os
import subprocess
import sys

import numpy as np

# Kept apart: never looked at while the search and the fit were tuned.
HELD_OUT = {"CsCl", "rutile", "calcite", "barite", "orthoclase", "garnet"}
L1, L2 = 1.5405929, 1.5444274


def ours(batch, path, threads):
    script = "open %s\nrun mnuXY\nrun mnuFindPeaks\nprint peaks\n" % path
    env = dict(os.environ, XANDOR_THREADS=str(threads))
    out = subprocess.run([batch, "-"], input=script, capture_output=True, text=True, env=env, check=True).stdout
    peaks = []
    for line in out.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        f = line.split("\t")
        esd = float(f[1]) if f[1] else float("nan")
        peaks.append((float(f[0]), esd, float(f[4]) if f[4] else 0.05))
    return peaks


def peer(path):
    """Local maxima above 1 sigma of the background-subtracted counts."""
    x, y = np.loadtxt(path, unpack=True)
    # Background: a running minimum over 1 degree, then a running mean.
    half = int(round(0.5 / (x[1] - x[0])))
    pad = np.pad(y, half, mode="edge")
    win = np.lib.stride_tricks.sliding_window_view(pad, 2 * half + 1)
    bg = np.convolve(np.pad(win.min(axis=1), half, mode="edge"), np.ones(2 * half + 1) / (2 * half + 1), "valid")
    net = y - bg
    keep = (net[1:-1] > np.sqrt(np.maximum(bg[1:-1], 1))) & (y[1:-1] >= y[:-2]) & (y[1:-1] > y[2:])
    return [(float(v), float("nan"), 0.05) for v in x[1:-1][keep]]


def second_line(tt):
    s = L2 / L1 * math.sin(math.radians(tt / 2))
    return 2 * math.degrees(math.asin(s)) if s < 1 else float("nan")


def score(found, lines):
    pos = np.array([p[0] for p in found]) if found else np.zeros(0)
    tpos = np.array([l["tth"] for l in lines])
    s = dict(apart=0, apart_found=0, det=0, det_found=0, reported=len(found), false=0, false_ka2=0, dx=[], z=[])
    for l in lines:
        if not l["detectable"]:
            continue
        tol = max(0.05, l["fwhm"] / 2)
        near = np.abs(pos - l["tth"]) if len(pos) else np.zeros(0)
        hit = len(near) and near.min() <= tol
        s["det"] += 1
        s["det_found"] += bool(hit)
        if l["apart"]:
            s["apart"] += 1
            s["apart_found"] += bool(hit)
            if hit:
                k = int(near.argmin())
                d = found[k][0] - l["tth"]
                s["dx"].append(d)
                if found[k][1] > 0:
                    s["z"].append(d / found[k][1])
    for p, esd, fwhm in found:
        tol = max(0.05, fwhm / 2)
        if np.abs(tpos - p).min() > tol:
            s["false"] += 1
            if any(abs(second_line(t) - p) <= tol for t in tpos):
                s["false_ka2"] += 1
    return s


def add(a, b):
    for k, v in b.items():
        a[k] = a.get(k, [] if isinstance(v, list) else 0) + v


def rms(v):
    return math.sqrt(sum(t * t for t in v) / len(v)) if v else float("nan")


def line(name, s):
    return ("%-9s recall apart %6.2f%% (%d/%d)  all detectable %6.2f%% (%d/%d)  false %5.2f%% (%d of %d, %d at K-alpha2)"
            "  RMS %.5f deg  RMS(dx/esd) %s" % (
                name, 100 * s["apart_found"] / max(1, s["apart"]), s["apart_found"], s["apart"],
                100 * s["det_found"] / max(1, s["det"]), s["det_found"], s["det"],
                100 * s["false"] / max(1, s["reported"]), s["false"], s["reported"], s["false_ka2"], rms(s["dx"]),
                "%.3f" % rms(s["z"]) if s["z"] else "-"))


def main():
    batch, folder = sys.argv[1], sys.argv[2]
    threads = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    truth = json.load(open(os.path.join(folder, "truth.json")))["patterns"]
    totals = {}
    for name in sorted(truth):
        path = os.path.join(folder, "patterns", name + ".xy")
        lines = truth[name]["peaks"]
        a, b = score(ours(batch, path, threads), lines), score(peer(path), lines)
        part = "held-out" if name in HELD_OUT else "tuned"
        for key, s in ((part, a), (part + " peer", b), ("all", a), ("all peer", b)):
            add(totals.setdefault(key, {}), s)
        print(line(name, a))
    print()
    for key in ("tuned", "tuned peer", "held-out", "held-out peer", "all", "all peer"):
        print(line(key, totals[key]))
    print("\nRMS of the peer / ours, all patterns: %.1f" % (rms(totals["all peer"]["dx"]) / rms(totals["all"]["dx"])))


if __name__ == "__main__":
    main()

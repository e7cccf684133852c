#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The Python module over many files: read and find peaks in each, on 1 and
on 8 threads of a ThreadPoolExecutor (the module lets go of the GIL while it
reads and fits), and the cost of one xandor.read against one xandor-batch
run that reads the same file.

Usage: bench/python_threads.py BUILD_DIR [FILES] [ROUNDS]
(BUILD_DIR holds python/ and xandor-batch; the files are copies of
tests/data/peaks/NaCl.xy in a temporary folder.)"""
import concurrent.futures
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
count = int(sys.argv[2]) if len(sys.argv) > 2 else 32
rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
sys.path.insert(0, str(build / "python"))
os.environ.setdefault("XANDOR_THREADS", "1")  # each fit on one thread: the pool gives the parallelism
import xandor  # noqa: E402

source = pathlib.Path(__file__).resolve().parents[1] / "tests" / "data" / "peaks" / "NaCl.xy"
work = pathlib.Path(tempfile.mkdtemp(prefix="xandor-py-"))
files = []
for i in range(count):
    files.append(work / f"scan{i:03d}.xy")
    shutil.copy(source, files[-1])


def one(path):
    p = xandor.read(path, format="xy")
    p = xandor.Pattern(p.x, p.y, title=p.title, wavelength=1.5405929)
    return len(p.find_peaks())


def run(threads):
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        with concurrent.futures.ThreadPoolExecutor(max_workers=threads) as pool:
            found = list(pool.map(one, files))
        times.append(time.perf_counter() - t)
    return statistics.median(times), found


one(files[0])
t1, found1 = run(1)
t8, found8 = run(8)
assert found1 == found8, "the peaks differ between 1 and 8 threads"
print(f"{count} files, read and find peaks: 1 thread {t1:.3f} s, 8 threads {t8:.3f} s, "
      f"speed-up {t1 / t8:.2f} ({os.cpu_count()} cores)")

reads = []
for _ in range(50):
    t = time.perf_counter()
    xandor.read(files[0], format="xy")
    reads.append(time.perf_counter() - t)
script = work / "read.txt"
script.write_text(f"open {files[0]}\nrun mnuXY\nprint state\n")
batch = []
for _ in range(20):
    t = time.perf_counter()
    subprocess.run([str(build / "xandor-batch"), str(script)], stdout=subprocess.DEVNULL, check=True)
    batch.append(time.perf_counter() - t)
r, b = statistics.median(reads), statistics.median(batch)
print(f"one read of {source.name} ({os.path.getsize(files[0])} bytes): xandor.read {r * 1e3:.2f} ms, "
      f"xandor-batch {b * 1e3:.2f} ms ({b / r:.1f} times as long); files in {work} ({'tmpfs' if str(work).startswith('/dev/shm') else 'disk'})")
shutil.rmtree(work)

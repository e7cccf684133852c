#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reading and writing a 32,767-point pattern in each native format, as whole
# processes, against xyconv (libxy-bin) converting the same file; for a
# format xylib does not read, against xyconv on the free X, Y file of the
# same pattern. Each format is one hyperfine run of xandor-batch (read the
# file, write it again in its format) and xyconv side by side.
#
#   bench/formats.sh [BUILD_DIR] [WORK_DIR] [RUNS] [OTHER_BUILD_DIR]
#
# Defaults: build-rel, a fresh folder under /dev/shm (no disk flushes in the
# figures), 40 runs. With OTHER_BUILD_DIR its xandor-batch runs in the same
# hyperfine runs (a before and after). CPU=N pins every process to core N.
set -eu
build=$(cd "${1:-build-rel}" && pwd)
work=${2:-$(mktemp -d /dev/shm/xandor-formats-bench.XXXXXX)}
runs=${3:-40}
other=${4:-}
[ -n "$other" ] && other=$(cd "$other" && pwd)
mkdir -p "$work" && cd "$work"
mkdir -p gen out

/usr/bin/python3 - <<'EOF'
import random
rnd = random.Random(1)
y = [int(1000 + 500 * rnd.random()) for _ in range(32767)]
open("base.xy", "w", newline="").write("".join("%.3f %d\r\n" % (5 + 0.002 * i, v) for i, v in enumerate(y)))
lines = ["   5.000   0.002  70.532 bench"] + ["".join("%8d" % v for v in y[i:i + 8]) for i in range(0, len(y), 8)]
open("gen/base.dbws", "w", newline="").write("\r\n".join(lines) + "\r\n")
EOF
for t in udf siemens gsas-esd gsas-std wppf1 wppf2 scintag y xy xyz; do
  mkdir -p "gen/$t"
  "$build/xandor-convert" --quiet --force --to "$t" --start 5 --step 0.002 --title bench -o "gen/$t" base.xy
done

# name, file, reader, writer, xyconv type (empty: xylib does not read it)
formats="dbws:gen/base.dbws:mnuDbws:mnuSaveDbws:dbws
udf:gen/udf/base.udf:mnuPhilips:mnuSavePhilips:philips_udf
uxd:gen/siemens/base.uxd:mnuSiemens:mnuSaveSiemens:uxd
scintag:gen/scintag/base.scn:mnuScintag:mnuSaveScintag:
gsas-esd:gen/gsas-esd/base.gsa:mnuGsasESD:mnuSaveGsasESD:
gsas-std:gen/gsas-std/base.gsa:mnuGsasSTD:mnuSaveGsasSTD:
wppf1:gen/wppf1/base.wppf:mnuWppf:mnuSaveWppf1:
wppf2:gen/wppf2/base.wppf:mnuWppf:mnuSaveWppf2:
xy:gen/xy/base.xy:mnuXY:mnuSaveXY:text
xyz:gen/xyz/base.xyz:mnuXYZ:mnuSaveXYZ:text
y:gen/y/base.y:mnuY:mnuSaveY:text"

pin=()
[ -n "${CPU:-}" ] && pin=(taskset -c "$CPU")
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
for line in $formats; do
  IFS=: read -r name file reader writer type <<<"$line"
  {
    case $name in xy | xyz | y) printf 'answer 1\nrun mnuIgnore\n' ;; esac
    printf 'open %s\nrun %s\nanswer bench\nsave out/%s.out\nrun %s\n' "$file" "$reader" "$name" "$writer"
  } >"$name.txt"
  "$build/xandor-batch" --strict "$name.txt" >/dev/null || { echo "$name: the script failed" >&2; exit 1; }
  if [ -n "$type" ]; then ref="xyconv -t $type $file out/ref.xy"; else ref="xyconv -t text gen/xy/base.xy out/ref.xy"; fi
  cmds=(-n new "$build/xandor-batch $name.txt")
  [ -n "$other" ] && cmds+=(-n old "$other/xandor-batch $name.txt")
  "${pin[@]}" hyperfine -N -w 3 -r "$runs" --export-json "$name.json" "${cmds[@]}" -n xyconv "$ref" >/dev/null
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"

/usr/bin/python3 - "$formats" <<'EOF'
import json, sys
print("%-9s %9s %9s %9s  %-16s %-16s %s" % ("format", "xandor", "other", "xyconv", "ratio (speed-up)", "other ratio", "xyconv reads"))
for line in sys.argv[1].split():
    name, _, _, _, kind = line.split(":")
    r = {x["command"]: x["median"] * 1e3 for x in json.load(open(name + ".json"))["results"]}
    n, c, o = r["new"], r["xyconv"], r.get("old")
    other = "%.2f (%.2fx)" % (o / c, c / o) if o else "-"
    print("%-9s %7.2f ms %9s %7.2f ms  %-16s %-16s %s" % (name, n, "%.2f ms" % o if o else "-", c,
          "%.2f (%.2fx)" % (n / c, c / n), other, "the same file" if kind else "the free X, Y file"))
EOF
[ -z "${KEEP:-}" ] && [ -z "${2:-}" ] && rm -rf "$work"
exit 0

#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Batch conversion benchmark: 1,000 generated DBWS files converted to GSAS ESD
# and 1,000 X, Y files converted to Philips UDF, with -j 1 against -j N, and
# the cost per file against xyconv (libxy-bin) converting the same files.
#
#   bench/convert.sh [BUILD_DIR] [WORK_DIR] [JOBS...]
#
# Defaults: build, a fresh folder under /tmp, and -j 1 2 4 8 and the number of
# cores. The load average of the machine is printed before and after.
set -eu
build=${1:-build}
work=${2:-$(mktemp -d /tmp/xandor-convert-bench.XXXXXX)}
if [ $# -ge 2 ]; then shift 2; else shift $#; fi
jobs=${*:-"1 2 4 8 $(nproc)"}
convert="$(cd "$build" && pwd)/xandor-convert"
count=${COUNT:-1000}

mkdir -p "$work/dbws" "$work/xy" "$work/out"
echo "generating $count DBWS and $count X, Y files in $work"
python3 - "$work" "$count" <<'EOF'
import random, sys
work, count = sys.argv[1], int(sys.argv[2])
for k in range(count):
    rnd = random.Random(k)
    y = [int(1000 + 500 * rnd.random()) for _ in range(32767)]
    lines = ["   5.000   0.002  70.532 bench %d" % k]
    lines += ["".join("%8d" % v for v in y[i:i + 8]) for i in range(0, len(y), 8)]
    open("%s/dbws/f%04d.dat" % (work, k), "w", newline="").write("\r\n".join(lines) + "\r\n")
    y = [int(1000 + 500 * rnd.random()) for _ in range(32767)]
    open("%s/xy/f%04d.xy" % (work, k), "w", newline="").write(
        "".join("%.3f %d\r\n" % (5 + 0.002 * i, v) for i, v in enumerate(y)))
EOF

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"

run() {  # name jobs args...
  name=$1; j=$2; shift 2
  t0=$(now)
  "$convert" --quiet --force -j "$j" -o "$work/out" "$@" > /dev/null
  t1=$(now)
  t=$(elapsed "$t0" "$t1")
  echo "$name -j $j: $t s"
  eval "t_${name}_$j=$t"
}

for j in $jobs; do
  run dbws "$j" --to gsas-esd "$work"/dbws/*.dat
  run xy "$j" --to udf --start 5 --step 0.002 "$work"/xy/*.xy
done

echo "speed-up against -j 1 (and as a share of the ideal N):"
for name in dbws xy; do
  eval "base=\$t_${name}_1"
  for j in $jobs; do
    eval "t=\$t_${name}_$j"
    echo "  $name -j $j: $(echo "scale=2; $base / $t" | bc)x ($(echo "scale=2; $base / $t / $j" | bc) of $j)"
  done
done

# xyconv: one process per file, as it converts one file at a time.
t0=$(now)
for f in "$work"/dbws/*.dat; do xyconv -t dbws "$f" "$work/out/x.xy"; done
t_xyconv_dbws=$(elapsed "$t0" "$(now)")
t0=$(now)
for f in "$work"/xy/*.xy; do xyconv -t text "$f" "$work/out/x.xy"; done
t_xyconv_xy=$(elapsed "$t0" "$(now)")
# xandor-convert started once per file as well, for a like-for-like figure.
t0=$(now)
for f in "$work"/dbws/*.dat; do "$convert" --quiet --force -j 1 -o "$work/out" --to gsas-esd "$f" > /dev/null; done
t_single_dbws=$(elapsed "$t0" "$(now)")
t0=$(now)
for f in "$work"/xy/*.xy; do
  "$convert" --quiet --force -j 1 -o "$work/out" --to udf --start 5 --step 0.002 "$f" > /dev/null
done
t_single_xy=$(elapsed "$t0" "$(now)")

for name in dbws xy; do
  eval "a=\$t_${name}_1; x=\$t_xyconv_${name}; s=\$t_single_${name}"
  echo "per file, $name: xandor-convert -j 1 $(echo "scale=2; 1000 * $a / $count" | bc) ms," \
    "one process per file $(echo "scale=2; 1000 * $s / $count" | bc) ms," \
    "xyconv $(echo "scale=2; 1000 * $x / $count" | bc) ms;" \
    "ratio to xyconv $(echo "scale=2; $a / $x" | bc) (batch), $(echo "scale=2; $s / $x" | bc) (per process)"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -z "${KEEP:-}" ]; then rm -rf "$work"; fi

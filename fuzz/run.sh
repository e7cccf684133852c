#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for SECONDS seconds (default 60),
# several at a time, each from its seed corpus in fuzz/seeds/TARGET.
# FUZZ_TARGETS (names, blank-separated) runs only those; FUZZ_BUILD_JOBS sets
# the build's parallelism (default: every core), FUZZ_PARALLEL the runs'.
# Findings (crash-*, timeout-*, leak-*) land in fuzz/findings/TARGET. The commands change
# the current folder (a chosen file's folder becomes it), so every path given to the
# fuzzers is absolute.
set -euo pipefail
cd "$(dirname "$0")/.."
# The writers flush every save to the disk: a memory file system keeps that quick.
if [[ -d /dev/shm && -z "${TMPDIR:-}" ]]; then export TMPDIR=/dev/shm; fi
seconds=${1:-60}
parallel=${FUZZ_PARALLEL:-$(( $(nproc) > 2 ? $(nproc) - 1 : 1 ))}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DXANDOR_FUZZ=ON >/dev/null
# The formats' readers and writers run in two programs told their command
# (fuzz_format_reader, fuzz_format_writer); fuzz_format_list names them from
# the format registry.
format_programs=(fuzz_format_reader fuzz_format_writer fuzz_format_list)
if [[ -n "${FUZZ_TARGETS:-}" ]]; then
  read -r -a targets <<<"$FUZZ_TARGETS"
  mapfile -t own < build-fuzz/fuzz/targets.txt
  build=("${format_programs[@]}")
  for t in "${targets[@]}"; do [[ " ${own[*]} " == *" $t "* ]] && build+=("$t"); done
  cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target "${build[@]}"
else
  cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-$(nproc)}"
  mapfile -t targets < build-fuzz/fuzz/targets.txt
  while read -r reader; do targets+=("fuzz_$reader"); done < <(build-fuzz/fuzz/fuzz_format_list readers)
  while read -r writer reader; do targets+=("fuzz_write_$writer"); done < <(build-fuzz/fuzz/fuzz_format_list writers)
fi
mkdir -p fuzz/corpus-run fuzz/findings
run_one() {
  local t=$1 seconds=$2 program
  # A format's target: the format program told its command.
  program=$t
  if [[ ! -x $PWD/build-fuzz/fuzz/$t ]]; then
    case $t in
      fuzz_write_*)
        program=fuzz_format_writer
        export XANDOR_FUZZ_COMMAND=${t#fuzz_write_}
        XANDOR_FUZZ_READER=$("$PWD/build-fuzz/fuzz/fuzz_format_list" writers | awk -v w="$XANDOR_FUZZ_COMMAND" '$1 == w {print $2}')
        export XANDOR_FUZZ_READER ;;
      *) program=fuzz_format_reader; export XANDOR_FUZZ_COMMAND=${t#fuzz_} ;;
    esac
  fi
  local corpus=$PWD/fuzz/corpus-run/$t findings=$PWD/fuzz/findings/$t
  mkdir -p "$corpus" "$findings"
  [[ -d fuzz/seeds/$t ]] && cp -n fuzz/seeds/$t/* "$corpus"/ 2>/dev/null || true
  local log=$findings/log.txt
  if "$PWD/build-fuzz/fuzz/$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=1048576 \
       -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" >"$log" 2>&1; then
    status=ok
  else
    status=FINDING
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  printf '%-36s %-8s executions=%s\n' "$t" "$status" "$runs"
}
export -f run_one
printf '%s\n' "${targets[@]}" | xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {} "$seconds" | sort

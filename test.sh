#!/usr/bin/env bash
# Sets up what is missing, builds, and runs the whole test suite: once on the
# normal build, once on a build with AddressSanitizer and
# UndefinedBehaviorSanitizer (any report fails the run); in between, the
# installed files and the Debian package are checked.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
export QT_QPA_PLATFORM=offscreen
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir build --output-on-failure -j "$jobs"
# What gets installed, and the Debian package.
scripts/check_install.sh build

if [[ "${XANDOR_SKIP_SANITIZERS:-0}" != 1 ]]; then
  XANDOR_BUILD_DIR=build-asan scripts/setup.sh -DXANDOR_SANITIZE=ON -DXANDOR_BENCH=OFF
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi

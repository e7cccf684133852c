#!/usr/bin/env bash
# Installs the Debian packages the project needs (only the missing ones) and
# configures and builds it into build/. Sourced by run.sh and test.sh.
set -euo pipefail

packages=(cmake g++ ninja-build qt6-base-dev libgl-dev googletest libgtest-dev libgmock-dev libbenchmark-dev
          libxy-bin libxy-dev python3-gemmi python3-numpy xvfb xauth clang libclang-rt-14-dev bc
          qt6-charts-dev libqt6opengl6-dev qt6-svg-dev desktop-file-utils appstream dpkg-dev x11-utils
          imagemagick libgsl-dev pybind11-dev python3-dev python3-pytest hyperfine)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs=$(nproc 2>/dev/null || echo 2)
build_dir=${XANDOR_BUILD_DIR:-build}
if [[ ! -f "$build_dir/build.ninja" ]]; then
  cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
fi
cmake --build "$build_dir" -j "$jobs"

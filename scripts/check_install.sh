#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks what gets installed: `cmake --install` into a temporary prefix,
# desktop-file-validate and appstreamcli on the installed files, every
# program's --help and --version; then `cpack -G DEB`, the package unpacked
# with dpkg -x into a temporary root and its file list compared with the
# expected one. Usage: scripts/check_install.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

programs=(xandor-batch)
[[ -x "$build/xandor" ]] && programs+=(xandor)
[[ -x "$build/xandor-convert" ]] && programs+=(xandor-convert)

expected=(
  usr/share/doc/xandor/copyright
  usr/share/xandor/xandor.html
)
for p in "${programs[@]}"; do
  expected+=("usr/bin/$p" "usr/share/man/man1/$p.1.gz")
done
for picture in docs/*.png; do
  [[ -e "$picture" ]] && expected+=("usr/share/xandor/$(basename "$picture")")
done
if [[ -x "$build/xandor" ]]; then
  expected+=(
    usr/share/applications/xandor.desktop
    usr/share/mime/packages/xandor.xml
    usr/share/metainfo/io.github.xandor_xrd.xandor.metainfo.xml
    usr/share/icons/hicolor/scalable/apps/xandor.svg
    usr/share/icons/hicolor/256x256/apps/xandor.png
  )
fi

# The Python module, where the build has one.
python_dir=$(sed -n 's/^XANDOR_PYTHON_INSTALL_DIR:STRING=//p' "$build/CMakeCache.txt")
if [[ -n "$python_dir" && -d "$build/python/xandor" ]]; then
  for f in "$build"/python/xandor/*.py "$build"/python/xandor/_xandor*.so; do
    expected+=("usr/$python_dir/$(basename "$f")")
  done
fi

echo "== cmake --install into $tmp/prefix"
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null
if [[ -n "$python_dir" && -d "$build/python/xandor" ]]; then
  PYTHONPATH="$tmp/prefix/$(dirname "$python_dir")" /usr/bin/python3 -c \
    'import xandor, sys; sys.exit(0 if xandor.__version__.startswith("1.0") else 1)' ||
    { echo "the installed Python module does not import"; exit 1; }
fi
if [[ -x "$build/xandor" ]]; then
  desktop-file-validate "$tmp/prefix/share/applications/xandor.desktop"
  appstreamcli validate --no-net "$tmp/prefix/share/metainfo/io.github.xandor_xrd.xandor.metainfo.xml"
fi
for p in "${programs[@]}"; do
  "$tmp/prefix/bin/$p" --version | grep -q "1\.0" || { echo "$p --version: no version"; exit 1; }
  "$tmp/prefix/bin/$p" --help | grep -qi "usage" || { echo "$p --help: no usage"; exit 1; }
  # Its manual page is installed and renders; the converter's names every
  # long option its --help names.
  page="$tmp/prefix/share/man/man1/$p.1.gz"
  [[ -s "$page" ]] || { echo "$p: no manual page $page"; exit 1; }
  text=$(man -l "$page" 2>/dev/null | col -b)
  [[ -n "$text" ]] || { echo "$p: the manual page does not render"; exit 1; }
  if [[ "$p" == xandor-convert ]]; then
    for option in $("$tmp/prefix/bin/$p" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
      grep -q -- "$option" <<<"$text" || { echo "$p: the manual page lacks $option"; exit 1; }
    done
  fi
  if [[ -x "$build/xandor" ]]; then
    grep -q "<binary>$p</binary>" "$tmp/prefix/share/metainfo/io.github.xandor_xrd.xandor.metainfo.xml" ||
      { echo "$p: not among the metainfo's provided binaries"; exit 1; }
  fi
done

echo "== cpack -G DEB"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/xandor_*.deb | head -1)
dpkg-deb --info "$deb" | grep -E "^ (Package|Version|Depends):"
dpkg -x "$deb" "$tmp/root"
actual=$(cd "$tmp/root" && find . -type f -o -type l | sed 's|^\./||' | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
if [[ "$actual" != "$want" ]]; then
  echo "The package's files differ from the expected list:"
  diff <(echo "$want") <(echo "$actual") || true
  exit 1
fi
"$tmp/root/usr/bin/xandor-batch" --version
if [[ -n "$python_dir" && -d "$build/python/xandor" ]]; then
  PYTHONPATH="$tmp/root/usr/$(dirname "$python_dir")" /usr/bin/python3 -c 'import xandor; print("python3 module xandor", xandor.__version__)'
fi
echo "== the package holds the ${#expected[@]} expected files"

#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the pictures of the help document under Xvfb: the first start (fresh
# settings), the help window and the workbench, into docs/.
# Usage: scripts/screenshots.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
out=$PWD/docs
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

shoot() {  # NAME WINDOW-TITLE-PATTERN [XANDOR_OPEN [FILE]]
  local name=$1 title=$2 open=${3:-} file=${4:-}
  HOME=$home XDG_CONFIG_HOME=$home/.config XANDOR_OPEN=$open QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
      "$0" ${3:+"$3"} & pid=$!
      sleep 4
      # The mapped window of that title (not the 1x1 group leader).
      id=$(xwininfo -root -tree | grep -F "\"$1\":" | awk "{ split(\$0, g, /  +/); }
             match(\$0, /[0-9]+x[0-9]+\+/) { w = substr(\$0, RSTART, RLENGTH); split(w, d, \"x\");
             if (d[1] + 0 > 50) { print \$1; exit } }")
      import -window "${id:-root}" "$2"
      kill $pid' "$build/xandor" "$title" "$out/$name.png" "$file"
  echo "$out/$name.png"
}

shoot first-start "Xandor"
shoot help-window "Xandor 1.0 - Tools for X-ray diffraction - Xandor help" mnuContents
shoot workbench "XandorCell" mnuRefine
shoot peaks "Cu3Au-2.raw - Xandor" mnuFindPeaks "$PWD/tests/data/samples/Cu3Au-2.raw"

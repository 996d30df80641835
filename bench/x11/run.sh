#!/usr/bin/env bash
# Runs the X11 capture benchmark on headless desktops of 1920x1080 and 3840x2160.
# Usage: bench/x11/run.sh BUILD_DIR [WINDOWS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?usage: run.sh BUILD_DIR [WINDOWS]}"
windows="${2:-8}"
bench="$build/bin/korvel_x11_capture_bench"
[ -x "$bench" ] || bench="$(find "$build" -name korvel_x11_capture_bench -type f -perm -u+x | head -1)"
for size in 1920x1080 3840x2160; do
  for count in 2 "$windows"; do
    "$here/../../scripts/headless-desktop.sh" run --size "$size" --no-tray --no-pulse -- \
      "$bench" --windows "$count"
  done
done

#!/usr/bin/env bash
# The whole `korvel snapshot` process (no Korvel running: the command captures by itself) beside
# the whole scrot process, alternating round by round on the same noisy screen, PNG, at
# 1920x1080 and 3840x2160 on the headless desktop. Prints the medians, their ratio and the files'
# sizes.  Usage: bench/command/run.sh [BUILD_DIR] [ROUNDS]   (SIZES="..." to choose the sizes)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-9}
sizes=${SIZES:-1920x1080 3840x2160}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

inner() {
  local size=$1 out=$2
  # Noisy content in another client's window, the hard case for PNG.
  convert -seed 7 -size "$size" plasma:fractal -attenuate 0.4 +noise Gaussian -depth 8 "$work/noise.png"
  display -backdrop -borderwidth 0 -immutable "$work/noise.png" &
  local viewer=$!
  sleep 2
  mkdir -p "$work/korvel"
  for _ in $(seq "$rounds"); do
    local start end file
    start=$(date +%s%N)
    scrot -o "$work/scrot.png"
    end=$(date +%s%N)
    echo "scrot $(( (end - start) / 1000000 )) $(stat -c %s "$work/scrot.png")" >>"$out"
    start=$(date +%s%N)
    file=$("$build/bin/korvel" snapshot --format png --folder "$work/korvel")
    end=$(date +%s%N)
    echo "korvel $(( (end - start) / 1000000 )) $(stat -c %s "$file")" >>"$out"
    rm -f "$file"
  done
  kill "$viewer"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '| %-9s | %9s | %9s | %5s | %12s | %12s |\n' size "korvel ms" "scrot ms" ratio \
  "korvel bytes" "scrot bytes"
for size in $sizes; do
  out="$work/$size"
  "$root/scripts/headless-desktop.sh" run --size "$size" --no-tray --no-pulse -- \
    bash -c "$(declare -f inner); work=$work build=$build rounds=$rounds inner $size $out" \
    >/dev/null 2>&1 || { echo "failed at $size" >&2; continue; }
  k=$(awk '$1 == "korvel" { print $2 }' "$out" | median)
  s=$(awk '$1 == "scrot" { print $2 }' "$out" | median)
  kb=$(awk '$1 == "korvel" { print $3 }' "$out" | median)
  sb=$(awk '$1 == "scrot" { print $3 }' "$out" | median)
  printf '| %-9s | %9s | %9s | %5.2f | %12s | %12s |\n' "$size" "$k" "$s" \
    "$(echo "$k / $s" | bc -l)" "$kb" "$sb"
done

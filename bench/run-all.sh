#!/usr/bin/env bash
# Korvel beside the tools users would pick instead, in one run on the same content, with the
# whole headless desktop (X server included) pinned to 2 and to 4 cores, Korvel and the peer
# alternating round by round; prints one table of medians and ratios (Korvel / peer, lower is
# better for Korvel).
#
#   bench/run-all.sh [BUILD_DIR] [ROUNDS]        (defaults: build, 5)
#   SIZES="1920x1080 3840x2160" CORE_SETS="0,1 0-3" SKIP="video tray memory" bench/run-all.sh
#   FORMATS=jpeg SKIP="video tray memory" bench/run-all.sh      (snapshot formats: png jpeg)
#
# Needs Korvel built (bench programs in BUILD_DIR/bin); installs the peers it measures against
# (scrot, ffmpeg, flameshot) when they are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-5}
sizes=${SIZES:-1920x1080 2880x1800 3840x2160}
formats=${FORMATS:-png jpeg}
core_sets=${CORE_SETS:-0,1 0-3}
skip=" ${SKIP:-} "
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

missing=()
for p in scrot ffmpeg flameshot imagemagick bc; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
cores_count() { taskset -c "$1" nproc; }

# A row of the table: WORK, PEER, CORES, Korvel's figure, the peer's, the unit.
row() {
  printf '| %-34s | %-10s | %s | %10s | %10s | %-5s | %5.2f |\n' "$1" "$2" "$3" "$4" "$5" "$6" \
    "$(echo "$4 / $5" | bc -l)"
}

# Snapshots: press to finished file inside Korvel against the whole scrot process, on a noisy
# photo-like screen shown by another client.
snapshot_inner() {
  local size=$1 format=$2 out=$3
  convert -seed 7 -size "$size" plasma:fractal -attenuate 0.4 +noise Gaussian -depth 8 "$work/noise.png"
  display -backdrop -borderwidth 0 -immutable "$work/noise.png" &
  local viewer=$!
  sleep 2
  local ext=$format scrot_opts=()
  [ "$format" = jpeg ] && { ext=jpg; scrot_opts=(-q 92); }
  for _ in $(seq "$rounds"); do
    local start end
    start=$(date +%s%N)
    scrot "${scrot_opts[@]}" -o "$work/scrot.$ext"
    end=$(date +%s%N)
    echo "scrot $(( (end - start) / 1000000 )) $(stat -c %s "$work/scrot.$ext")" >>"$out"
    # As users press: the snapshot view open for half a second first (Korvel readies the
    # snapshot meanwhile); and with nothing readied, as a shortcut or the command line starts it.
    "$build/bin/bench_snapshot_press" --runs 1 --format "$format" --folder "$work" |
      awk '$3 == "run" { print "korvel", $5, $7 }' >>"$out"
    "$build/bin/bench_snapshot_press" --runs 1 --format "$format" --folder "$work" --unprepared |
      awk '$3 == "run" { print "unreadied", $5, $7 }' >>"$out"
  done
  kill "$viewer"
}

snapshots() {
  local cores=$1 size format out
  for size in $sizes; do
    for format in $formats; do
      out="$work/snap-$cores-$size-$format"
      : >"$out"
      taskset -c "$cores" "$root/scripts/headless-desktop.sh" run --size "$size" --no-tray --no-pulse \
        -- bash -c "$(declare -f snapshot_inner); work=$work build=$build rounds=$rounds snapshot_inner $size $format $out" \
        >/dev/null 2>&1 || { echo "snapshot bench failed at $size $format" >&2; continue; }
      local k s kb sb
      k=$(awk '$1 == "korvel" { print $2 }' "$out" | median)
      s=$(awk '$1 == "scrot" { print $2 }' "$out" | median)
      kb=$(awk '$1 == "korvel" { print $3 }' "$out" | median)
      sb=$(awk '$1 == "scrot" { print $3 }' "$out" | median)
      row "$format snapshot $size" scrot "$(cores_count "$cores") cores" "$k" "$s" ms
      row "  nothing readied" scrot "$(cores_count "$cores") cores" \
        "$(awk '$1 == "unreadied" { print $2 }' "$out" | median)" "$s" ms
      row "  file size" scrot "$(cores_count "$cores") cores" "$kb" "$sb" bytes
    done
  done
}

# Area video: CPU of the recorder and of the X server per recorded second.
video() {
  local cores=$1 size=$2 out="$work/video-$1-$2"
  : >"$out"
  for _ in $(seq "$rounds"); do
    taskset -c "$cores" env PRESET=ultrafast CRF=23 CORES="$cores" CONTENT_CORES="$cores" \
      SECONDS_TO_RECORD=10 SIZE="$size" FFMPEG_OPTIONS="-g 30 -bf 0" \
      "$root/bench/video/run.sh" "$build" 2>/dev/null |
      awk '/^(korvel|ffmpeg) +CPU/ { print $1, $3 + $11, $13 }' >>"$out"
  done
  local k f
  k=$(awk '$1 == "korvel" { print $2 }' "$out" | median)
  f=$(awk '$1 == "ffmpeg" { print $2 }' "$out" | median)
  row "video $size 30 fps, CPU incl. X" "ffmpeg" "$(cores_count "$cores") cores" "$k" "$f" "CPU s"
  echo "    frames recorded of 300, per round: $(awk '{ printf "%s %s, ", $1, $3 }' "$out")"
}

# Idle tray application: proportional memory and CPU over a minute.
tray() {
  local cores=$1
  taskset -c "$cores" "$root/bench/app/bench_tray.sh" "$build" 60 flameshot 2>/dev/null |
    tee "$work/tray" | sed 's/^/    /'
  local k f
  k=$(awk '$1 == "korvel" { for (i = 1; i <= NF; i++) if ($i == "PSS") print $(i + 1) }' "$work/tray")
  f=$(awk '$1 == "flameshot" { for (i = 1; i <= NF; i++) if ($i == "PSS") print $(i + 1) }' "$work/tray")
  [ -n "$k" ] && [ -n "$f" ] && row "idle tray app, 60 s" flameshot "$(cores_count "$cores") cores" "$k" "$f" KiB
}

# Memory of one running Korvel over a long area recording and 100 short ones, beside ffmpeg's
# peak recording the same screen.
memory() {
  local cores=$1
  taskset -c "$cores" "$root/bench/app/bench_recording_memory.sh" "$build" "${MEMORY_SECONDS:-120}" 100 \
    2>/dev/null | tee "$work/memory" | sed 's/^/    /'
  local peak ffmpeg start after
  peak=$(awk '$2 == "peak" { print $5 }' "$work/memory")
  ffmpeg=$(awk '$1 == "ffmpeg" { print $4 }' "$work/memory")
  start=$(awk '$2 == "start" { print $4 }' "$work/memory")
  after=$(awk '$2 == "after" && $3 == "100" { print $5 }' "$work/memory")
  [ -n "$peak" ] && [ -n "$ffmpeg" ] &&
    row "RSS while recording 1080p, peak" ffmpeg "$(cores_count "$cores") cores" "$peak" "$ffmpeg" KiB
  [ -n "$start" ] && [ -n "$after" ] &&
    row "RSS after 100 recordings / start" korvel "$(cores_count "$cores") cores" "$after" "$start" KiB
}

echo "| work                               | peer       | cores   |     Korvel |       peer | unit  | ratio |"
echo "|------------------------------------|------------|---------|------------|------------|-------|-------|"
for cores in $core_sets; do
  [[ $skip == *" snapshot "* ]] || snapshots "$cores"
  if [[ $skip != *" video "* ]]; then
    video "$cores" 1920x1080
    video "$cores" 1280x720
  fi
done
[[ $skip == *" tray "* ]] || tray "$(echo "$core_sets" | awk '{ print $1 }')"
[[ $skip == *" memory "* ]] || memory "$(echo "$core_sets" | awk '{ print $NF }')"

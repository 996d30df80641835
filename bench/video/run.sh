#!/usr/bin/env bash
# Records a 1920x1080 (or SIZE) headless desktop showing moving content at 30 fps for 10 s, with Korvel's
# recording output and with ffmpeg's x11grab, each pinned to the same two cores, and prints for
# each: CPU seconds per recorded second, frames recorded and dropped, peak memory.
#
#   bench/video/run.sh [BUILD_DIR]   (BUILD_DIR: build; needs bin/bench_video_recording built)
#   KEEP_DIR=/tmp/videos PRESET=superfast CRF=23 CORES=0,1 CONTENT_CORES=2-5 SECONDS_TO_RECORD=10 bench/video/run.sh
# PRESET and CRF are ffmpeg's; give it the ones src/platform/media/VideoEncoder.cpp is built with.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
preset=${PRESET:-superfast}
crf=${CRF:-23}
cores=${CORES:-0,1}
content_cores=${CONTENT_CORES:-2-5}
seconds=${SECONDS_TO_RECORD:-10}
# FFMPEG_OPTIONS: more encoder options for ffmpeg, e.g. "-g 30 -bf 0" for Korvel's one-second GOP.
read -r -a ffmpeg_options <<<"${FFMPEG_OPTIONS:-}"
# CONTENT: the lavfi source shown full screen; life=... makes busier frames than testsrc2.
# SIZE: the screen's size, recorded whole by both.
size=${SIZE:-1920x1080}
content_source=${CONTENT:-testsrc2=s=$size:r=30}

if [ "${INSIDE_DESKTOP:-}" != 1 ]; then
  export INSIDE_DESKTOP=1 BUILD="$build"
  exec "$root/scripts/headless-desktop.sh" run --size "$size" --no-tray --no-pulse -- "$0" "$@"
fi

# KEEP_DIR: where to leave the two recordings; a temporary folder otherwise.
out=${KEEP_DIR:-$(mktemp -d)}
mkdir -p "$out"
content=""
trap 'kill $content 2>/dev/null || true; [ -n "${KEEP_DIR:-}" ] || rm -rf "$out"' EXIT
trap 'exit 1' INT TERM HUP

# The moving content: a full-screen test pattern, on cores of its own. Its output goes nowhere:
# a player left behind must not hold a caller's pipe open.
taskset -c "$content_cores" ffplay -loglevel quiet -an -fs -f lavfi -i "$content_source" \
  </dev/null >/dev/null 2>&1 &
content=$!
sleep 3

frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$1"
}

# The X server composes and copies frames for both recorders; its CPU time counts too.
xserver=$(pgrep -f -- "-auth $XAUTHORITY" | head -1)
xserver_ticks() { awk '{ print $14 + $15 }' "/proc/$xserver/stat"; }

# measure NAME FILE COMMAND…: runs COMMAND under GNU time and prints its costs.
measure() {
  local name=$1 file=$2; shift 2
  local before; before=$(xserver_ticks)
  /usr/bin/time -f "%U %S %M" -o "$out/time" "$@" >"$out/$name.log" 2>&1
  local x=$(( $(xserver_ticks) - before ))
  read -r user sys rss <"$out/time"
  local recorded; recorded=$(frames "$file")
  awk -v n="$name" -v u="$user" -v s="$sys" -v r="$rss" -v f="$recorded" -v t="$seconds" \
      -v x="$x" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%-8s CPU %.2f s (%.3f per recorded s; X server %.2f s), %d of %d frames recorded, peak RSS %d MiB\n",
             n, u + s, (u + s) / t, x / hz, f, t * 30, r / 1024 }'
}

echo "preset $preset, crf $crf, ffmpeg options '${FFMPEG_OPTIONS:-}', cores $cores, $seconds s of $size at 30 fps"
measure korvel "$out/korvel.mp4" \
  taskset -c "$cores" "$BUILD/bin/bench_video_recording" screen "$out/korvel.mp4" "$seconds"
cat "$out/korvel.log"
measure ffmpeg "$out/ffmpeg.mp4" \
  taskset -c "$cores" ffmpeg -nostdin -y -loglevel error -f x11grab -framerate 30 \
  -video_size "$size" -i "$DISPLAY" -c:v libx264 -preset "$preset" -crf "$crf" \
  -pix_fmt yuv420p "${ffmpeg_options[@]}" -t "$seconds" "$out/ffmpeg.mp4"
ls -l "$out"/*.mp4 | awk '{ print $5, $9 }'

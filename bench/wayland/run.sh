#!/usr/bin/env bash
# Area video on the headless GNOME Wayland desktop: 10 s of the 1920x1080 monitor showing moving
# content, recorded by Korvel through the portal and by GStreamer (pipewiresrc into x264enc) on
# the same portal stream, each pinned to the same two cores; prints CPU seconds per recorded
# second, with the compositor's share, and the frames recorded. Then Korvel's snapshot, press to
# finished file, through the portal.
#
#   bench/wayland/run.sh [BUILD_DIR]   (needs bin/bench_video_recording, bin/bench_snapshot_press)
#   CORES=0,1 CONTENT_CORES=2-5 SECONDS_TO_RECORD=10 RUNS=5 bench/wayland/run.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cores=${CORES:-0,1}
content_cores=${CONTENT_CORES:-2-5}
seconds=${SECONDS_TO_RECORD:-10}
runs=${RUNS:-5}

if [ "${INSIDE_DESKTOP:-}" != 1 ]; then
  export INSIDE_DESKTOP=1 BUILD="$build" CORES="$cores" CONTENT_CORES="$content_cores"
  export SECONDS_TO_RECORD="$seconds" RUNS="$runs"
  exec "$root/scripts/headless-gnome.sh" run -- "$0" "$@"
fi

out=$(mktemp -d)
trap 'kill "$content" 2>/dev/null || true; rm -rf "$out"' EXIT
frame_tool=$root/tests/desktop/screencast_frame.py

# The moving content: a full-screen test pattern, a native Wayland client on cores of its own.
SDL_VIDEODRIVER=wayland taskset -c "$content_cores" ffplay -loglevel quiet -an -fs -f lavfi \
  -i testsrc2=s=1920x1080:r=30 &
content=$!
sleep 3

frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$1"
}
# The compositor renders and copies frames for both recorders; its CPU time counts too.
shell=$(sed -n 's/^\([0-9]*\) gnome-shell$/\1/p' "$KORVEL_DESKTOP_DIR/pids")
shell_ticks() { awk '{ print $14 + $15 }' "/proc/$shell/stat"; }

measure() {
  local name=$1 file=$2; shift 2
  local before; before=$(shell_ticks)
  /usr/bin/time -f "%U %S %M" -o "$out/time" "$@" >"$out/$name.log" 2>&1 || { cat "$out/$name.log"; return 1; }
  local shell_used=$(( $(shell_ticks) - before ))
  read -r user sys rss <"$out/time"
  awk -v n="$name" -v u="$user" -v s="$sys" -v r="$rss" -v f="$(frames "$file")" -v t="$seconds" \
      -v x="$shell_used" -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%-10s CPU %.2f s (%.3f per recorded s; gnome-shell %.2f s), %d frames in %d s, peak RSS %d MiB\n",
             n, u + s, (u + s) / t, x / hz, f, t, r / 1024 }'
}

echo "== area video, $seconds s of 1920x1080, cores $cores"
measure korvel "$out/korvel.mp4" \
  taskset -c "$cores" "$BUILD/bin/bench_video_recording" portal "$out/korvel.mp4" "$seconds"
cat "$out/korvel.log"
# x264enc as Korvel's encoder is set up: superfast, CRF-like quality 23, one-second GOP.
# Each grant is spent by the process that uses it; the peer takes the spare one.
KORVEL_TEST_SCREENCAST_RESTORE_TOKEN=$KORVEL_TEST_SCREENCAST_SPARE_TOKEN measure gstreamer "$out/gst.mp4" \
  taskset -c "$cores" "$frame_tool" -- timeout -s INT "$seconds" gst-launch-1.0 -q -e \
  pipewiresrc fd={fd} path={node} do-timestamp=true ! videorate ! video/x-raw,framerate=30/1 ! \
  videoconvert ! x264enc speed-preset=superfast pass=quant quantizer=23 key-int-max=30 ! \
  mp4mux ! filesink location="$out/gst.mp4"

echo "== snapshot, press to file, $runs runs"
kill "$content"
sleep 1
"$BUILD/bin/bench_snapshot_press" --wayland --runs "$runs" --format png

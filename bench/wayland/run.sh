#!/usr/bin/env bash
# Korvel on the headless GNOME Wayland desktop beside its peers there and beside Korvel on X11:
# area video (SECONDS of the whole 1920x1080 screen showing moving content) by Korvel through the
# portal, by GStreamer (pipewiresrc into x264enc, set up as Korvel's encoder) on the same portal
# stream, and by Korvel on the headless X desktop; snapshot press to finished PNG by Korvel through
# the portal, by GNOME's own screenshot (the Screenshot portal, as another application takes it),
# and by Korvel on X11. Both desktops, with every recorder, are pinned to the same CORES, the
# content to CONTENT_CORES; ROUNDS rounds, each measuring every one in turn. Prints the medians
# and ratios (Korvel on Wayland / the other; lower is better for Korvel). A video's CPU includes
# the share of the compositor (gnome-shell) or the X server, which make and copy its frames.
#
#   bench/wayland/run.sh [BUILD_DIR] [ROUNDS]   (needs bin/bench_video_recording, bench_snapshot_press)
#   CORES=12-13 CONTENT_CORES=14-15 SECONDS_TO_RECORD=10 bench/wayland/run.sh build 5
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
rounds=${2:-5}
cores=${CORES:-12-13}
content_cores=${CONTENT_CORES:-14-15}
seconds=${SECONDS_TO_RECORD:-10}
work=$(mktemp -d)
chmod 755 "$work"
frame_tool=$root/tests/desktop/screencast_frame.py

cleanup() {
  for pid in ${contents[@]+"${contents[@]}"}; do
    kill -CONT "$pid" 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
  done
  "$root/scripts/headless-gnome.sh" stop --env-file "$work/gnome.env" || true
  "$root/scripts/headless-desktop.sh" stop --env-file "$work/x11.env" || true
  rm -rf "$work"
}
trap cleanup EXIT
contents=()

# One grant for each process that opens a portal session: three per round.
taskset -c "$cores" "$root/scripts/headless-gnome.sh" start --grants $((3 * rounds)) \
  --env-file "$work/gnome.env"
taskset -c "$cores" "$root/scripts/headless-desktop.sh" start --no-tray --no-pulse \
  --env-file "$work/x11.env"
read -r -a grants <<<"$(. "$work/gnome.env"; echo "$KORVEL_TEST_SCREENCAST_GRANTS")"
gnome_dir=$(. "$work/gnome.env"; echo "$KORVEL_DESKTOP_DIR")
as=()
user=$(. "$work/gnome.env"; echo "${KORVEL_DESKTOP_USER:-}")
[ -z "$user" ] || as=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups)
[ -z "$user" ] || chown "$user:" "$work"

# on gnome|x11 COMMAND…: runs COMMAND on that desktop (as the GNOME desktop's user there), with
# the grant in KORVEL_TEST_SCREENCAST_RESTORE_TOKEN when the caller set one.
on() {
  local desktop=$1 token=${KORVEL_TEST_SCREENCAST_RESTORE_TOKEN:-}; shift
  if [ "$desktop" = gnome ]; then
    ( . "$work/gnome.env"
      [ -z "$token" ] || export KORVEL_TEST_SCREENCAST_RESTORE_TOKEN=$token
      exec ${as[@]+"${as[@]}"} "$@" )
  else
    ( . "$work/x11.env"; exec "$@" )
  fi
}

# GNOME's screenshot, taken without asking, as once allowed for applications outside a sandbox.
on gnome gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore \
  --object-path /org/freedesktop/impl/portal/PermissionStore \
  --method org.freedesktop.impl.portal.PermissionStore.SetPermission screenshot true screenshot '' \
  "['yes']" >/dev/null

# The moving content on each desktop, a full-screen test pattern; the one of the desktop not
# being measured is paused.
on gnome env SDL_VIDEODRIVER=wayland taskset -c "$content_cores" ffplay -loglevel quiet -an -fs \
  -f lavfi -i testsrc2=s=1920x1080:r=30 &
contents+=($!)
on x11 taskset -c "$content_cores" ffplay -loglevel quiet -an -fs -f lavfi \
  -i testsrc2=s=1920x1080:r=30 &
contents+=($!)
sleep 3
show_only() { # gnome|x11|none
  kill -"$([ "$1" = gnome ] && echo CONT || echo STOP)" "${contents[0]}"
  kill -"$([ "$1" = x11 ] && echo CONT || echo STOP)" "${contents[1]}"
  sleep 1
}

shell=$(sed -n 's/^\([0-9]*\) gnome-shell$/\1/p' "$gnome_dir/pids")
xserver=$(sed -n 's/^\([0-9]*\) Xvfb$/\1/p' "$(. "$work/x11.env"; echo "$KORVEL_DESKTOP_DIR")/pids")
ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
# take_grant: the next unspent grant into $grant (not in a subshell, which would spend none).
next_grant=0
take_grant() { grant=${grants[$next_grant]}; next_grant=$((next_grant + 1)); }

# A run that fails is told and counted, and the rounds go on.
failed() {
  echo "$1 ended with status $2:" >&2
  tail -n 5 "$work/$1.log" >&2
  echo "$1" >>"$work/failures"
}

# video NAME DESKTOP SERVER_PID COMMAND…: CPU seconds per recorded second, the server's included.
video() {
  local name=$1 desktop=$2 server=$3; shift 3
  local before; before=$(ticks "$server")
  local status=0
  on "$desktop" /usr/bin/time -f "%U %S" -o "$work/time" "$@" >"$work/$name.log" 2>&1 || status=$?
  [ $status -eq 0 ] || { failed "$name" $status; return 0; }
  local used=$(( $(ticks "$server") - before ))
  read -r user sys <"$work/time"
  awk -v u="$user" -v s="$sys" -v x="$used" -v hz="$hz" -v t="$seconds" \
    'BEGIN { printf "%.3f %.3f\n", (u + s + x / hz) / t, (u + s) / t }' >>"$work/video-$name"
}

# snapshot NAME DESKTOP COMMAND…: the press-to-file milliseconds the command prints.
snapshot() {
  local name=$1 desktop=$2; shift 2
  local status=0
  on "$desktop" "$@" >"$work/$name.log" 2>&1 || status=$?
  [ $status -eq 0 ] || { failed "$name" $status; return 0; }
  sed -n 's/.*: \([0-9.]*\) ms.*/\1/p' "$work/$name.log" | head -n 1 >>"$work/snapshot-$name"
}

for round in $(seq "$rounds"); do
  echo "round $round of $rounds" >&2
  show_only gnome
  take_grant
  KORVEL_TEST_SCREENCAST_RESTORE_TOKEN=$grant video korvel-wayland gnome "$shell" \
    taskset -c "$cores" "$build/bin/bench_video_recording" portal "$work/korvel.mp4" "$seconds"
  take_grant
  KORVEL_TEST_SCREENCAST_RESTORE_TOKEN=$grant video gstreamer gnome "$shell" \
    taskset -c "$cores" "$frame_tool" -- gst-launch-1.0 -q \
    pipewiresrc fd={fd} path={node} do-timestamp=true ! videorate ! video/x-raw,framerate=30/1 ! \
    identity eos-after=$((seconds * 30)) ! videoconvert ! x264enc speed-preset=superfast pass=quant quantizer=23 key-int-max=30 ! \
    mp4mux ! filesink location="$work/gst.mp4"
  show_only x11
  video korvel-x11 x11 "$xserver" \
    taskset -c "$cores" "$build/bin/bench_video_recording" screen "$work/korvel-x11.mp4" "$seconds"

  # Snapshots of the same content. On GNOME it keeps playing: a stopped Wayland client holds
  # up GNOME's own screenshot by seconds. On X11 it is a still frame.
  show_only gnome
  take_grant
  KORVEL_TEST_SCREENCAST_RESTORE_TOKEN=$grant snapshot korvel-wayland gnome \
    taskset -c "$cores" "$build/bin/bench_snapshot_press" --wayland --runs 1 --format png
  snapshot gnome-screenshot gnome taskset -c "$cores" "$root/bench/wayland/gnome_screenshot.py"
  show_only x11
  show_only none
  snapshot korvel-x11 x11 taskset -c "$cores" "$build/bin/bench_snapshot_press" --runs 1 --format png
done

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
column_median() { cut -d' ' -f"$2" "$1" | median; }
row() { # WORK, THE OTHER, Korvel's figure, the other's, unit
  printf '| %-40s | %-18s | %9s | %9s | %-12s | %5.2f |\n' "$1" "$2" "$3" "$4" "$5" \
    "$(echo "$3 / $4" | bc -l)"
}
kv=$(column_median "$work/video-korvel-wayland" 1)
kv_own=$(column_median "$work/video-korvel-wayland" 2)
echo
echo "Medians of $rounds rounds; cores $cores ($(taskset -c "$cores" nproc) of them), content on $content_cores"
echo "| work | beside | Korvel Wayland | beside | unit | ratio |"
echo "|---|---|---|---|---|---|"
row "area video 1920x1080, with the compositor" "GStreamer x264" "$kv" \
  "$(column_median "$work/video-gstreamer" 1)" "CPU s / s"
row "area video 1920x1080, the recorder alone" "GStreamer x264" "$kv_own" \
  "$(column_median "$work/video-gstreamer" 2)" "CPU s / s"
row "area video 1920x1080, with the server" "Korvel on X11" "$kv" \
  "$(column_median "$work/video-korvel-x11" 1)" "CPU s / s"
ks=$(median <"$work/snapshot-korvel-wayland")
row "snapshot PNG, press to file" "GNOME screenshot" "$ks" \
  "$(median <"$work/snapshot-gnome-screenshot")" "ms"
row "snapshot PNG, press to file" "Korvel on X11" "$ks" "$(median <"$work/snapshot-korvel-x11")" "ms"
if [ -s "$work/failures" ]; then
  echo "Failed runs, left out of the medians:"
  sort "$work/failures" | uniq -c
fi

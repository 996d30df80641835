#!/usr/bin/env bash
# The headless GNOME desktop comes up whole (shell out of its overview, portal, PipeWire with its
# pulse server), a ScreenCast session on it delivers a picture of the screen without asking, and
# stopping it leaves nothing behind.
set -u
script=$1
frame_tool=$(dirname "$0")/screencast_frame.py
failures=0
running() { [ -r "/proc/$1/stat" ] && [ "$(cut -d")" -f2 "/proc/$1/stat" | cut -c2)" != Z ]; }
check() { if eval "$2"; then echo "PASS: $1"; else echo "FAIL: $1"; failures=$((failures + 1)); fi; }

env_file=$(mktemp -u)
"$script" start --env-file "$env_file" || { echo "FAIL: start"; exit 1; }
dir=$(sed -n "s/^export KORVEL_DESKTOP_DIR='\(.*\)'$/\1/p" "$env_file")
pids=$(cut -d' ' -f1 "$dir/pids")
(
  . "$env_file"
  as=()
  [ -z "${KORVEL_DESKTOP_USER:-}" ] || as=(setpriv --reuid="$(id -u "$KORVEL_DESKTOP_USER")"
    --regid="$(id -g "$KORVEL_DESKTOP_USER")" --clear-groups)
  failures=0
  check "the client's variables name a Wayland display and a grant" \
    "[ -S \"\$XDG_RUNTIME_DIR/\$WAYLAND_DISPLAY\" ] && [ -n \"\$KORVEL_TEST_SCREENCAST_RESTORE_TOKEN\" ]"
  check "the session runs as an unprivileged user" "[ \$(stat -c %u '$dir/run') -ne 0 ]"
  overview=$("${as[@]}" gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive)
  check "the shell has left its overview" "[ '$overview' = '(<false>,)' ]"
  server=$("${as[@]}" pactl info)
  check "the pulse server is PipeWire's, its default sink the null sink" \
    "grep -q 'on PipeWire' <<<'$server' && grep -q 'Default Sink: korvel_null' <<<'$server'"
  frame=$TMPDIR/frame.png
  # The desktop's user may not be able to enter the project (a clone in root's home): it runs a
  # copy in the desktop's own folder.
  cp "$frame_tool" "$TMPDIR/screencast_frame.py"
  "${as[@]}" "$TMPDIR/screencast_frame.py" "pipewiresrc fd={fd} path={node} num-buffers=1 ! videoconvert ! pngenc ! filesink location=$frame"
  check "a ScreenCast session delivers a frame of the whole monitor" \
    "[ \"\$(identify -format %wx%h '$frame' 2>/dev/null)\" = 1920x1080 ]"
  # The top bar is black, the wallpaper below it is not: a real picture, not an empty buffer.
  bar=$(convert "$frame" -crop 400x10+760+2 -format '%[fx:mean]' info: 2>/dev/null)
  wall=$(convert "$frame" -crop 400x400+760+300 -format '%[fx:mean]' info: 2>/dev/null)
  check "the frame shows the top bar above the wallpaper" "awk 'BEGIN { exit !($bar < 0.1 && $wall > 0.15) }'"
  exit $failures
)
failures=$?
alive=0; for p in $pids; do running "$p" && alive=$((alive + 1)); done
check "every process started is still running" "[ $alive -eq $(echo $pids | wc -w) ]"
"$script" stop --env-file "$env_file"
left=0; for p in $pids; do running "$p" && left=$((left + 1)); done
check "stop leaves no process behind" "[ $left -eq 0 ]"
check "stop removes the runtime folder" "[ ! -e '$dir' ] && [ ! -e '$env_file' ]"

"$script" run -- sh -c 'exit 3'
check "run hands on the command's status" "[ $? -eq 3 ]"

passed=$((10 - failures))
echo "$passed passed, $failures failed"
[ $failures -eq 0 ]

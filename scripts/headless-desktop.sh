#!/usr/bin/env bash
# A private headless desktop for Korvel's tests: Xvfb, openbox, a tray host, a session D-Bus and a
# PulseAudio server with a null sink, optionally picom. It never touches the user's own desktop;
# what run runs has a home of its own too.
#
#   headless-desktop.sh start [OPTIONS] --env-file FILE   start, and write the client's variables to FILE
#   headless-desktop.sh stop --env-file FILE              stop what that start started
#   headless-desktop.sh run [OPTIONS] -- COMMAND [ARG…]   start, run COMMAND on it, stop; COMMAND's status
#   headless-desktop.sh kill-part NAME [--env-file FILE]  SIGKILL one of its parts (pulseaudio, trayer,
#                                                        picom, openbox), as a crash would
#   headless-desktop.sh start-part NAME [--env-file FILE] start that part (again), as start does
#   (both find the desktop by FILE, else by KORVEL_DESKTOP_DIR, as set inside run; both return
#   once the part has gone or is ready)
#
# OPTIONS: --size WxH (1920x1080)  --monitors 1|2 (2: two RandR monitors side by side, the left one
#          primary)  --compositor (picom)  --no-tray  --no-pulse  --a11y (the accessibility bus
#          and its registry, as a screen reader finds them; Qt joins it with
#          QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
set -Eeuo pipefail
. "$(dirname "$0")/desktop-lifecycle.sh"
self=$(realpath "$0")

size=1920x1080
monitors=1
compositor=0
tray=1
pulse=1
a11y=0
env_file=""

die() { echo "headless-desktop: $*" >&2; exit 1; }

parse_options() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --size) size=$2; shift 2 ;;
      --monitors) monitors=$2; shift 2 ;;
      --compositor) compositor=1; shift ;;
      --no-tray) tray=0; shift ;;
      --no-pulse) pulse=0; shift ;;
      --a11y) a11y=1; shift ;;
      --env-file) env_file=$2; shift 2 ;;
      --) shift; command_args=("$@"); return ;;
      *) die "unknown option $1" ;;
    esac
  done
}

# wait_for SECONDS DESCRIPTION COMMAND…: polls COMMAND until it succeeds.
wait_for() {
  local seconds=$1 what=$2; shift 2
  local deadline=$((SECONDS + seconds))
  wait_for_abort=0
  until "$@" >/dev/null 2>&1; do
    [ $wait_for_abort = 0 ] || return 1
    [ $SECONDS -lt $deadline ] || { echo "headless-desktop: $what did not come up" >&2; return 1; }
    sleep 0.05
  done
}

# spawn NAME COMMAND…: starts COMMAND in the background, its output in the desktop's log folder.
spawn() {
  local name=$1; shift
  "$@" </dev/null >>"$dir/log/$name.log" 2>&1 &
  echo "$! $name" >>"$dir/pids"
}

pid_of() { awk -v name="$1" '$2 == name { pid = $1 } END { print pid }' "$dir/pids"; }

# kill_part NAME: ends the part the hard way, as a crash would, and forgets its PID.
kill_part() {
  local pid
  pid=$(pid_of "$1")
  [ -n "$pid" ] || die "no $1 runs on this desktop"
  kill -KILL "$pid" 2>/dev/null || true
  for _ in $(seq 500); do alive "$pid" || break; sleep 0.02; done
  alive "$pid" && die "$1 ($pid) did not end"
  awk -v pid="$pid" '$1 != pid' "$dir/pids" >"$dir/pids.new" && mv "$dir/pids.new" "$dir/pids"
}

# start_part NAME: starts that part as the desktop's start does, also on a desktop started
# without it (a tray host that comes up late).
start_part() {
  [ -z "$(pid_of "$1")" ] || die "$1 already runs"
  . "$dir/env"
  case "$1" in
    openbox) start_openbox ;;
    trayer) start_tray ;;
    picom) start_picom ;;
    pulseaudio) start_pulse ;;
    *) die "cannot start $1" ;;
  esac
}

# Finds the desktop of --env-file, else the one this command runs on.
find_desktop() {
  if [ -n "$env_file" ]; then
    dir=$(sed -n "s/^export KORVEL_DESKTOP_DIR='\(.*\)'$/\1/p" "$env_file")
  else
    dir=${KORVEL_DESKTOP_DIR:-}
  fi
  [ -n "$dir" ] && [ -f "$dir/pids" ] || die "no headless desktop found"
}

compositor_running() {
  # picom names its own overlay window; it only exists once picom has taken the screen.
  local pid
  pid=$(awk '$2 == "picom" { print $1 }' "$dir/pids")
  kill -0 "$pid" && window_tree | grep -qi 'picom'
}

# grep -q ends a pipeline early, which pipefail would count as a failure of the writer.
window_tree() { local tree; tree=$(xwininfo -root -tree) && printf '%s\n' "$tree"; }

selection_owned() {
  case "$1" in
    tray) window_tree | grep -q '"trayer"' ;;
    wm) local check; check=$(xprop -root _NET_SUPPORTING_WM_CHECK) && [[ $check == *"window id"* ]] ;;
  esac
}

start_x() {
  local cookie
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  # A wildcard entry with no display number: the cookie holds for whichever display Xvfb picks.
  touch "$dir/Xauthority"
  echo "ffff 0000  0000  0012 $(printf MIT-MAGIC-COOKIE-1 | od -An -tx1 | tr -d ' \n') 0010 $cookie" |
    xauth -q -f "$dir/Xauthority" nmerge -
  # Xvfb picks a free display number itself; two starting at once can pick the same one, and the
  # loser exits, so try again.
  local attempt pid
  for attempt in 1 2 3 4 5 6 7 8; do
    : >"$dir/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -auth "$dir/Xauthority" -nolisten tcp -noreset \
      +extension Composite +extension RANDR +extension RENDER +extension MIT-SHM +extension XFIXES \
      3>"$dir/display" </dev/null >"$dir/log/Xvfb.log" 2>&1 &
    pid=$!
    if wait_for 20 Xvfb xvfb_ready "$pid"; then
      echo "$pid Xvfb" >>"$dir/pids"
      return 0
    fi
    kill "$pid" 2>/dev/null || true
    sleep "0.$((RANDOM % 5))"
  done
  cat "$dir/log/Xvfb.log" >&2
  return 1
}

# Ready once it has named its display and answers there; gives up at once if Xvfb has exited.
xvfb_ready() {
  alive "$1" || { wait_for_abort=1; return 1; }
  [ -s "$dir/display" ] || return 1
  export DISPLAY=":$(head -n1 "$dir/display")" XAUTHORITY="$dir/Xauthority"
  xdpyinfo
}

set_monitors() {
  [ "$monitors" = 1 ] && return 0
  [ "$monitors" = 2 ] || die "--monitors takes 1 or 2"
  local w=${size%x*} h=${size#*x}
  local half=$((w / 2))
  local mmw=$((half * 254 / 960)) mmh=$((h * 254 / 960))
  # One custom monitor has to claim the real output, or clients see three overlapping screens.
  xrandr --setmonitor LEFT "$half/${mmw}x$h/${mmh}+0+0" screen >/dev/null
  xrandr --setmonitor RIGHT "$((w - half))/${mmw}x$h/${mmh}+$half+0" none >/dev/null
  xrandr --output screen --primary
}

start_openbox() {
  # Debian's openbox binds Print to scrot; the desktop leaves the Print keys to the programs on it.
  sed '/<keybind key="Print">/,/<\/keybind>/d' /etc/xdg/openbox/rc.xml >"$dir/openbox-rc.xml"
  spawn openbox openbox --sm-disable --config-file "$dir/openbox-rc.xml"
  wait_for 10 openbox selection_owned wm
}

start_tray() {
  spawn trayer trayer --edge top --align right --widthtype pixel --width 200 --heighttype pixel \
    --height 32 --SetDockType true
  wait_for 10 trayer selection_owned tray
}

start_picom() {
  spawn picom picom --backend xrender --no-fading-openclose
  wait_for 10 picom compositor_running
}

start_pulse() {
  mkdir -p "$dir/pulse" "$dir/pulse-state"
  # The socket lies in a folder only this user can enter, so anonymous access stays private.
  cat >"$dir/pulse/default.pa" <<PA
load-module module-native-protocol-unix socket=$dir/pulse/native auth-anonymous=1
load-module module-null-sink sink_name=korvel_null rate=48000 channels=2 format=float32le sink_properties=device.description=Korvel-Null-Output
set-default-sink korvel_null
PA
  export PULSE_RUNTIME_PATH="$dir/pulse" PULSE_STATE_PATH="$dir/pulse-state"
  export PULSE_SERVER="unix:$dir/pulse/native"
  spawn pulseaudio pulseaudio -n -F "$dir/pulse/default.pa" --daemonize=no --exit-idle-time=-1 \
    --use-pid-file=no --disallow-exit
  wait_for 20 PulseAudio pactl info || { cat "$dir/log/pulseaudio.log" >&2; return 1; }
}

session_name_owned() {
  local answer
  answer=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1") && [[ $answer == *true* ]]
}

a11y_name_owned() {
  local answer
  answer=$(gdbus call --address "$a11y_address" --dest org.freedesktop.DBus \
    --object-path /org/freedesktop/DBus --method org.freedesktop.DBus.NameHasOwner "$1") &&
    [[ $answer == *true* ]]
}

# The launcher owns org.a11y.Bus on the session bus and runs the accessibility bus itself; the
# registry is started here rather than activated there, so that every part has a PID to stop.
start_a11y() {
  spawn at-spi-bus-launcher /usr/libexec/at-spi-bus-launcher --launch-immediately
  wait_for 10 at-spi-bus-launcher session_name_owned org.a11y.Bus
  a11y_address=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress | sed -n "s/^('\(.*\)',)$/\1/p")
  [ -n "$a11y_address" ] || die "the accessibility bus has no address"
  local launcher bus
  launcher=$(pid_of at-spi-bus-launcher)
  bus=$(cat "/proc/$launcher/task/$launcher/children")
  [ -n "$bus" ] && echo "${bus%% *} a11y-bus" >>"$dir/pids"
  spawn at-spi2-registryd env AT_SPI_BUS_ADDRESS="$a11y_address" /usr/libexec/at-spi2-registryd
  wait_for 10 at-spi2-registryd a11y_name_owned org.a11y.atspi.Registry
}

write_env() {
  {
    echo "export KORVEL_DESKTOP_DIR='$dir'"
    echo "export KORVEL_HEADLESS_DESKTOP='$self'"
    echo "export DISPLAY='$DISPLAY' XAUTHORITY='$XAUTHORITY' HOME='$HOME'"
    echo "export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'"
    echo "export XDG_RUNTIME_DIR='$dir' XDG_SESSION_TYPE=x11 QT_QPA_PLATFORM=xcb"
    [ "$pulse" = 1 ] && echo "export PULSE_SERVER='$PULSE_SERVER' PULSE_RUNTIME_PATH='$PULSE_RUNTIME_PATH' PULSE_STATE_PATH='$PULSE_STATE_PATH'"
    echo "unset WAYLAND_DISPLAY"
  } >"$1"
}

start() {
  dir=$(mktemp -d "${TMPDIR:-/tmp}/korvel-desktop.XXXXXX")
  chmod 700 "$dir"
  mkdir "$dir/log"
  : >"$dir/pids"
  export XDG_RUNTIME_DIR="$dir"
  unset WAYLAND_DISPLAY
  # What a test runs gets a home of its own (where Korvel makes Downloads); a desktop started
  # for a person keeps their home, so that their captures outlive it.
  if [ "$action" = run ]; then
    mkdir "$dir/home"
    export HOME="$dir/home"
  fi
  trap 'stop_dir "$dir"' ERR

  start_x
  set_monitors

  write_session_bus_config "$dir" "$dir/bus"
  spawn dbus-daemon dbus-daemon --config-file="$dir/session-bus.conf" --nofork --nopidfile
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$dir/bus"
  wait_for 10 D-Bus test -S "$dir/bus"

  start_openbox
  [ "$tray" = 1 ] && start_tray
  [ "$compositor" = 1 ] && start_picom
  [ "$pulse" = 1 ] && start_pulse
  [ "$a11y" = 1 ] && start_a11y
  trap - ERR

  write_env "${env_file:-$dir/env}"
  [ -n "$env_file" ] || env_file="$dir/env"
  cp "$env_file" "$dir/env" 2>/dev/null || true
}

action=${1:-}; shift || true
command_args=()
part=""
case "$action" in kill-part|start-part) part=${1:-}; shift || true ;; esac
parse_options "$@"
case "$action" in
  kill-part) find_desktop; kill_part "$part" ;;
  start-part) find_desktop; start_part "$part" ;;
  *) dispatch "$action" 2,15 ;;
esac

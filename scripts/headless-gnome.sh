#!/usr/bin/env bash
# A private headless GNOME Wayland desktop for Korvel's tests: a session and a system D-Bus of its
# own, gnome-shell on a virtual monitor, PipeWire with its pulse server (a null sink as default),
# and xdg-desktop-portal with the GNOME backend. It never touches the user's own desktop. Run as
# root (as CI does) it runs everything, COMMAND included, as the unprivileged user korvel-gnome
# (scripts/setup.sh makes it); run by anyone else, as that user.
#
#   headless-gnome.sh start [OPTIONS] --env-file FILE   start, and write the client's variables to FILE
#   headless-gnome.sh stop --env-file FILE              stop what that start started
#   headless-gnome.sh run [OPTIONS] -- COMMAND [ARG…]   start, run COMMAND on it, stop; COMMAND's status
#
# OPTIONS: --size WxH (1920x1080), --grants N (0)
# The client's variables include KORVEL_TEST_SCREENCAST_RESTORE_TOKEN: a ScreenCast grant of the
# monitor, seeded into the permission store, so a test's first capture asks nothing;
# KORVEL_TEST_SCREENCAST_SPARE_TOKEN, another such grant for a second process (a benchmark's peer);
# and KORVEL_TEST_SCREENCAST_GRANTS, N more, space-separated, one for each process of a benchmark.
set -Eeuo pipefail
. "$(dirname "$0")/desktop-lifecycle.sh"

size=1920x1080
grants=0
env_file=""
user_name=korvel-gnome

die() { echo "headless-gnome: $*" >&2; exit 1; }

parse_options() {
  while [ $# -gt 0 ]; do
    case "$1" in
      --size) size=$2; shift 2 ;;
      --grants) grants=$2; shift 2 ;;
      --env-file) env_file=$2; shift 2 ;;
      --) shift; command_args=("$@"); return ;;
      *) die "unknown option $1" ;;
    esac
  done
}

# wait_for SECONDS DESCRIPTION COMMAND…: polls COMMAND until it succeeds, and gives up early when
# the process with PID $watched (if set) has ended; how long each wait took goes to the start's log.
watched=""
wait_for() {
  local seconds=$1 what=$2; shift 2
  local started=$EPOCHREALTIME deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || { echo "headless-gnome: $what did not come up" >&2; return 1; }
    if [ -n "$watched" ] && ! alive "$watched"; then
      echo "headless-gnome: $what ended while starting" >&2
      return 1
    fi
    sleep 0.05
  done
  echo "$what: $(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }') s" \
    >>"$dir/log/start.log"
}

# The desktop's processes run as a user of their own: the portal and PipeWire sockets must not
# belong to root, and Korvel under test runs as that user too. scripts/setup.sh makes the user.
ensure_user() {
  as_user=()
  [ "$(id -u)" -eq 0 ] || return 0
  id -u "$user_name" >/dev/null 2>&1 ||
    die "there is no user $user_name to run the desktop as: scripts/setup.sh makes it"
  as_user=(setpriv --reuid="$(id -u "$user_name")" --regid="$(id -g "$user_name")" --clear-groups)
  run_prefix=("${as_user[@]}")
}

# hidden_ancestor PATH: the outermost folder on the way to PATH that the desktop's user cannot
# enter (a clone in root's home, mode 0700), if any.
hidden_ancestor() {
  local walked="" part parts
  IFS=/ read -ra parts <<<"${1#/}"
  for part in "${parts[@]}"; do
    [ -n "$part" ] || continue
    walked="$walked/$part"
    [ -e "$walked" ] || return 1
    run_as test -x "$walked" || { echo "$walked"; return 0; }
  done
  return 1
}

# What the desktop's user runs, the project and COMMAND's files, may lie behind a folder it cannot
# enter. Rather than open that folder, the desktop and COMMAND run in a mount namespace of their
# own in which an open, empty folder stands in its place, holding only the way to those files
# (each bound from the real folder); the real folder stays as it is. Prints the "FOLDER ENTRY"
# pairs to show.
hidden_entries() {
  local path hidden rest
  for path in "$project" "${command_args[@]}"; do
    [[ $path == /* ]] && [ -e "$path" ] || continue
    hidden=$(hidden_ancestor "$path") || continue
    rest=${path#"$hidden"/}
    echo "$hidden ${rest%%/*}"
  done | sort -u
}

# Run inside the namespace: mounts each stand-in folder and binds the entries into it.
show_hidden_entries() {
  local hidden entry fd last=""
  while read -r hidden entry; do
    if [ "$hidden" != "$last" ]; then
      [ -z "$last" ] || exec {fd}<&-
      exec {fd}<"$hidden"
      mount -t tmpfs -o mode=0711,size=64k korvel-gnome-view "$hidden"
      last=$hidden
    fi
    if [ -d "/proc/$$/fd/$fd/$entry" ]; then mkdir "$hidden/$entry"; else touch "$hidden/$entry"; fi
    # Through the descriptor, the path reaches the real folder beneath the stand-in.
    mount --no-canonicalize --bind "/proc/$$/fd/$fd/$entry" "$hidden/$entry"
  done <<<"$1"
  # Nothing the desktop's user runs holds the real folder open.
  exec {fd}<&-
}

# run_as COMMAND…: runs COMMAND as the desktop's user, in the desktop's environment.
run_as() { "${as_user[@]}" "$@"; }

# spawn NAME COMMAND…: starts COMMAND in the background as the desktop's user, its output in the
# desktop's log folder. setpriv and env exec, so the PID recorded is the command's own.
spawn() {
  local name=$1; shift
  "${as_user[@]}" "$@" </dev/null >>"$dir/log/$name.log" 2>&1 &
  echo "$! $name" >>"$dir/pids"
}

# start_service NAME SECONDS CHECK COMMAND…: spawns COMMAND and waits until CHECK passes. A portal
# service set up while the shell was too slow to answer it (GDBus gives up a call after 25 s, and
# the service then runs without that part, or ends) is stopped and started again, twice at most.
start_service() {
  local name=$1 seconds=$2 check=$3 attempt pid; shift 3
  for attempt in 1 2 3; do
    spawn "$name" "$@"
    pid=$(tail -n 1 "$dir/pids" | cut -d' ' -f1)
    watched=$pid
    if wait_for "$seconds" "$name" "$check"; then watched=""; return 0; fi
    watched=""
    echo "headless-gnome: $name, attempt $attempt of 3, failed" >>"$dir/log/start.log"
    drop "$pid"
  done
  return 1
}

# drop PID: kills a process that did not come up and forgets it.
drop() {
  local children
  children=$(pgrep -P "$1" || true)
  kill -KILL "$1" $children 2>/dev/null || true
  for _ in $(seq 250); do alive "$1" || break; sleep 0.02; done
  awk -v pid="$1" '$1 != pid' "$dir/pids" >"$dir/pids.new" && mv "$dir/pids.new" "$dir/pids"
}

# shell_started FROM: the shell's log, from line FROM on, says it finished its start.
shell_started() { tail -n +"$1" "$dir/log/gnome-shell.log" | grep -q "GNOME Shell started at"; }

# Now and then the shell's own start stalls for good: GNOME Shell 43 spawns ibus-daemon with a
# JavaScript child-setup function, which the forked child runs and can deadlock in (on a GType
# lock another thread held at the fork), while the shell waits for that child's exec. Such a
# shell never finishes its start nor shows its overview; it is stopped with that child and
# started again, twice at most.
start_shell() {
  local attempt pid from
  for attempt in 1 2 3; do
    from=$(($(cat "$dir/log/gnome-shell.log" 2>/dev/null | wc -l) + 1))
    # mutter names its socket itself; with no other compositor in this runtime folder it is
    # wayland-0.
    spawn gnome-shell gnome-shell --headless --wayland --no-x11 --virtual-monitor "$size"
    pid=$(tail -n 1 "$dir/pids" | cut -d' ' -f1)
    watched=$pid
    if wait_for 120 gnome-shell bus_has org.gnome.Mutter.ScreenCast &&
      wait_for 120 gnome-shell bus_has org.gnome.Shell &&
      wait_for 60 "the shell's start" shell_started "$from"; then
      watched=""
      return 0
    fi
    watched=""
    echo "headless-gnome: gnome-shell, attempt $attempt of 3, did not finish its start" \
      >>"$dir/log/start.log"
    drop "$pid"
    rm -f "$run/wayland-0" "$run/wayland-0.lock"
  done
  return 1
}

# What each log ends with, for a start that failed: CI keeps nothing else of it.
show_logs() {
  local log
  for log in "$dir"/log/*.log; do
    echo "--- $(basename "$log")" >&2
    tail -n 15 "$log" >&2
  done
}

bus_has() {
  run_as gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}

# The service answers a property read, which GDBus handles on its main loop: it is past its set-up.
answers_on() {
  run_as gdbus call --session --timeout 5 --dest "$1" --object-path /org/freedesktop/portal/desktop \
    --method org.freedesktop.DBus.Properties.GetAll "$2"
}
portal_gnome_answers() { answers_on org.freedesktop.impl.portal.desktop.gnome org.freedesktop.impl.portal.ScreenCast; }
portal_gtk_answers() { answers_on org.freedesktop.impl.portal.desktop.gtk org.freedesktop.impl.portal.Settings; }
permission_store_answers() { bus_has org.freedesktop.impl.portal.PermissionStore; }

screencast_offers_monitors() {
  local types
  types=$(run_as gdbus call --session --dest org.freedesktop.portal.Desktop \
    --object-path /org/freedesktop/portal/desktop --method org.freedesktop.DBus.Properties.Get \
    org.freedesktop.portal.ScreenCast AvailableSourceTypes) || return 1
  [[ $types =~ uint32\ ([0-9]+) ]] && (( BASH_REMATCH[1] & 1 ))
}

overview_is() {
  run_as gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
    --method org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive | grep -q "$1"
}
overview_hidden() { overview_is false; }
overview_shown() { overview_is true; }

# The shell ends its start by showing the overview; a real Escape, through the compositor's own
# remote-desktop input, leaves it as a user would. The session lives only as long as the
# connection that made it, so one process makes every call. An Escape can still be lost, so it is
# pressed until the overview has gone.
press_escape() {
  run_as /usr/bin/python3 - <<'PY'
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
def call(path, interface, method, args=None, reply=None):
    return bus.call_sync("org.gnome.Mutter.RemoteDesktop", path, interface, method, args,
                         GLib.VariantType(reply) if reply else None, 0, 10000, None)
session = call("/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
               "CreateSession", None, "(o)")[0]
interface = "org.gnome.Mutter.RemoteDesktop.Session"
call(session, interface, "Start")
for pressed in (True, False):
    call(session, interface, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (0xff1b, pressed)))
call(session, interface, "Stop")
PY
}

leave_overview() {
  local attempt
  # A shell that could not take the input grab has already hidden it again.
  overview_hidden && return 0
  for attempt in $(seq 6); do
    press_escape && wait_for 10 "leaving the overview" overview_hidden && return 0
  done
  return 1
}

# Grants ScreenCast of the virtual monitor to unsandboxed applications (app id ''), as the
# portal itself stores a grant the user chose to remember; prints the grant's restore token.
seed_screencast_grant() {
  local token now store=(run_as gdbus call --session --dest org.freedesktop.impl.portal.PermissionStore
    --object-path /org/freedesktop/impl/portal/PermissionStore)
  token=$(cat /proc/sys/kernel/random/uuid)
  now=$(($(date +%s%N) / 1000))
  "${store[@]}" --method org.freedesktop.impl.portal.PermissionStore.SetValue screencast true \
    "$token" "<('GNOME', uint32 1, <(int64 $now, int64 $now, [(uint32 0, uint32 1, <'MetaVendor:MetaVirtualMonitor:0x00'>)])>)>" >/dev/null
  "${store[@]}" --method org.freedesktop.impl.portal.PermissionStore.SetPermission screencast true \
    "$token" '' "['yes']" >/dev/null
  echo "$token"
}

write_system_bus_config() {
  cat >"$dir/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_requested_reply="true"/>
  </policy>
</busconfig>
CONF
}

start_pipewire() {
  spawn pipewire pipewire
  wait_for 20 PipeWire test -S "$run/pipewire-0"
  spawn wireplumber wireplumber
  spawn pipewire-pulse pipewire-pulse
  wait_for 20 pipewire-pulse run_as pactl info
  run_as pactl load-module module-null-sink sink_name=korvel_null rate=48000 channels=2 \
    format=float32le sink_properties=device.description=Korvel-Null-Output >/dev/null
  wait_for 20 "the null sink" sink_named korvel_null
  run_as pactl set-default-sink korvel_null
  wait_for 20 "the default sink" default_sink_is korvel_null
}

sink_named() { run_as pactl list short sinks | grep -q "$1"; }
default_sink_is() { [ "$(run_as pactl get-default-sink)" = "$1" ]; }

start() {
  ensure_user
  dir=$(mktemp -d "${TMPDIR:-/tmp}/korvel-gnome.XXXXXX")
  run=$dir/run
  mkdir "$dir/log" "$run" "$dir/home" "$dir/tmp"
  : >"$dir/pids"
  # Without a display manager the shell greets a new user with a "Screen Lock disabled" banner
  # over the top of the screen, unless it has shown it before: here it has.
  mkdir -p "$dir/home/.local/share/gnome-shell"
  : >"$dir/home/.local/share/gnome-shell/lock-warning-shown"
  [ ${#as_user[@]} -eq 0 ] || chown -R "$user_name:" "$dir"
  chmod 700 "$dir" "$run"
  trap 'show_logs; stop_dir "$dir"' ERR
  # Also when the start itself is ended (a test's time limit): nothing is left running.
  trap 'stop_dir "$dir"; exit 143' TERM INT

  export XDG_RUNTIME_DIR="$run" HOME="$dir/home" TMPDIR="$dir/tmp"
  export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$run/bus"
  export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$dir/system_bus_socket"
  export PULSE_SERVER="unix:$run/pulse/native" WAYLAND_DISPLAY=wayland-0
  export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GTK_A11Y=none
  unset DISPLAY XAUTHORITY PULSE_RUNTIME_PATH PULSE_STATE_PATH

  write_system_bus_config
  write_session_bus_config "$dir" "$run/bus"
  spawn system-bus dbus-daemon --config-file="$dir/system-bus.conf" --nofork --nopidfile
  spawn session-bus dbus-daemon --config-file="$dir/session-bus.conf" --nofork --nopidfile
  wait_for 10 "the system D-Bus" test -S "$dir/system_bus_socket"
  wait_for 10 "the session D-Bus" test -S "$run/bus"

  start_pipewire

  start_shell || { echo "headless-gnome: the shell did not finish its start" >&2; false; }
  wait_for 10 "the Wayland socket" test -S "$run/wayland-0"

  # The portal's backends ask the shell for its parts while they set up, so the shell first
  # finishes its own start, which ends with its overview, and leaves that.
  leave_overview || { echo "headless-gnome: the shell stayed in its overview" >&2; false; }

  start_service permission-store 60 permission_store_answers /usr/libexec/xdg-permission-store --replace
  start_service portal-gnome 60 portal_gnome_answers /usr/libexec/xdg-desktop-portal-gnome --replace
  start_service portal-gtk 60 portal_gtk_answers /usr/libexec/xdg-desktop-portal-gtk --replace
  # The portal reads each backend's offer once, at its start.
  start_service portal 60 screencast_offers_monitors /usr/libexec/xdg-desktop-portal --replace
  token=$(seed_screencast_grant)
  spare_token=$(seed_screencast_grant)
  more_grants=""
  for _ in $(seq "$grants"); do more_grants="$more_grants $(seed_screencast_grant)"; done
  trap - ERR TERM INT

  write_env "${env_file:-$dir/env}"
  [ -n "$env_file" ] || env_file="$dir/env"
  cp "$env_file" "$dir/env" 2>/dev/null || true
}

write_env() {
  {
    echo "export KORVEL_DESKTOP_DIR='$dir'"
    [ ${#as_user[@]} -eq 0 ] || echo "export KORVEL_DESKTOP_USER='$user_name'"
    echo "export XDG_RUNTIME_DIR='$XDG_RUNTIME_DIR' HOME='$HOME' TMPDIR='$TMPDIR'"
    echo "export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome"
    echo "export WAYLAND_DISPLAY='$WAYLAND_DISPLAY' QT_QPA_PLATFORM=wayland"
    echo "export DBUS_SESSION_BUS_ADDRESS='$DBUS_SESSION_BUS_ADDRESS'"
    echo "export DBUS_SYSTEM_BUS_ADDRESS='$DBUS_SYSTEM_BUS_ADDRESS'"
    echo "export PULSE_SERVER='$PULSE_SERVER' GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 GTK_A11Y=none"
    echo "export KORVEL_TEST_SCREENCAST_RESTORE_TOKEN='$token'"
    echo "export KORVEL_TEST_SCREENCAST_SPARE_TOKEN='$spare_token'"
    echo "export KORVEL_TEST_SCREENCAST_GRANTS='${more_grants# }'"
    echo "unset DISPLAY XAUTHORITY PULSE_RUNTIME_PATH PULSE_STATE_PATH"
  } >"$1"
}

project=$(realpath "$(dirname "$0")/..")
action=${1:-}; shift || true
arguments=("$@")
command_args=()
parse_options "$@"
if [ "$action" = run ] && [ "$(id -u)" -eq 0 ]; then
  ensure_user
  entries=$(hidden_entries)
  if [ -n "$entries" ] && [ -z "${KORVEL_GNOME_ENTRIES:-}" ]; then
    # In a chroot whose root is no mount point (its root not bound onto itself) none can be made.
    unshare -m true 2>/dev/null ||
      die "$user_name cannot enter $(echo "$entries" | cut -d' ' -f1 | sort -u | tr '\n' ' ')and" \
        "no mount namespace can be made here to show it what it runs: let it enter (chmod o+x)," \
        "run the tests as an ordinary user, or, in a chroot, bind its root onto itself first"
    KORVEL_GNOME_ENTRIES=$entries exec unshare -m --propagation private "$0" "$action" "${arguments[@]}"
  fi
  [ -z "${KORVEL_GNOME_ENTRIES:-}" ] || show_hidden_entries "$KORVEL_GNOME_ENTRIES"
  unset KORVEL_GNOME_ENTRIES
fi
dispatch "$action" 2,13

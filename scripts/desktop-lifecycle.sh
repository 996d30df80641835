# shellcheck shell=bash
# The lifecycle both headless desktops share, sourced by headless-desktop.sh and
# headless-gnome.sh: each defines start() (which sets dir, the desktop's private folder, whose
# pids file lists what it started) and may set run_prefix, what COMMAND runs under.

# A process that has ended but not been reaped (its parent, the start, is gone) counts as ended.
alive() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) && [ "$(echo "${stat##*)}" | cut -c2)" != Z ]
}

# write_session_bus_config DIR SOCKET: DIR/session-bus.conf, a session bus listening on SOCKET
# that activates nothing from the system's service folders (a notification daemon or a portal
# installed there would take a name a test's own server asks for) and has DIR/services, empty, as
# its own: only what the desktop or a test starts runs on it, so stopping its PIDs stops all.
write_session_bus_config() {
  mkdir "$1/services"
  cat >"$1/session-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path=$2</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
}

# Stops every process the desktop in DIR started, newest first, and removes DIR.
stop_dir() {
  local d=$1 pid name
  [ -f "$d/pids" ] || return 0
  local children
  tac "$d/pids" | while read -r pid name; do
    children=$(pgrep -P "$pid" || true)
    kill -TERM "$pid" 2>/dev/null || continue
    for _ in $(seq 150); do alive "$pid" || break; sleep 0.02; done
    if alive "$pid"; then kill -KILL "$pid" 2>/dev/null || true; fi
    # What it started would outlive it, a child stuck between fork and exec included (its
    # inherited handlers ignore a TERM).
    [ -z "$children" ] || kill -KILL $children 2>/dev/null || true
  done
  rm -rf "$d"
}

# dispatch ACTION USAGE_LINES: start, stop or run as the caller's options asked; anything else
# prints the script's usage (the sed range USAGE_LINES of its header).
dispatch() {
  local action=$1 usage=$2
  case "$action" in
    start)
      [ -n "$env_file" ] || die "start needs --env-file FILE"
      start
      ;;
    stop)
      [ -n "$env_file" ] || die "stop needs --env-file FILE"
      [ -f "$env_file" ] || exit 0
      dir=$(sed -n "s/^export KORVEL_DESKTOP_DIR='\(.*\)'$/\1/p" "$env_file")
      [ -n "$dir" ] && stop_dir "$dir"
      rm -f "$env_file"
      ;;
    run)
      [ ${#command_args[@]} -gt 0 ] || die "run needs -- COMMAND"
      start
      trap 'stop_dir "$dir"' EXIT
      trap 'exit 143' TERM INT
      status=0
      ( . "$dir/env"; exec ${run_prefix[@]+"${run_prefix[@]}"} "${command_args[@]}" ) || status=$?
      exit $status
      ;;
    *) sed -n "${usage}p" "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
  esac
}

#!/usr/bin/env bash
# Sets up what is missing, builds Korvel and starts it on your desktop. On a machine without a
# display it starts Korvel on a private headless desktop instead and says how to look at it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
. scripts/build.sh
# Korvel alone; scripts/test.sh builds the tests and benchmarks into the same tree.
build_korvel -- korvel korvel-app

# The korvel command for the shell: linked into ~/.local/bin when that is on PATH.
command_note() {
  local korvel=$PWD/build/bin/korvel bin=$HOME/.local/bin
  if [[ ":$PATH:" == *":$bin:"* ]]; then
    mkdir -p "$bin"
    if [ ! -e "$bin/korvel" ] || [ -L "$bin/korvel" ]; then
      ln -sfn "$korvel" "$bin/korvel"
      echo "The korvel command (korvel snapshot, korvel record audio, …) is linked in $bin."
      return
    fi
  fi
  echo "The korvel command (korvel snapshot, korvel record audio, …) is $korvel."
}

# Korvel and the headless desktop run in sessions of their own: a terminal whose session leader
# is this script (ssh -t host scripts/start.sh) hangs up its whole session when the script ends.
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  setsid -f build/bin/korvel >/dev/null 2>&1 </dev/null
  echo "Korvel is running in your system tray (where there is none, its window is open)."
  echo "Run scripts/start.sh again to bring its window forward; quit it from its gear menu."
  command_note
  exit 0
fi

env_file=${KORVEL_DESKTOP_ENV:-/tmp/korvel-desktop.env}
if [ -f "$env_file" ] && scripts/headless-desktop.sh stop --env-file "$env_file" 2>/dev/null; then
  echo "Stopped the headless desktop an earlier start left running."
fi
setsid -w scripts/headless-desktop.sh start --env-file "$env_file" </dev/null
# shellcheck disable=SC1090
. "$env_file"
setsid -f build/bin/korvel >/dev/null 2>&1 </dev/null
cat <<MESSAGE
There is no display here, so Korvel runs on a private headless desktop (Xvfb on $DISPLAY, with
the trayer tray host at its top right).

  look at it:   . $env_file && import -window root /tmp/korvel-screen.png
  click the tray icon:
                . $env_file && xdotool mousemove 1905 16 click 1
  stop it all:  scripts/headless-desktop.sh stop --env-file $env_file
MESSAGE
command_note

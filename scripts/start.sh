#!/usr/bin/env bash
# Sets up what is missing, builds Korvel and starts it on your desktop. On a machine without a
# display it starts Korvel on a private headless desktop instead and says how to look at it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  nohup build/bin/korvel >/dev/null 2>&1 &
  echo "Korvel is running in your system tray (where there is none, its window is open)."
  echo "Run scripts/start.sh again to bring its window forward; quit it from its gear menu."
  exit 0
fi

env_file=${KORVEL_DESKTOP_ENV:-/tmp/korvel-desktop.env}
if [ -f "$env_file" ] && scripts/headless-desktop.sh stop --env-file "$env_file" 2>/dev/null; then
  echo "Stopped the headless desktop an earlier start left running."
fi
scripts/headless-desktop.sh start --env-file "$env_file"
# shellcheck disable=SC1090
. "$env_file"
nohup build/bin/korvel >/dev/null 2>&1 &
cat <<MESSAGE
There is no display here, so Korvel runs on a private headless desktop (Xvfb on $DISPLAY, with
the trayer tray host at its top right).

  look at it:   . $env_file && import -window root /tmp/korvel-screen.png
  click the tray icon:
                . $env_file && xdotool mousemove 1905 16 click 1
  stop it all:  scripts/headless-desktop.sh stop --env-file $env_file
MESSAGE

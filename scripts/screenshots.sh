#!/usr/bin/env bash
# Makes the README's screenshots on the project's headless desktop, so that they show Korvel as it
# is: its window, and the tray icon's menu. Writes docs/screenshots/*.png.
#
#   scripts/screenshots.sh [BUILD_DIR]   BUILD_DIR defaults to build (korvel in BUILD_DIR/bin)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --on-desktop ]; then
  build=$(realpath "${1:-build}")
  [ -x "$build/bin/korvel" ] || { echo "screenshots: no $build/bin/korvel: build first" >&2; exit 1; }
  mkdir -p docs/screenshots
  exec scripts/headless-desktop.sh run --size 1280x720 --no-pulse -- "$0" --on-desktop "$build"
fi

# On the desktop.
korvel=$2/bin/korvel
out=docs/screenshots
owned() {
  [[ $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.korvel.Korvel) == *true* ]]
}
window_shown() { xdotool search --onlyvisible --name "^Korvel$" >/dev/null 2>&1; }
until_true() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || { echo "screenshots: waited in vain for $*" >&2; exit 1; }
    sleep 0.1
  done
}

# A desktop background that is not black, as a desktop has.
xsetroot -solid "#3b4252"
"$korvel" show >/dev/null 2>&1 &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null; wait "$pid" || true' EXIT
until_true owned
until_true window_shown
# Nothing says when the mapped window has drawn, nor when the menu has; a second is ample.
sleep 1
# The window with a margin of desktop around it, its frame included.
eval "$(xdotool search --onlyvisible --name "^Korvel$" getwindowgeometry --shell | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
import -window root -crop "$((WIDTH + 80))x$((HEIGHT + 100))+$((X - 40))+$((Y - 60))" +repage "$out/window.png"

# The tray icon sits at the top right corner, in trayer; its menu opens on a right click.
xdotool search --onlyvisible --name "^Korvel$" windowminimize
width=$(xdpyinfo | awk '/dimensions:/ && !found { split($2, size, "x"); print size[1]; found = 1 }')
xdotool mousemove $((width - 15)) 16 click 3
sleep 1
import -window root -crop "360x200+$((width - 360))+0" +repage "$out/tray-menu.png"
xdotool key Escape
echo "screenshots: wrote $out/window.png and $out/tray-menu.png"

#!/usr/bin/env bash
# Makes the README's screenshots on the project's headless desktops, so that they show Korvel as it
# is: its window and the tray icon's menu on X11, and on GNOME's Wayland session the top bar naming
# an installed Korvel with its icon. Writes docs/screenshots/*.png.
#
#   scripts/screenshots.sh [BUILD_DIR]   BUILD_DIR defaults to build (korvel in BUILD_DIR/bin)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = --on-gnome ]; then
  # GNOME names a window after the menu entry whose name is its app ID (org.korvel.Korvel), found
  # in XDG_DATA_DIRS with its command on PATH; the screen is read from Mutter's own screen cast.
  prefix=$2
  "$prefix/bin/korvel" show >/dev/null 2>&1 &
  pid=$!
  trap 'kill -TERM "$pid" 2>/dev/null; wait "$pid" || true' EXIT
  deadline=$((SECONDS + 60))
  until [[ $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.korvel.Korvel) == *true* ]]; do
    [ $SECONDS -lt $deadline ] || { echo "screenshots: Korvel did not start on GNOME" >&2; exit 1; }
    sleep 0.1
  done
  sleep 2 # the window's map and the top bar's change say nothing over the bus
  python3 - "$TMPDIR/gnome.png" <<'PYTHON'
import subprocess
import sys

from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(path, interface, method, arguments, reply):
    return bus.call_sync("org.gnome.Mutter.ScreenCast", path, interface, method, arguments,
                         GLib.VariantType(reply), 0, 10000, None).unpack()


(session,) = call("/org/gnome/Mutter/ScreenCast", "org.gnome.Mutter.ScreenCast",
                  "CreateSession", GLib.Variant("(a{sv})", ({},)), "(o)")
(stream,) = call(session, "org.gnome.Mutter.ScreenCast.Session", "RecordMonitor",
                 GLib.Variant("(sa{sv})", ("", {})), "(o)")
loop = GLib.MainLoop()
node = {}


def added(_c, _s, _p, _i, _n, parameters):
    node["id"] = parameters.unpack()[0]
    loop.quit()


bus.signal_subscribe("org.gnome.Mutter.ScreenCast", "org.gnome.Mutter.ScreenCast.Stream",
                     "PipeWireStreamAdded", stream, None, 0, added)
call(session, "org.gnome.Mutter.ScreenCast.Session", "Start", None, "()")
GLib.timeout_add_seconds(20, loop.quit)
loop.run()
if "id" not in node:
    sys.exit("screenshots: Mutter's screen cast gave no stream")
subprocess.run(["gst-launch-1.0", "-q", "pipewiresrc", f"path={node['id']}", "num-buffers=5", "!",
                "videoconvert", "!", "pngenc", "snapshot=true", "!", "filesink",
                f"location={sys.argv[1]}"], check=True, timeout=30)
PYTHON
  exit 0
fi

if [ "${1:-}" != --on-desktop ]; then
  build=$(realpath "${1:-build}")
  [ -x "$build/bin/korvel" ] || { echo "screenshots: no $build/bin/korvel: build first" >&2; exit 1; }
  mkdir -p docs/screenshots
  scripts/headless-desktop.sh run --size 1280x720 --no-pulse -- "$0" --on-desktop "$build"

  # GNOME's top bar, with Korvel installed under a prefix of its own.
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cmake --install "$build" --prefix "$work/usr" >/dev/null
  chmod -R a+rX "$work"
  chmod 1777 "$work"
  PATH="$work/usr/bin:$PATH" XDG_DATA_DIRS="$work/usr/share:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}" \
    TMPDIR="$work" scripts/headless-gnome.sh run -- env TMPDIR="$work" "$0" --on-gnome "$work/usr"
  convert "$work/gnome.png" -crop 480x32+0+0 +repage docs/screenshots/gnome-top-bar.png
  echo "screenshots: wrote docs/screenshots/gnome-top-bar.png"
  exit 0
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

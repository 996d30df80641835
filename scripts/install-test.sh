#!/usr/bin/env bash
# Installs Korvel's .deb into a fresh Debian 12 root as a user would (apt install ./korvel_*.deb),
# starts it from its menu entry's command as an ordinary user on a headless desktop, takes a
# snapshot through the entry's Take Snapshot action and one through `korvel snapshot`, starts it
# again by D-Bus activation, then removes the package and checks that nothing of it is left in
# /usr. Needs root (debootstrap, chroot) and Debian's archive, read from this machine's apt sources.
#
#   scripts/install-test.sh [--keep] [DEB]   DEB defaults to dist/korvel_*.deb (scripts/package.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

keep=0
deb=""
for argument in "$@"; do
  case "$argument" in
    --keep) keep=1 ;;
    *) deb=$argument ;;
  esac
done
if [ -z "$deb" ]; then
  debs=(dist/korvel_*.deb)
  deb=${debs[-1]}
fi
[ -f "$deb" ] || { echo "install-test: no package at $deb: run scripts/package.sh first" >&2; exit 1; }
if [ "$(id -u)" -ne 0 ]; then
  exec sudo DEBIAN_FRONTEND=noninteractive "$0" "$@"
fi
export DEBIAN_FRONTEND=noninteractive
command -v debootstrap >/dev/null || { apt-get update -q; apt-get install -y -q debootstrap; }

# The Debian archive this machine's apt uses, in either format of sources.
mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '
  function take() { if (!found && suites ~ /(^| )bookworm( |$)/ && uris != "") { print uris; found = 1 } }
  /^$/ { take(); suites = uris = "" }
  /^URIs:/ { uris = $2 } /^Suites:/ { $1 = ""; suites = $0 }
  END { take() }')
if [ -z "$mirror" ]; then
  mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | awk '
    $1 == "deb" && !found { for (i = 2; i < NF; i++) if ($i ~ /:\/\// && $(i + 1) == "bookworm") { print $i; found = 1; break } }')
fi
[ -n "$mirror" ] || { echo "install-test: no Debian 12 archive in this machine's apt sources" >&2; exit 1; }

root=$(mktemp -d /var/tmp/korvel-install-test.XXXXXX)
chmod 755 "$root"
mounted=()
cleanup() {
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -R "${mounted[$i]}" 2>/dev/null || umount -lR "${mounted[$i]}" || true; done
  if [ "$keep" = 1 ]; then echo "install-test: the root stays at $root"; else rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT
in_root() { chroot "$root" "$@"; }
now() { date +%s.%N; }
took() { printf '%-34s %6.1f s\n' "$1" "$(echo "$(now) - $2" | bc)"; }
times=()

start=$(now)
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
  { tail -n 30 "$root.debootstrap.log" >&2; exit 1; }
rm -f "$root.debootstrap.log"
times+=("$(took "debootstrap (minbase)" "$start")")

for fs in proc sys dev; do
  mount --rbind "/$fs" "$root/$fs"
  mount --make-rslave "$root/$fs"
  mounted+=("$root/$fs")
done
# The same archive and updates as this machine, so that the package's dependencies resolve alike.
rm -f "$root/etc/apt/sources.list"
cp /etc/apt/sources.list "$root/etc/apt/" 2>/dev/null || true
for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [ ! -f "$f" ] || cp "$f" "$root/etc/apt/sources.list.d/"
done
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

# The headless desktop the user's session runs on (with its sound server), and what the checks
# read files with.
start=$(now)
in_root apt-get update -q >/dev/null
in_root apt-get install -y -q --no-install-recommends xvfb xauth openbox trayer dbus dbus-daemon \
  libglib2.0-bin x11-utils x11-xserver-utils xdg-user-dirs file procps pulseaudio pulseaudio-utils \
  >/dev/null
times+=("$(took "the headless desktop's packages" "$start")")

find "$root/usr" -xdev | sed "s|^$root||" | sort >"$root/usr-before"
start=$(now)
cp "$deb" "$root/tmp/"
in_root sh -c "cd /tmp && apt-get install -y -q ./$(basename "$deb")" >"$root/apt-install.log"
times+=("$(took "apt install ./$(basename "$deb")" "$start")")
in_root dpkg -L korvel | sort >"$root/korvel-files"

mkdir -p "$root/opt/korvel-install-test"
cp scripts/headless-desktop.sh scripts/desktop-lifecycle.sh "$root/opt/korvel-install-test/"
cat >"$root/opt/korvel-install-test/session.sh" <<'SESSION'
#!/usr/bin/env bash
# Run as the user on the headless desktop: Korvel as its menu entry starts it, two snapshots.
set -euo pipefail
entry=/usr/share/applications/org.korvel.Korvel.desktop
exec_of() {
  awk -v group="[$1]" '/^\[/ { inside = ($0 == group) } inside && /^Exec=/ { sub(/^Exec=/, ""); print; exit }' "$entry"
}
owned() {
  [[ $(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.korvel.Korvel) == *true* ]]
}
wait_until() {
  local deadline=$((SECONDS + 60))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || { echo "install-test: timed out waiting for: $*" >&2; return 1; }
    sleep 0.1
  done
}
# (no reader here leaves its pipe early: with pipefail the writer's SIGPIPE would end the test)
screen=$(xdpyinfo | awk '/dimensions:/ && !found { print $2; found = 1 }' | sed 's/x/ x /')
downloads=$(xdg-user-dir DOWNLOAD)
check_snapshot() {
  local path=$1 how=$2
  [ "$(dirname "$path")" = "$downloads" ] || { echo "install-test: $how saved $path, not in $downloads" >&2; return 1; }
  [[ $(file "$path") == *"PNG image data, $screen,"* ]] ||
    { echo "install-test: $how saved no $screen PNG: $(file "$path")" >&2; return 1; }
  echo "$how: $path ($(file -b "$path" | cut -d, -f1-2))"
}

main=$(exec_of "Desktop Entry")
echo "menu entry: Exec=$main"
sh -c "exec $main" >"$HOME/korvel.log" 2>&1 &
korvel_pid=$!
wait_until owned
echo "Korvel runs: $(ps -o args= -p "$korvel_pid")"

action=$(exec_of "Desktop Action snapshot")
check_snapshot "$(sh -c "$action")" "desktop action ($action)"
check_snapshot "$(korvel snapshot)" "korvel snapshot"

kill -TERM "$korvel_pid"
wait "$korvel_pid" || true
wait_until eval '! owned'
# With no Korvel running, a call to its name starts it.
gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.StartServiceByName org.korvel.Korvel 0 >/dev/null
wait_until owned
# By the bus's word, not by name: /proc inside the root is the machine's.
activated=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.GetConnectionUnixProcessID org.korvel.Korvel |
  sed -n 's/^(uint32 \([0-9]*\),)$/\1/p')
echo "bus activation started: $(ps -o args= -p "$activated")"
check_snapshot "$(korvel snapshot)" "korvel snapshot (bus-activated Korvel)"
kill -TERM "$activated"
wait_until eval '! owned'
# And alone, with none running.
check_snapshot "$(korvel snapshot)" "korvel snapshot (no Korvel running)"
# An MP3 recording, made by Debian's lame through the package's link to it.
mp3=$(timeout -s INT 3 korvel record audio --format mp3) || true
[[ $mp3 == "$downloads"/*.mp3 && $(file "$mp3") == *"MPEG ADTS, layer III"* ]] ||
  { echo "install-test: no MP3 recorded: '$mp3' $(file "$mp3" 2>&1)" >&2; exit 1; }
echo "korvel record audio --format mp3: $mp3 ($(file -b "$mp3" | cut -d, -f1-2))"
SESSION
chmod +x "$root/opt/korvel-install-test/session.sh"
in_root useradd --create-home --shell /bin/bash tester
in_root runuser -u tester -- xdg-user-dirs-update

start=$(now)
in_root runuser -u tester -- env -i HOME=/home/tester USER=tester PATH=/usr/bin:/bin LANG=C.UTF-8 \
  /opt/korvel-install-test/headless-desktop.sh run -- /opt/korvel-install-test/session.sh
times+=("$(took "start from the menu entry, snapshots" "$start")")
echo "in the user's Downloads:"
find "$root/home/tester/Downloads" -type f -printf '  %f  %s bytes\n' | sort

start=$(now)
in_root apt-get remove -y -q korvel >/dev/null
times+=("$(took "apt remove korvel" "$start")")
left=$({
  while read -r f; do [ -d "$root$f" ] || [ ! -e "$root$f" ] && [ ! -L "$root$f" ] || echo "$f"; done <"$root/korvel-files"
  find "$root/usr" -xdev -iname '*korvel*' | sed "s|^$root||"
} | sort -u)
echo "the package installed:"
grep -v '^/\.$' "$root/korvel-files" | while read -r f; do [ -d "$root$f" ] || echo "  $f"; done
printf '%s\n' "${times[@]}"
if [ -n "$left" ]; then
  echo "install-test: left in /usr after apt remove:" >&2
  echo "$left" >&2
  exit 1
fi
echo "install-test: passed; apt remove left no Korvel file in /usr"

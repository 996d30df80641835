#!/usr/bin/env bash
# Installs what Korvel needs to build, run and test on Debian 12. Safe to run again.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-templates qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-dialogs libqt6svg6 qt6-qpa-plugins
  qml6-module-qtqml qml6-module-qtqml-models
  # lupdate and lrelease for the translations
  qt6-tools-dev qt6-l10n-tools
  libxcb1-dev libxcb-randr0-dev libxcb-composite0-dev libxcb-render0-dev libxcb-shm0-dev
  libxcb-xfixes0-dev libxcb-keysyms1-dev
  libpulse-dev
  libavcodec-dev libavformat-dev libavutil-dev libswresample-dev libyuv-dev
  libjpeg62-turbo-dev zlib1g-dev libdeflate-dev
  # the tools the snapshot benchmark measures against
  scrot
  # the peer the Wayland area-video benchmark measures against (x264enc), and the timing tools
  # the benchmarks run
  gstreamer1.0-plugins-ugly time bc
  # the tray applet the shell benchmark measures against
  pasystray
  # the MP3 encoder Korvel ships beside itself
  lame
  # the headless desktop the tests run on
  xvfb xauth openbox trayer picom dbus dbus-x11 pulseaudio pulseaudio-utils
  x11-xserver-utils x11-utils xdotool
  # the accessibility bus a screen reader reads Korvel on, and the test's screen reader
  at-spi2-core python3-pyatspi
  # the headless GNOME Wayland desktop the Wayland tests run on
  gnome-shell xdg-desktop-portal xdg-desktop-portal-gnome xdg-desktop-portal-gtk
  pipewire pipewire-bin pipewire-pulse wireplumber libgl1-mesa-dri libegl-mesa0
  libglib2.0-bin python3-gi gir1.2-glib-2.0 gstreamer1.0-tools gstreamer1.0-pipewire
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # capturing there: the portal's PipeWire stream, Qt as a native Wayland client
  libpipewire-0.3-dev qt6-wayland
  # checking what Korvel writes
  ffmpeg sox poppler-utils imagemagick procps
  # a frozen clock for the snapshots the tests start at once
  faketime
  # checking the scripts (scripts/check-format.sh)
  shellcheck
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

if [ ${#missing[@]} -gt 0 ]; then
  # sudo drops the environment, so the variable goes on its command line.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Each sound server's package enables its user units for every user, and on a booted desktop the
# two would compete for the one pulse socket: the one the system had before stays enabled (when
# it had neither, PipeWire's, as on Debian 12's GNOME).
newly_installed=" ${missing[*]} "
if command -v systemctl >/dev/null; then
  if [[ $newly_installed == *" pulseaudio "* ]]; then
    $sudo systemctl --global disable --quiet pulseaudio.service pulseaudio.socket || true
  elif [[ $newly_installed == *" pipewire-pulse "* ]]; then
    $sudo systemctl --global disable --quiet pipewire-pulse.service pipewire-pulse.socket || true
  fi
fi

# Tests run as root run the headless GNOME desktop as this unprivileged user
# (scripts/headless-gnome.sh), made once here rather than by desktops starting side by side.
if [ "$(id -u)" -eq 0 ] && ! id -u korvel-gnome >/dev/null 2>&1; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin korvel-gnome
fi

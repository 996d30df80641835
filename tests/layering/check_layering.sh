#!/usr/bin/env bash
# Fails when code above src/platform includes a backend's header or a header of the window
# system's, the sound server's or the encoders' C libraries, or when a test built on fakes alone
# links one of those libraries.
# Usage: check_layering.sh SRC_DIR FAKE_ONLY_BINARY...
set -euo pipefail
src=$1
shift

status=0
layers=(engine controller selection ui app)
backends=(x11 pulse media desktop portal)

c_headers='(xcb|X11|pulse|pipewire-[0-9.]+|pipewire|spa-[0-9.]+|spa|libav[a-z]*|libsw[a-z]*)/|libyuv'
folders=$(IFS='|'; echo "${backends[*]}")
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*'
for layer in "${layers[@]}"; do
  if grep -rnE "${include}[<\"]($c_headers|($folders)/)" "$src/$layer"; then
    echo "src/$layer includes a platform library's or a backend folder's header (above)" >&2
    status=1
  fi
done

# A backend's header by its bare name, reached through some include path.
for backend in "${backends[@]}"; do
  [ -d "$src/platform/$backend" ] || continue
  for header in "$src/platform/$backend"/*.h; do
    name=$(basename "$header")
    for layer in "${layers[@]}"; do
      if grep -rnE "$include\"${name//./\\.}\"" "$src/$layer"; then
        echo "src/$layer includes $backend/$name (above)" >&2
        status=1
      fi
    done
  done
done

# The assembly builds on the engine and the controller; only the app may reach it.
for header in "$src/platform/linux"/*.h; do
  name=$(basename "$header")
  for layer in "${layers[@]}"; do
    [ "$layer" = app ] && continue
    if grep -rnE "$include\"${name//./\\.}\"" "$src/$layer"; then
      echo "src/$layer includes linux/$name, which builds on it (above)" >&2
      status=1
    fi
  done
done

libraries='lib(avcodec|avformat|avutil|avdevice|avfilter|swresample|swscale|yuv|pulse|pulse-simple|pipewire-[0-9.]+|xcb|xcb-[a-z0-9]+|X11|X11-xcb|Xext)\.so'
for binary in "$@"; do
  needed=$(readelf -d "$binary" | grep '(NEEDED)' || true)
  [ -n "$needed" ] || { echo "$binary: no dynamic section read" >&2; status=1; continue; }
  if grep -E "$libraries" <<<"$needed"; then
    echo "$(basename "$binary") is built on fakes alone but links the libraries above" >&2
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# Fails when code above src/platform includes a backend's header or a header of the window
# system's, the sound server's or the encoders' C libraries; when a library links one of a layer
# above its own; or when a test built on fakes alone links one of those C libraries. Backends are
# the folders of src/platform, whichever there are; the layers are src's folders in the order
# src/CMakeLists.txt adds them.
# Usage: check_layering.sh SRC_DIR FAKE_ONLY_BINARY...
set -euo pipefail
src=$1
shift

status=0
mapfile -t layers < <(sed -nE 's/^add_subdirectory\(([a-z]+)\)/\1/p' "$src/CMakeLists.txt")
mapfile -t backends < <(find "$src/platform" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
above=()
for layer in "${layers[@]}"; do
  [ "$layer" = model ] || [ "$layer" = platform ] || above+=("$layer")
done

c_headers='(xcb|X11|pulse|pipewire-[0-9.]+|pipewire|spa-[0-9.]+|spa|libav[a-z]*|libsw[a-z]*)/|libyuv'
folders=$(IFS='|'; echo "${backends[*]}")
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*'
for layer in "${above[@]}"; do
  if grep -rnE "${include}[<\"]($c_headers|($folders)/)" "$src/$layer"; then
    echo "src/$layer includes a platform library's or a backend folder's header (above)" >&2
    status=1
  fi
done

# A backend's header by its bare name, reached through some include path. The Linux assembly
# picks the backends; only the app, which puts Korvel together, reaches it.
for backend in "${backends[@]}"; do
  for header in "$src/platform/$backend"/*.h; do
    [ -e "$header" ] || continue
    name=$(basename "$header")
    for layer in "${above[@]}"; do
      [ "$backend" = linux ] && [ "$layer" = app ] && continue
      if grep -rnE "${include}\"${name//./\\.}\"" "$src/$layer"; then
        echo "src/$layer includes $backend/$name (above)" >&2
        status=1
      fi
    done
  done
done

# Which layer defines each of Korvel's libraries, and which ones each layer links.
rank_of() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}
declare -A library_layer
while IFS=: read -r file name; do
  folder=${file#"$src"/}
  library_layer[$name]=${folder%%/*}
done < <(grep -rhoE --include=CMakeLists.txt -H 'add_library\(korvel_[a-z0-9_]+' "$src" |
         sed -E 's/add_library\(//')
for file in $(find "$src" -name CMakeLists.txt); do
  folder=${file#"$src"/}
  layer=${folder%%/*}
  [ "$layer" = CMakeLists.txt ] && continue
  own=$(rank_of "$layer")
  linked=$(awk '/target_link_libraries\(/,/\)/' "$file" | grep -oE 'korvel_[a-z0-9_]+' || true)
  for library in $linked; do
    target=${library_layer[$library]:-}
    [ -n "$target" ] || continue
    if [ "$(rank_of "$target")" -gt "$own" ]; then
      echo "src/$folder links $library of src/$target, a layer above src/$layer" >&2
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

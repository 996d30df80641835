# shellcheck shell=bash
# The one build configuration start.sh and test.sh share, sourced by both: what either built, the
# other reuses rather than building again with other options.

# build DIR [CMAKE OPTIONS…] [-- TARGETS…]
build() {
  local dir=$1; shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; targets=("$@"); }
  cmake -S . -B "$dir" -G Ninja -DKORVEL_WERROR=ON "${options[@]}" >/dev/null
  cmake --build "$dir" -j "$(nproc)" ${targets[@]+--target "${targets[@]}"}
}

# Korvel itself, as start.sh runs it; test.sh builds the rest of the same tree.
build_korvel() { build build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"; }

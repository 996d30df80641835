#!/usr/bin/env bash
# Korvel's shell beside tray applications (pasystray by default) on the headless desktop: time
# from start to the icon being embedded in the tray, then CPU used, wakeups and memory over an
# idle minute.   bench/app/bench_tray.sh [build dir] [idle seconds] [peer command…]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(cd "${1:-build}" && pwd)
idle_s=${2:-60}
peers=("${@:3}")
[ ${#peers[@]} -gt 0 ] || peers=(pasystray)
korvel=$build/bin/korvel
[ -x "$korvel" ] || { echo "build Korvel first: $korvel" >&2; exit 1; }

if [ -z "${KORVEL_BENCH_ON_DESKTOP:-}" ]; then
  export KORVEL_BENCH_ON_DESKTOP=1
  exec scripts/headless-desktop.sh run --size 1920x1080 -- "$0" "$build" "$idle_s" "${peers[@]}"
fi

now_ms() { date +%s%3N; }

# The tray host's panel holds one embedded window per icon.
tray_icons() {
  xwininfo -root -tree |
    awk '/"panel": \("panel" "trayer"\)/ { p = 1; next }
         p { match($0, /^ */); if (RLENGTH <= 8) p = 0; else if (RLENGTH == 14) n++ }
         END { print n + 0 }'
}

# Clock ticks a process has used, user and system.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
rss_kib() { awk -v field="$2:" '$1 == field { print $2 }' "/proc/$1/status"; }
pss_kib() { awk '$1 == "Pss:" { print $2 }' "/proc/$1/smaps_rollup"; }
# Context switches of all the process's threads: each is a wakeup.
wakeups() {
  cat /proc/"$1"/task/*/status | awk '/^(non)?voluntary_ctxt_switches:/ { n += $2 } END { print n }'
}

measure() {
  local name=$1
  shift
  local before start pid ready ticks0 ticks1 hz
  before=$(tray_icons)
  start=$(now_ms)
  "$@" >/dev/null 2>&1 &
  pid=$!
  until [ "$(tray_icons)" -gt "$before" ]; do
    kill -0 "$pid" 2>/dev/null || { echo "$name exited before showing its icon" >&2; return 1; }
    sleep 0.005
  done
  ready=$(now_ms)
  sleep 2 # start-up work settles before the idle period
  ticks0=$(cpu_ticks "$pid")
  wake0=$(wakeups "$pid")
  sleep "$idle_s"
  ticks1=$(cpu_ticks "$pid")
  wake1=$(wakeups "$pid")
  hz=$(getconf CLK_TCK)
  printf '%-10s icon after %5d ms   idle CPU %5.2f s in %d s (%.3f %%)   wakeups %d   RSS %6d KiB, anonymous %6d KiB   PSS %d KiB\n' \
    "$name" $((ready - start)) "$(echo "($ticks1 - $ticks0) / $hz" | bc -l)" "$idle_s" \
    "$(echo "100 * ($ticks1 - $ticks0) / $hz / $idle_s" | bc -l)" $((wake1 - wake0)) \
    "$(rss_kib "$pid" VmRSS)" "$(rss_kib "$pid" RssAnon)" "$(pss_kib "$pid")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

measure korvel "$korvel"
for peer in "${peers[@]}"; do
  measure "$peer" "$peer"
done

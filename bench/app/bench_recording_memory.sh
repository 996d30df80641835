#!/usr/bin/env bash
# Korvel's memory over one long area recording and over many short ones in one running Korvel,
# driven over its D-Bus interface, beside ffmpeg's x11grab recording the same area for as long.
# Prints RSS and PSS of the whole Korvel process before, at the peak and after, and ffmpeg's peak.
#
#   bench/app/bench_recording_memory.sh [BUILD_DIR] [LONG_SECONDS] [SHORT_COUNT]   (build, 120, 100)
#   SIZE=1920x1080 CORES=14,15 bench/app/bench_recording_memory.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
long_s=${2:-120}
short_count=${3:-100}
size=${SIZE:-1920x1080}

if [ -z "${KORVEL_BENCH_ON_DESKTOP:-}" ]; then
  export KORVEL_BENCH_ON_DESKTOP=1
  exec "$root/scripts/headless-desktop.sh" run --size "$size" --no-pulse -- "$0" "$build" "$long_s" "$short_count"
fi

out=$(mktemp -d)
trap 'kill "$content" "$korvel" 2>/dev/null || true; rm -rf "$out"' EXIT

# Moving content, so that every frame is new work.
ffplay -loglevel quiet -an -fs -f lavfi -i "testsrc2=s=$size:r=30" >/dev/null 2>&1 &
content=$!
sleep 2

rss_kib() { awk '$1 == "VmRSS:" { print $2 }' "/proc/$1/status"; }
pss_kib() { awk '$1 == "Pss:" { print $2 }' "/proc/$1/smaps_rollup"; }
call() {
  gdbus call --session --dest org.korvel.Korvel --object-path /org/korvel/Korvel \
    --method "org.korvel.Korvel.$1" "${@:2}" >/dev/null
}

"$build/bin/korvel" >"$out/korvel.log" 2>&1 &
korvel=$!
until gdbus introspect --session --dest org.korvel.Korvel --object-path /org/korvel/Korvel \
  >/dev/null 2>&1; do
  sleep 0.1
done
sleep 2
start_rss=$(rss_kib "$korvel")
start_pss=$(pss_kib "$korvel")
area="${size}+0+0"

# One long recording, sampled every second.
call recordVideo "$area" "$out"
peak_rss=0
peak_pss=0
for _ in $(seq "$long_s"); do
  sleep 1
  r=$(rss_kib "$korvel")
  p=$(pss_kib "$korvel")
  [ "$r" -gt "$peak_rss" ] && peak_rss=$r
  [ "$p" -gt "$peak_pss" ] && peak_pss=$p
done
call stop
rm -f "$out"/*.mp4
sleep 1
after_long_rss=$(rss_kib "$korvel")
after_long_pss=$(pss_kib "$korvel")

# Many short recordings.
for i in $(seq "$short_count"); do
  call recordVideo "$area" "$out"
  sleep 0.5
  call stop
  rm -f "$out"/*.mp4
  if [ $((i % 25)) -eq 0 ]; then
    echo "after $i short recordings: RSS $(rss_kib "$korvel") KiB, PSS $(pss_kib "$korvel") KiB"
  fi
done
sleep 1
after_short_rss=$(rss_kib "$korvel")
after_short_pss=$(pss_kib "$korvel")

/usr/bin/time -f "%M" -o "$out/ffmpeg-time" ffmpeg -nostdin -y -loglevel error -f x11grab \
  -framerate 30 -video_size "$size" -i "$DISPLAY" -c:v libx264 -preset ultrafast -crf 23 \
  -pix_fmt yuv420p -g 30 -bf 0 -t "$((long_s < 30 ? long_s : 30))" "$out/ffmpeg.mp4" >/dev/null 2>&1
ffmpeg_peak=$(cat "$out/ffmpeg-time")

printf 'korvel start       RSS %7d KiB  PSS %7d KiB\n' "$start_rss" "$start_pss"
printf 'korvel peak (%ds)  RSS %7d KiB  PSS %7d KiB\n' "$long_s" "$peak_rss" "$peak_pss"
printf 'korvel after long  RSS %7d KiB  PSS %7d KiB\n' "$after_long_rss" "$after_long_pss"
printf 'korvel after %d    RSS %7d KiB  PSS %7d KiB  (grew %d KiB RSS)\n' "$short_count" \
  "$after_short_rss" "$after_short_pss" $((after_short_rss - start_rss))
printf 'ffmpeg peak        RSS %7d KiB   ratio of peaks %.2f\n' "$ffmpeg_peak" \
  "$(echo "$peak_rss / $ffmpeg_peak" | bc -l)"

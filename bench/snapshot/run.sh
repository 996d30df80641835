#!/usr/bin/env bash
# The whole snapshot, press to finished PNG, against scrot on the same noisy screen, at
# 1920x1080 and 2880x1800 on the headless desktop. Usage: bench/snapshot/run.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
runs=${2:-5}
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

cat >"$work/inner.sh" <<INNER
#!/usr/bin/env bash
set -euo pipefail
size=\$1
# Noisy content: a plasma fractal with Gaussian noise, the hard case for PNG.
convert -seed 7 -size "\$size" plasma:fractal -attenuate 0.4 +noise Gaussian -depth 8 "$work/noise.png"
# In a window of another client: Korvel composes windows, not the root's background.
display -backdrop -borderwidth 0 -immutable "$work/noise.png" &
viewer=\$!
sleep 2
times=()
for i in \$(seq $runs); do
  start=\$(date +%s%N)
  scrot -o "$work/scrot.png"
  end=\$(date +%s%N)
  ms=\$(( (end - start) / 1000000 ))
  times+=(\$ms)
  echo "scrot run \$i: \$ms ms, \$(stat -c %s "$work/scrot.png") bytes"
done
sorted=(\$(printf '%s\n' "\${times[@]}" | sort -n))
echo "scrot median: \${sorted[\$(( ${runs} / 2 ))]} ms"
"$build/bin/bench_snapshot_press" --runs $runs --format png
"$build/bin/bench_snapshot_press" --runs $runs --format jpeg
kill \$viewer
INNER
chmod +x "$work/inner.sh"

for size in 1920x1080 2880x1800; do
  echo "== $size"
  scripts/headless-desktop.sh run --size "$size" --no-tray --no-pulse -- "$work/inner.sh" "$size" || echo "failed at $size"
done

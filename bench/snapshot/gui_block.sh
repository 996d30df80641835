#!/usr/bin/env bash
# The GUI thread's longest stall while Korvel saves a PNG, JPEG and PDF snapshot of a noisy
# 3840x2160 screen (goal: 16 ms, one frame at 60 Hz), on the headless desktop.
# Usage: bench/snapshot/gui_block.sh [BUILD_DIR] [RUNS]   (SIZE=WxH for another screen)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath "${1:-build}")
runs=${2:-5}
size=${SIZE:-3840x2160}
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

cat >"$work/inner.sh" <<INNER
#!/usr/bin/env bash
set -euo pipefail
# Noisy content in another client's window: Korvel leaves its own windows out.
convert -seed 7 -size "$size" plasma:fractal -attenuate 0.4 +noise Gaussian -depth 8 "$work/noise.png"
display -backdrop -borderwidth 0 -immutable "$work/noise.png" &
viewer=\$!
sleep 2
QT_XCB_GL_INTEGRATION=none "$build/bin/bench_gui_block" --runs $runs --folder "$work"
kill \$viewer
INNER
chmod +x "$work/inner.sh"
scripts/headless-desktop.sh run --size "$size" --no-tray --no-pulse -- "$work/inner.sh"

#!/usr/bin/env bash
# Frames a second of our video output (decode + caption + scale + present)
# beside ffmpeg's plain decode of the same synthetic clips.
# Usage: bench/compare_decode.sh [build dir, default build-bench]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
bench="$build/bench/tbk_videooutput_bench"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target tbk_videooutput_bench >/dev/null
command -v ffmpeg >/dev/null || { echo "ffmpeg is needed (scripts/install-deps.sh)" >&2; exit 1; }

clips="$(mktemp -d)"
trap 'rm -rf "$clips"' EXIT
frames=300

echo "== our video output =="
TBK_BENCH_CLIP_DIR="$clips" QT_QPA_PLATFORM=offscreen "$bench" --benchmark_counters_tabular=true

echo
echo "== ffmpeg -benchmark (decode only, one thread) =="
for size in 640x480 1280x720; do
  clip="$clips/clip-$size.avi"
  [ -f "$clip" ] || { echo "missing $clip" >&2; exit 1; }
  # bench: utime=0.123s stime=0.004s rtime=0.130s
  line="$(ffmpeg -hide_banner -nostats -benchmark -threads 1 -i "$clip" -f null - 2>&1 | grep 'bench: utime' | tail -1)"
  rtime="$(sed -n 's/.*rtime=\([0-9.]*\)s.*/\1/p' <<<"$line")"
  fps="$(awk -v n="$frames" -v t="$rtime" 'BEGIN { if (t > 0) printf "%.0f", n / t; else print "n/a" }')"
  printf '%-9s %s frames in %ss: %s fps\n' "$size" "$frames" "$rtime" "$fps"
done

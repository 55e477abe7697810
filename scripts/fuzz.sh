#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each of them for a bounded time.
# Usage: fuzz.sh SECONDS_PER_TARGET [target ...]
# Targets: RecordingReader RecorderCodecs CardReader PlayListExport (all by default).
# Seeds come from the project's synthesiser; the corpora grow in build-fuzz/corpus,
# and a crash leaves its input in build-fuzz/findings. Exits non-zero on a finding.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:?usage: fuzz.sh SECONDS_PER_TARGET [target ...]}"
shift
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(RecordingReader RecorderCodecs CardReader PlayListExport)
fi

build="$root/build-fuzz"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTBK_FUZZ=ON -DTBK_BUILD_TESTS=OFF -DTBK_BUILD_BENCH=OFF
cmake --build "$build" --parallel "${TBK_FUZZ_JOBS:-6}" --target tbk_fuzz_seeds \
  $(printf 'fuzz_%s ' "${targets[@]}")

seeds="$build/seeds"
"$build/fuzz/tbk_fuzz_seeds" "$seeds"
mkdir -p "$build/findings"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"

status=0
for target in "${targets[@]}"; do
  case "$target" in
    RecordingReader) seed=recording ;;
    RecorderCodecs) seed=codecs ;;
    CardReader) seed=card ;;
    PlayListExport) seed=export ;;
    *) echo "unknown target $target" >&2; exit 2 ;;
  esac
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  echo "== $target for ${seconds}s"
  if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
      -artifact_prefix="$build/findings/$target-" "$corpus" "$seeds/$seed"; then
    echo "== $target: finding in $build/findings" >&2
    status=1
  fi
done
exit $status

#!/usr/bin/env bash
# Installs what the build needs, checks the formatting, builds everything under
# AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

cd "$root"
mapfile -t sources < <(git ls-files '*.h' '*.cpp')
if [ "${#sources[@]}" -gt 0 ]; then
  clang-format --dry-run -Werror "${sources[@]}"
fi

build="$root/build-test"
"$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTBK_SANITIZE=ON

export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=dummy
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp"

# A second tree under ThreadSanitizer for the threaded cases: the card reader
# and its watch thread, card jobs and the card tools on their worker, card
# removal and swap, closing during a job, the export's re-encoding workers, the event mutex, and playback (the channel
# players, the play manager and the player interface, whose threads hand frames
# and event marks). Only those test programs are built; TBK_TSAN=0 leaves it out.
# It runs first so that the last lines are the whole suite's summary.
if [ "${TBK_TSAN:-1}" = 1 ]; then
  tsan="$root/build-tsan"
  launcher=()
  if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  fi
  cmake -S "$root" -B "$tsan" -G Ninja "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTBK_TSAN=ON -DTBK_BUILD_BENCH=OFF
  cmake --build "$tsan" --parallel "$(nproc)" --target tbk_base_tests tbk_card_tests tbk_jobs_tests \
    tbk_engine_tests tbk_interface_tests
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp"
  "$tsan/tests/base/tbk_base_tests" --gtest_filter='EventMutex*'
  "$tsan/tests/card/tbk_card_tests" --gtest_filter='CardReaderTest.*:CardWindow*'
  "$tsan/tests/jobs/tbk_jobs_tests" --gtest_filter='CardJobsTest.*:CardToolJobsTest.*'
  "$tsan/tests/jobs/tbk_jobs_tests" --gtest_filter='FieldReencodeWorkers.*:GroupExportOnCard.Reencoded*'
  "$tsan/tests/engine/tbk_engine_tests" \
    --gtest_filter='ChannelPlayerTest.*:PlayCtrlManagerTest.*:CardEntriesTest.*:PlayCtrlTest.*:EventMarkTable*'
  "$tsan/tests/interface/tbk_interface_tests" --gtest_filter='CardInterfaceTest.*:PlayerInterfaceTest.*'
fi

ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" --timeout 600

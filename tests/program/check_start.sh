#!/usr/bin/env bash
# Usage: check_start.sh PROGRAM RUN_SCRIPT
# Without a display the program and the start script say so in one line and end
# with 1; a normal start prints nothing on standard error.
set -uo pipefail
program="$1"
run_script="$2"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/tbk-start-XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}

# HOME and the runtime folder of the scratch folder keep the user's own settings untouched.
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
clean_env=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u TBK_DEBUG -u XDG_CONFIG_HOME
  -u XDG_STATE_HOME HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" LANG=C.UTF-8)

expect_one_line_and_exit_1() {
  local what="$1"
  shift
  "$@" >"$scratch/out" 2>"$scratch/err"
  local rc=$?
  [ "$rc" -eq 1 ] || fail "$what: exit status $rc, not 1"
  [ ! -s "$scratch/out" ] || fail "$what: wrote to standard output: $(cat "$scratch/out")"
  local lines
  lines="$(wc -l <"$scratch/err")"
  [ "$lines" -eq 1 ] || fail "$what: $lines lines on standard error: $(cat "$scratch/err")"
  grep -q "xvfb-run" "$scratch/err" || fail "$what: no remedy named: $(cat "$scratch/err")"
}

expect_one_line_and_exit_1 "program without DISPLAY" "${clean_env[@]}" timeout 10 "$program"
expect_one_line_and_exit_1 "program with a display nobody serves" "${clean_env[@]}" DISPLAY=:87 \
  timeout 10 "$program"
# The start script runs from a copy whose install and build steps only say that they ran.
mkdir -p "$scratch/repo/scripts"
cp "$run_script" "$scratch/repo/scripts/run.sh"
for step in install-deps build; do
  printf '#!/bin/sh\necho "%s ran"\n' "$step" >"$scratch/repo/scripts/$step.sh"
  chmod +x "$scratch/repo/scripts/$step.sh"
done
expect_one_line_and_exit_1 "start script without DISPLAY" "${clean_env[@]}" timeout 10 \
  "$scratch/repo/scripts/run.sh"
grep -q " ran" "$scratch/out" "$scratch/err" && fail "the start script installed or built before it said so"

# A normal start on a virtual display for a few seconds; then it is ended from outside.
# Under the sanitizers the web engine's own size mismatch on delete is let through,
# as in the user-interface tests.
# The X server is our own, on a number it picks itself (xvfb-run -a races other
# tests that start one at the same time).
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; rm -rf "$scratch"' EXIT
  for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
  done
  if [ -s "$scratch/display" ]; then
    "${clean_env[@]}" DISPLAY=":$(head -n 1 "$scratch/display")" SDL_AUDIODRIVER=dummy \
      ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0 \
      timeout -s TERM 8 "$program" >"$scratch/out" 2>"$scratch/err"
    rc=$?
    [ "$rc" -eq 124 ] || fail "normal start ended by itself with $rc"
    [ ! -s "$scratch/err" ] || fail "normal start wrote to standard error: $(head -c 6000 "$scratch/err")"
  else
    fail "Xvfb did not start: $(cat "$scratch/xvfb.log")"
  fi
else
  echo "Xvfb is missing: the normal start is not checked"
fi

exit $((failures > 0))

#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run.sh: the program needs a graphical session (X11 or Wayland) and found none (DISPLAY and WAYLAND_DISPLAY are unset); start it from the desktop, or under a virtual display: xvfb-run -a $0 (Debian package xvfb)" >&2
  exit 1
fi
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DTBK_BUILD_TESTS=OFF -DTBK_BUILD_BENCH=OFF
exec "$root/build/src/app/tbkviewer" "$@"

#!/usr/bin/env bash
# Installs what the program needs, builds it and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build" -DCMAKE_BUILD_TYPE=Release -DTBK_BUILD_TESTS=OFF -DTBK_BUILD_BENCH=OFF
exec "$root/build/src/app/tbkviewer" "$@"

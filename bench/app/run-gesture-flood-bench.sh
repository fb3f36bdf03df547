#!/usr/bin/env bash
# Ten gestures a second over the app's socket for five minutes, with the model answering at once
# and Qt Quick's default renderer, five runs in a row, each from a fresh home. Goal: every run lives.
# Run: bench/app/run-gesture-flood-bench.sh [build folder]   (builds nothing: cmake --build build --target bench_app_gesture_flood)
# PARLUNE_BENCH_RUNS (default 5), PARLUNE_BENCH_FLOOD_SECONDS (default 300), PARLUNE_BENCH_LOG (a
# folder for each run's log).
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${1:-$here/build}")"
export PARLUNE_BINARY="${PARLUNE_BINARY:-$build/Parlune/parlune}"
export PARLUNE_PASTE_TARGET="$build/tests/paste_target"
export PARLUNE_SOURCE_DIR="$here"
exec "$here/scripts/with-test-services.sh" "$build/bench/bench_app_gesture_flood"

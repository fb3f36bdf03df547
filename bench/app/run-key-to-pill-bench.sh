#!/usr/bin/env bash
# The pill's key to the pill mapped, on sway and on X11 in the same run, and the start-up of
# `parlune-gesture` and `parlune --gesture` alone. Goal: sway within 1.5 × X11.
# Run: bench/app/run-key-to-pill-bench.sh [build folder]   (builds nothing: cmake --build build --target bench_app_key_to_pill)
# PARLUNE_BENCH_RUNS (default 10): keys per desktop, and starts per command.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${1:-$here/build}")"
export PARLUNE_BINARY="$build/Parlune/parlune"
export PARLUNE_PASTE_TARGET="$build/tests/paste_target"
export PARLUNE_JOURNEY_SNAP="$build/tests/journey_snap"
export PARLUNE_SOURCE_DIR="$here"
exec "$here/scripts/with-test-services.sh" "$build/bench/bench_app_key_to_pill"

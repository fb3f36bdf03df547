#!/usr/bin/env bash
# Private memory (RssAnon) of the hidden app after each of ten rounds of a whole session: a chat in
# the pill, a dictation, the dashboard's tabs, an interview, a sign-out and a sign-in.
# Goals: ≤ 120 MB private after the session, and flat from round to round.
# Run: bench/app/run-session-memory-bench.sh [build folder] [parlune binary]
#   (builds nothing: ninja -C build bench_app_session_memory; the binary defaults to the build's)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${1:-$here/build}")"
export PARLUNE_BINARY="$(realpath "${2:-$build/Parlune/parlune}")"
export PARLUNE_JOURNEY_SNAP="$build/tests/journey_snap"
export PARLUNE_PASTE_TARGET="$build/tests/paste_target"
export PARLUNE_SOURCE_DIR="$here"
exec "$here/scripts/with-test-services.sh" "$build/bench/bench_app_session_memory"

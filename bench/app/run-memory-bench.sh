#!/usr/bin/env bash
# The running app's memory (VmRSS and RssAnon, and where the resident pages are) after launch,
# after a 30-message chat in the pill and after an interview, on a desktop of its own.
# Goals: ≤ 150 MB after launch; back under 250 MB after an interview ends.
# Run: bench/app/run-memory-bench.sh [build folder]   (builds nothing; /work/build.sh . bench_app_memory)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${1:-$here/build}")"
export PARLUNE_BINARY="$build/Parlune/parlune"
export PARLUNE_JOURNEY_SNAP="$build/tests/journey_snap"
export PARLUNE_SOURCE_DIR="$here"
exec "$here/scripts/with-test-services.sh" "$build/bench/bench_app_memory"

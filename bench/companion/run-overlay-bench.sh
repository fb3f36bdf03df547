#!/usr/bin/env bash
# Starts the two-monitor desktop, runs the overlay benchmark on it, and ends the desktop.
set -euo pipefail
build="${1:-build}"
here="$(cd "$(dirname "$0")" && pwd)"
dir="$(mktemp -d /tmp/parlune-overlay-bench.XXXXXX)"
trap '"$here/../../tests/support/two-monitor-desktop.sh" stop "$dir"; rm -rf "$dir"' EXIT
"$here/../../tests/support/two-monitor-desktop.sh" start "$dir"
DISPLAY="$(cat "$dir/display")" QT_QUICK_BACKEND=software "$build/bench/bench_companion_overlay" "${@:2}"

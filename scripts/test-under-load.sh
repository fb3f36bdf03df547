#!/usr/bin/env bash
# Runs the test suite (./test.sh, with the same arguments) while every core is kept busy by
# stress-ng, the way a developer's machine is while other work runs beside the tests. A suite that
# passes here does not depend on a quiet machine. LOAD_WORKERS sets the number of busy workers
# (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --tests
workers=${LOAD_WORKERS:-$(nproc)}
stress-ng --cpu "$workers" --cpu-method matrixprod --quiet &
load=$!
trap 'kill "$load" 2>/dev/null; wait "$load" 2>/dev/null || true' EXIT
echo "test-under-load: $workers busy workers beside the suite"
start=$(date +%s)
status=0
./test.sh "$@" || status=$?
echo "test-under-load: the suite took $(( $(date +%s) - start )) s, exit $status"
exit $status

#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite inside its own private desktop.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --tests
scripts/build.sh
exec scripts/with-test-services.sh ctest --test-dir build --output-on-failure --timeout 600 -j "$(nproc)" "$@"

#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite inside its own private desktop.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh --tests
scripts/build.sh
# A test that fails is run once more, and the run fails only if it fails again; the output keeps
# the first failure.
exec scripts/with-test-services.sh ctest --test-dir build --output-on-failure --timeout 600 --repeat until-pass:2 -j "$(nproc)" "$@"

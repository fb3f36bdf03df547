#!/usr/bin/env bash
# Sets up, builds and starts Parlune.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh
scripts/install-desktop-entry.sh
scripts/install-commands.sh
exec build/Parlune/parlune "$@"

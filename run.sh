#!/usr/bin/env bash
# Installs what Parlune needs, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh
scripts/build.sh --app
scripts/install-desktop-entry.sh
scripts/install-commands.sh
exec build/Parlune/parlune "$@"

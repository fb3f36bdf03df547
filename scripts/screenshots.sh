#!/usr/bin/env bash
# Pictures of the views in both appearances, for a look by eye. They check nothing, so they are not
# part of the test suite: their tests are disabled there and run only from here. Tests that check
# pixels also save their pictures here when run with PARLUNE_SCREENSHOT_DIR set.
# Usage: scripts/screenshots.sh <output folder> [build folder]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$(realpath -m "${1:?usage: scripts/screenshots.sh <output folder> [build folder]}")"
build="$(realpath "${2:-$here/build}")"
mkdir -p "$out"
for test in pill_ui_PillHomeDesktopTest pill_ui_ChatListDesktopTest pill_ui_KitSheetTest; do
  PARLUNE_SCREENSHOT_DIR="$out" "$here/scripts/with-test-services.sh" "$build/tests/$test" \
    --gtest_also_run_disabled_tests --gtest_filter='*DISABLED_Screenshot*'
done
echo "pictures in $out"

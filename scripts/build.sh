#!/usr/bin/env bash
# Configures and builds into ./build: everything, tests and benchmarks included; with --app only
# the application (`parlune` and `parlune-gesture`), which needs only scripts/packages.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=ON lines=OFF
[ "${1:-}" = --app ] && tests=OFF lines=ON
# Configured once; after that the build itself configures again whenever a CMake file changed.
# A fresh folder compiles the application in batches (PARLUNE_UNITY_BUILD); the application alone
# keeps line tables only (PARLUNE_LINE_TABLES_ONLY), the tests' build full debug information. A
# folder that ./run.sh configured keeps its application when the tests are added (nothing of it is
# compiled again); the tests there carry line tables only.
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPARLUNE_BUILD_TESTS=$tests \
    -DPARLUNE_UNITY_BUILD=ON -DPARLUNE_LINE_TABLES_ONLY=$lines >/dev/null
elif [ $tests = ON ] && grep -qx 'PARLUNE_BUILD_TESTS:BOOL=OFF' build/CMakeCache.txt; then
  # A folder configured for the application alone (./run.sh) gets the tests added.
  cmake -S . -B build -DPARLUNE_BUILD_TESTS=ON >/dev/null
fi
if [ $tests = OFF ]; then
  cmake --build build --target parlune --parallel "$(nproc)"
else
  cmake --build build --parallel "$(nproc)"
fi

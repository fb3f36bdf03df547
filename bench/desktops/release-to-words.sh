#!/usr/bin/env bash
# Release of the dictation key to the words in the desktop's editor, on GNOME 48 and on Plasma 6 from
# the desktop root: the ten chained dictations of the GNOME/Plasma journey, each measured from the
# key's release to the editor's text having grown (what the user waits for; it includes the
# recogniser's time and the screen reader's look at the editor). Prints each desktop's median and
# the load it ran at. Goal: Plasma's median within that of GNOME.
# Run: bench/desktops/release-to-words.sh [build folder] [runs per desktop (default 1)]
#   (builds nothing: cmake --build build --target journeys_GnomePlasmaJourneyTest)
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "${1:-$here/build}")"
runs="${2:-1}"
log="$(mktemp -d)"
trap 'rm -rf "$log"' EXIT
# The journey as ctest runs it (its command and environment), narrowed to the chained dictations.
journey() { # Gnome|Plasma
  (cd "$build" && ctest --show-only=json-v1) | python3 -c '
import json, os, sys
name = "journeys/GnomePlasmaJourneyTest" + ("" if sys.argv[1] == "Gnome" else ":plasma")
test = next(t for t in json.load(sys.stdin)["tests"] if t["name"] == name)
env = [p["value"] for p in test.get("properties", []) if p["name"] == "ENVIRONMENT"][0]
command = test["command"] + ["--gtest_filter=On%s/GnomePlasmaMenuJourney.TenChainedDictations*" % sys.argv[1]]
print("\0".join(["env"] + [e for e in env if not e.startswith("GTEST_FILTER=")] + command), end="")
' "$1"
}
for desktop in Gnome Plasma; do
  for run in $(seq "$runs"); do
    echo "== $desktop, run $run (load $(cut -d' ' -f1 /proc/loadavg))" >&2
    mapfile -d '' command < <(journey "$desktop")
    (cd "$build" && "${command[@]}" 2>&1 | tee "$log/$desktop.$run.out" | grep -a 'release-to-words' >&2 || true)
    grep -a 'release-to-words' "$log/$desktop.$run.out" >>"$log/$desktop" || true
  done
done
for desktop in Gnome Plasma; do
  ms=$(grep -ao 'release-to-words [a-z]* [0-9]* ms' "$log/$desktop" 2>/dev/null | awk '{print $3}' | sort -n || true)
  n=$(printf '%s\n' $ms | grep -c . || true)
  if [ "$n" -eq 0 ]; then echo "$desktop: no dictation measured"; continue; fi
  median=$(printf '%s\n' $ms | awk -v n="$n" 'NR == int((n + 1) / 2) { a = $1 } NR == int(n / 2) + 1 { b = $1 } END { print (n % 2 ? a : (a + b) / 2) }')
  echo "$desktop: release to words, median $median ms of $n dictations (load now $(cut -d' ' -f1 /proc/loadavg))"
done

#!/usr/bin/env bash
# Fails when the layers leak: a file under platform/ that includes a subsystem header, or engine
# code (anything outside the view library) that includes Qt Quick or QML.
# Usage: check-layering.sh <Parlune source folder> <view files regex> <view files exception regex>
# The build runs it with the regexes that Parlune/CMakeLists.txt uses to pick the view library.
set -euo pipefail
root="$1" ui="$2" not_ui="$3"
cd "$root"

subsystems=()
for d in */; do
  d="${d%/}"
  [[ "$d" == platform || "$d" == Resources ]] || subsystems+=("$d")
done
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]($(IFS='|'; echo "${subsystems[*]}"))/"

status=0
while IFS= read -r hit; do
  echo "layering: the platform floor includes a subsystem: $hit" >&2
  status=1
done < <(grep -rnE --include='*.h' --include='*.cpp' "$pattern" platform || true)

quick='^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](QtQuick|QtQml|QQuick|QQml)'
while IFS= read -r file; do
  if [[ "$file" =~ $ui ]] && ! [[ "$file" =~ $not_ui ]]; then
    continue
  fi
  while IFS= read -r hit; do
    echo "layering: engine code includes Qt Quick: $file:$hit" >&2
    status=1
  done < <(grep -nE "$quick" "$file" || true)
done < <(find . -path ./Resources -prune -o \( -name '*.h' -o -name '*.cpp' \) -print | sed 's#^\./##' | sort)
exit $status

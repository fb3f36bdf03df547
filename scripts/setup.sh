#!/usr/bin/env bash
# Installs the Debian packages Parlune builds and runs with (packages.txt), when any is missing;
# with --tests also those the tests and benchmarks add (test-packages.txt).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
lists=("$here/packages.txt")
[ "${1:-}" = --tests ] && lists+=("$here/test-packages.txt")
mapfile -t packages < <(grep -h -v -e '^#' -e '^$' "${lists[@]}")
# One query for the whole list: a package that is not installed (or unknown to dpkg) is missing.
declare -A installed=()
while read -r name status; do
  [ "$status" = installed ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

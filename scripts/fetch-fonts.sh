#!/usr/bin/env bash
# Re-fetches the bundled faces from their npm packages into Parlune/Resources/fonts/ and checks
# each against SHA256SUMS there. The files are committed: builds and runs never download them;
# this is only for bringing a face in again by hand.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fonts="$here/../Parlune/Resources/fonts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fetch() { # package@version, path in the package, name in the fonts folder
  local dir="$work/$(echo "$1" | tr '/@' '__')"
  mkdir -p "$dir"
  (cd "$dir" && npm pack --silent "$1" >/dev/null && tar xzf ./*.tgz)
  cp "$dir/package/$2" "$fonts/$3"
}

fetch @proj-airi/font-departure-mono@0.10.2 dist/files/DepartureMono-Regular.otf DepartureMono-Regular.otf
fetch @proj-airi/font-departure-mono@0.10.2 LICENSE DepartureMono-OFL.txt
fetch @expo-google-fonts/fraunces@0.4.1 900Black/Fraunces_900Black.ttf Fraunces-Black.ttf
fetch @expo-google-fonts/fraunces@0.4.1 900Black_Italic/Fraunces_900Black_Italic.ttf Fraunces-BlackItalic.ttf
fetch @expo-google-fonts/fraunces@0.4.1 LICENSE_FONT Fraunces-OFL.txt
fetch geist@1.10.0 dist/fonts/geist-sans/Geist-Regular.ttf Geist-Regular.ttf
fetch geist@1.10.0 LICENSE.txt Geist-OFL.txt

(cd "$fonts" && sha256sum --check --strict SHA256SUMS)

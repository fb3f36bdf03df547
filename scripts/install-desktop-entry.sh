#!/usr/bin/env bash
# Registers this build as the handler of parlune:// links for the current user.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$apps"
cat >"$apps/parlune.desktop" <<DESKTOP
[Desktop Entry]
Type=Application
Name=Parlune
Comment=Voice and screen assistant
Exec="$top/build/Parlune/parlune" %u
Icon=$top/Parlune/Resources/icons/sparkle-magnifyingglass.svg
Terminal=false
NoDisplay=true
MimeType=x-scheme-handler/parlune;
DESKTOP
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default parlune.desktop x-scheme-handler/parlune 2>/dev/null || true
fi
update-desktop-database "$apps" 2>/dev/null || true

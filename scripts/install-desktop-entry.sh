#!/usr/bin/env bash
# Gives this build (or the binary given as the first argument) an entry in the current user's
# application menu, and registers it as the handler of parlune:// links. Desktops know a program
# started from its entry by the entry's name (GNOME binds its keys only for a program it knows).
# On KDE Plasma the entry also lets Parlune use KWin's screenshots, which KWin serves only to
# programs whose entry names them.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
binary="${1:-$top/build/Parlune/parlune}"
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
# The entry's name is the app's id, which Parlune gives as its desktop file name; desktop portals
# know a program launched from the entry by it, and KDE's takes only a reverse-DNS id of three parts.
id=com.tovrine.parlune

# One argument of an Exec line: quoted only when it holds a character the desktop-entry format
# reserves (xdg-open's handler on plain window managers runs a bare path, never a quoted one),
# then escaped once more as every string value is.
exec_argument() {
  local argument=${1//%/%%}
  if [[ $argument =~ [[:space:]\"\'\\\>\<~\|\&\;\$\*\?\#\(\)\`] ]]; then
    argument=${argument//\\/\\\\}
    argument=${argument//\"/\\\"}
    argument=${argument//\`/\\\`}
    argument=${argument//\$/\\\$}
    argument="\"$argument\""
  fi
  printf '%s' "${argument//\\/\\\\}"
}

mkdir -p "$apps"
# The entry older builds installed under a bare name would stay beside this one in menus and
# handler lists.
rm -f "$apps/parlune.desktop"
# StartupWMClass: the class of Parlune's windows (its application name, as Qt sets it on X11 and
# Xwayland). GNOME's shell finds the entry of a window through it; without it Parlune's window in
# front is no known program, and GNOME refuses the screenshot dialog asked from it ("Only the
# focused app is allowed to show a system access dialog").
entry=$(cat <<DESKTOP
[Desktop Entry]
Type=Application
Name=Parlune
Comment=Voice and screen assistant
Exec=$(exec_argument "$binary") %u
Icon=$top/Parlune/Resources/icons/sparkle-magnifyingglass.svg
Terminal=false
Categories=Utility;Accessibility;
StartupNotify=false
StartupWMClass=Parlune
MimeType=x-scheme-handler/parlune;
X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2
DESKTOP
)
# Nothing to do when this very entry is installed already (every ./run.sh comes here).
if [ -f "$apps/$id.desktop" ] && [ "$(cat "$apps/$id.desktop")" = "$entry" ]; then
  exit 0
fi
printf '%s\n' "$entry" >"$apps/$id.desktop"
if command -v xdg-mime >/dev/null 2>&1; then
  xdg-mime default "$id.desktop" x-scheme-handler/parlune 2>/dev/null || true
fi
update-desktop-database "$apps" 2>/dev/null || true

#!/usr/bin/env bash
# Puts this build's `parlune` and `parlune-gesture` in ~/.local/bin, where a desktop's key
# bindings (and a terminal) find them by name; says so once, when the links are made.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
bin="$HOME/.local/bin"
mkdir -p "$bin"
made=()
for name in parlune parlune-gesture; do
  target="$top/build/Parlune/$name"
  link="$bin/$name"
  [ "$(readlink "$link" 2>/dev/null || true)" = "$target" ] && continue
  if [ -e "$link" ] && [ ! -L "$link" ]; then
    echo "$link is a file of yours, not a link to this build: left as it is; key bindings run that one."
    continue
  fi
  ln -sfn "$target" "$link"
  made+=("$name")
done
if [ ${#made[@]} -gt 0 ]; then
  echo "Linked ${made[*]} into $bin, where your desktop's key bindings find them."
  case ":$PATH:" in
    *":$bin:"*) ;;
    *) echo "$bin is not on your PATH: add it there (for sway's bindings, in the session that starts sway), or bindings fail with \"parlune: not found\"." ;;
  esac
fi

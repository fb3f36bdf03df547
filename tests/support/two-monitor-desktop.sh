#!/usr/bin/env bash
# A desktop of its own for the companion's overlay tests: one Xvfb screen of 2560×800 split into
# two monitors (xrandr --setmonitor), with openbox. `start <dir>` leaves it running and writes
# its display name to <dir>/display; `stop <dir>` ends it.
set -euo pipefail
action="$1" dir="$2"
case "$action" in
start)
  "$0" stop "$dir" || true
  mkdir -p "$dir"
  # The server's file of a previous run must go first: the shell opens the new one only in the
  # background child, and the wait below would read the old number.
  rm -f "$dir/display" "$dir/display.tmp"
  setsid Xvfb -displayfd 5 -screen 0 2560x800x24 -noreset -nolisten tcp 5>"$dir/display.tmp" >"$dir/xvfb.log" 2>&1 < /dev/null &
  echo $! >"$dir/xvfb.pid"
  for _ in $(seq 200); do [ -s "$dir/display.tmp" ] && break; sleep 0.05; done
  [ -s "$dir/display.tmp" ] || { echo "Xvfb did not start"; cat "$dir/xvfb.log"; exit 1; }
  export DISPLAY=":$(head -n1 "$dir/display.tmp")"
  setsid openbox --sm-disable >"$dir/openbox.log" 2>&1 < /dev/null &
  echo $! >"$dir/openbox.pid"
  for _ in $(seq 200); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done
  xrandr --setmonitor ParluneLeft 1280/338x800/211+0+0 screen
  xrandr --setmonitor ParluneRight 1280/338x800/211+1280+0 none
  echo "$DISPLAY" >"$dir/display"
  echo "two-monitor desktop on $DISPLAY"
  ;;
stop)
  for name in openbox xvfb; do
    if [ -f "$dir/$name.pid" ]; then
      kill "$(cat "$dir/$name.pid")" 2>/dev/null || true
      rm -f "$dir/$name.pid"
    fi
  done
  rm -f "$dir/display"
  ;;
esac

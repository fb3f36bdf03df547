#!/usr/bin/env bash
# What the open dashboard costs while the user only looks at it, tab by tab, measured from outside
# through /proc on the test desktop: the real app from a fresh home that has been through the first
# run and is signed in (the proxy is bench/app/fake-proxy.py on loopback), the dashboard opened by
# `parlune --show`, each tab shown in turn (Ctrl+PgDown from Home, in the sidebar's order), left
# alone for PARLUNE_BENCH_TAB_SECONDS (60) after PARLUNE_BENCH_SETTLE_SECONDS (10) to settle.
# Prints per tab the CPU share of one core and the wake-ups a second (voluntary context switches of
# the interface thread). Qt Quick picks its renderer as it does for a user unless QT_QUICK_BACKEND is set.
# Goal: Home no dearer than the other tabs.
# Run: scripts/with-test-services.sh bench/dashboard/run-tab-cost-bench.sh build/Parlune/parlune
# PARLUNE_BENCH_TABS (default all eight): the tabs to measure, by name, in the sidebar's order.
set -euo pipefail
binary="$(realpath "${1:-build/Parlune/parlune}")"
seconds="${PARLUNE_BENCH_TAB_SECONDS:-60}"
settle="${PARLUNE_BENCH_SETTLE_SECONDS:-10}"
order=(home tasks dictations conversations memory skills me settings)
wanted=(${PARLUNE_BENCH_TABS:-${order[*]}})
here="$(cd "$(dirname "$0")" && pwd)"
ticks="$(getconf CLK_TCK)"
email="bench@example.com"

jwt() {
  python3 -c 'import base64, json, sys, time
enc = lambda b: base64.urlsafe_b64encode(b).rstrip(b"=").decode()
print(enc(b"{\"alg\":\"HS256\"}") + "." + enc(json.dumps({"exp": int(time.time()) + 86400, "sub": sys.argv[1]}).encode()) + ".sig")' "$1"
}
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# The interface thread's own: the sum over all threads falls whenever a worker thread ends.
wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$1/status"; }
load() { printf '(load %s)' "$(cut -d' ' -f1-3 /proc/loadavg)"; }

home="$(mktemp -d /tmp/parlune-tab-bench.XXXXXX)"
mkdir -p "$home/config/Parlune" "$home/data" "$home/runtime"
chmod 700 "$home/runtime"
access="$(jwt access)"; refresh="$(jwt refresh)"
# Through the first run and signed in: the e-mail among the preferences, the tokens in the private
# token file (the keyring of the test desktop is shared with other runs).
python3 - "$home/config/Parlune" "$email" "$access" "$refresh" <<'PY'
import json, os, sys
folder, email, access, refresh = sys.argv[1:]
with open(os.path.join(folder, "defaults.json"), "w") as f:
    json.dump({"Parlune.hasCompletedOnboarding": True, "hasCompletedOnboarding": True,
               "hasScreenContentPermission": True, "Parlune.auth.email.v1": email}, f, indent=2)
path = os.path.join(folder, "auth-tokens.json")
with open(path, "w") as f:
    json.dump({"Parlune.auth.accessToken.v1": access, "Parlune.auth.refreshToken.v1": refresh}, f)
os.chmod(path, 0o600)
PY

coproc PROXY { exec python3 "$here/../app/fake-proxy.py" "$access" "$email"; }
proxy_pid=$PROXY_PID
read -r proxy_port <&"${PROXY[0]}"
export BRENVOLL_WORKER_URL="http://127.0.0.1:$proxy_port" PARLUNE_MODEL_HUB_URL="http://127.0.0.1:$proxy_port" \
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_RUNTIME_DIR="$home/runtime"
"$binary" >"$home/log" 2>&1 &
pid=$!
cleanup() {
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  kill "$proxy_pid" 2>/dev/null || true
  wait "$proxy_pid" 2>/dev/null || true
  rm -rf "$home"
}
trap cleanup EXIT
sleep 15
kill -0 "$pid" 2>/dev/null || { echo "the program ended early"; cat "$home/log"; exit 1; }
xdotool mousemove 5 400

# The dashboard: the widest window of the app once `--show` opened it.
"$binary" --show >/dev/null 2>&1 || true
sleep 3
dashboard=""
widest=0
for window in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
  width="$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { split($2, g, "x"); print g[1] }')"
  if [ "${width:-0}" -gt "$widest" ]; then widest="$width"; dashboard="$window"; fi
done
[ -n "$dashboard" ] || { echo "no dashboard window"; cat "$home/log"; exit 1; }

at=0
for tab in "${order[@]}"; do
  if [[ " ${wanted[*]} " == *" $tab "* ]]; then
    xdotool mousemove 5 400
    sleep "$settle"
    c0="$(cpu_ticks "$pid")"; w0="$(wakeups "$pid")"
    sleep "$seconds"
    c1="$(cpu_ticks "$pid")"; w1="$(wakeups "$pid")"
    awk -v t="$tab" -v a="$c0" -v b="$c1" -v s="$seconds" -v k="$ticks" -v x="$w0" -v y="$w1" -v l="$(load)" \
      'BEGIN { printf "%-14s %6.2f %% of a core, %6.1f wake-ups/s of the interface thread over %d s %s\n", t, (b - a) / k / s * 100, (y - x) / s, s, l }'
  fi
  at=$((at + 1))
  [ "$at" -lt "${#order[@]}" ] || break
  xdotool windowactivate --sync "$dashboard" 2>/dev/null || true
  xdotool key --clearmodifiers ctrl+Next
done

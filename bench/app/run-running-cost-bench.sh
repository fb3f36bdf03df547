#!/usr/bin/env bash
# What Parlune costs while the user does something else, measured from outside through /proc on
# the test desktop, for the app and for --companion mode, each from a fresh home that has been
# through onboarding, signed out and then signed in (the e-mail in the preferences and the tokens
# in the keyring, or in the private token file without one, as the app keeps them; the proxy is
# bench/app/fake-proxy.py on loopback):
#   memory after launch (RSS and anonymous),
#   rest: CPU share of one core and wake-ups a second (voluntary context switches of all its
#         threads) with everything hidden and the pointer still, over PARLUNE_BENCH_IDLE_SECONDS (60),
#   following: CPU share and wake-ups a second while xdotool moves the pointer continuously (60 steps
#         a second) for PARLUNE_BENCH_FOLLOW_SECONDS (10), over the bare desktop and over another
#         program's window that takes the pointer's motion (xev), as a user's pointer mostly is,
#   pill: signed in, the pill opened by its key and focused, nothing typed, for
#         PARLUNE_BENCH_PILL_SECONDS (20).
# Goals: rest ≤ 0.1 % and ≤ 1 wake-up/s; following ≤ 2 %; pill ≤ 1 %; ≤ 150 MB RSS after launch.
# Run: scripts/with-test-services.sh bench/app/run-running-cost-bench.sh build/Parlune/parlune [app|companion]...
# PARLUNE_BENCH_STATES (default "signed-out signed-in"): which of the two states to measure.
set -euo pipefail
binary="$(realpath "${1:-build/Parlune/parlune}")"
shift || true
modes=("${@:-app}")
[ $# -gt 0 ] || modes=(app companion)
idle="${PARLUNE_BENCH_IDLE_SECONDS:-60}"
follow="${PARLUNE_BENCH_FOLLOW_SECONDS:-10}"
pill="${PARLUNE_BENCH_PILL_SECONDS:-20}"
ticks="$(getconf CLK_TCK)"
states=(${PARLUNE_BENCH_STATES:-signed-out signed-in})
here="$(cd "$(dirname "$0")" && pwd)"
email="bench@example.com"
token_keys=(Parlune.auth.accessToken.v1 Parlune.auth.refreshToken.v1)

# A token the app reads as valid for a day.
jwt() {
  python3 -c 'import base64, json, sys, time
enc = lambda b: base64.urlsafe_b64encode(b).rstrip(b"=").decode()
print(enc(b"{\"alg\":\"HS256\"}") + "." + enc(json.dumps({"exp": int(time.time()) + 86400, "sub": sys.argv[1]}).encode()) + ".sig")' "$1"
}

# Signed in as the app stores it: the e-mail among the preferences, the tokens in the keyring
# (or in the private token file beside the preferences when no keyring takes them).
sign_in() {
  local home="$1" access="$2" refresh="$3" key value stored=1
  python3 - "$home/config/Parlune/defaults.json" "$email" <<'PY'
import json, sys
path, email = sys.argv[1], sys.argv[2]
with open(path) as f:
    defaults = json.load(f)
defaults["Parlune.auth.email.v1"] = email
with open(path, "w") as f:
    json.dump(defaults, f, indent=2)
PY
  for key in "${token_keys[@]}"; do
    value="$access"; [ "$key" = Parlune.auth.refreshToken.v1 ] && value="$refresh"
    printf '%s' "$value" | timeout 10 secret-tool store --label "Parlune $key" service com.tovrine.brenvoll account "$key" 2>/dev/null || stored=0
  done
  if [ "$stored" = 0 ]; then
    python3 -c 'import json, sys; print(json.dumps({sys.argv[1]: sys.argv[2], sys.argv[3]: sys.argv[4]}))' \
      "${token_keys[0]}" "$access" "${token_keys[1]}" "$refresh" >"$home/config/Parlune/auth-tokens.json"
    chmod 600 "$home/config/Parlune/auth-tokens.json"
  fi
}

sign_out_keyring() {
  local key
  for key in "${token_keys[@]}"; do
    timeout 10 secret-tool clear service com.tovrine.brenvoll account "$key" 2>/dev/null || true
  done
}

# Processor time: user and system time in clock ticks, as ps and top count it, and beside it the
# time the scheduler saw the threads on a processor in nanoseconds, which on a virtual machine
# also holds what the host took from the guest meanwhile.
cpu_ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ n += $1 } END { printf "%.0f", n }'; }
cpu() { echo "$(cpu_ticks "$1") $(cpu_ns "$1")"; }
wakeups() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'; }
load() { printf '(load %s)' "$(cut -d' ' -f1-3 /proc/loadavg)"; }
memory() { awk '/^VmRSS|^RssAnon/ { printf "%s %.0f MB  ", $1, $2 / 1024 }' "/proc/$1/status"; }
share() {
  awk -v a="$1" -v b="$2" -v s="$3" -v t="$ticks" 'BEGIN { split(a, x, " "); split(b, y, " ")
    printf "%.2f %% of a core (scheduler %.2f %%)", (y[1] - x[1]) / t / s * 100, (y[2] - x[2]) / 1e9 / s * 100 }'
}

run_mode() {
  local mode="$1" state="$2" home pid log proxy_pid="" proxy_port access refresh
  home="$(mktemp -d /tmp/parlune-cost-bench.XXXXXX)"
  mkdir -p "$home/config/Parlune" "$home/data" "$home/runtime"
  chmod 700 "$home/runtime"
  # Onboarding done, so that nothing is on screen at rest.
  printf '{\n  "Parlune.hasCompletedOnboarding": true,\n  "hasCompletedOnboarding": true,\n  "hasScreenContentPermission": true\n}\n' \
    >"$home/config/Parlune/defaults.json"
  log="$home/log"
  sign_out_keyring
  access="$(jwt access)"; refresh="$(jwt refresh)"
  if [ "$state" = signed-in ]; then
    sign_in "$home" "$access" "$refresh"
  fi
  # The proxy answers in both states, so that only the sign-in differs.
  coproc PROXY { exec python3 "$here/fake-proxy.py" "$access" "$email"; }
  proxy_pid=$PROXY_PID
  read -r proxy_port <&"${PROXY[0]}"
  # The companion shows its arrowhead once every permission is granted; accessibility is the
  # accessibility bus being on.
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null 2>&1 || true
  local args=()
  [ "$mode" = companion ] && args=(--companion)
  BRENVOLL_WORKER_URL="http://127.0.0.1:$proxy_port" PARLUNE_MODEL_HUB_URL="http://127.0.0.1:$proxy_port" \
    HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
    XDG_RUNTIME_DIR="$home/runtime" "$binary" "${args[@]}" >"$log" 2>&1 &
  pid=$!
  # Launched, then settled (first frames, lazy work after launch).
  sleep 20
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "$mode, $state: the program ended early"; cat "$log"; kill "$proxy_pid"; rm -rf "$home"; return 1
  fi
  echo "$mode, $state: after launch: $(memory "$pid")"

  xdotool mousemove 640 400
  sleep 3
  local c0 w0 c1 w1
  c0="$(cpu "$pid")"; w0="$(wakeups "$pid")"
  sleep "$idle"
  c1="$(cpu "$pid")"; w1="$(wakeups "$pid")"
  echo "$mode, $state: rest ${idle} s: CPU $(share "$c0" "$c1" "$idle"), $(awk -v a="$w0" -v b="$w1" -v s="$idle" 'BEGIN { printf "%.2f", (b - a) / s }') wake-ups/s $(load)"

  local moves=() i
  for ((i = 0; i < follow * 60; i++)); do
    if (( (i / 60) % 2 )); then moves+=(mousemove_relative -- -4 0 sleep 0.0166); else moves+=(mousemove_relative -- 4 0 sleep 0.0166); fi
  done
  local where window=""
  for where in "the desktop" "a window"; do
    if [ "$where" = "a window" ]; then
      # Another program's window under the pointer: the root hears none of the pointer's motion there.
      xev -geometry 1000x600+140+100 >/dev/null 2>&1 &
      window=$!
      sleep 2
      xdotool mousemove 640 400
      sleep 1
    fi
    c0="$(cpu "$pid")"; w0="$(wakeups "$pid")"
    local started
    started="$(date +%s.%N)"
    xdotool "${moves[@]}"
    local seconds
    seconds="$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { print b - a }')"
    c1="$(cpu "$pid")"; w1="$(wakeups "$pid")"
    echo "$mode, $state: following over $where ${seconds%.*} s: CPU $(share "$c0" "$c1" "$seconds"), $(awk -v a="$w0" -v b="$w1" -v s="$seconds" 'BEGIN { printf "%.1f", (b - a) / s }') wake-ups/s $(load)"
  done
  kill "$window" 2>/dev/null || true
  wait "$window" 2>/dev/null || true
  sleep 1

  # Signed in, the pill shown by its key and focused after one question and its answer, nothing
  # typed: what a user pays while the pill waits for the next question (its status dot shown).
  if [ "$mode" = app ] && [ "$state" = signed-in ]; then
    xdotool key --clearmodifiers super+shift+space
    sleep 2
    xdotool type --delay 30 "hello there"
    xdotool key Return
    sleep 5
    c0="$(cpu "$pid")"; w0="$(wakeups "$pid")"
    sleep "$pill"
    c1="$(cpu "$pid")"; w1="$(wakeups "$pid")"
    echo "$mode, $state: pill shown and focused ${pill} s: CPU $(share "$c0" "$c1" "$pill"), $(awk -v a="$w0" -v b="$w1" -v s="$pill" 'BEGIN { printf "%.1f", (b - a) / s }') wake-ups/s $(load)"
    xdotool key --clearmodifiers Escape
    sleep 1
  fi
  echo "$mode, $state: after the run: $(memory "$pid")"

  kill -TERM "$pid"
  wait "$pid" || true
  kill "$proxy_pid" 2>/dev/null || true
  wait "$proxy_pid" 2>/dev/null || true
  sign_out_keyring
  rm -rf "$home"
}

for mode in "${modes[@]}"; do
  for state in "${states[@]}"; do
    run_mode "$mode" "$state"
  done
done

#!/usr/bin/env bash
# Runs a command inside the desktop the tests need: a private session bus, Xvfb with openbox,
# a PulseAudio daemon whose default source is the monitor of a null sink, and an unlocked
# gnome-keyring, all in a throw-away home folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# Desktop programs such as gnome-terminal refuse to start without a UTF-8 locale; a shell that
# has none (env -i, a bare container) gets the one every system has.
if [ "$(locale charmap 2>/dev/null)" != "UTF-8" ]; then
  export LC_ALL=C.UTF-8
fi

if [ -z "${PARLUNE_TEST_BUS:-}" ]; then
  export PARLUNE_TEST_BUS=1
  # The journeys' own buses are made the same way (AppJourney reads PARLUNE_TEST_BUS_CONFIG).
  bus_dir="$(mktemp -d /tmp/parlune-bus.XXXXXX)"
  "$here/test-session-bus.sh" "$bus_dir"
  export PARLUNE_TEST_BUS_CONFIG="$bus_dir/session.conf"
  # Every process of this run carries the mark in its environment, also one that left its parent
  # (a daemon that forked, a service the bus started): what still carries it once the command has
  # ended is ended too. (Each test program runs under tests' test_reaper, which ends what that
  # test started as soon as it ends, the programs of a desktop root's session included.)
  export PARLUNE_TEST_RUN="$bus_dir"
  end_run() {
    local signal pids
    for signal in TERM TERM TERM TERM TERM TERM KILL; do
      mapfile -t pids < <(grep -lszxF "PARLUNE_TEST_RUN=$PARLUNE_TEST_RUN" /proc/[0-9]*/environ | cut -d/ -f3 | grep -vx "$$")
      ((${#pids[@]})) || break
      kill -"$signal" "${pids[@]}" 2>/dev/null || true
      sleep 0.5
    done
    rm -rf "$bus_dir"
  }
  trap end_run EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  dbus-run-session --config-file="$PARLUNE_TEST_BUS_CONFIG" -- "$0" "$@"
  exit
fi

root="$(mktemp -d /tmp/parlune-test.XXXXXX)"
pids=()
cleanup() {
  for pid in "${pids[@]}" ${GNOME_KEYRING_PID:-}; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$root"
}
trap cleanup EXIT

export HOME="$root/home" XDG_RUNTIME_DIR="$root/run" XDG_DATA_HOME="$root/home/.local/share" \
       XDG_CONFIG_HOME="$root/home/.config" XDG_CACHE_HOME="$root/home/.cache"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 -p "$XDG_RUNTIME_DIR"
# Services the bus starts on demand (the calendar server, dconf) keep their data in this home too.
dbus-update-activation-environment HOME XDG_RUNTIME_DIR XDG_DATA_HOME XDG_CONFIG_HOME XDG_CACHE_HOME

# X server (-noreset: a server that resets when its last client leaves undoes xdotool's work).
Xvfb -displayfd 5 -screen 0 1280x800x24 -noreset -nolisten tcp 5>"$root/display" >"$root/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$root/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$root/display")"
openbox --sm-disable >"$root/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.05; done

# Sound: a null sink whose monitor is what the "microphone" hears.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  --load="module-native-protocol-unix" \
  --load="module-null-sink sink_name=parlune_null sink_properties=device.description=ParluneNull" \
  >"$root/pulse.log" 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl set-default-sink parlune_null >/dev/null 2>&1 || true
# Qt Multimedia lists no monitor sources, so the microphone is a plain source remapped from
# the monitor: it hears exactly what is played into the null sink.
pactl load-module module-remap-source master=parlune_null.monitor source_name=parlune_mic \
  source_properties=device.description=ParluneMic >/dev/null 2>&1 || true
pactl set-default-source parlune_mic >/dev/null 2>&1 \
  || pactl set-default-source parlune_null.monitor >/dev/null 2>&1 || true
# An idle null sink runs in blocks of up to two seconds, so a new recording would hear nothing
# for that long; a low-latency listener keeps it ticking like a real device. One short read
# wakes the microphone source once.
parec --device=parlune_null.monitor --latency-msec=20 >/dev/null 2>&1 &
pids+=($!)
timeout 5 parec --device=parlune_mic --latency-msec=20 2>/dev/null | head -c 3200 >/dev/null || true

# Secret Service: a login keyring unlocked with a throw-away password.
eval "$(printf 'parlune-test' | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true

# Calendars: Evolution Data Server (source registry, calendar factory, and the address book
# factory behind its birthdays calendar) on the private bus, keeping their data in the throw-away
# home. The bus starts each of them the first time it is asked, so there is only ever one of each;
# the registry is asked here so that the first test does not wait for it.
if [ -x /usr/libexec/evolution-source-registry ]; then
  timeout 20 dbus-send --session --print-reply --dest=org.gnome.evolution.dataserver.Sources5 \
    /org/gnome/evolution/dataserver/SourceManager org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 || true
fi

# sway refuses to run as root: the Wayland journeys run it as this unprivileged user.
if [ "$(id -u)" -eq 0 ] && ! getent passwd parlune-desktop >/dev/null; then
  useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin parlune-desktop 2>/dev/null || true
fi

export QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software
export PARLUNE_TEST_DESKTOP=1
# No test ever reaches the real model hub; the ones that need a hub start their own.
export PARLUNE_MODEL_HUB_URL=http://127.0.0.1:9
"$@"

#!/usr/bin/env bash
# A headless GNOME 48 or KDE Plasma 6 session from the desktop root (make-root.sh), for programs
# run on the host as the desktop's user:
#   ROOT=<the root> STATE=<folder of the session> DESK_USER=<user> session.sh start gnome|plasma
#   ROOT=... STATE=... DESK_USER=... session.sh stop
# STATE is reached at the same absolute path inside the root (a bind mount), so that sockets and
# file names in D-Bus answers mean the same on both sides; STATE/run is the session's
# XDG_RUNTIME_DIR. `start` writes STATE/client.env, the variables of a program of this session
# (KEY=VALUE lines), and logs each program into STATE/<name>.log.
#
# GNOME: a system bus of the session's own (gnome-shell needs one; with no logind it takes its
# stand-in), a session bus, PipeWire, `gnome-shell --wayland --headless --virtual-monitor`, the portals.
# Plasma: buses, PipeWire, `kwin_wayland --virtual --xwayland` from a copy without its file
# capability (which a sandbox refuses to run), KDE's portal with its dialogs on the accessibility
# bus, and plasmashell for the tray. Both: a PulseAudio of the session whose microphone hears what
# is played into its null sink.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
: "${ROOT:?}" "${STATE:?}" "${DESK_USER:?}"
R=$ROOT
DUID=$(id -u "$DESK_USER")
DGID=$(id -g "$DESK_USER")
RUN=$STATE/run
DHOME=$STATE/home
PIDS=$STATE/pids
SYSTEM_BUS=$STATE/system_bus_socket

fail() { echo "$*" >&2; exit 1; }
wait_for() { # seconds, command...: polls the state every tenth of a second
  local n=$(($1 * 10)); shift
  for _ in $(seq "$n"); do "$@" && return 0; sleep 0.1; done
  return 1
}

# A command in the root as the desktop's user, with a clean environment plus KEY=VALUE words.
IN_ROOT=(chroot --userspec="$DUID:$DGID" "$R" env -i HOME="$DHOME" USER="$DESK_USER" LOGNAME="$DESK_USER"
  PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR="$RUN" DBUS_SESSION_BUS_ADDRESS="unix:path=$RUN/bus"
  DBUS_SYSTEM_BUS_ADDRESS="unix:path=$SYSTEM_BUS")

start_bg() { # name, command...: its own pid recorded (chroot and env exec)
  local name=$1; shift
  "$@" >"$STATE/$name.log" 2>&1 &
  echo "$! $name" >>"$PIDS"
}

prepare_root() {
  mkdir -p "$RUN" "$DHOME/.local/share/applications" "$STATE/tools"
  chown "$DUID:$DGID" "$STATE" "$RUN" "$DHOME" "$DHOME/.local" "$DHOME/.local/share" "$DHOME/.local/share/applications"
  chmod 700 "$RUN"
  # The journeys' helpers (keys, accessibility), where the root sees them.
  cp "$here"/*.py "$STATE/tools/"
  # One session at a time changes what every session shares.
  (
    flock 9
    grep -q "^$DESK_USER:" "$R/etc/passwd" || getent passwd "$DESK_USER" >>"$R/etc/passwd"
    grep -q "^$DESK_USER:" "$R/etc/group" || getent group "$DESK_USER" >>"$R/etc/group"
    # Kept mounted for every session of the root. /sys with its cgroups: libsystemd in the root reads
    # them for the systemd unit (hence the app id) of a program that asks the portal.
    mountpoint -q "$R/proc" || mount --bind /proc "$R/proc" || fail "this machine refuses bind mounts"
    mountpoint -q "$R/sys" || mount --rbind /sys "$R/sys"
    mountpoint -q "$R/dev" || mount --rbind /dev "$R/dev"
    mkdir -p "$R/tmp/.X11-unix" "$R/run/dbus"
    chmod 1777 "$R/tmp" "$R/tmp/.X11-unix"
    # An X display whose server is gone would be taken for a live one by the next Xwayland.
    local lock pid
    for lock in "$R"/tmp/.X*-lock; do
      [ -e "$lock" ] || continue
      pid=$(tr -d ' ' <"$lock")
      if ! kill -0 "$pid" 2>/dev/null; then
        n=${lock#"$R"/tmp/.X}; n=${n%-lock}
        rm -f "$lock" "$R/tmp/.X11-unix/X$n"
      fi
    done
  ) 9>"$R/.parlune-mounts.lock" || exit 1
  mkdir -p "$R$STATE"
  mountpoint -q "$R$STATE" || mount --bind "$STATE" "$R$STATE" || fail "cannot bind $STATE into the root"
}

# The session's system bus listens in the session's folder, so that it ends with the session
# however the sessions of the root overlap. It starts the system services it is asked for (the
# accounts service, polkit, colord, udisks) itself, as root and with its own address, where the
# system's launch helper would have them look for the system bus at its usual place.
start_system_bus() {
  [ -d "$R/run/systemd/seats" ] && mv "$R/run/systemd/seats" "$R/run/systemd/seats.off"
  cat >"$STATE/system-bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$SYSTEM_BUS</listen>
  <auth>EXTERNAL</auth>
  <standard_system_servicedirs/>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
  </policy>
  <limit name="service_start_timeout">120000</limit>
</busconfig>
CONF
  start_bg system-bus chroot "$R" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
    DBUS_SYSTEM_BUS_ADDRESS="unix:path=$SYSTEM_BUS" dbus-daemon --config-file="$STATE/system-bus.conf" --nofork --nopidfile
  wait_for 10 test -S "$SYSTEM_BUS" || fail "the session's system bus did not come up: $(tail -5 "$STATE/system-bus.log")"
}

start_session_bus() {
  # The bus finds the user's own services under XDG_DATA_HOME; without it, under the home of the
  # user's passwd entry, which is not the session's.
  start_bg dbus "${IN_ROOT[@]}" XDG_DATA_HOME="$DHOME/.local/share" dbus-daemon --session --address="unix:path=$RUN/bus" --nofork --nopidfile
  wait_for 10 test -S "$RUN/bus" || fail "the session bus did not come up"
}

start_pipewire() {
  start_bg pipewire "${IN_ROOT[@]}" pipewire
  wait_for 10 test -S "$RUN/pipewire-0"
  start_bg wireplumber "${IN_ROOT[@]}" wireplumber
}

# The host's PulseAudio as the desktop's user: the microphone is the monitor of a null sink.
start_microphone() {
  local pulse=$STATE/pulse
  mkdir -p "$pulse"; chown "$DUID:$DGID" "$pulse"; chmod 700 "$pulse"
  start_bg pulseaudio setpriv --reuid="$DUID" --regid="$DGID" --clear-groups env -i PATH=/usr/bin:/bin HOME="$DHOME" XDG_RUNTIME_DIR="$pulse" \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --disable-shm \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$pulse/native" \
    -L "module-null-sink sink_name=parlune_null" -L module-always-sink
  wait_for 20 test -S "$pulse/native" || fail "the session's sound server did not come up"
  export PULSE_SERVER=unix:$pulse/native
  # Qt Multimedia lists no monitor sources: the microphone is a plain source remapped from it.
  pactl load-module module-remap-source master=parlune_null.monitor source_name=parlune_mic >/dev/null &&
    pactl set-default-sink parlune_null && pactl set-default-source parlune_mic || fail "the session's microphone was not made"
}

# What a desktop session's start tells its bus: services started from now on find the display.
update_activation_env() { "${IN_ROOT[@]}" dbus-update-activation-environment "$@" >/dev/null 2>&1; }

# The keys the desktop's portal backend is told to press, in the order it gets them (keys.log):
# what the journeys read to tell a key left down.
start_key_monitor() {
  start_bg keys "${IN_ROOT[@]}" dbus-monitor --session \
    "type='method_call',interface='org.freedesktop.impl.portal.RemoteDesktop',member='NotifyKeyboardKeycode'" \
    "type='method_call',interface='org.freedesktop.impl.portal.RemoteDesktop',member='NotifyKeyboardKeysym'"
}

# Asked of the bus itself: `busctl status` also reads the owner's cgroup, which systemd 257 cannot
# read where the machine mounts cgroup v1 only, and then fails for a name that is owned.
gnome_portal_owned_by() {
  [ "$("${IN_ROOT[@]}" busctl --user call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus \
    GetConnectionUnixProcessID s org.freedesktop.impl.portal.desktop.gnome 2>/dev/null)" = "u $1" ]
}

on_bus() { "${IN_ROOT[@]}" busctl --user list --no-pager 2>/dev/null | grep -q "^$1 "; }

write_client_env() { # KEY=VALUE...
  # The desktop's own files (its portals' configuration and backends) are the root's: a program on
  # the host finds them after its own.
  printf '%s\n' "XDG_RUNTIME_DIR=$RUN" "DBUS_SESSION_BUS_ADDRESS=unix:path=$RUN/bus" "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$SYSTEM_BUS" \
    "PULSE_SERVER=$PULSE_SERVER" "$@" "XDG_DATA_DIRS=/usr/local/share:/usr/share:$ROOT/usr/share" >"$STATE/client.env.tmp"
  mv "$STATE/client.env.tmp" "$STATE/client.env"
}

start_gnome() {
  start_system_bus
  start_session_bus
  start_key_monitor
  start_pipewire
  start_microphone
  local genv=(XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_DESKTOP=gnome)
  # The user has seen the shell's "Welcome to GNOME" tour dialog, which a first login shows: while
  # it is up it holds the focus, and no program is in front (GNOME then refuses a consent dialog
  # asked from Parlune's window).
  "${IN_ROOT[@]}" gsettings set org.gnome.shell welcome-dialog-last-shown-version "'999'" ||
    fail "the shell's welcome dialog could not be marked as seen"
  start_bg gnome-shell "${IN_ROOT[@]}" "${genv[@]}" gnome-shell --wayland --headless --virtual-monitor 1280x800
  wait_for 120 grep -q "Using public X11 display" "$STATE/gnome-shell.log" ||
    fail "gnome-shell did not start Xwayland: $(tail -5 "$STATE/gnome-shell.log")"
  local display xauth
  display=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$STATE/gnome-shell.log" | head -1)
  wait_for 30 compgen -G "$RUN/.mutter-Xwaylandauth.*" >/dev/null || fail "mutter wrote no X authority"
  xauth=$(compgen -G "$RUN/.mutter-Xwaylandauth.*" | head -1)
  # The shell is whole once it owns its name on the bus (it starts Xwayland first).
  wait_for 90 on_bus org.gnome.Shell || fail "gnome-shell never owned org.gnome.Shell: $(tail -5 "$STATE/gnome-shell.log")"
  local env=(WAYLAND_DISPLAY=wayland-0 DISPLAY="$display" XAUTHORITY="$xauth" "${genv[@]}")
  update_activation_env "${env[@]}"
  # The portals, started here so that their logs are the session's. Started while the shell is
  # still coming up, GNOME's backend cannot open the display and serves settings only ("Non-compatible
  # display server"), or mutter's service channel does not answer it ("Failed to open service
  # channel", after 25 seconds, before it takes its name) and its dialogs later lose the Wayland
  # connection, which ends it: it starts once the shell says it has started, and is started again
  # until it serves the rest through its channel.
  wait_for 120 grep -q "GNOME Shell started at" "$STATE/gnome-shell.log" ||
    fail "gnome-shell did not finish starting: $(tail -5 "$STATE/gnome-shell.log")"
  local attempt pid deadline
  for attempt in 1 2 3 4 5 6 7 8; do
    "${IN_ROOT[@]}" "${env[@]}" /usr/libexec/xdg-desktop-portal-gnome --replace >"$STATE/xdp-gnome.log" 2>&1 &
    pid=$!
    # Until it owns its name or ends, for 40 seconds by the clock: each look takes a while on a
    # loaded machine.
    deadline=$((SECONDS + 40))
    while kill -0 "$pid" 2>/dev/null && ! gnome_portal_owned_by "$pid" && [ "$SECONDS" -lt "$deadline" ]; do sleep 0.2; done
    if gnome_portal_owned_by "$pid" && sleep 2 && gnome_portal_owned_by "$pid" &&
      ! grep -q -e "Non-compatible display server" -e "Failed to open service channel" "$STATE/xdp-gnome.log"; then
      echo "$pid xdp-gnome" >>"$PIDS"
      break
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    sleep 2
  done
  gnome_portal_owned_by "$pid" ||
    fail "GNOME's portal did not come up: $(tail -5 "$STATE/xdp-gnome.log"); the shell's log ends: $(tail -15 "$STATE/gnome-shell.log")"
  start_bg xdp-gtk "${IN_ROOT[@]}" "${env[@]}" /usr/libexec/xdg-desktop-portal-gtk
  start_bg xdp "${IN_ROOT[@]}" "${env[@]}" /usr/libexec/xdg-desktop-portal --replace
  wait_for 30 on_bus org.freedesktop.portal.Desktop || fail "the desktop portal did not come up: $(tail -5 "$STATE/xdp.log")"
  write_client_env "WAYLAND_DISPLAY=$RUN/wayland-0" "DISPLAY=$display" "XAUTHORITY=$xauth" "${genv[@]}"
}

start_plasma() {
  start_system_bus
  # KWin asks the portal for its settings as it starts, so the bus may start KDE's portal before
  # this script does, with none of its variables: either way its dialogs go on the accessibility bus.
  local services=$DHOME/.local/share/dbus-1/services
  mkdir -p "$services"
  printf '[D-BUS Service]\nName=org.freedesktop.impl.portal.desktop.kde\nExec=/usr/bin/env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 %s\n' \
    /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde >"$services/org.freedesktop.impl.portal.desktop.kde.service"
  chown -R "$DUID:$DGID" "$DHOME/.local/share/dbus-1"
  start_session_bus
  start_key_monitor
  start_pipewire
  start_microphone
  local kenv=(XDG_CURRENT_DESKTOP=KDE KDE_FULL_SESSION=true KDE_SESSION_VERSION=6 XDG_SESSION_TYPE=wayland
    XDG_SESSION_DESKTOP=KDE XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_MENU_PREFIX=plasma-)
  # Whatever the bus starts before KWin is up (KWin asks the portal for its settings at once) must
  # know it serves a KDE session, or the portal picks GNOME's backends.
  update_activation_env "${kenv[@]}"
  # The journeys' keyboard (KWIN_KEYS, in this session's folder): KWin lets it use its fake input as
  # the desktop entry naming it asks.
  if [ -n "${KWIN_KEYS:-}" ]; then
    printf '[Desktop Entry]\nType=Application\nName=Journey keyboard\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
      "$KWIN_KEYS" >"$DHOME/.local/share/applications/parlune-journey-keys.desktop"
  fi
  # KWin finds a client's desktop entry through the service cache (the menu prefix a Plasma session
  # sets makes the cache hold applications); it grants restricted interfaces (fake input) by it.
  "${IN_ROOT[@]}" "${kenv[@]}" kbuildsycoca6 >"$STATE/kbuildsycoca.log" 2>&1
  # KWin runs its session program once Xwayland is up: it writes the session's variables.
  printf '#!/bin/sh\nenv > "%s/kwin-session.env.tmp"\nmv "%s/kwin-session.env.tmp" "%s/kwin-session.env"\nexec sleep infinity\n' \
    "$RUN" "$RUN" "$RUN" >"$STATE/tools/kwin-ready"
  chmod 755 "$STATE/tools/kwin-ready"
  # The installed binary carries cap_sys_nice, which a sandbox without it refuses to execute.
  cp "$R/usr/bin/kwin_wayland" "$STATE/tools/kwin_wayland"
  chown "$DUID:$DGID" "$STATE/tools/kwin_wayland"
  start_bg kwin "${IN_ROOT[@]}" "${kenv[@]}" QT_LOGGING_RULES="kwin_*.debug=false" \
    "$STATE/tools/kwin_wayland" --virtual --xwayland --no-lockscreen --socket wayland-kde --width 1280 --height 800 "$STATE/tools/kwin-ready"
  wait_for 120 test -s "$RUN/kwin-session.env" || fail "KWin did not start its session: $(tail -5 "$STATE/kwin.log")"
  local display xauth
  display=$(sed -n 's/^DISPLAY=//p' "$RUN/kwin-session.env")
  xauth=$(sed -n 's/^XAUTHORITY=//p' "$RUN/kwin-session.env")
  # Xwayland lets in the desktop's user alone; the journeys look at it as root too.
  setpriv --reuid="$DUID" --regid="$DGID" --clear-groups env -i DISPLAY="$display" xhost +si:localuser:root >/dev/null
  local env=(WAYLAND_DISPLAY=wayland-kde DISPLAY="$display" XAUTHORITY="$xauth" "${kenv[@]}")
  update_activation_env "${env[@]}"
  # The portal's dialogs on the accessibility bus, so that the journeys answer them as a user would.
  start_bg xdp-kde "${IN_ROOT[@]}" "${env[@]}" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 /usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
  wait_for 30 on_bus org.freedesktop.impl.portal.desktop.kde || fail "KDE's portal did not come up: $(tail -5 "$STATE/xdp-kde.log")"
  start_bg xdp "${IN_ROOT[@]}" "${env[@]}" /usr/libexec/xdg-desktop-portal --replace
  wait_for 30 on_bus org.freedesktop.portal.Desktop || fail "the desktop portal did not come up: $(tail -5 "$STATE/xdp.log")"
  # PLASMA_PANEL_LATER: the journey starts the panel itself, as a session whose panel comes late.
  [ -n "${PLASMA_PANEL_LATER:-}" ] || start_bg plasmashell "${IN_ROOT[@]}" "${env[@]}" plasmashell
  write_client_env "WAYLAND_DISPLAY=$RUN/wayland-kde" "DISPLAY=$display" "XAUTHORITY=$xauth" "${kenv[@]}"
}

stop_session() {
  if [ -f "$PIDS" ]; then
    tac "$PIDS" | while read -r pid _; do kill "$pid" 2>/dev/null; done
    for _ in $(seq 30); do
      alive=0
      while read -r pid _; do kill -0 "$pid" 2>/dev/null && alive=1; done <"$PIDS"
      [ $alive = 0 ] && break
      sleep 0.1
    done
    while read -r pid _; do kill -9 "$pid" 2>/dev/null; done <"$PIDS"
    rm -f "$PIDS"
  fi
  # What the session started on its own (the services its buses started, the accessibility bus,
  # Xwayland): the processes whose environment names this session's runtime folder or system bus.
  local p
  for p in $(grep -lszxF -e "XDG_RUNTIME_DIR=$RUN" -e "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$SYSTEM_BUS" /proc/[0-9]*/environ | cut -d/ -f3); do
    kill -9 "$p" 2>/dev/null
  done
  umount -l "$R$STATE" 2>/dev/null
  rmdir "$R$STATE" 2>/dev/null
  true
}

case ${1:-} in
start)
  prepare_root
  case ${2:-} in
  gnome) start_gnome ;;
  plasma) start_plasma ;;
  *) fail "usage: $0 start gnome|plasma" ;;
  esac
  ;;
stop) stop_session ;;
*) fail "usage: $0 start gnome|plasma | stop" ;;
esac

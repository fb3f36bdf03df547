#!/usr/bin/env bash
# Writes DIR/session.conf: a session bus that starts on demand what a desktop's bus would (the
# calendar server, dconf, a keyring), except the desktop portal. The X11 tests serve a fake portal
# under the portal's name; a real one, installed for the Wayland journeys, must not take it first.
# Also DIR/desktop-session.conf: a plain desktop session bus, for the tests that start real
# programs on a bus of their own.
# Both give a service two minutes to start: on a loaded machine a terminal's server can take
# longer than the usual 25 s, and the bus would end it half started.
set -euo pipefail
dir="$1"
mkdir -p "$dir/services"
for folder in /usr/share/dbus-1/services /usr/local/share/dbus-1/services; do
  [ -d "$folder" ] || continue
  for service in "$folder"/*.service; do
    [ -e "$service" ] || continue
    case "$(basename "$service")" in
      org.freedesktop.portal.*|org.freedesktop.impl.portal.desktop.*) continue ;;
    esac
    # Nor a notification daemon the machine happens to have: its popups would take the focus
    # from the programs the tests type into; tests that read notices serve the name themselves.
    grep -qx 'Name=org.freedesktop.Notifications' "$service" && continue
    ln -sf "$service" "$dir/services/"
  done
done
cat >"$dir/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="service_start_timeout">120000</limit>
</busconfig>
CONF
cat >"$dir/desktop-session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <limit name="service_start_timeout">120000</limit>
</busconfig>
CONF

#!/usr/bin/env bash
# Builds the Debian 13 (trixie) root that the journeys on GNOME 48 and KDE Plasma 6 run their
# desktops from, once per machine, outside any clone:
#   make-root.sh ensure   builds the root when it is missing or its package list changed, else
#                         reuses it; one builder at a time, the others wait for it
#   make-root.sh check    exits 0 when the root is ready, else prints why not and exits 1
# The root is $PARLUNE_DESKTOP_ROOT, by default /var/lib/parlune-desktops/trixie (building it
# needs root: debootstrap, chroot and bind mounts). Nothing is installed on the host: Debian 12's
# debootstrap is unpacked from its package, and packages come from the archive apt already uses.
# ~15 minutes and 2.7 GB the first time (base 4, GNOME 6, KDE 5 minutes on a loaded machine).
#
# `ensure` ends with 0 even when this machine cannot build the root (no root, no network, mounts
# refused): it writes why into <root>.unavailable, which `check` prints and the journeys skip with.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=${PARLUNE_DESKTOP_ROOT:-/var/lib/parlune-desktops/trixie}
list=$here/packages.txt
stamp=$root/.parlune-packages
reason=$root.unavailable
wanted=$(sha256sum <"$list" | cut -d' ' -f1)

ready() { [ -x "$root/usr/bin/apt-get" ] && [ "$(cat "$stamp" 2>/dev/null)" = "$wanted" ]; }

check() {
  ready && return 0
  if [ -s "$reason" ]; then
    cat "$reason"
  elif [ -e "$stamp" ]; then
    echo "the desktop root $root holds an older package list: run $here/make-root.sh ensure"
  else
    echo "no desktop root at $root: run $here/make-root.sh ensure (as root, ~15 minutes)"
  fi
  return 1
}

unavailable() {
  echo "$*" | tee "$reason" >&2
  exit 0
}

build() {
  local work=$root.work mirror packages
  mkdir -p "$work"
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null)
  mirror=${mirror:-http://deb.debian.org/debian}
  if [ ! -x "$root/usr/bin/apt-get" ]; then
    echo "$(date -u +%T) debootstrap"
    rm -rf "$work/db" "$work"/debootstrap_*.deb
    (cd "$work" && apt-get download -q debootstrap) || unavailable "the desktop root cannot be built: apt-get could not download debootstrap"
    mkdir -p "$work/db" && dpkg-deb -x "$work"/debootstrap_*.deb "$work/db"
    # Debian 12's archive keyring already holds Debian 13's keys.
    DEBOOTSTRAP_DIR="$work/db/usr/share/debootstrap" "$work/db/usr/sbin/debootstrap" \
      --variant=minbase --include=dbus,ca-certificates trixie "$root" "$mirror" >"$work/debootstrap.log" 2>&1 ||
      unavailable "the desktop root cannot be built: debootstrap failed ($(tail -1 "$work/debootstrap.log"))"
  fi
  # Kernel file systems for the packages' maintainer scripts; the sessions keep them mounted.
  local fs
  for fs in proc sys dev dev/pts; do
    mountpoint -q "$root/$fs" || mount --bind "/$fs" "$root/$fs" ||
      unavailable "the desktop root cannot be built: this machine refuses bind mounts (no CAP_SYS_ADMIN)"
  done
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  # No service may start inside the root while packages are installed.
  printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
  chmod +x "$root/usr/sbin/policy-rc.d"
  packages=$(grep -v '^#' "$list" | tr '\n' ' ')
  echo "$(date -u +%T) packages"
  # shellcheck disable=SC2086
  chroot "$root" env DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 sh -c \
    "apt-get update -q && apt-get install -y -q --no-install-recommends $packages && apt-get clean" >"$work/apt.log" 2>&1 ||
    unavailable "the desktop root cannot be built: apt-get in the root failed ($(tail -1 "$work/apt.log"))"
  echo "$wanted" >"$stamp"
  rm -f "$reason"
  echo "$(date -u +%T) ready"
}

case ${1:-check} in
check) check ;;
ensure)
  ready && exit 0
  [ "$(id -u)" -eq 0 ] || unavailable "the desktop root cannot be built here: building it needs root (chroot, bind mounts); it would be $root"
  command -v chroot >/dev/null && command -v dpkg-deb >/dev/null || unavailable "the desktop root cannot be built here: chroot or dpkg-deb is missing"
  mkdir -p "$(dirname "$root")"
  exec 9>"$root.lock"
  flock 9
  # Another builder may have finished while this one waited.
  ready && exit 0
  rm -f "$reason"
  build
  ;;
*) echo "usage: $0 ensure|check" >&2; exit 2 ;;
esac

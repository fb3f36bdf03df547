#!/usr/bin/python3
"""Takes a picture of what GNOME Shell shows, native windows and Xwayland's as the compositor draws
them (run in the desktop root as the desktop's user):
  shell-screenshot.py FILE
The Shell's screenshot interface serves only its own tools, known by their names on the bus: this
takes the screenshot tool's name first, which no program of the session owns. Exits 1 when no
picture was written."""
import sys
import time

from gi.repository import Gio, GLib  # noqa: E402

TOOL = "org.gnome.Screenshot"

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
owned = []
Gio.bus_own_name_on_connection(bus, TOOL, Gio.BusNameOwnerFlags.NONE, lambda *_: owned.append(True), None)
context = GLib.MainContext.default()
deadline = time.monotonic() + 30
while not owned and time.monotonic() < deadline:
    context.iteration(True)
# The Shell learns who owns the name from the bus's signal: a refusal is asked again.
while time.monotonic() < deadline:
    try:
        result = bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
                               "Screenshot", GLib.Variant("(bbs)", (False, False, sys.argv[1])), GLib.VariantType("(bs)"),
                               Gio.DBusCallFlags.NONE, 30000, None)
        if result.unpack()[0]:
            sys.exit(0)
    except GLib.Error as error:
        print(error.message, file=sys.stderr)
    time.sleep(0.3)
    while context.pending():
        context.iteration(False)
sys.exit(1)

#!/usr/bin/env python3
# A GTK sign-in form for the tests of what may go into a password field: a password entry that
# has the focus. Prints "READY" once shown and "TEXT <length> <text>" at every change of the field.
import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


def main():
    window = Gtk.Window(title="Sign in")
    window.set_default_size(400, 80)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    window.add(box)
    box.pack_start(Gtk.Label(label="Password"), False, False, 0)
    entry = Gtk.Entry()
    entry.set_visibility(False)
    box.pack_start(entry, False, False, 0)

    def changed(field):
        text = field.get_text()
        print(f"TEXT {len(text)} {text}", flush=True)

    def ready():
        print("READY", flush=True)
        return False

    entry.connect("changed", changed)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    window.present()
    entry.grab_focus()
    GLib.idle_add(ready)
    Gtk.main()


main()

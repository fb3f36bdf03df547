#!/usr/bin/env python3
# A GTK sign-in form for the tests of what may go into a password field: a password entry that
# has the focus. Prints "READY" once shown and "TEXT <length> <text>" at every change of the field.
# With `--rich-first MS` it pastes as a browser does: it asks for a richer format (HTML) first,
# and reads the text MS milliseconds after that answer; with `--charset-first MS` the format it asks
# for first is "text/plain;charset=utf-8", which not every program gives. With `--watch-then-paste MS` it watches the
# clipboard as a browser does: each change of owner has it ask for the formats and then read the
# text, and a paste reads the text only MS milliseconds after the key. With `--reads-twice MS` a
# paste reads the text MS milliseconds after the key, as a browser gives its page the paste, and
# again MS milliseconds later to insert it, as a browser on a loaded machine does. With
# `--asks-between MS` a paste reads the text at once, asks for the formats, and reads the text again
# MS milliseconds later to insert it.
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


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

    # What a paste puts in: the clipboard's text at the cursor.
    def insert(_clipboard, text):
        if text is not None:
            position = entry.get_position()
            entry.insert_text(text, position)
            entry.set_position(position + len(text))

    first = [(option, target) for option, target in (("--rich-first", "text/html"), ("--charset-first", "text/plain;charset=utf-8"))
             if option in sys.argv]
    if first:
        option, target = first[0]
        pause = int(sys.argv[sys.argv.index(option) + 1])
        clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

        def read_text():
            clipboard.request_text(insert)
            return False

        def rich_answered(_clipboard, _data):
            GLib.timeout_add(pause, read_text)

        def paste(field):
            field.stop_emission_by_name("paste-clipboard")
            clipboard.request_contents(Gdk.Atom.intern(target, False), rich_answered)

        entry.connect("paste-clipboard", paste)
    if "--watch-then-paste" in sys.argv:
        pause = int(sys.argv[sys.argv.index("--watch-then-paste") + 1])
        clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

        def formats_told(*_told):
            clipboard.request_text(lambda _clipboard, _text: None)

        def owner_changed(_clipboard, _event):
            clipboard.request_targets(formats_told)

        def read_later():
            clipboard.request_text(insert)
            return False

        def paste_later(field):
            field.stop_emission_by_name("paste-clipboard")
            GLib.timeout_add(pause, read_later)

        clipboard.connect("owner-change", owner_changed)
        entry.connect("paste-clipboard", paste_later)
    twice = [option for option in ("--reads-twice", "--asks-between") if option in sys.argv]
    if twice:
        pause = int(sys.argv[sys.argv.index(twice[0]) + 1])
        asks_between = twice[0] == "--asks-between"
        clipboard = Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD)

        def read_again():
            clipboard.request_text(insert)
            return False

        def first_read():
            clipboard.request_text(lambda _clipboard, _text: GLib.timeout_add(pause, read_again))
            return False

        def formats_then_read(*_told):
            GLib.timeout_add(pause, read_again)

        def paste_twice(field):
            field.stop_emission_by_name("paste-clipboard")
            if asks_between:
                clipboard.request_text(lambda _clipboard, _text: clipboard.request_targets(formats_then_read))
            else:
                GLib.timeout_add(pause, first_read)

        entry.connect("paste-clipboard", paste_twice)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    window.present()
    entry.grab_focus()
    GLib.idle_add(ready)
    Gtk.main()


main()

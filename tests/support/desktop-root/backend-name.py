#!/usr/bin/python3
"""A program of the desktop's user that took a portal backend's bus name (run in the desktop root as
the desktop's user): it answers every call on every path at once, with nothing, as a backend
answers a key it typed, and declares the RemoteDesktop backend's interfaces on every path. Keys
sent to it reach nothing.
  backend-name.py NAME
Prints "ready" once it owns NAME, then "key" for each key call it was sent."""
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
from gi.repository import GLib

NAME = sys.argv[1]
INTROSPECTION = ('<node><interface name="org.freedesktop.impl.portal.RemoteDesktop"/>'
                 '<interface name="org.freedesktop.impl.portal.Session"/></node>')

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()


def answer(connection, message):
    if not isinstance(message, dbus.lowlevel.MethodCallMessage):
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    if message.get_destination() not in (NAME, bus.get_unique_name()):
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    reply = dbus.lowlevel.MethodReturnMessage(message)
    if message.get_member() == "Introspect":
        reply.append(INTROSPECTION, signature="s")
    if message.get_member() == "NotifyKeyboardKeycode":
        print("key", flush=True)
    connection.send_message(reply)
    return dbus.lowlevel.HANDLER_RESULT_HANDLED


bus.add_message_filter(answer)
if bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE) != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
    sys.exit(f"{NAME} is taken")
print("ready", flush=True)
GLib.MainLoop().run()

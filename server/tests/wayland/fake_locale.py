#!/usr/bin/python3
"""A stand-in for systemd-localed on the test's private system bus: mutter without a desktop shell
starts with the keyboard layout localed names.

Usage: fake_locale.py LAYOUTS OPTIONS   (X11 names: "us,de", "grp:caps_toggle")
Prints "ready" once it owns its name."""
import sys
from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.locale1">
<property name="X11Layout" type="s" access="read"/><property name="X11Model" type="s" access="read"/>
<property name="X11Variant" type="s" access="read"/><property name="X11Options" type="s" access="read"/>
<property name="Locale" type="as" access="read"/><property name="VConsoleKeymap" type="s" access="read"/>
<property name="VConsoleKeymapToggle" type="s" access="read"/>
</interface></node>"""
layout, options = sys.argv[1], sys.argv[2]
values = {"X11Layout": GLib.Variant("s", layout), "X11Model": GLib.Variant("s", "pc105"),
          "X11Variant": GLib.Variant("s", ""), "X11Options": GLib.Variant("s", options),
          "Locale": GLib.Variant("as", ["LANG=C.UTF-8"]), "VConsoleKeymap": GLib.Variant("s", ""),
          "VConsoleKeymapToggle": GLib.Variant("s", "")}
node = Gio.DBusNodeInfo.new_for_xml(XML)
def get_property(conn, sender, path, iface, name):
    return values[name]
def acquired(conn, name):
    conn.register_object("/org/freedesktop/locale1", node.interfaces[0], None, get_property, None)
def owned(conn, name):
    print("ready", flush=True)
Gio.bus_own_name(Gio.BusType.SYSTEM, "org.freedesktop.locale1", 0, acquired, owned, None)
GLib.MainLoop().run()

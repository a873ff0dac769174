#!/usr/bin/python3
"""A RemoteDesktop portal of the tests' own, on a private session bus: the real xdg-desktop-portal
asks the user in a dialog that nobody can accept in a headless test, so this one answers at once and
forwards the input to a session of Mutter's remote desktop on the same bus.

It answers like the real portal (each request through a Request object whose Response comes after the
method returned, session_handle as a string, a fresh single-use restore token at each Start from
version 2 on) and checks what the client asked. Everything it saw goes to a JSON file that the test
reads: the calls with their options, the tokens it issued, and each breach of the protocol.

Usage: fake_portal.py --log FILE [--version 1|2] [--refuse]
SIGUSR1 closes every session from the portal's side, as when the user stops the sharing.
"""
import argparse
import json
import os
import secrets
import signal

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

BUS_NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.RemoteDesktop"
REQUEST_IFACE = "org.freedesktop.portal.Request"
SESSION_IFACE = "org.freedesktop.portal.Session"
MUTTER = "org.gnome.Mutter.RemoteDesktop"
MUTTER_SESSION_IFACE = "org.gnome.Mutter.RemoteDesktop.Session"
KEYBOARD, POINTER = 1, 2
PERSIST_UNTIL_REVOKED = 2
# Response codes of org.freedesktop.portal.Request.
SUCCESS, CANCELLED, OTHER = 0, 1, 2


class Refused(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.portal.Error.InvalidArgument"


def plain(value):
    """A D-Bus value as JSON can hold it."""
    if isinstance(value, dict):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [plain(v) for v in value]
    if isinstance(value, dbus.Boolean):
        return bool(value)
    if isinstance(value, float):
        return float(value)
    if isinstance(value, int):
        return int(value)
    return str(value)


def sender_element(sender):
    """The caller's unique name as an object path element, as the portal names its objects."""
    return sender[1:].replace(".", "_")


class Log:
    """What the portal saw, rewritten whole after each change so that a reader never sees half of it."""

    def __init__(self, path, version, refuse):
        self.path = path
        self.data = {"version": version, "refuse": refuse, "ready": False, "calls": [], "issued_tokens": [],
                     "unknown_restore_tokens": [], "violations": [], "errors": [], "closed": [], "ended_by_portal": [],
                     "calls_after_end": 0, "forwarded": {}}
        self.save()

    def save(self):
        temporary = self.path + ".tmp"
        with open(temporary, "w") as f:
            json.dump(self.data, f, indent=1)
        os.replace(temporary, self.path)

    def call(self, member, sender, **fields):
        self.data["calls"].append(dict(member=member, sender=str(sender), **plain(fields)))
        self.save()

    def violation(self, text):
        self.data["violations"].append(text)
        self.save()


class Request(dbus.service.Object):
    """One request: exported until its Response went out."""

    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.method(REQUEST_IFACE)
    def Close(self):
        if self.locations:
            self.remove_from_connection()

    @dbus.service.signal(REQUEST_IFACE, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    """A portal session: devices chosen, then started, then forwarding to one Mutter session."""

    def __init__(self, portal, path, sender):
        super().__init__(portal.bus, path)
        self.portal, self.path, self.sender = portal, path, sender
        self.devices = None  # the options of SelectDevices, once it came
        self.mutter = None  # the Mutter session's object, once started

    @dbus.service.signal(SESSION_IFACE, signature="a{sv}")
    def Closed(self, details):
        pass

    @dbus.service.method(SESSION_IFACE)
    def Close(self):
        self.portal.log.data["closed"].append(self.path)
        self.portal.log.save()
        self.end()

    def end(self):
        if self.mutter is not None:
            try:
                self.mutter.Stop(dbus_interface=MUTTER_SESSION_IFACE)
            except dbus.DBusException:
                pass  # Mutter ends the session itself when it has gone
            self.mutter = None
        self.portal.sessions.pop(self.path, None)
        self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, log, version, refuse):
        super().__init__(bus, PATH)
        self.bus, self.log, self.version, self.refuse = bus, log, version, refuse
        self.sessions = {}
        self.ended = set()  # sessions this portal closed itself
        # A vanished client's sessions end with it, as with the real portal.
        bus.add_signal_receiver(self.name_owner_changed, "NameOwnerChanged", "org.freedesktop.DBus",
                                "org.freedesktop.DBus", "/org/freedesktop/DBus")

    def end_sessions(self):
        """What the desktop does when the user stops the sharing (GNOME's "Stop" in the top bar)."""
        for session in list(self.sessions.values()):
            self.ended.add(session.path)
            self.log.data["ended_by_portal"].append(session.path)
            session.Closed(dbus.Dictionary({}, signature="sv"))
            session.end()
        self.log.save()
        return True

    def name_owner_changed(self, name, old, new):
        if name.startswith(":") and not new:
            for session in [s for s in self.sessions.values() if s.sender == name]:
                session.end()

    # Properties: what sd_bus_get_property reads.
    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        return self.GetAll(interface)[name]

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != IFACE:
            raise dbus.DBusException("no such interface", name="org.freedesktop.DBus.Error.UnknownInterface")
        return {"version": dbus.UInt32(self.version), "AvailableDeviceTypes": dbus.UInt32(KEYBOARD | POINTER)}

    def request(self, sender, options, respond):
        """The request object named by the caller's handle_token; `respond()` gives (code, results)
        once the method has returned, as the real portal answers only after its dialog."""
        token = options.get("handle_token")
        if not token:
            self.log.violation("a request without handle_token")
            token = "t" + secrets.token_hex(4)
        path = f"{PATH}/request/{sender_element(sender)}/{token}"
        request = Request(self.bus, path)

        def answer():
            try:
                code, results = respond()
            except dbus.DBusException as e:
                self.log.data["errors"].append(f"{path}: {e.get_dbus_name()}: {e.get_dbus_message()}")
                self.log.save()
                code, results = OTHER, {}
            request.Response(dbus.UInt32(code), dbus.Dictionary(results, signature="sv"))
            if request.locations:
                request.remove_from_connection()
            return False

        GLib.idle_add(answer)
        return dbus.ObjectPath(path)

    def session_of(self, handle, sender, member):
        session = self.sessions.get(str(handle))
        if session is None and str(handle) in self.ended:
            self.log.data["calls_after_end"] += 1
            self.log.save()
            raise Refused(f"the session {handle} was closed")
        if session is None or session.sender != sender:
            self.log.violation(f"{member} on {handle}, a session this portal did not create for the caller")
            raise Refused(f"no session {handle}")
        return session

    @dbus.service.method(IFACE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.log.call("CreateSession", sender, options=options)
        token = options.get("session_handle_token")
        if not token:
            self.log.violation("CreateSession without session_handle_token")
            token = "s" + secrets.token_hex(4)
        path = f"{PATH}/session/{sender_element(sender)}/{token}"
        if path in self.sessions:
            self.log.violation(f"CreateSession of {path}, which exists")
            return self.request(sender, options, lambda: (OTHER, {}))
        self.sessions[path] = Session(self, path, sender)
        # The real portal gives the handle as a string, not an object path.
        return self.request(sender, options, lambda: (SUCCESS, {"session_handle": dbus.String(path)}))

    @dbus.service.method(IFACE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectDevices(self, handle, options, sender=None):
        self.log.call("SelectDevices", sender, session_handle=handle, options=options)
        session = self.session_of(handle, sender, "SelectDevices")
        code = SUCCESS
        types = int(options.get("types", KEYBOARD | POINTER | 4))
        if types & (KEYBOARD | POINTER) != KEYBOARD | POINTER:
            self.log.violation(f"SelectDevices asked for types {types}, without keyboard and pointer")
            code = OTHER
        if "persist_mode" in options and self.version < 2:
            self.log.violation(f"persist_mode sent to a version {self.version} portal")
            code = OTHER
        if "restore_token" in options:
            token = str(options["restore_token"])
            if self.version < 2:
                self.log.violation(f"restore_token sent to a version {self.version} portal")
                code = OTHER
            elif token not in self.log.data["issued_tokens"]:
                # The real portal just shows its dialog again for a token it does not know.
                self.log.data["unknown_restore_tokens"].append(token)
                self.log.save()
        if session.mutter is not None:
            self.log.violation("SelectDevices after Start")
            code = OTHER
        if code == SUCCESS:
            session.devices = dict(options)
        return self.request(sender, options, lambda: (code, {}))

    @dbus.service.method(IFACE, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, handle, parent_window, options, sender=None):
        self.log.call("Start", sender, session_handle=handle, parent_window=parent_window, options=options)
        session = self.session_of(handle, sender, "Start")
        if session.devices is None:
            self.log.violation("Start before SelectDevices")
            return self.request(sender, options, lambda: (OTHER, {}))
        if session.mutter is not None:
            self.log.violation("Start of a started session")
            return self.request(sender, options, lambda: (OTHER, {}))
        if self.refuse:
            return self.request(sender, options, lambda: (CANCELLED, {}))

        def start():
            mutter = self.bus.get_object(MUTTER, "/org/gnome/Mutter/RemoteDesktop")
            path = mutter.CreateSession(dbus_interface=MUTTER)
            session.mutter = self.bus.get_object(MUTTER, path)
            session.mutter.Start(dbus_interface=MUTTER_SESSION_IFACE)
            results = {"devices": dbus.UInt32(KEYBOARD | POINTER)}
            if self.version >= 2 and int(session.devices.get("persist_mode", 0)) == PERSIST_UNTIL_REVOKED:
                token = secrets.token_hex(16)
                self.log.data["issued_tokens"].append(token)
                self.log.save()
                results["restore_token"] = dbus.String(token)
            return SUCCESS, results

        return self.request(sender, options, start)

    def forward(self, member, handle, options, sender, mutter_member, *args):
        session = self.session_of(handle, sender, member)
        if session.mutter is None:
            self.log.violation(f"{member} on a session that was not started")
            raise Refused("the session was not started")
        if len(options) != 0:
            self.log.violation(f"{member} with options {plain(options)}")
        getattr(session.mutter, mutter_member)(*args, dbus_interface=MUTTER_SESSION_IFACE)
        forwarded = self.log.data["forwarded"]
        forwarded[member] = forwarded.get(member, 0) + 1
        self.log.save()

    @dbus.service.method(IFACE, in_signature="oa{sv}dd", sender_keyword="sender")
    def NotifyPointerMotion(self, handle, options, dx, dy, sender=None):
        self.forward("NotifyPointerMotion", handle, options, sender, "NotifyPointerMotionRelative",
                     dbus.Double(dx), dbus.Double(dy))

    @dbus.service.method(IFACE, in_signature="oa{sv}iu", sender_keyword="sender")
    def NotifyPointerButton(self, handle, options, button, state, sender=None):
        self.forward("NotifyPointerButton", handle, options, sender, "NotifyPointerButton",
                     dbus.Int32(button), dbus.Boolean(state))

    @dbus.service.method(IFACE, in_signature="oa{sv}ui", sender_keyword="sender")
    def NotifyPointerAxisDiscrete(self, handle, options, axis, steps, sender=None):
        self.forward("NotifyPointerAxisDiscrete", handle, options, sender, "NotifyPointerAxisDiscrete",
                     dbus.UInt32(axis), dbus.Int32(steps))

    @dbus.service.method(IFACE, in_signature="oa{sv}iu", sender_keyword="sender")
    def NotifyKeyboardKeycode(self, handle, options, keycode, state, sender=None):
        self.forward("NotifyKeyboardKeycode", handle, options, sender, "NotifyKeyboardKeycode",
                     dbus.UInt32(keycode), dbus.Boolean(state))

    @dbus.service.method(IFACE, in_signature="oa{sv}iu", sender_keyword="sender")
    def NotifyKeyboardKeysym(self, handle, options, keysym, state, sender=None):
        self.forward("NotifyKeyboardKeysym", handle, options, sender, "NotifyKeyboardKeysym",
                     dbus.UInt32(keysym), dbus.Boolean(state))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log", required=True, help="the JSON file of what the portal saw")
    parser.add_argument("--version", type=int, choices=(1, 2), default=2, help="the interface version offered")
    parser.add_argument("--refuse", action="store_true", help="the user dismisses the dialog at each Start")
    args = parser.parse_args()
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = Log(args.log, args.version, args.refuse)
    portal = Portal(bus, log, args.version, args.refuse)
    name = dbus.service.BusName(BUS_NAME, bus, do_not_queue=True)
    log.data["ready"] = True
    log.save()
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, loop.quit)  # leave in order
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, portal.end_sessions)
    loop.run()
    del name, portal


if __name__ == "__main__":
    main()

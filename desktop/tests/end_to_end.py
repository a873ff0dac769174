#!/usr/bin/python3
# The real application on a real X display: a private Xvfb and session bus, a window manager (openbox,
# when installed), a tray host of our own that may come after the application, and what a screen reader
# reads (AT-SPI). Norvane is started as a user would; phones in network namespaces at LAN addresses (on
# loopback where namespaces cannot be made) ask to control the computer and are answered with real
# clicks and keys. Each way the application once failed its user is a check: a minimised window comes
# back for a waiting phone; a double click admits one phone only; every waiting phone is listed; Save
# after an outside change keeps it; risky settings ask first; a stale pid file's process is never
# signalled; another server on our ports is named as such; without a tray, closing quits; at scale 2 the
# window fits the screen. Screenshots of each page and state are saved for a person to look at.
#
# usage: end_to_end.py NORVANE NORVANE_REMOTE [OUTPUT_DIR]
# Screenshots go to OUTPUT_DIR (default: the working folder), as the log says.
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import msgpack

WAIT = 20.0


def wait_for(what, check, timeout=WAIT):
    deadline = time.monotonic() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > deadline:
            raise RuntimeError("timed out waiting for " + what)
        time.sleep(0.1)


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


# --- the tray host: just enough of a StatusNotifierWatcher for Qt to see a system tray ---------------

WATCHER_XML = """<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
  <signal name="StatusNotifierHostRegistered"/>
 </interface>
 <interface name="org.freedesktop.DBus.Properties">
  <method name="Get"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="v" direction="out"/></method>
  <method name="GetAll"><arg type="s" direction="in"/><arg type="a{sv}" direction="out"/></method>
 </interface>
 <interface name="org.freedesktop.DBus.Introspectable">
  <method name="Introspect"><arg type="s" direction="out"/></method>
 </interface>
</node>"""


def run_watcher():
    import dbus
    import dbus.service
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    iface = "org.kde.StatusNotifierWatcher"

    class Watcher(dbus.service.Object):
        items = []

        @dbus.service.method(iface, in_signature="s", sender_keyword="sender")
        def RegisterStatusNotifierItem(self, service, sender=None):
            name = service if service.startswith(":") or "." in service else sender + service
            self.items.append(name)
            print("watcher: item registered:", name, flush=True)
            self.StatusNotifierItemRegistered(name)

        @dbus.service.method(iface, in_signature="s")
        def RegisterStatusNotifierHost(self, service):
            pass

        @dbus.service.signal(iface, signature="s")
        def StatusNotifierItemRegistered(self, service):
            pass

        @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
        def Get(self, interface, prop):
            return self.GetAll(interface)[prop]

        @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="s", out_signature="a{sv}")
        def GetAll(self, interface):
            return {"RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
                    "IsStatusNotifierHostRegistered": dbus.Boolean(True),
                    "ProtocolVersion": dbus.Int32(0)}

        # Qt reads the properties through an interface built from this description.
        @dbus.service.method("org.freedesktop.DBus.Introspectable", out_signature="s")
        def Introspect(self):
            return WATCHER_XML

    # The desktop's notification service, which tells what it was asked to show.
    notifications = "org.freedesktop.Notifications"

    class Notifications(dbus.service.Object):
        @dbus.service.method(notifications, in_signature="susssasa{sv}i", out_signature="u")
        def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
            print("notify:", summary, "|", body, flush=True)
            return 1

        @dbus.service.method(notifications, out_signature="as")
        def GetCapabilities(self):
            return ["body"]

        @dbus.service.method(notifications, out_signature="ssss")
        def GetServerInformation(self):
            return ("test", "norvane", "1", "1.2")

    # What the tray's items say, as a tray host hears it.
    def item_signal(*args, member=None):
        print("item signal:", member, *[str(a) for a in args], flush=True)
    bus.add_signal_receiver(item_signal, dbus_interface="org.kde.StatusNotifierItem", member_keyword="member")

    names = [dbus.service.BusName(iface, bus), dbus.service.BusName(notifications, bus)]
    Watcher(bus, "/StatusNotifierWatcher")
    Notifications(bus, "/org/freedesktop/Notifications")
    print("watcher: ready", flush=True)
    GLib.MainLoop().run()
    del names


# --- the X display ------------------------------------------------------------------------------------

def screenshot(path, env):
    code = ("import gi,sys; gi.require_version('Gdk','3.0'); from gi.repository import Gdk;"
            "w=Gdk.get_default_root_window();"
            "Gdk.pixbuf_get_from_window(w,0,0,w.get_width(),w.get_height()).savev(sys.argv[1],'png',[],[])")
    subprocess.run(["/usr/bin/python3", "-c", code, path], env=env, check=True)
    print("screenshot:", path, flush=True)


def window_geometry(env, wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env, check=True,
                         capture_output=True, text=True).stdout
    g = dict(line.split("=", 1) for line in out.split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


# --- the server's HTTP interface (MessagePack) -----------------------------------------------------

def get(port, path):
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=2) as reply:
            return msgpack.unpackb(reply.read())
    except (OSError, ValueError, msgpack.exceptions.ExtraData):
        return None


def alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


# --- what a screen reader reads (AT-SPI), and clicks on what it names ----------------------------------

def atspi_items(app_name="Norvane"):
    """Every showing accessible of the application, as (role name, name, object)."""
    import pyatspi
    found = []

    def walk(node, depth):
        if depth > 30:
            return
        for child in node:
            if child is None:
                continue
            try:
                showing = child.getState().contains(pyatspi.STATE_SHOWING)
                if showing:
                    found.append((child.getRoleName(), child.name, child))
                    walk(child, depth + 1)
            except Exception:  # noqa: BLE001 - an item that went away while we looked
                continue
    try:
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.name == app_name:
                walk(app, 0)
    except Exception:  # noqa: BLE001 - the registry restarts with the application
        return []
    return found


def atspi_find(role, name, exact=True):
    for r, n, obj in atspi_items():
        if r == role and (n == name if exact else name in n):
            return obj
    return None


def centre(obj):
    import pyatspi
    e = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x + e.width // 2, e.y + e.height // 2


def click_at(env, x, y):
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=env, check=True)


def click(env, role, name, exact=True):
    obj = wait_for("%s %r" % (role, name), lambda: atspi_find(role, name, exact))
    x, y = centre(obj)
    click_at(env, x, y)
    return x, y


def map_state(env, wid):
    out = subprocess.run(["xwininfo", "-id", wid], env=env, capture_output=True, text=True).stdout
    return "IsViewable" in out


# --- phones at LAN addresses ----------------------------------------------------------------------------

class Lan:
    """A bridge with the computer's end at 10.231.N.1 and one network namespace per phone behind it, each
    with its own hardware address; phones run inside with `ip netns exec`. On loopback when the
    namespaces cannot be made (not root, no ip)."""

    def __init__(self, count):
        self.names, self.host, self.bridge = [], "127.0.0.1", None
        tag = "%x" % (os.getpid() & 0xffff)
        subnet = 10 + os.getpid() % 200
        ip = shutil.which("ip")
        if os.geteuid() != 0 or not ip:
            print("phones on loopback: network namespaces need root and ip", flush=True)
            return
        try:
            self.bridge = "nvb" + tag
            self._ip("link", "add", self.bridge, "type", "bridge")
            self._ip("addr", "add", "10.231.%d.1/24" % subnet, "dev", self.bridge)
            self._ip("link", "set", self.bridge, "up")
            for i in range(count):
                ns, outer = "nvp%s-%d" % (tag, i), "nvv%s%d" % (tag, i)
                self._ip("netns", "add", ns)
                self.names.append(ns)
                self._ip("link", "add", outer, "type", "veth", "peer", "name", "eth0", "netns", ns)
                self._ip("link", "set", outer, "master", self.bridge, "up")
                self._ip("-n", ns, "link", "set", "eth0", "address", "3c:2e:ff:%02x:02:03" % (i + 1), "up")
                self._ip("-n", ns, "addr", "add", "10.231.%d.%d/24" % (subnet, 20 + i), "dev", "eth0")
                self._ip("-n", ns, "link", "set", "lo", "up")
            self.host = "10.231.%d.1" % subnet
        except (subprocess.CalledProcessError, OSError) as error:
            print("phones on loopback: namespaces could not be made (%s)" % error, flush=True)
            self.close()
            self.names, self.host = [], "127.0.0.1"

    @staticmethod
    def _ip(*args):
        subprocess.run(["ip", *args], check=True, capture_output=True)

    def command(self, i, args):
        return (["ip", "netns", "exec", self.names[i]] if self.names else []) + args

    def close(self):
        for ns in self.names:
            subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        if self.bridge:
            subprocess.run(["ip", "link", "del", self.bridge], capture_output=True)
        self.bridge = None


# --- the test -------------------------------------------------------------------------------------------

class Session:
    """The display, the bus, the window manager, the screen reader's bus and the tray host."""

    def __init__(self, home, out_dir, processes):
        self.home, self.out_dir, self.processes = home, out_dir, processes
        self.watcher = None

    def start(self, args, **kw):
        p = subprocess.Popen(args, start_new_session=True, **kw)
        self.processes.append(p)
        return p

    def open(self, env):
        read_fd, write_fd = os.pipe()
        self.start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                   pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        env["DISPLAY"] = ":" + number
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address"], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = env["DISPLAY"]
        if shutil.which("openbox"):
            log = open(os.path.join(self.out_dir, "e2e-openbox.log"), "w")
            wm = self.start(["openbox"], env=env, stdout=log, stderr=subprocess.STDOUT)
            wait_for("the window manager", lambda: wm.poll() is not None or "_NET_SUPPORTING_WM_CHECK" in
                     subprocess.run(["xprop", "-root"], env=env, capture_output=True, text=True).stdout)
            if wm.poll() is not None:
                raise RuntimeError("openbox exited with %d: %s" % (
                    wm.returncode, open(os.path.join(self.out_dir, "e2e-openbox.log")).read().strip()))
        else:
            print("no window manager: openbox is not installed", flush=True)
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if os.path.exists(launcher):
            self.start([launcher, "--launch-immediately"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        print("display:", env["DISPLAY"], flush=True)

    def start_tray(self, env):
        self.watcher = self.start(["/usr/bin/python3", os.path.abspath(__file__), "--watcher"], env=env,
                                  stdout=subprocess.PIPE, text=True)
        if self.watcher.stdout.readline().strip() != "watcher: ready":
            raise RuntimeError("the tray host did not start")
        self.heard = []  # every line the tray host and the notification service print, in order
        threading.Thread(target=lambda: [self.heard.append(line.strip()) for line in self.watcher.stdout],
                         daemon=True).start()

    def heard_since(self, start, prefix):
        return [line for line in self.heard[start:] if line.startswith(prefix)]

    def tray_item(self, since=0):
        items = self.heard_since(since, "watcher: item registered: ")
        return items[-1].split(": ")[-1] if items else None

    def item_status(self, item):
        """The item's Status; None while it is being replaced (gone, the new one not registered yet)."""
        import dbus
        try:
            proxy = dbus.SessionBus().get_object(item, "/StatusNotifierItem")
            return str(proxy.Get("org.kde.StatusNotifierItem", "Status",
                                 dbus_interface="org.freedesktop.DBus.Properties"))
        except dbus.exceptions.DBusException:
            return None

    def shot(self, name, env):
        path = os.path.join(self.out_dir, name)
        screenshot(path, env)
        return path


def write_config(app_dir, session_port, command_port, http_port, listen="127.0.0.1"):
    with open(os.path.join(app_dir, "server.conf"), "w") as conf:
        conf.write("[logger]\nlevel=INFO\nuse_console=0\nuse_system_log=0\nfile=%s\n"
                   "[session]\nlistener=%s:%d\n[command]\nlistener=%s:%d\n"
                   "[http]\nlistener=127.0.0.1:%d\n[admission]\nmode=ask\ntrust_local=0\n"
                   % (os.path.join(app_dir, "server.log"), listen, session_port, listen, command_port, http_port))


def norvane_window(env):
    return wait_for("the Norvane window", lambda: subprocess.run(
        ["xdotool", "search", "--onlyvisible", "--name", "^Norvane$"], env=env, capture_output=True,
        text=True).stdout.split()[:1])[0]


def run_app(session, norvane, env, log_name, extra_env=None):
    app_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", **(extra_env or {}))
    log = open(os.path.join(session.out_dir, log_name), "w")
    return session.start([norvane], env=app_env, stdout=log, stderr=subprocess.STDOUT)


def quit_app(app):
    app.send_signal(signal.SIGTERM)
    if app.wait(WAIT) != 0:
        raise RuntimeError("Norvane exited with %d" % app.returncode)


def server_pid(app_dir):
    return int(open(os.path.join(app_dir, "server.pid")).read().split()[0])


def check(what, condition):
    if not condition:
        raise RuntimeError("check failed: " + what)
    print("ok:", what, flush=True)


def phones_part(session, norvane, remote, env, app_dir, lan):
    """A window minimised, three phones, a double click, Enter, and the pages."""
    session_port, command_port, http_port = (free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM),
                                             free_port(socket.SOCK_STREAM))
    write_config(app_dir, session_port, command_port, http_port, lan.host if lan.names else "127.0.0.1")
    heard = len(session.heard)
    app = run_app(session, norvane, env, "e2e-norvane.log")
    wait_for("the server to run", lambda: (get(http_port, "/status") or {}).get("server_status") == "RUNNING")
    wid = norvane_window(env)
    item = wait_for("the tray icon", lambda: session.tray_item(heard))
    wait_for("the status page", lambda: atspi_find("label", "Server: RUNNING"))
    session.shot("e2e-status.png", env)
    # Idle, the icon stays as it is: no signal makes the tray host redraw.
    quiet = len(session.heard)
    time.sleep(3)  # an observation window: what must not happen in it
    check("an idle tray icon sends no signals", not session.heard_since(quiet, "item signal:"))

    # Minimised, and a phone asks: the window comes back with the prompt.
    subprocess.run(["xdotool", "windowminimize", wid], env=env, check=True)
    wait_for("the window to be minimised", lambda: not map_state(env, wid))
    phones = []

    def ask(i):
        cmd = lan.command(i, [remote, "-H", lan.host, "-p", str(session_port), "interactive"])
        phones.append(session.start(cmd, env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True))
        wait_for("phone %d to wait" % (i + 1), lambda: len((get(http_port, "/phones") or {}).get("pending", [])) > i)
    ask(0)
    wait_for("the window to come back from the minimised state", lambda: map_state(env, wid))
    check("the window came back for a waiting phone", True)
    # Escape leaves the phone waiting and the prompt closed, until another phone asks.
    wait_for("the prompt", lambda: atspi_find("dialog", "A phone asks to control this computer"))
    subprocess.run(["xdotool", "key", "Escape"], env=env, check=True)
    wait_for("Escape to close the prompt", lambda: not atspi_find("dialog", "A phone asks to control this computer"))
    check("Escape left the phone waiting", len(get(http_port, "/phones")["pending"]) == 1)
    ask(1)
    ask(2)
    wait_for("the tray to need attention", lambda: session.item_status(session.tray_item(heard)) == "NeedsAttention")
    check("the tray item needs attention while phones wait", True)
    note = wait_for("a notification", lambda: session.heard_since(heard, "notify: Norvane:"))
    check("a desktop notification says a phone waits: " + note[0], "control this computer" in note[0])

    heading = wait_for("the prompt with three phones",
                       lambda: atspi_find("dialog", "3 phones ask to control this computer"))
    check("a screen reader reads the prompt as a dialog", True)
    check("the prompt names three phones", heading is not None)
    pending = get(http_port, "/phones")["pending"]
    identities = [p["identity"] for p in pending]
    print("pending:", identities, flush=True)
    for ident in identities:
        wait_for("buttons named for " + ident, lambda: atspi_find("push button", "Allow %s always" % ident))
    time.sleep(0)  # (no fixed wait: the guard is what the next checks are about)
    session.shot("e2e-prompt-three.png", env)

    # A double click on the first phone's Allow always, 180 ms apart, then 400 ms apart: each trusts one.
    for gap, trusted_after in ((0.18, 1), (0.40, 2)):
        first = get(http_port, "/phones")["pending"][0]["identity"]
        button = wait_for("Allow always for " + first, lambda: atspi_find("push button", "Allow %s always" % first))
        x, y = centre(button)
        wait_for("the entry to take clicks", lambda: atspi_find("push button", "Allow %s always" % first)
                 and time.sleep(0.7) is None)
        click_at(env, x, y)
        time.sleep(gap)  # the user's second click, as fast as a double click
        click_at(env, x, y)
        wait_for("the first answer", lambda: len((get(http_port, "/phones") or {}).get("trusted", [])) >= trusted_after)
        time.sleep(1.0)  # a second admission would have arrived by now
        phones_now = get(http_port, "/phones")
        check("a double click %d ms apart trusted exactly one phone" % (gap * 1000),
              len(phones_now["trusted"]) == trusted_after and len(phones_now["pending"]) == 3 - trusted_after)

    # Enter answers the last one "Allow once", the safe default.
    last = get(http_port, "/phones")["pending"][0]["identity"]
    wait_for("the last entry", lambda: atspi_find("push button", "Allow %s once" % last))
    time.sleep(0.7)
    subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
    wait_for("Enter to allow once", lambda: not (get(http_port, "/phones") or {}).get("pending"))
    status = get(http_port, "/status")
    admissions = sorted(c.get("admission") for c in status["connected_clients"])
    check("Enter allowed the last phone once, not for good", "once" in admissions and len(
        get(http_port, "/phones")["trusted"]) == 2)
    wait_for("the tray to be active again", lambda: session.item_status(session.tray_item(heard)) == "Active")
    check("the tray item is active again once no phone waits", True)

    click(env, "page tab", "Phones")
    wait_for("the trusted phones", lambda: atspi_find("push button", "Forget %s" % identities[0]))
    session.shot("e2e-phones.png", env)
    settings_part(session, env, app_dir, http_port, remote)
    for p in phones:
        p.stdin.close()
        p.wait(WAIT)

    # The server crashes: the user hears of it.
    before = len(session.heard)
    os.kill(server_pid(app_dir), signal.SIGKILL)
    stopped = wait_for("a notification of the stop", lambda: session.heard_since(before, "notify: The Norvane server stopped"))
    check("a crashed server is notified: " + stopped[0], True)
    click(env, "page tab", "Status")
    wait_for("the window to say so", lambda: atspi_find("label", "The server is not running."))
    print("notifications:", session.heard_since(heard, "notify:"), flush=True)
    quit_app(app)
    check("quitting removed the pid file of the crashed server", not os.path.exists(os.path.join(app_dir, "server.pid")))
    del item


def config_value(http_port, section, key):
    for e in get(http_port, "/config") or []:
        if e["section"] == section and e["key"] == key:
            return e["value"]
    return None


def settings_part(session, env, app_dir, http_port, remote):
    """Save keeps what changed elsewhere; a risky change asks first."""
    click(env, "page tab", "Settings")
    wait_for("the settings", lambda: atspi_find("label", "These are the running server's settings."))
    session.shot("e2e-settings.png", env)
    # Changed elsewhere after the page was read: Save must not write the old value back.
    subprocess.run([remote, "--http-port", str(http_port), "config", "set", "logger.level=DEBUG"],
                   env=env, check=True, capture_output=True)
    click(env, "text", "Allowed without asking")
    subprocess.run(["xdotool", "type", "10.9.8.7"], env=env, check=True)
    click(env, "push button", "Save")
    wait_for("the save", lambda: config_value(http_port, "admission", "allow") == "10.9.8.7")
    check("Save kept the level changed elsewhere", config_value(http_port, "logger", "level") == "DEBUG")

    # The HTTP listener on every address: the page says what that lets in and saves only when told to.
    click(env, "text", "HTTP listener")
    subprocess.run(["xdotool", "key", "ctrl+a"], env=env, check=True)
    subprocess.run(["xdotool", "type", "0.0.0.0:%d" % http_port], env=env, check=True)
    click(env, "push button", "Save")
    wait_for("the risky-setting question", lambda: atspi_find("label", "can be reached from other computers", False))
    session.shot("e2e-settings-risky.png", env)
    click(env, "push button", "Cancel")
    time.sleep(0.5)
    check("a cancelled risky change was not saved",
          config_value(http_port, "http", "listener") == "127.0.0.1:%d" % http_port)


def stale_pid_part(session, norvane, env, app_dir):
    """A pid file naming another live process (after a reboot, say): never signalled, our server starts."""
    bystander = session.start(["sleep", "600"])
    session_port, command_port, http_port = (free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM),
                                             free_port(socket.SOCK_STREAM))
    write_config(app_dir, session_port, command_port, http_port)
    with open(os.path.join(app_dir, "server.pid"), "w") as f:
        f.write("%d\n" % bystander.pid)
    app = run_app(session, norvane, env, "e2e-norvane-stale.log")
    wait_for("our server to start despite the stale pid file",
             lambda: (get(http_port, "/status") or {}).get("server_status") == "RUNNING")
    check("the pid file names our server now", server_pid(app_dir) != bystander.pid)
    pid = server_pid(app_dir)
    quit_app(app)
    wait_for("our server to stop", lambda: not alive(pid))
    check("the process of the stale pid file was not signalled", bystander.poll() is None)
    bystander.kill()


def foreign_server_part(session, norvane, server, env, home, app_dir):
    """Another app folder's server holds our ports: named as such, never shown or edited as ours."""
    other_dir = os.path.join(home, "other")
    os.makedirs(other_dir)
    session_port, command_port, http_port = (free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM),
                                             free_port(socket.SOCK_STREAM))
    write_config(other_dir, session_port, command_port, http_port)
    write_config(app_dir, session_port, command_port, http_port)
    other = session.start([server, os.path.join(other_dir, "server.conf")], env=dict(env, NV_APP_DIR=other_dir),
                          stdout=subprocess.DEVNULL)
    wait_for("the other server", lambda: (get(http_port, "/status") or {}).get("server_status") == "RUNNING")
    app = run_app(session, norvane, env, "e2e-norvane-foreign.log")
    note = wait_for("the other server to be named",
                    lambda: atspi_find("label", "Another Norvane server (process %d" % other.pid, False))
    check("the port's holder is named: " + note.name.splitlines()[0], "port %d" % session_port in note.name)
    check("the other server is not shown as ours", atspi_find("label", "Server: RUNNING") is None)
    session.shot("e2e-foreign-server.png", env)
    quit_app(app)
    check("the other server was left running", other.poll() is None)
    other.terminate()
    other.wait(WAIT)


def no_tray_part(session, norvane, env, app_dir):
    """No tray: closing the window says it quits, then quits and stops the server; a tray that comes
    later gets the icon."""
    session_port, command_port, http_port = (free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM),
                                             free_port(socket.SOCK_STREAM))
    write_config(app_dir, session_port, command_port, http_port)
    app = run_app(session, norvane, env, "e2e-norvane-notray.log")
    wait_for("the server to run", lambda: (get(http_port, "/status") or {}).get("server_status") == "RUNNING")
    wid = norvane_window(env)
    wait_for("the page", lambda: atspi_find("label", "Server: RUNNING"))
    subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "alt+F4"], env=env, check=True)
    wait_for("the question on closing without a tray", lambda: atspi_find("push button", "Minimise instead"))
    session.shot("e2e-no-tray-close.png", env)
    pid = server_pid(app_dir)
    click(env, "push button", "Quit", True)
    if app.wait(WAIT) != 0:
        raise RuntimeError("Norvane exited with %d" % app.returncode)
    wait_for("the server to stop", lambda: not alive(pid))
    check("without a tray, closing the window quit Norvane and stopped its server", True)

    # A tray that comes after the application (a panel starting later at login) gets its icon; closing
    # then keeps Norvane in the tray, and a second launch brings the window back, hidden or minimised.
    app = run_app(session, norvane, env, "e2e-norvane-traylater.log")
    wid = norvane_window(env)
    wait_for("the page", lambda: atspi_find("label", "Server: RUNNING"))
    session.start_tray(env)
    wait_for("the icon in a tray that came later", lambda: session.tray_item())
    check("a tray that started after Norvane got its icon", True)
    subprocess.run(["xdotool", "windowactivate", "--sync", wid, "key", "alt+F4"], env=env, check=True)
    wait_for("the window to close into the tray", lambda: not map_state(env, wid))
    check("with a tray, closing kept Norvane running", app.poll() is None)
    for how in ("hidden", "minimised"):
        subprocess.run([norvane], env=dict(env, QT_QPA_PLATFORM="xcb"), check=True, timeout=WAIT,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # A window closed into the tray is a new X window when it comes back.
        wid = norvane_window(env)
        wait_for("the window back from " + how, lambda: map_state(env, wid))
        check("a second launch brought the window back from " + how, True)
        subprocess.run(["xdotool", "windowminimize", "--sync", wid], env=env, check=True)
    # A click on the tray icon (the host calls the item's Activate) brings it back too.
    import dbus
    dbus.SessionBus().get_object(session.tray_item(), "/StatusNotifierItem").Activate(
        0, 0, dbus_interface="org.kde.StatusNotifierItem")
    wait_for("the window back from a tray click", lambda: map_state(env, norvane_window(env)))
    check("a click on the tray icon brought the window back from minimised", True)
    pid = server_pid(app_dir)
    quit_app(app)
    wait_for("the server to stop", lambda: not alive(pid))


def scale_part(session, norvane, env, app_dir):
    """At scale 2 the window fits the screen, title bar included."""
    session_port, command_port, http_port = (free_port(socket.SOCK_STREAM), free_port(socket.SOCK_DGRAM),
                                             free_port(socket.SOCK_STREAM))
    write_config(app_dir, session_port, command_port, http_port)
    app = run_app(session, norvane, env, "e2e-norvane-scale2.log", {"QT_SCALE_FACTOR": "2"})
    wid = norvane_window(env)
    wait_for("the page", lambda: atspi_find("label", "Server: RUNNING"))
    x, y, w, h = window_geometry(env, wid)
    session.shot("e2e-scale2.png", env)
    check("at scale 2 the window (%d,%d %dx%d) is on the 1280x800 screen" % (x, y, w, h),
          x >= 0 and y >= 0 and x + w <= 1280 and y + h <= 800)
    pid = server_pid(app_dir)
    quit_app(app)
    wait_for("the server to stop", lambda: not alive(pid))


def main():
    norvane, remote = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    out_dir = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else os.getcwd())
    server = os.path.join(os.path.dirname(norvane), "norvane-server")
    os.makedirs(out_dir, exist_ok=True)
    home = tempfile.mkdtemp(prefix="norvane-e2e-")
    app_dir = os.path.join(home, "app")
    os.makedirs(app_dir)
    processes = []
    session = Session(home, out_dir, processes)
    lan = None
    try:
        env = dict(os.environ)
        for var in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "DBUS_SESSION_BUS_ADDRESS",
                    "NV_SERVER_BIN", "QT_SCALE_FACTOR"):
            env.pop(var, None)
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_RUNTIME_DIR=home, NV_APP_DIR=app_dir,
                   NV_DISCOVERY_PORT=str(free_port(socket.SOCK_DGRAM)))
        os.chmod(home, 0o700)
        session.open(env)
        keymap_before = subprocess.run(["xkbcomp", "-xkb", env["DISPLAY"], "-"], env=env, check=True,
                                       capture_output=True).stdout

        no_tray_part(session, norvane, env, app_dir)
        lan = Lan(3)
        phones_part(session, norvane, remote, env, app_dir, lan)
        stale_pid_part(session, norvane, env, app_dir)
        foreign_server_part(session, norvane, server, env, home, app_dir)
        scale_part(session, norvane, env, app_dir)

        keymap_after = subprocess.run(["xkbcomp", "-xkb", env["DISPLAY"], "-"], env=env, check=True,
                                      capture_output=True).stdout
        check("the keyboard map is as it was", keymap_after == keymap_before)
        print("PASS", flush=True)
        return 0
    except Exception as error:  # noqa: BLE001 - the log says what failed, the exit code that it did
        print("FAIL:", error, flush=True)
        try:
            print("what a screen reader reads:", [(r, n) for r, n, _ in atspi_items()], flush=True)
        except Exception:  # noqa: BLE001
            pass
        try:
            session.shot("e2e-failure.png", env)
        except Exception:  # noqa: BLE001
            pass
        for p in processes:
            print("  %s: %s" % (os.path.basename(p.args[0]), "running" if p.poll() is None
                                else "exited with %s" % p.returncode), flush=True)
        print("  app folder:", sorted(os.listdir(app_dir)), flush=True)
        log = os.path.join(app_dir, "server.log")
        if os.path.exists(log):
            print("--- server.log (tail)\n" + "".join(open(log).readlines()[-30:]), flush=True)
        return 1
    finally:
        pid_file = os.path.join(app_dir, "server.pid")
        if os.path.exists(pid_file):
            try:
                pid = int(open(pid_file).read().split()[0])
                if alive(pid) and "server" in os.readlink("/proc/%d/exe" % pid):
                    os.kill(pid, signal.SIGKILL)
            except (ValueError, OSError):
                pass
        for p in reversed(processes):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    p.wait()
        if lan:
            lan.close()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1:] == ["--watcher"]:
        run_watcher()
    else:
        sys.exit(main())

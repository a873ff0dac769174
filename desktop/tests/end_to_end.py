#!/usr/bin/python3
# The real application on a real X display: a private Xvfb and session bus with a tray host of our own,
# Norvane started as a user would, a phone that waits and is allowed with a click, the pointer it moves,
# and a quit that leaves no server and the keyboard map as it was.
#
# usage: end_to_end.py NORVANE NORVANE_REMOTE [OUTPUT_DIR]
# Screenshots go to OUTPUT_DIR (default: the working folder), as the log says.
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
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

    name = dbus.service.BusName(iface, bus)
    Watcher(bus, "/StatusNotifierWatcher")
    print("watcher: ready", flush=True)
    GLib.MainLoop().run()
    del name


# --- the X display ------------------------------------------------------------------------------------

def screenshot(path, env):
    code = ("import gi,sys; gi.require_version('Gdk','3.0'); from gi.repository import Gdk;"
            "w=Gdk.get_default_root_window();"
            "Gdk.pixbuf_get_from_window(w,0,0,w.get_width(),w.get_height()).savev(sys.argv[1],'png',[],[])")
    subprocess.run(["/usr/bin/python3", "-c", code, path], env=env, check=True)
    print("screenshot:", path, flush=True)


def load_pixels(path):
    code = ("import gi,sys; gi.require_version('GdkPixbuf','2.0'); from gi.repository import GdkPixbuf;"
            "p=GdkPixbuf.Pixbuf.new_from_file(sys.argv[1]);"
            "sys.stdout.buffer.write(b'%d %d %d %d\\n'%(p.get_width(),p.get_height(),p.get_rowstride(),"
            "p.get_n_channels())+p.get_pixels())")
    out = subprocess.run(["/usr/bin/python3", "-c", code, path], check=True, capture_output=True).stdout
    header, data = out.split(b"\n", 1)
    w, h, stride, channels = map(int, header.split())

    def pixel(x, y):
        i = y * stride + x * channels
        return tuple(data[i:i + 3])
    return w, h, pixel


def luminance(rgb):
    return (rgb[0] * 3 + rgb[1] * 6 + rgb[2]) // 10


def window_geometry(env, wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid], env=env, check=True,
                         capture_output=True, text=True).stdout
    g = dict(line.split("=", 1) for line in out.split())
    return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])


def find_allow_button(path, geometry):
    """The prompt darkens the window but for its pane: the pane is the bright area, its buttons sit in
    its bottom row, and Allow is the third of the three from the right."""
    _, _, pixel = load_pixels(path)
    gx, gy, gw, gh = geometry
    if luminance(pixel(gx + 4, gy + gh - 4)) > 128:
        return None  # not darkened: the prompt is not up yet
    bright = [(x, y) for y in range(gy, gy + gh, 2) for x in range(gx, gx + gw, 2)
              if luminance(pixel(x, y)) > 160]
    if not bright:
        return None
    left, right = min(x for x, _ in bright), max(x for x, _ in bright)
    top, bottom = min(y for _, y in bright), max(y for _, y in bright)
    background = pixel(right - 2, top + 2)
    # A row just above the buttons' lower edge: below their text, inside them whatever the style.
    for y in range(bottom - 12, top, -1):
        runs, inside = [], False
        for x in range(right - 2, left, -1):
            differs = max(abs(a - b) for a, b in zip(pixel(x, y), background)) > 8
            if differs and not inside:
                runs.append([x, x])
            if differs:
                runs[-1][0] = x
            inside = differs
        runs = [r for r in runs if r[1] - r[0] > 20]
        if len(runs) >= 3:
            return (runs[2][0] + runs[2][1]) // 2, y
    return None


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


def main():
    norvane, remote = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    out_dir = os.path.abspath(sys.argv[3] if len(sys.argv) > 3 else os.getcwd())
    os.makedirs(out_dir, exist_ok=True)
    home = tempfile.mkdtemp(prefix="norvane-e2e-")
    app_dir = os.path.join(home, "app")
    os.makedirs(app_dir)
    processes = []

    def start(args, **kw):
        p = subprocess.Popen(args, start_new_session=True, **kw)
        processes.append(p)
        return p

    try:
        env = dict(os.environ)
        for var in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "DBUS_SESSION_BUS_ADDRESS",
                    "NV_SERVER_BIN"):
            env.pop(var, None)
        env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"), XDG_CACHE_HOME=os.path.join(home, "cache"),
                   XDG_RUNTIME_DIR=home, NV_APP_DIR=app_dir,
                   NV_DISCOVERY_PORT=str(free_port(socket.SOCK_DGRAM)))
        os.chmod(home, 0o700)

        # A display of our own: Xvfb writes its number once it listens.
        read_fd, write_fd = os.pipe()
        start(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
              pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        env["DISPLAY"] = ":" + number
        print("display:", env["DISPLAY"], flush=True)

        # A session bus of our own, and the tray host on it.
        bus = start(["dbus-daemon", "--session", "--nofork", "--print-address"], env=env,
                    stdout=subprocess.PIPE, text=True)
        env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
        watcher = start(["/usr/bin/python3", os.path.abspath(__file__), "--watcher"], env=env,
                        stdout=subprocess.PIPE, text=True)
        if watcher.stdout.readline().strip() != "watcher: ready":
            raise RuntimeError("the tray host did not start")

        keymap_before = subprocess.run(["xkbcomp", "-xkb", env["DISPLAY"], "-"], env=env, check=True,
                                       capture_output=True).stdout

        session_port, http_port = free_port(socket.SOCK_STREAM), free_port(socket.SOCK_STREAM)
        with open(os.path.join(app_dir, "server.conf"), "w") as conf:
            conf.write("[logger]\nlevel=INFO\nuse_console=0\nuse_system_log=0\nfile=%s\n"
                       "[session]\nlistener=127.0.0.1:%d\n[command]\nlistener=127.0.0.1:%d\n"
                       "[http]\nlistener=127.0.0.1:%d\n[admission]\nmode=ask\ntrust_local=0\n"
                       % (os.path.join(app_dir, "server.log"), session_port,
                          free_port(socket.SOCK_DGRAM), http_port))

        app_env = dict(env, QT_QPA_PLATFORM="xcb")
        app = start([norvane], env=app_env, stdout=open(os.path.join(out_dir, "e2e-norvane.log"), "w"),
                    stderr=subprocess.STDOUT)
        wait_for("the server to run",
                 lambda: (get(http_port, "/status") or {}).get("server_status") == "RUNNING")
        wid = wait_for("the Norvane window", lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", "^Norvane$"], env=env, capture_output=True,
            text=True).stdout.split()[:1])[0]
        geometry = window_geometry(env, wid)
        print("window:", wid, geometry, flush=True)

        # The tray icon is there: the application registered its item with our host.
        def tray_item():
            if not select.select([watcher.stdout], [], [], 0.1)[0]:
                return None
            line = watcher.stdout.readline().strip()
            return line if line.startswith("watcher: item registered") else None
        print(wait_for("the tray icon", tray_item), flush=True)

        # The status page once the application has seen the server running and drawn it.
        status_png = os.path.join(out_dir, "e2e-status.png")
        log_path = os.path.join(out_dir, "e2e-norvane.log")
        wait_for("the application to see the server run",
                 lambda: "Server state: RUNNING" in open(log_path, errors="replace").read())

        def drawn():
            screenshot(status_png, env)
            _, _, pixel = load_pixels(status_png)
            gx, gy, gw, gh = geometry
            return len({pixel(x, y) for y in range(gy, gy + gh, 7) for x in range(gx, gx + gw, 7)}) > 3
        wait_for("the status page to draw", drawn)

        # A phone that waits for the user's answer.
        phone = start([remote, "-p", str(session_port), "interactive"], env=env, stdin=subprocess.PIPE,
                      stdout=subprocess.DEVNULL, text=True)

        def pending():
            phones = get(http_port, "/phones") or {}
            return phones.get("pending") or None
        wait_for("the phone to wait", pending)
        print("phones:", get(http_port, "/phones"), flush=True)

        prompt_png = os.path.join(out_dir, "e2e-approval.png")

        def allow_button():
            screenshot(prompt_png, env)
            return find_allow_button(prompt_png, geometry)
        x, y = wait_for("the approval prompt", allow_button)
        print("clicking Allow at", x, y, flush=True)
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=env, check=True)

        def trusted():
            phones = get(http_port, "/phones") or {}
            return not phones.get("pending") and phones.get("trusted")
        wait_for("the phone to be allowed", trusted)
        print("phones:", get(http_port, "/phones"), flush=True)

        # The allowed phone moves the pointer on this display.
        subprocess.run(["xdotool", "mousemove", "200", "300"], env=env, check=True)

        def pointer():
            out = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=env, check=True,
                                 capture_output=True, text=True).stdout
            g = dict(line.split("=", 1) for line in out.split())
            return int(g["X"]), int(g["Y"])
        phone.stdin.write("move 100 0\n")
        phone.stdin.flush()
        wait_for("the pointer to move right", lambda: pointer()[0] >= 290 and pointer()[1] == 300)
        print("pointer:", pointer(), flush=True)

        phone.stdin.close()
        phone.wait(WAIT)

        # Quitting stops the server and leaves the keyboard map as it was.
        server_pid = int(open(os.path.join(app_dir, "server.pid")).read().split()[0])
        app.send_signal(signal.SIGTERM)
        if app.wait(WAIT) != 0:
            raise RuntimeError("Norvane exited with %d" % app.returncode)
        wait_for("the server to stop", lambda: not alive(server_pid))
        keymap_after = subprocess.run(["xkbcomp", "-xkb", env["DISPLAY"], "-"], env=env, check=True,
                                      capture_output=True).stdout
        if keymap_after != keymap_before:
            raise RuntimeError("the keyboard map differs after quitting")
        print("PASS", flush=True)
        return 0
    except Exception as error:  # noqa: BLE001 - the log says what failed, the exit code that it did
        print("FAIL:", error, flush=True)
        for p in processes:
            print("  %s: %s" % (os.path.basename(p.args[0]), "running" if p.poll() is None
                                else "exited with %s" % p.returncode), flush=True)
        print("  app folder:", sorted(os.listdir(app_dir)), flush=True)
        log = os.path.join(app_dir, "server.log")
        if os.path.exists(log):
            print("--- server.log (tail)\n" + "".join(open(log).readlines()[-30:]), flush=True)
        return 1
    finally:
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
        pid_file = os.path.join(app_dir, "server.pid")
        if os.path.exists(pid_file):
            try:
                pid = int(open(pid_file).read().split()[0])
                if alive(pid):
                    os.kill(pid, signal.SIGKILL)
            except (ValueError, ProcessLookupError):
                pass
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    if sys.argv[1:] == ["--watcher"]:
        run_watcher()
    else:
        sys.exit(main())

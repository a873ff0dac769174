"""A headless Wayland desktop for tests: a private session bus, mutter with one virtual monitor, wev
as the receiving application, and the built server on free loopback ports."""
import json
import os
import re
import socket
import subprocess
import time

TIMEOUT = 20.0


def wait_for(what, condition, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def free_port(kind=socket.SOCK_STREAM):
    """A port the system has free for a socket of `kind` (the command listener's is UDP)."""
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Desktop:
    """A private session bus, a headless mutter with one virtual monitor, and wev's window on it."""

    def __init__(self, root, layout=None):
        """`layout`: (X11 layouts, options) the compositor starts with, else its default."""
        self.root = root
        self.layout = layout
        self.env = dict(os.environ, HOME=f"{root}/home", XDG_RUNTIME_DIR=f"{root}/run",
                        XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY="wayland-0",
                        NO_AT_BRIDGE="1", GTK_A11Y="none",  # no accessibility bus for the GTK window
                        # The server finds the user's home in the password database, not in HOME.
                        NV_APP_DIR=f"{root}/home/.local/share/Norvane")
        self.env.pop("DISPLAY", None)
        os.makedirs(self.env["HOME"])
        # mutter animates a new window for a moment, and a pointer entering meanwhile lands off the
        # window's final place: the private desktop runs without animations.
        self.env["GSETTINGS_BACKEND"] = "keyfile"
        settings = f"{root}/home/.config/glib-2.0/settings"
        os.makedirs(settings)
        with open(f"{settings}/keyfile", "w") as f:
            f.write("[org/gnome/desktop/interface]\nenable-animations=false\n")
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        self.processes = []
        try:
            self.start_all(root)
        except BaseException:
            self.close()
            raise

    def start_all(self, root):
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                          f"--address=unix:path={root}/bus"], stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        if self.layout:
            self.start_locale(root)
        self.start_compositor(root)

    def start_compositor(self, root):
        """mutter and wev's window on it."""
        self.compositor = self.start(["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x800"],
                                 log="mutter.log")
        wait_for("mutter's Wayland socket", lambda: os.path.exists(f"{root}/run/wayland-0"))
        self.start_wev()

    def start_wev(self):
        """wev's window, its events written to a file."""
        self.wev_log = f"{self.root}/wev.log"
        # Line buffering lets the test read each event as it comes.
        self.start(["stdbuf", "-oL", "wev"], log="wev.log")
        wait_for("wev's window", lambda: "activated" in self.wev())

    def stop_compositor(self):
        """The compositor stops (wev goes with it); start_compositor starts a new one on the same bus and socket."""
        self.compositor.terminate()
        self.compositor.wait(10)
        wait_for("the compositor's socket to go", lambda: not os.path.exists(f"{self.root}/run/wayland-0"))

    def start_locale(self, root):
        """A private system bus with the layout on it: mutter asks localed there."""
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                          f"--address=unix:path={root}/system_bus"], stdout=subprocess.PIPE)
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        here = os.path.dirname(os.path.abspath(__file__))
        locale = self.start(["/usr/bin/python3", f"{here}/fake_locale.py", *self.layout], stdout=subprocess.PIPE)
        assert locale.stdout.readline().strip() == b"ready", "the localed stand-in did not start"

    def start(self, argv, log=None, stdout=None, env=None):
        """`env`: variables added to the desktop's for this process."""
        out = open(f"{self.root}/{log}", "w") if log else stdout
        process = subprocess.Popen(argv, env=dict(self.env, **(env or {})), stdout=out,
                                   stderr=subprocess.STDOUT if log else None)
        self.processes.append(process)
        return process

    def wev(self):
        with open(self.wev_log, errors="replace") as f:
            return f.read()

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()


def write_conf(path, backend, session, http, extra=""):
    with open(path, "w") as f:
        f.write(f"[logger]\nlevel=DEBUG\nuse_console=1\nuse_system_log=0\n"
                f"[session]\nlistener=127.0.0.1:{session}\n[command]\nlistener=127.0.0.1:{free_port(socket.SOCK_DGRAM)}\n"
                f"[http]\nlistener=127.0.0.1:{http}\n[input]\nbackend={backend}\n{extra}")
    return path


class Server:
    """The built server on free loopback ports with the given [input] backend."""

    started = 0

    def __init__(self, desktop, backend, server, remote, extra=""):
        self.binary, self.remote_binary = server, remote
        self.desktop = desktop
        self.session, self.http = free_port(), free_port()
        Server.started += 1
        name = f"{desktop.root}/server-{backend}-{Server.started}"
        self.log = f"{name}.log"
        conf = write_conf(f"{name}.conf", backend, self.session, self.http, extra)
        self.process = subprocess.Popen([server, conf], env=desktop.env, stdout=open(self.log, "w"),
                                        stderr=subprocess.STDOUT)
        desktop.processes.append(self.process)  # stopped with the desktop when a check fails
        wait_for("the server to run", lambda: "RUNNING" in self.remote_http("status", check=False))

    def remote(self, *args, check=True):
        """A phone's request; with check=False its failure (input refused) is left to the test."""
        subprocess.run([self.remote_binary, "-p", str(self.session), *args], env=self.desktop.env, check=check,
                       stdout=subprocess.DEVNULL, stderr=None if check else subprocess.DEVNULL)

    def remote_output(self, *args):
        done = subprocess.run([self.remote_binary, "-p", str(self.session), *args], env=self.desktop.env,
                              capture_output=True, text=True, check=True)
        return done.stdout

    def status(self):
        """The server's /status reply, as norvane-remote prints it in JSON."""
        return json.loads(self.remote_http("--json", "status"))

    def remote_http(self, *args, check=True):
        done = subprocess.run([self.remote_binary, "--http-port", str(self.http), *args], env=self.desktop.env,
                              capture_output=True, text=True, check=check)
        return done.stdout

    def text_of_log(self):
        with open(self.log, errors="replace") as f:
            return f.read()

    def stop(self):
        self.process.terminate()
        assert self.process.wait(10) == 0, "the server did not stop in order"


def new_events(desktop, mark, pattern, count):
    """The matches of `pattern` in what wev printed after `mark`, once there are `count` of them."""
    return wait_for(f"{count} x {pattern!r} from wev",
                    lambda: (m := re.findall(pattern, desktop.wev()[mark:])) and len(m) >= count and m)


def key_events(desktop, mark):
    """(state, keysym name, utf8) of each key event after `mark`, as wev's first keyboard got them
    (wev binds a keyboard per seat capability change and prints each event once per keyboard)."""
    log = desktop.wev()[mark:]
    first = re.search(r"\[(\d+): +wl_keyboard\] key:", log)
    if not first:
        return []
    pattern = rf"\[{first.group(1)}: +wl_keyboard\] key: [^\n]*state: (\d) \(\w+\)\n +sym: (\S+) [^\n]*utf8: '([^']*)'"
    return re.findall(pattern, log)


def typed(desktop, mark):
    """The characters of the pressed keys after `mark`."""
    return "".join(utf8 for state, _, utf8 in key_events(desktop, mark) if state == "1")


RECEIVERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "receivers")
# Receivers of text on Wayland: a command that takes CONTENT READY (receiver.py), and its environment.
GTK_ENTRY = (["/usr/bin/python3", f"{RECEIVERS}/gtk_entry.py"], {})
QT_LINE_EDIT = (["/usr/bin/python3", f"{RECEIVERS}/qt_line_edit.py"], {"QT_QPA_PLATFORM": "wayland"})
# foot's own configuration stays out of the user's; its font is one every test machine has.
FOOT_TERMINAL = (["foot", "--config=/dev/null", "--font=DejaVu Sans Mono:size=8", "--",
                  "/usr/bin/python3", f"{RECEIVERS}/tty_raw.py"], {"LC_ALL": "C.UTF-8"})


def start_entry(desktop, name, *options, receiver=GTK_ENTRY, nudge=lambda: None):
    """A receiver (a GTK entry unless told) with the keyboard focus; its content file and process.
    `nudge` is called while the receiver does not know yet that it has the focus."""
    command, env = receiver
    content, ready = f"{desktop.root}/{name}.txt", f"{desktop.root}/{name}.ready"
    entry = desktop.start([*command, content, ready, *options], log=f"{name}.log", env=env)
    wait_for(f"{name} to take the focus", lambda: os.path.exists(ready) or entry.poll() is not None or nudge())
    assert entry.poll() is None, f"{name} ended at its start"
    return content, entry


def mixed_text(length):
    return ("Long text, typed whole: 0123456789 {[(<>)]} ~@#$%^&*_+=|\\/?!;:'\" AZaz " * (length // 40 + 1))[:length]

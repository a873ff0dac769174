#!/usr/bin/python3
"""The server on GNOME's remote desktop, end to end: a headless mutter on a private session bus, wev
as the receiving Wayland application, norvane-remote as the phone.

Usage: wayland_test.py SERVER NORVANE_REMOTE
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
import time

SERVER, REMOTE = sys.argv[1], sys.argv[2]
TIMEOUT = 20.0


def wait_for(what, condition, timeout=TIMEOUT):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Desktop:
    """A private session bus, a headless mutter with one virtual monitor, and wev's window on it."""

    def __init__(self, root):
        self.root = root
        self.env = dict(os.environ, HOME=f"{root}/home", XDG_RUNTIME_DIR=f"{root}/run",
                        XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY="wayland-0")
        self.env.pop("DISPLAY", None)
        os.makedirs(self.env["HOME"])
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
        self.start(["mutter", "--headless", "--wayland", "--no-x11", "--virtual-monitor", "1280x800"],
                   log="mutter.log")
        wait_for("mutter's Wayland socket", lambda: os.path.exists(f"{root}/run/wayland-0"))
        self.wev_log = f"{root}/wev.log"
        # wev writes to a file: line buffering lets the test read each event as it comes.
        self.start(["stdbuf", "-oL", "wev"], log="wev.log")
        wait_for("wev's window", lambda: "activated" in self.wev())

    def start(self, argv, log=None, stdout=None):
        out = open(f"{self.root}/{log}", "w") if log else stdout
        process = subprocess.Popen(argv, env=self.env, stdout=out, stderr=subprocess.STDOUT if log else None)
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


def write_conf(path, backend, session, http):
    with open(path, "w") as f:
        f.write(f"[logger]\nlevel=DEBUG\nuse_console=1\nuse_system_log=0\n"
                f"[session]\nlistener=127.0.0.1:{session}\n[command]\nlistener=127.0.0.1:{free_port()}\n"
                f"[http]\nlistener=127.0.0.1:{http}\n[input]\nbackend={backend}\n")
    return path


class Server:
    """The built server on free loopback ports with the given [input] backend."""

    def __init__(self, desktop, backend):
        self.desktop = desktop
        self.session, self.http = free_port(), free_port()
        self.log = f"{desktop.root}/server-{backend}.log"
        conf = write_conf(f"{desktop.root}/server-{backend}.conf", backend, self.session, self.http)
        self.process = subprocess.Popen([SERVER, conf], env=desktop.env, stdout=open(self.log, "w"),
                                        stderr=subprocess.STDOUT)
        desktop.processes.append(self.process)  # stopped with the desktop when a check fails
        wait_for("the server to run", lambda: "RUNNING" in self.remote_http("status", check=False))

    def remote(self, *args):
        subprocess.run([REMOTE, "-p", str(self.session), *args], env=self.desktop.env, check=True,
                       stdout=subprocess.DEVNULL)

    def remote_http(self, *args, check=True):
        done = subprocess.run([REMOTE, "--http-port", str(self.http), *args], env=self.desktop.env,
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


def test_pointer(desktop, server):
    # Into the middle of the screen, where wev's window is, then a known step.
    server.remote("move", "-5000", "-5000")
    server.remote("move", "640", "400")
    new_events(desktop, 0, r"wl_pointer\] enter", 1)
    mark = len(desktop.wev())
    server.remote("move", "7", "-3")
    server.remote("click", "left")
    positions = new_events(desktop, 0, r"motion: time: \d+; x, y: ([\d.]+), ([\d.]+)", 1)
    before = [p for p in re.findall(r"(?:motion: time: \d+;|enter: serial: \d+; surface: \d+,) x, y: ([\d.]+), ([\d.]+)",
                                     desktop.wev()[:mark])][-1]
    after = positions[-1]
    assert (float(after[0]) - float(before[0]), float(after[1]) - float(before[1])) == (7.0, -3.0), (before, after)
    for button, code in (("right", 273), ("middle", 274)):
        server.remote("click", button)
        new_events(desktop, mark, rf"button: {code} \(\w+\), state: 0", 1)
    buttons = new_events(desktop, mark, r"button: (\d+) \(\w+\), state: (\d)", 6)
    assert buttons == [("272", "1"), ("272", "0"), ("273", "1"), ("273", "0"), ("274", "1"), ("274", "0")], buttons
    print("pointer: relative move, left/right/middle clicks")


def test_wheel(desktop, server):
    mark = len(desktop.wev())
    for direction in ("up", "down", "left", "right"):
        server.remote("scroll", direction)
    steps = new_events(desktop, mark, r"axis: time: \d+; axis: (\d) \(\w+\), value: (-?[\d.]+)", 4)
    signs = [(axis, float(value) > 0) for axis, value in steps]
    assert signs == [("0", False), ("0", True), ("1", False), ("1", True)], steps
    print("wheel: up, down, left, right")


def test_keys(desktop, server):
    mark = len(desktop.wev())
    server.remote("key", "ctrl+shift+t")
    keys = wait_for("ctrl+shift+t in wev", lambda: (k := key_events(desktop, mark)) and len(k) >= 6 and k)
    states = [(state, sym) for state, sym, _ in keys]
    assert sorted(states[:2]) == [("1", "Control_L"), ("1", "Shift_L")], keys
    assert states[2:4] == [("1", "T"), ("0", "T")], keys
    assert sorted(states[4:]) == [("0", "Control_L"), ("0", "Shift_L")], keys
    print("keys: ctrl+shift+t")


def test_text(desktop, server):
    mark = len(desktop.wev())
    text = "Hello, Wayland 123 (a+b=c)?"
    server.remote("type", text)
    wait_for("the text in wev", lambda: typed(desktop, mark) == text)
    mark = len(desktop.wev())
    server.remote("type", "zé Ж!")
    wait_for("the characters the layout has", lambda: typed(desktop, mark) == "z !")
    wait_for("the line naming the others",
             lambda: re.search(r'WARN\] Could not type "éЖ": the keyboard layout has no key', server.text_of_log()))
    print("text: in the layout, and the characters outside it named")


def test_bad_backend(desktop):
    conf = write_conf(f"{desktop.root}/bad.conf", "wayland", free_port(), free_port())
    done = subprocess.run([SERVER, conf], env=desktop.env, capture_output=True, text=True, timeout=30)
    assert done.returncode == 1 and "input.backend: 'wayland'" in done.stdout + done.stderr, done
    print("configuration: an unknown backend stops the start")


def main():
    with tempfile.TemporaryDirectory(prefix="nv-wayland-") as root:
        desktop = Desktop(root)
        try:
            test_bad_backend(desktop)
            server = Server(desktop, "gnome")
            assert "input:    gnome backend" in server.remote_http("status")
            test_pointer(desktop, server)
            test_wheel(desktop, server)
            test_keys(desktop, server)
            test_text(desktop, server)
            server.stop()
        except BaseException:
            for name in ("wev.log", "mutter.log", "server-gnome.log"):
                path = f"{root}/{name}"
                if os.path.exists(path):
                    with open(path, errors="replace") as f:
                        print(f"--- {name} (end)\n{f.read()[-4000:]}")
            raise
        finally:
            desktop.close()


if __name__ == "__main__":
    main()

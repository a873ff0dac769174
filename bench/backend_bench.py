#!/usr/bin/python3
"""Backend driver: the built server on X11 (an Xvfb of its own, XTest) and on Wayland (a headless
mutter on a private session bus, GNOME's remote-desktop interface), each figure beside what the
machine does without the server in the same run:

- pointer latency, p50 and p99: from a MOUSE_MOVE frame's send (one pixel, a protocol version 3
  session) to the motion a client of the display reports (xev on X11, wev on Wayland), beside a
  bare injection of the same motion from this driver (XTest on its own connection; a remote-desktop
  session of its own on mutter) to the same client;
- a typed text (1,000 letters, digits and spaces; the paste fallback off) into a GTK 3 entry:
  characters per second until the entry holds it, and the characters that arrived wrong, beside
  bare keys at full speed (xdotool type --delay 0; the driver's own session's key events);
- a pasted text (10,000 characters: ASCII, accents, Cyrillic, 1,389 distinct CJK) into the same entry: the same
  figures, beside a bare paste on X11 (xclip, then xdotool's Shift+Insert; Wayland offers a
  program no clipboard of its own).

Medians over the rounds. Usage: backend_bench.py SERVER [ROUNDS [x11,gnome]]; bench/backend_bench runs it.
"""
import ctypes
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

import dbus
import msgpack

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "server", "tests", "wayland"))
from wayland_session import Desktop, free_port, wait_for, write_conf  # noqa: E402

RECEIVERS = os.path.join(HERE, "..", "server", "tests", "support", "receivers")
SAMPLES = 200
SETTLED = 3.0   # a typist whose receiver's text held still this long has stopped
TIMEOUT = 120.0
MOUSE_MOVE, INPUT_TEXT, AUTHORIZE = 1, 5, 10


def median(values):
    return sorted(values)[len(values) // 2]


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(p * len(values)))]


class LineWatch:
    """A client's standard output read by a thread; when each line matching `pattern` arrived."""

    def __init__(self, argv, env, pattern):
        self.process = subprocess.Popen(["stdbuf", "-oL", *argv], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL)
        self.pattern = re.compile(pattern.encode())
        self.times, self.text = [], b""
        self.changed = threading.Condition()
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            now = time.perf_counter()
            with self.changed:
                self.text += line
                if self.pattern.search(line):
                    self.times.append(now)
                self.changed.notify_all()

    def wait_count(self, count, timeout=10.0):
        """When the `count`-th matching line arrived."""
        with self.changed:
            if not self.changed.wait_for(lambda: len(self.times) >= count, timeout):
                raise RuntimeError(f"no event {count} from {self.process.args}")
            return self.times[count - 1]

    def close(self):
        self.process.terminate()
        self.process.wait(5)


class Phone:
    """One protocol version 3 session on the server's session port."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.index, self.uid = 1, 0
        self.send(AUTHORIZE, [1, 3])
        length, head_size = struct.unpack(">II", self.recv_exact(8))
        body = self.recv_exact(length - 4)
        self.uid = msgpack.unpackb(body[head_size:])[2]

    def recv_exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise RuntimeError("the server closed the session")
            data += chunk
        return data

    def send(self, kind, params):
        head, body = msgpack.packb([self.uid, kind, 1, self.index]), msgpack.packb(params)
        self.index += 1
        self.sock.sendall(struct.pack(">II", 4 + len(head) + len(body), len(head)) + head + body)


class Server:
    def __init__(self, binary, env, root, name, extra=""):
        self.session = free_port()
        conf = write_conf(f"{root}/{name}.conf", env["NV_BACKEND"], self.session, free_port(), extra)
        self.process = subprocess.Popen([binary, conf], env=env, stdout=open(f"{root}/{name}.log", "w"),
                                        stderr=subprocess.STDOUT)
        self.phone = wait_for("the server's session port", self.connect)

    def connect(self):
        try:
            return Phone(self.session)
        except OSError:
            return None

    def close(self):
        self.process.terminate()
        self.process.wait(10)


# ---- bare injection, the machine's limit

class XTest:
    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.dpy = ctypes.c_void_p(self.x11.XOpenDisplay(display.encode()))
        if not self.dpy:
            raise RuntimeError(f"cannot open {display}")

    def motion(self, dx):
        self.xtst.XTestFakeRelativeMotionEvent(self.dpy, dx, 0, 0)
        self.x11.XFlush(self.dpy)


class MutterSession:
    """A remote-desktop session of the driver's own on mutter."""

    # evdev codes of the US layout's letters, digits and space
    KEYS = dict(zip("qwertyuiop", range(16, 26)), **dict(zip("asdfghjkl", range(30, 39))),
                **dict(zip("zxcvbnm", range(44, 51))), **dict(zip("1234567890", range(2, 12))), **{" ": 57})

    def __init__(self, address):
        bus = dbus.bus.BusConnection(address)
        desktop = bus.get_object("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop")
        path = desktop.CreateSession(dbus_interface="org.gnome.Mutter.RemoteDesktop")
        self.session = dbus.Interface(bus.get_object("org.gnome.Mutter.RemoteDesktop", path),
                                      "org.gnome.Mutter.RemoteDesktop.Session")
        self.session.Start()
        self.key(42)  # a new keyboard device loses its first key

    def motion(self, dx):
        self.session.NotifyPointerMotionRelative(float(dx), 0.0)

    def key(self, code):
        self.session.NotifyKeyboardKeycode(dbus.UInt32(code), True)
        self.session.NotifyKeyboardKeycode(dbus.UInt32(code), False)

    def type(self, text):
        for c in text:
            self.key(self.KEYS[c])


# ---- the displays

class X11Display:
    backend, name = "x11", "x11 (Xvfb, XTest)"

    def __init__(self, root):
        self.number = next(n for n in range(150, 250) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        self.display = f":{self.number}"
        self.xvfb = subprocess.Popen(["Xvfb", self.display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                                     stderr=subprocess.DEVNULL)
        wait_for("Xvfb", lambda: os.path.exists(f"/tmp/.X11-unix/X{self.number}"))
        self.env = dict(os.environ, DISPLAY=self.display, HOME=f"{root}/home", NV_BACKEND="x11",
                        NV_APP_DIR=f"{root}/app", NO_AT_BRIDGE="1", GDK_BACKEND="x11")
        self.env.pop("WAYLAND_DISPLAY", None)
        os.makedirs(self.env["HOME"], exist_ok=True)
        self.watch = LineWatch(["xev", "-root", "-event", "mouse"], self.env, r"^MotionNotify")
        self.bare = XTest(self.display)

    def prepare_pointer(self, phone):
        pass

    def bare_type(self, text):
        subprocess.run(["xdotool", "type", "--delay", "0", text], env=self.env, check=True)

    def bare_paste_prepare(self, text):
        """xclip owns the clipboard with the text (until it is stopped)."""
        clip = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-quiet"], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        clip.stdin.write(text.encode())
        clip.stdin.close()
        wait_for("xclip to own the clipboard", lambda: subprocess.run(
            ["xclip", "-selection", "clipboard", "-o"], env=self.env, capture_output=True).stdout == text.encode())
        return clip

    def bare_paste(self, text):
        subprocess.run(["xdotool", "key", "shift+Insert"], env=self.env, check=True)

    def close(self):
        self.watch.close()
        self.xvfb.terminate()
        self.xvfb.wait(5)


class WaylandDisplay:
    backend, name = "gnome", "gnome (headless mutter)"

    def __init__(self, root):
        display = self

        class BenchDesktop(Desktop):
            def start_wev(self):
                display.watch = LineWatch(["wev"], self.env, r"wl_pointer\] motion")
                wait_for("wev's window", lambda: b"activated" in display.watch.text)

        self.desktop = BenchDesktop(root)
        self.env = dict(self.desktop.env, NV_BACKEND="gnome")
        self.bare = MutterSession(self.env["DBUS_SESSION_BUS_ADDRESS"])

    def prepare_pointer(self, phone):
        """Into the middle of the screen, where wev's window is."""
        phone.send(MOUSE_MOVE, [-500000, -500000])
        # The server merges motions still queued, so the walk goes in small steps until it enters.
        wait_for("the pointer in wev's window",
                 lambda: b"wl_pointer] enter" in self.watch.text or phone.send(MOUSE_MOVE, [1000, 1000]))
        wait_for("the walk's last motions", self.quiet)

    def quiet(self):
        """True when no motion arrived for a moment."""
        count = len(self.watch.times)
        time.sleep(0.3)
        return len(self.watch.times) == count

    def bare_type(self, text):
        self.bare.type(text)

    bare_paste = bare_paste_prepare = None

    def close(self):
        self.watch.close()
        self.desktop.close()


# ---- measurements

def pointer_latency(display, move):
    """p50 and p99 of SAMPLES motions, each from `move` to the watching client's line."""
    times = []
    for i in range(SAMPLES):
        before = len(display.watch.times)
        start = time.perf_counter()
        move(1 if i % 2 == 0 else -1)
        times.append(display.watch.wait_count(before + 1) - start)
        time.sleep(0.005)  # a finger's pace, not a flood
    return percentile(times, 0.5) * 1e3, percentile(times, 0.99) * 1e3


def start_entry(display, root, name):
    content, ready = f"{root}/{name}.txt", f"{root}/{name}.ready"
    for path in (content, ready):
        if os.path.exists(path):
            os.remove(path)
    entry = subprocess.Popen(["/usr/bin/python3", f"{RECEIVERS}/gtk_entry.py", content, ready], env=display.env,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(f"{name} to take the focus", lambda: os.path.exists(ready))
    return content, entry


def wrong_characters(expected, received):
    common = min(len(expected), len(received))
    return max(len(expected), len(received)) - common + sum(a != b for a, b in zip(expected, received))


def watch_text(content, expected, start):
    """chars/s until the last change, and the wrong characters, once the text is there or settled."""
    seen, changed = "", start
    while True:
        with open(content, encoding="utf-8", errors="replace") as f:
            text = f.read()
        now = time.perf_counter()
        if text != seen:
            seen, changed = text, now
        if seen == expected or now - changed > SETTLED or now - start > TIMEOUT:
            break
        time.sleep(0.002)
    rate = len(seen) / (changed - start) if seen else 0.0
    return rate, wrong_characters(expected, seen)


def text_into_entry(display, root, name, send, text, prepare=None):
    """`prepare` runs before the clock starts and may give a process to stop at the end."""
    content, entry = start_entry(display, root, name)
    helper = prepare(text) if prepare else None
    start = time.perf_counter()
    send(text)
    result = watch_text(content, text, start)
    for process in (entry, helper):
        if process:
            process.terminate()
            process.wait(5)
    return result


def texts():
    seed, letters = 12345, "abcdefghijklmnopqrstuvwxyz0123456789 "
    typed = ""
    for _ in range(1000):
        seed = (seed * 1664525 + 1013904223) % 2**32
        typed += letters[(seed >> 8) % len(letters)]
    block = "Long text, pasted whole: 0123456789 {[(<>)]} ~@#$%^&*_+=|\\/?!;:'\" AZaz "
    # Far more distinct characters outside the layout than X11 has spare keys: the server pastes it
    # there too.
    others = "Zoë, Жук & " + "".join(chr(0x4E00 + 7 * i) for i in range(1400 - 11))
    pasted = (block * 200)[:8600] + others
    return typed, pasted


def rounds(count, measure):
    results = [measure() for _ in range(count)]
    return tuple(median([r[i] for r in results]) for i in range(len(results[0])))


def bench_backend(make_display, server_binary, count, root):
    display = make_display(root)
    rows = []
    typed, pasted = texts()
    try:
        server = Server(server_binary, display.env, root, "server-pointer")
        display.prepare_pointer(server.phone)
        ours = rounds(count, lambda: pointer_latency(display, lambda dx: server.phone.send(MOUSE_MOVE, [dx * 100, 0])))
        bare = rounds(count, lambda: pointer_latency(display, display.bare.motion))
        rows.append(("pointer latency p50", f"{ours[0]:.2f} ms", f"{bare[0]:.2f} ms", ours[0] / bare[0]))
        rows.append(("pointer latency p99", f"{ours[1]:.2f} ms", f"{bare[1]:.2f} ms", ours[1] / bare[1]))
        server.close()
        for kind, text, extra in (("typed", typed, "clipboard_fallback=0\n"), ("pasted", pasted, "")):
            server = Server(server_binary, display.env, root, f"server-{kind}", extra)
            phone = server.phone
            ours = rounds(count, lambda: text_into_entry(display, root, f"{kind}-ours",
                                                         lambda t: phone.send(INPUT_TEXT, t), text))
            server.close()
            bare_send, prepare = ((display.bare_type, None) if kind == "typed"
                                  else (display.bare_paste, display.bare_paste_prepare))
            bare = (rounds(count, lambda: text_into_entry(display, root, f"{kind}-bare", bare_send, text, prepare))
                    if bare_send else None)
            label = f"{len(text):,} chars {kind}"
            rows.append((f"{label}, chars/s", f"{ours[0]:.0f}", f"{bare[0]:.0f}" if bare else "-",
                         ours[0] / bare[0] if bare and bare[0] else None))
            rows.append((f"{label}, wrong", f"{ours[1]:.0f}", f"{bare[1]:.0f}" if bare else "-", None))
    finally:
        display.close()
    return rows


def main():
    server_binary = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    print("| Backend | Figure | norvane | bare injection | ratio |")
    print("|---|---|---|---|---|")
    chosen = sys.argv[3].split(",") if len(sys.argv) > 3 else ["x11", "gnome"]
    for make_display in (d for d in (X11Display, WaylandDisplay) if d.backend in chosen):
        with tempfile.TemporaryDirectory(prefix="nv-backend-bench-") as root:
            for figure, ours, bare, ratio in bench_backend(make_display, server_binary, count, root):
                print(f"| {make_display.name} | {figure} | {ours} | {bare} | {'' if ratio is None else f'{ratio:.2f}'} |",
                      flush=True)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    main()

#!/usr/bin/python3
"""The server on KDE Plasma's KWin, end to end: a headless KWin on a private session bus that grants
its fake input to the server through a .desktop file, wev and a GTK entry as the receiving
applications, norvane-remote as the phone.

Usage: kde_test.py SERVER NORVANE_REMOTE KDE_BRIDGE_PROBE
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

from kwin_session import KwinDesktop
from wayland_session import Server, mixed_text, new_events, start_entry, typed, wait_for
from wayland_test import check_no_backend, test_compositor_restart, test_german, test_keys, test_second_group

SERVER, REMOTE, PROBE = sys.argv[1], sys.argv[2], sys.argv[3]


def test_without_grant(root):
    """Without the .desktop grant KWin hides its fake input, and this bus has no portal: auto takes no
    backend and says once what it looked for; kde names why it cannot post."""
    desktop = KwinDesktop(f"{root}/nogrant", granted=[])
    try:
        check_no_backend(Server(desktop, "auto", SERVER, REMOTE),
                         ("offers neither the wlroots virtual keyboard nor KWin's fake input, and the session bus has neither",))
        server = Server(desktop, "kde", SERVER, REMOTE)
        server.remote("key", "shift", check=False)
        wait_for("the reason in the log", lambda: "does not offer KWin's fake input to this program" in server.text_of_log())
        server.stop()
    finally:
        desktop.close()
    print("no grant: auto takes none with one error, kde names the missing grant")


def test_killed_holding_shift(desktop, server):
    """KWin keeps a key a fake-input device held down after its connection went with a killed server;
    the next start releases it from the record."""
    phone = subprocess.Popen([REMOTE, "-p", str(server.session), "interactive"], env=desktop.env, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, text=True)
    desktop.processes.append(phone)
    record = f"{desktop.env['NV_APP_DIR']}/held-input"
    phone.stdin.write("key --press shift\n")
    phone.stdin.flush()
    # The record names the keys of the text typed before until that text is done.
    wait_for("the record of the held Shift, naming its backend",
             lambda: os.path.exists(record) and open(record).read() == "display wayland-0\nbackend kde\nkey 50\n")
    server.process.kill()
    server.process.wait(10)
    phone.stdin.close()
    phone.wait(10)
    server = Server(desktop, "kde", SERVER, REMOTE)
    wait_for("the release named", lambda: "Released 1 keys and buttons that a server which ended abruptly" in server.text_of_log())
    mark = len(desktop.wev())
    server.remote("type", "ab")
    wait_for("ab in wev, without Shift", lambda: typed(desktop, mark) == "ab")
    print("killed holding Shift: released at the next start")
    return server


def first_pointer(desktop):
    """wev binds a pointer per capability change and prints each event once per pointer: the first
    one's object number, to read each event once."""
    return re.search(r"\[(\d+): +wl_pointer\]", desktop.wev()).group(1)


def test_pointer(desktop, server):
    """Relative steps land exactly; the buttons press and release in order."""
    # KWin starts the pointer in the middle of the screen, on wev's window: out to the corner, then
    # back in to a known place, where wev reports the entry.
    server.remote("move", "-5000", "-5000")
    server.remote("move", "640", "400")
    enter = new_events(desktop, 0, r"wl_pointer\] leave[\s\S]*?wl_pointer\] enter: [^\n]*x, y: ([\d.]+), ([\d.]+)", 1)[0]
    pointer = first_pointer(desktop)
    position = (float(enter[0]), float(enter[1]))
    for step in ((7, -3), (-120, 45), (1, 1)):
        mark = len(desktop.wev())
        server.remote("move", str(step[0]), str(step[1]))
        after = new_events(desktop, mark, rf"\[{pointer}: +wl_pointer\] motion: time: -?\d+; x, y: ([\d.]+), ([\d.]+)", 1)[0]
        assert (float(after[0]) - position[0], float(after[1]) - position[1]) == step, (position, after)
        position = (float(after[0]), float(after[1]))
    mark = len(desktop.wev())
    for button in ("left", "right", "middle"):
        server.remote("click", button)
    buttons = new_events(desktop, mark, rf"\[{pointer}: +wl_pointer\] button: [^\n]*button: (\d+) \(\w+\), state: (\d)", 6)
    assert buttons == [("272", "1"), ("272", "0"), ("273", "1"), ("273", "0"), ("274", "1"), ("274", "0")], buttons
    print("pointer: relative steps exact, left/right/middle clicks")


def test_absolute(desktop):
    """The bridge places the pointer at points of the screen (the server itself moves relatively):
    the same point twice is the same place, another point as far from it as on the screen."""
    places = []
    for point in ((700, 450), (400, 300), (700, 450)):
        mark = len(desktop.wev())
        done = subprocess.run([PROBE, str(point[0]), str(point[1])], env=desktop.env, capture_output=True, text=True)
        assert done.returncode == 0, done
        place = new_events(desktop, mark, rf"\[{first_pointer(desktop)}: +wl_pointer\] (?:motion: time: -?\d+;|enter: [^\n]*) "
                           r"x, y: ([\d.]+), ([\d.]+)", 1)[0]
        places.append((float(place[0]), float(place[1])))
    assert places[2] == places[0] and (places[0][0] - places[1][0], places[0][1] - places[1][1]) == (300, 150), places
    print("pointer: absolute positions through the bridge, exact")


def test_wheel(desktop, server):
    """A wheel step is one notch as KWin counts them (15)."""
    mark = len(desktop.wev())
    for direction in ("up", "down", "left", "right"):
        server.remote("scroll", direction)
    steps = new_events(desktop, mark, rf"\[{first_pointer(desktop)}: +wl_pointer\] axis: time: -?\d+; axis: (\d) \(\w+\), "
                       r"value: (-?[\d.]+)", 4)
    assert [(axis, float(value)) for axis, value in steps] == [("0", -15), ("0", 15), ("1", -15), ("1", 15)], steps
    print("wheel: up, down, left, right, a notch each")


def test_text(desktop, server):
    mark = len(desktop.wev())
    text = "Hello, KWin 123 (a+b=c)?"
    server.remote("type", text)
    wait_for("the text in wev", lambda: typed(desktop, mark) == text)
    mark = len(desktop.wev())
    server.remote("type", "zé Ж!")
    wait_for("the characters the layout has", lambda: typed(desktop, mark) == "z !")
    wait_for("the line naming the others",
             lambda: re.search(r'WARN\] Could not type "éЖ": the keyboard layout has no key for them and the kde input '
                               r'backend could not paste', server.text_of_log()))
    print("text: in the layout; the characters outside it named (no clipboard for KWin's fake input)")


def test_long_text(desktop, server):
    """A long text reaches a GTK entry whole: keys are paced to what the application reads."""
    content, entry = start_entry(desktop, "gtk-typed")
    text = mixed_text(600)
    server.remote("type", text)
    wait_for("the typed text in the entry", lambda: open(content, encoding="utf-8").read() == text or entry.poll(),
             timeout=120)
    assert entry.poll() is None, "the compositor disconnected the entry"
    entry.terminate()
    print("text: 600 characters typed into a GTK entry, whole")


def test_layouts(root):
    """AltGr on a German layout; with two layouts, the keys of the one KWin has active."""
    for number, (layout, check) in enumerate(((("de", ""), test_german), (("us,de", "grp:caps_toggle"), test_second_group))):
        desktop = KwinDesktop(f"{root}/layout{number}", [SERVER], layout)
        try:
            server = Server(desktop, "kde", SERVER, REMOTE, "clipboard_fallback=0\n")
            check(desktop, server)
            server.stop()
        finally:
            desktop.close()


def main():
    with tempfile.TemporaryDirectory(prefix="nv-kde-") as root:
        try:
            test_without_grant(root)
            desktop = KwinDesktop(f"{root}/granted", [SERVER, PROBE])
            try:
                server = Server(desktop, "auto", SERVER, REMOTE)
                assert "input:    kde backend" in server.remote_http("status")
                assert "Input backend: kde" in server.text_of_log()
                test_pointer(desktop, server)
                test_absolute(desktop)
                test_wheel(desktop, server)
                test_keys(desktop, server)
                test_text(desktop, server)
                test_long_text(desktop, server)
                server = test_killed_holding_shift(desktop, server)
                test_compositor_restart(desktop, server, "kde", "KWin's fake input ended")
                server.stop()
            finally:
                desktop.close()
            test_layouts(root)
        except BaseException:
            for name in ("wev.log", "kwin.log", "gtk-typed.log", "server-*.log"):
                for path in glob.glob(f"{root}/**/{name}", recursive=True):
                    with open(path, errors="replace") as f:
                        print(f"--- {os.path.relpath(path, root)} (end)\n{f.read()[-4000:]}")
            raise


if __name__ == "__main__":
    main()

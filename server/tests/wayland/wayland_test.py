#!/usr/bin/python3
"""The server on GNOME's remote desktop, end to end: a headless mutter on a private session bus, wev as
the receiving Wayland application, norvane-remote as the phone.

Usage: wayland_test.py SERVER NORVANE_REMOTE
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import types

from wayland_session import (FOOT_TERMINAL, QT_LINE_EDIT, Desktop, Server, key_events, mixed_text, new_events,
                             start_entry, typed, wait_for)

SERVER, REMOTE = sys.argv[1], sys.argv[2]


def test_pointer(desktop, server):
    # Into the middle of the screen, where wev's window is, then a known step.
    server.remote("move", "-5000", "-5000")
    server.remote("move", "640", "400")
    new_events(desktop, 0, r"wl_pointer\] enter", 1)
    # The device's events arrive in order: once a click after the moves is in, so are all their motions.
    server.remote("click", "left")
    new_events(desktop, 0, r"button: 272 \(\w+\), state: 0", 1)
    mark = len(desktop.wev())
    before = re.findall(r"(?:motion: time: -?\d+;|enter: serial: \d+; surface: \d+,) x, y: ([\d.]+), ([\d.]+)",
                        desktop.wev()[:mark])[-1]
    server.remote("move", "7", "-3")
    # mutter may follow the enter with a motion to the same place: the step is the first motion elsewhere.
    after = wait_for("the step in wev", lambda: next(
        (p for p in re.findall(r"motion: time: -?\d+; x, y: ([\d.]+), ([\d.]+)", desktop.wev()[mark:]) if p != before),
        None))
    assert (float(after[0]) - float(before[0]), float(after[1]) - float(before[1])) == (7.0, -3.0), (before, after)
    server.remote("click", "left")
    new_events(desktop, mark, r"button: 272 \(\w+\), state: 0", 1)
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
    steps = new_events(desktop, mark, r"axis: time: -?\d+; axis: (\d) \(\w+\), value: (-?[\d.]+)", 4)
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


def test_text_without_paste(desktop, server):
    mark = len(desktop.wev())
    text = "Hello, Wayland 123 (a+b=c)?"
    server.remote("type", text)
    wait_for("the text in wev", lambda: typed(desktop, mark) == text)
    mark = len(desktop.wev())
    server.remote("type", "zé Ж!")
    wait_for("the characters the layout has", lambda: typed(desktop, mark) == "z !")
    wait_for("the line naming the others",
             lambda: re.search(r'WARN\] Could not type "éЖ": the keyboard layout has no key for them and the gnome input backend could not paste', server.text_of_log()))
    server.remote("key", "ж")
    wait_for("the line naming a key the layout lacks",
             lambda: re.search(r'WARN\] Could not type "ж": the keyboard layout has no key', server.text_of_log()))
    print("text: in the layout, and with the paste fallback off, the characters outside it named")


def test_compositor_restart(desktop, server, backend="gnome", ended="GNOME's remote-desktop session ended"):
    """The compositor stops in the middle of a text and a new one starts: the text stops there, the
    loss is named once and shown in /status, and the server makes its new input as soon as the
    compositor is back, before any input asks for it. `ended`: the bridge's line naming the loss."""
    server.remote("key", "shift")
    assert server.status()["input_active"] is True
    mark, log_mark = len(desktop.wev()), len(server.text_of_log())
    text = "in progress " * 800
    server.remote("type", text)
    wait_for("the text under way", lambda: len(typed(desktop, mark)) >= 20)
    desktop.stop_compositor()
    before = typed(desktop, mark)
    assert len(before) < len(text) and text.startswith(before), "the text was not under way"
    wait_for("/status to show input inactive", lambda: server.status()["input_active"] is False)
    assert "backend, inactive" in server.remote_http("status")
    desktop.start_compositor(desktop.root)
    wait_for("/status to show input active again", lambda: server.status()["input_active"] is True)
    wait_for("the new session, made without an input", lambda: f"Input is possible again: the display or compositor "
             f"of the {backend} input backend is back and a new input session was made" in server.text_of_log())
    server.remote("type", "back")
    # The new wev has seen nothing else: none of the earlier text went on into the new session.
    wait_for("the text on the new compositor", lambda: typed(desktop, 0) == "back")
    log = server.text_of_log()
    assert len(re.findall(re.escape(ended), log)) == 1, log
    assert len(re.findall(r"enter_text failed", log[log_mark:])) == 1, log
    assert len(re.findall(rf"ERROR\] Input stopped: the display or compositor of the {backend} input backend is gone",
                          log)) == 1, log
    assert len(re.findall(r"Input is possible again", log)) == 1, log
    print(f"compositor restart: the text under way stopped ({len(before)} of {len(text)} characters), the loss "
          "named once and shown in /status, new input made before the first input")


def long_mixed_text():
    """10,000 characters: ASCII, accents, Cyrillic and CJK, none a line break."""
    return mixed_text(8600) + "Zoë, Жук & 東京 " * 100


def test_long_typed_text(desktop, server):
    """Keys are paced to what the application reads: the compositor disconnects one that falls behind."""
    server.remote("key", "shift")  # the session's keyboard, for the new window to take the focus
    content, entry = start_entry(desktop, "gtk-typed")
    text = mixed_text(600)
    server.remote("type", text)
    try:
        wait_for("the typed text in the entry", lambda: open(content, encoding="utf-8").read() == text or entry.poll())
    except AssertionError:
        print(f"the entry holds {open(content, encoding='utf-8').read()!r}")
        raise
    assert entry.poll() is None, "the compositor disconnected the entry"
    entry.terminate()
    print("text: 600 characters typed through paced keys, whole")


def test_paste_and_fetch(desktop, server):
    """Characters outside the layout come through the session clipboard; the text fetch reads it."""
    # The compositor removed the keyboard of the earlier server's session; a window takes the focus
    # only once the seat has one again.
    server.remote("key", "shift")
    # The entry is busy for a moment on the paste keystroke: it reads the clipboard only after the
    # compositor's own read of the new text, which must not be taken for the entry's.
    content, _ = start_entry(desktop, "gtk", "--stall-ms", "300", "--stall-at", "2")
    text = "Zoë, Жук & 東京"
    server.remote("type", text)
    wait_for("the pasted text in the entry", lambda: open(content, encoding="utf-8").read() == text)
    server.remote("key", "ё")  # a single key the layout lacks is pasted like a text
    wait_for("the pasted key in the entry", lambda: open(content, encoding="utf-8").read() == text + "ё")
    assert server.remote_output("get") == text + "ё\n"
    long = long_mixed_text()
    server.remote("type", long)  # 10,000 characters, pasted in one go
    wait_for("the long text in the entry", lambda: open(content, encoding="utf-8").read() == text + "ё" + long)
    print("paste: characters outside the layout through the session clipboard; the text fetch")


def test_long_text_in_qt_and_terminal(desktop, server):
    """The long mixed text arrives whole in a Qt line edit and in a terminal reading its tty raw."""
    text = long_mixed_text()
    for name, receiver in (("qt", QT_LINE_EDIT), ("foot", FOOT_TERMINAL)):
        # A terminal that had the focus before its program asked for focus reports learns it from a
        # key: spaces until it answers (they come before the text, the server keeping their order).
        content, entry = start_entry(desktop, name, receiver=receiver, nudge=lambda: server.remote("key", "space"))
        server.remote("type", text)
        wait_for(f"the long text in {name}",
                 lambda: open(content, encoding="utf-8").read().lstrip(" ") == text or entry.poll() is not None)
        assert entry.poll() is None, f"{name} ended (the compositor disconnected it?)"
        entry.terminate()
        entry.wait(10)
    print("text: 10,000 mixed characters whole in a Qt line edit and in foot")


def test_german(desktop, server):
    """Third-level characters (AltGr) as single keys too, and shortcuts on the layout's own keys."""
    mark = len(desktop.wev())
    server.remote("type", "zy@{\\|~")
    wait_for("the text in wev", lambda: typed(desktop, mark) == "zy@{\\|~")
    for key in "@{\\|~":
        mark = len(desktop.wev())
        server.remote("key", key)
        wait_for(f"the single key {key} in wev", lambda: typed(desktop, mark) == key)
    mark = len(desktop.wev())
    server.remote("key", "ctrl+z")
    wait_for("ctrl+z in wev", lambda: typed(desktop, mark) == "\x1a")
    pressed = set(re.findall(r"key: (\d+); state: 1", desktop.wev()[mark:]))
    assert "29" in pressed and "52" not in pressed, f"Z sits where US keyboards have Y: {pressed}"
    print("layout de: AltGr characters in texts and as single keys; ctrl+z on the German Z")


def test_second_group(desktop, server):
    """With two input sources, the characters follow the active one (switched here with Caps Lock)."""
    for group in ("us", "de"):
        mark = len(desktop.wev())
        server.remote("type", "zy@")
        wait_for(f"zy@ in wev ({group} active)", lambda: typed(desktop, mark) == "zy@")
        mark = len(desktop.wev())
        server.remote("key", "@")
        wait_for(f"the single key @ in wev ({group} active)", lambda: typed(desktop, mark) == "@")
        server.remote("key", "caps-lock")
    print("layouts us,de: texts and single keys follow the active group")


def test_killed_holding_altgr(desktop, server):
    """A server killed while it holds an AltGr character: GNOME counts the AltGr it pressed for the
    character for no session, so it stays down (and every later AltGr character comes out as its plain
    key) until the next start releases it from the record."""
    mark = len(desktop.wev())
    # One session that stays open: the server releases what a phone holds when its session closes.
    phone = subprocess.Popen([REMOTE, "-p", str(server.session), "interactive"], env=desktop.env, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, text=True)
    desktop.processes.append(phone)
    phone.stdin.write("key --press @\n")
    phone.stdin.flush()
    wait_for("@ pressed in wev", lambda: typed(desktop, mark) == "@")
    record = f"{desktop.env['NV_APP_DIR']}/held-input"
    with open(record) as f:
        assert re.fullmatch(r"display wayland-0\nbackend gnome\nkeysym 64 \d+\n", f.read()), "the record names its backend"
    server.process.kill()
    server.process.wait(10)
    phone.stdin.close()
    phone.wait(10)
    server = Server(desktop, "gnome", SERVER, REMOTE, "clipboard_fallback=0\n")
    wait_for("the release named", lambda: "Released 1 keys and buttons that a server which ended abruptly" in server.text_of_log())
    assert not os.path.exists(record), "the record is removed once nothing is held"
    # The release strikes the key once more where the killed server's keyboard is still on the seat: the
    # text is what comes last, on whichever keyboard wev has by then (each event once, by its serial).
    server.remote("type", "q@q")
    pressed = r"wl_keyboard\] key: serial: (\d+); [^\n]*state: 1 \(pressed\)\n +sym: \S+ +\(\d+\), utf8: '([^']*)'"
    wait_for("q@q in wev", lambda: "".join(dict(re.findall(pressed, desktop.wev()[mark:])).values()).endswith("@q@q"))
    print("killed holding AltGr: released at the next start, AltGr characters right again")
    return server


def test_layouts(root):
    for number, (layout, checks) in enumerate(((("de", ""), (test_german, test_killed_holding_altgr)),
                                                (("us,de", "grp:caps_toggle"), (test_second_group,)))):
        desktop = Desktop(f"{root}/layout{number}", layout)
        try:
            server = Server(desktop, "gnome", SERVER, REMOTE, "clipboard_fallback=0\n")
            for check in checks:
                server = check(desktop, server) or server
            server.stop()
        finally:
            desktop.close()


def check_no_backend(server, named):
    """The server runs with no input backend: /status says so, a key is dropped, and the one error of
    its log (the bridge's or its own) names each of `named`. The server is stopped."""
    status = server.status()
    assert (status["input_backend"], status["input_active"]) == ("none", False), status
    server.remote("key", "shift", check=False)
    wait_for("the dropped key", lambda: "Dropped 1 input operations" in server.text_of_log())
    server.stop()
    errors = re.findall(r"(?:ERROR\]|error inputbridge[:\w]*\]) .*", server.text_of_log())
    assert len(errors) == 1 and all(text in errors[0] for text in named), errors


def test_nothing_fits(root):
    """A Wayland session whose compositor cannot be reached, with a session bus offering neither the
    portal nor GNOME's interface, or no session bus at all: auto takes no backend, says once what it
    looked for, and the server runs with input inactive; a portal asked for by name is named missing."""
    cases = (("an empty bus", "the session bus has neither the RemoteDesktop portal nor GNOME's remote desktop"),
             ("no bus", "there is no session bus"))
    for number, (bus, named) in enumerate(cases):
        session = types.SimpleNamespace(root=f"{root}/nothing{number}", processes=[])
        os.makedirs(f"{session.root}/run", mode=0o700)
        session.env = dict(os.environ, HOME=session.root, XDG_RUNTIME_DIR=f"{session.root}/run",
                           XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY="wayland-gone",
                           NV_APP_DIR=f"{session.root}/app", DBUS_SESSION_BUS_ADDRESS=f"unix:path={session.root}/no-bus")
        session.env.pop("DISPLAY", None)
        try:
            if bus == "an empty bus":
                daemon = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                           f"--address=unix:path={session.root}/bus"], env=session.env, stdout=subprocess.PIPE)
                session.processes.append(daemon)
                session.env["DBUS_SESSION_BUS_ADDRESS"] = daemon.stdout.readline().decode().strip()
            check_no_backend(Server(session, "auto", SERVER, REMOTE),
                             ("No input backend fits this session: no X11 session, WAYLAND_DISPLAY=wayland-gone cannot be reached", named))
            if bus == "an empty bus":
                server = Server(session, "portal", SERVER, REMOTE)
                server.remote("key", "a", check=False)
                missing = "cannot simulate input: the RemoteDesktop portal is missing (not installed, or not on the session bus)"
                wait_for("the missing portal named", lambda: missing in server.text_of_log())
                assert "permission" not in server.text_of_log()
                server.stop()
        finally:
            for process in session.processes:
                process.terminate()
                process.wait(10)
    print("nothing fits: auto takes none, one error names what was looked for; a missing portal is named missing")


def test_bad_backend(desktop):
    server = Server(desktop, "wayland", SERVER, REMOTE)
    assert server.status()["input_backend"] == "gnome", server.status()
    server.stop()
    log = server.text_of_log()
    assert log.count("[WARN] input.backend 'wayland' is not an input backend of this platform: using auto\n") == 1, log
    print("configuration: an unknown backend is named, and auto serves")


def main():
    with tempfile.TemporaryDirectory(prefix="nv-wayland-") as root:
        desktop = Desktop(root)
        try:
            test_bad_backend(desktop)
            test_nothing_fits(root)
            # No portal on this bus: auto takes GNOME's own interface.
            server = Server(desktop, "auto", SERVER, REMOTE, "clipboard_fallback=0\n")
            assert "input:    gnome backend" in server.remote_http("status")
            test_pointer(desktop, server)
            test_wheel(desktop, server)
            test_keys(desktop, server)
            test_text_without_paste(desktop, server)
            test_long_typed_text(desktop, server)
            test_compositor_restart(desktop, server)
            server.stop()
            server = Server(desktop, "gnome", SERVER, REMOTE)
            test_paste_and_fetch(desktop, server)
            test_long_text_in_qt_and_terminal(desktop, server)
            server.stop()
            desktop.close()
            test_layouts(root)
        except BaseException:
            for name in ("wev.log", "mutter.log", "gtk.log", "gtk-typed.log", "qt.log", "foot.log", "server-*.log"):
                for path in glob.glob(f"{root}/**/{name}", recursive=True):
                    with open(path, errors="replace") as f:
                        print(f"--- {os.path.relpath(path, root)} (end)\n{f.read()[-4000:]}")
            raise
        finally:
            desktop.close()


if __name__ == "__main__":
    main()

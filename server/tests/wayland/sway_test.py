#!/usr/bin/python3
"""The server on a wlroots compositor, end to end: a headless sway on a private session bus, wev and a
GTK entry as the receiving Wayland applications, norvane-remote as the phone. Input goes through the
compositor's virtual keyboard (with keymaps of the server's own) and virtual pointer.

Usage: sway_test.py SERVER NORVANE_REMOTE BRIDGE_CALL
"""
import glob
import os
import re
import subprocess
import sys
import tempfile
import time

from sway_session import SwayDesktop
from wayland_session import Server, key_events, new_events, typed, wait_for
from wayland_test import test_compositor_restart

SERVER, REMOTE, BRIDGE_CALL = sys.argv[1], sys.argv[2], sys.argv[3]

POSITION = r"(?:motion: time: -?\d+;|enter: serial: \d+; surface: \d+,) x, y: ([\d.]+), ([\d.]+)"


def pointer_at(desktop, mark=0):
    """The pointer's last position in wev's window after `mark`, once there is one."""
    return wait_for("a pointer position in wev", lambda: (p := re.findall(POSITION, desktop.wev()[mark:])) and
                    tuple(float(v) for v in p[-1]))


def bridge(desktop, *calls):
    subprocess.run([BRIDGE_CALL, "wlroots", *calls], env=desktop.env, check=True, timeout=30)


def test_pointer(desktop, server):
    """Absolute positions on the output (the bridge's own call), relative steps, the three buttons."""
    # The server's devices give the seat a pointer and a keyboard for good: wev binds its own once, so
    # the devices of each bridge_call come and go without wev missing their first events.
    server.remote("move", "1", "1")
    new_events(desktop, 0, r"capabilities: pointer keyboard", 1)
    for x, y in ((300, 200), (1000, 640)):
        mark = len(desktop.wev())
        bridge(desktop, "move", str(x), str(y), "0")
        # wev's window fills the output (no border, no title).
        wait_for(f"the pointer at {x},{y}", lambda: pointer_at(desktop, mark) == (x, y))
    mark = len(desktop.wev())
    server.remote("move", "7", "-3")
    wait_for("the relative step", lambda: pointer_at(desktop, mark) == (1007, 637))
    for button, code in (("left", 272), ("right", 273), ("middle", 274)):
        server.remote("click", button)
        new_events(desktop, mark, rf"button: {code} \(\w+\), state: 0", 1)
    buttons = new_events(desktop, mark, r"button: (\d+) \(\w+\), state: (\d)", 6)
    assert buttons == [("272", "1"), ("272", "0"), ("273", "1"), ("273", "0"), ("274", "1"), ("274", "0")], buttons
    print("pointer: absolute positions on the output, a relative step, left/right/middle clicks")


def test_wheel(desktop, server):
    mark = len(desktop.wev())
    for direction in ("up", "down", "left", "right"):
        server.remote("scroll", direction)
    # wev 1.0 names the discrete step "axis_stop"; its axis and step count are what matter.
    steps = new_events(desktop, mark, r"axis: (\d) \(\w+\), discrete: (-?\d+)", 4)
    assert steps == [("0", "-1"), ("0", "1"), ("1", "-1"), ("1", "1")], steps
    values = new_events(desktop, mark, r"axis: time: -?\d+; axis: (\d) \(\w+\), value: (-?[\d.]+)", 4)
    assert [(axis, float(value)) for axis, value in values] == [("0", -15), ("0", 15), ("1", -15), ("1", 15)], values
    print("wheel: one discrete step up, down, left, right")


def modifiers_after(desktop, mark):
    """The depressed-modifier lists wev printed after `mark`."""
    return re.findall(r"wl_keyboard\] modifiers: serial: \d+; group: \d+\n +depressed: [0-9a-f]+: ?([^\n]*)",
                      desktop.wev()[mark:])


def test_keys(desktop, server):
    """Shortcuts with modifiers: the modifiers reach the application, and the keys come out as a
    US keyboard would have them whatever the layout."""
    mark = len(desktop.wev())
    server.remote("key", "ctrl+shift+t")
    keys = wait_for("ctrl+shift+t in wev", lambda: (k := key_events(desktop, mark)) and len(k) >= 6 and k)
    states = [(state, sym) for state, sym, _ in keys]
    assert sorted(states[:2]) == [("1", "Control_L"), ("1", "Shift_L")], keys
    assert states[2:4] == [("1", "T"), ("0", "T")], keys
    assert sorted(states[4:]) == [("0", "Control_L"), ("0", "Shift_L")], keys
    assert any("Shift" in m and "Control" in m for m in modifiers_after(desktop, mark)), modifiers_after(desktop, mark)
    for shortcut, utf8 in (("ctrl+z", "\x1a"), ("ctrl+a", "\x01")):
        mark = len(desktop.wev())
        server.remote("key", shortcut)
        # Whole: Control's release comes a moment after the key.
        wait_for(f"{shortcut} in wev", lambda: len(key_events(desktop, mark)) >= 4 and typed(desktop, mark) == utf8)
    pressed = set(re.findall(r"key: (\d+); state: 1", desktop.wev()[mark:]))
    assert pressed == {"37", "38"}, f"Control and A on their US keys (X keycodes): {pressed}"
    mark = len(desktop.wev())
    server.remote("key", "alt+ж")  # a shortcut on a character no US key has
    keys = wait_for("alt+ж in wev", lambda: (k := key_events(desktop, mark)) and len(k) >= 4 and k)
    assert [(s, sym) for s, sym, _ in keys] == [("1", "Alt_L"), ("1", "Cyrillic_zhe"), ("0", "Cyrillic_zhe"),
                                                ("0", "Alt_L")], keys
    print("keys: ctrl+shift+t, ctrl+z and ctrl+a on the US keys, alt+ж")


def test_text_keymaps(desktop, server):
    """Texts whose characters differ follow each other at once: each is typed on a keymap of its own,
    which the application has taken in before the first key of it."""
    # No apostrophe: wev prints it between apostrophes, where key_events cannot tell it apart.
    texts = ["Жук, ёж и щука", "東京 😀 café", "ÀÉÎõü ñ ß Ω", "plain ASCII {[(<>)]} ~@#$%^&*_+=|\\/?!;:\"`"]
    mark = len(desktop.wev())
    for text in texts:
        server.remote("type", text)
    wait_for("the texts in wev", lambda: typed(desktop, mark) == "".join(texts))
    print("text: four texts with different characters in a row, each exact")


def test_release_on_end(desktop):
    """An instance that ends with keys down releases them: the application never sees a key stuck."""
    mark = len(desktop.wev())
    bridge(desktop, "key", "272", "0", "key", "10", "0")  # Shift and A, pressed and left down
    keys = wait_for("the keys pressed and released", lambda: (k := key_events(desktop, mark)) and len(k) >= 4 and k)
    assert [(state, sym) for state, sym, _ in keys[:2]] == [("1", "Shift_L"), ("1", "A")], keys
    assert [state for state, _, _ in keys[2:]] == ["0", "0"] and "Shift_L" in {sym for _, sym, _ in keys[2:]}, keys
    print("release: keys left down are released when the instance ends")


def test_without_compositor(desktop):
    """No compositor at the socket: the bridge names it and fails the call, it does not crash."""
    done = subprocess.run([BRIDGE_CALL, "wlroots", "key", "10", "2"], capture_output=True, text=True, timeout=30,
                          env=dict(desktop.env, WAYLAND_DISPLAY="wayland-none"))
    assert done.returncode == 1 and "cannot connect to the Wayland compositor" in done.stderr, done
    print("no compositor: the call fails, its reason named")


def start_entry(desktop, name):
    """A GTK entry with the keyboard focus; its content file and process."""
    receivers = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "receivers")
    content, ready = f"{desktop.root}/{name}.txt", f"{desktop.root}/{name}.ready"
    entry = desktop.start(["/usr/bin/python3", f"{receivers}/gtk_entry.py", content, ready], log=f"{name}.log")
    wait_for(f"{name} to take the focus", lambda: os.path.exists(ready))
    return content, entry


def mixed_text(length):
    """Latin with accents, Cyrillic, CJK, emoji and ASCII punctuation, in a different order in each
    line so that the keymaps of the pieces differ. No tab: it would take the focus out of the entry
    and back, which selects all of it."""
    words = ["Zoë", "naïve", "façade", "Ärger", "Łódź", "Жук", "щётка", "Привет", "東京", "漢字", "日本語", "😀",
             "🎉", "👍🏽", "{[(<>)]}", "~@#$%^&*", "x=1+2;", "\"quoted\"", "path\\to/file?", "it's"]
    text, i = "", 0
    while len(text) < length:
        text += words[(i * 7) % len(words)] + (" " if i % 13 else "\n")
        i += 1
    return text[:length]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def wrong_characters(expected, received):
    """Characters that differ from the expected one at their place, plus those missing or in excess."""
    return sum(a != b for a, b in zip(expected, received)) + abs(len(expected) - len(received))


def test_long_text(desktop, server):
    """10,000 characters of every kind typed through keys with no clipboard, every one exact: keys
    wait while the application has events unread, so it is never disconnected however slow it is."""
    # wev prints a character between apostrophes and a Return as a line break: neither in its text.
    text = mixed_text(10000).replace("\n", " ").replace("'", "`")
    mark = len(desktop.wev())
    start = time.monotonic()
    server.remote("type", text)
    wait_for("the long text in wev", lambda: len(typed(desktop, mark)) >= len(text), timeout=300)
    elapsed = time.monotonic() - start
    received = typed(desktop, mark)
    assert received == text, f"{wrong_characters(text, received)} wrong characters"
    assert "pasting" not in server.text_of_log().lower(), "a text was pasted"
    print(f"text: 10,000 mixed characters typed exactly into wev in {elapsed:.1f} s ({len(text) / elapsed:.0f} "
          "chars/s), no clipboard")
    # A GTK entry grows slower with every character it holds (a few dozen a second at 10,000 here).
    content, entry = start_entry(desktop, "gtk-long")
    text = mixed_text(2000)
    expected = text.replace("\n", "")  # the entry holds one line: Return does nothing in it
    start = time.monotonic()
    server.remote("type", text)
    wait_for("the text in the entry", lambda: read(content) == expected or entry.poll() is not None, timeout=300)
    elapsed = time.monotonic() - start
    assert entry.poll() is None, "the compositor disconnected the entry"
    print(f"text: 2,000 mixed characters typed exactly into a GTK entry in {elapsed:.1f} s "
          f"({len(text) / elapsed:.0f} chars/s)")
    entry.terminate()


def test_fetch_without_clipboard(server):
    assert server.remote_output("get") == "\n"
    wait_for("the line naming the missing clipboard",
             lambda: "the wlroots input backend has no clipboard" in server.text_of_log())
    print("text fetch: answers an empty text, the reason logged")


def main():
    with tempfile.TemporaryDirectory(prefix="nv-sway-") as root:
        desktop = SwayDesktop(root)
        try:
            server = Server(desktop, "auto", SERVER, REMOTE)
            assert "input:    wlroots backend" in server.remote_http("status")
            assert "wlroots" in server.text_of_log()
            test_pointer(desktop, server)
            test_wheel(desktop, server)
            test_keys(desktop, server)
            test_text_keymaps(desktop, server)
            test_release_on_end(desktop)
            test_without_compositor(desktop)
            test_fetch_without_clipboard(server)
            test_long_text(desktop, server)
            test_compositor_restart(desktop, server, "wlroots", "The wlroots virtual keyboard and pointer ended")
            server.stop()
        except BaseException:
            for name in ("wev.log", "sway.log", "gtk-long.log", "server-*.log"):
                for path in glob.glob(f"{root}/**/{name}", recursive=True):
                    with open(path, errors="replace") as f:
                        print(f"--- {os.path.relpath(path, root)} (end)\n{f.read()[-4000:]}")
            raise
        finally:
            desktop.close()


if __name__ == "__main__":
    main()

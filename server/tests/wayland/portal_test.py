#!/usr/bin/python3
"""The server on the RemoteDesktop portal, end to end. The real portal's consent dialog cannot be
accepted headless, so a portal of the test's own (fake_portal.py) answers on the private bus and
forwards to mutter: this proves the calls, options and restore-token handling of the server, not the
dialog.

Usage: portal_test.py SERVER NORVANE_REMOTE
"""
import json
import os
import re
import signal
import stat
import sys
import tempfile

from wayland_session import Desktop, Server, new_events, typed, wait_for

SERVER, REMOTE = sys.argv[1], sys.argv[2]
FAKE_PORTAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_portal.py")
TOKEN_FILE = "portal-restore-token"


class FakePortal:
    """fake_portal.py on the desktop's bus, and what it saw."""

    started = 0

    def __init__(self, desktop, *options):
        FakePortal.started += 1
        self.log = f"{desktop.root}/fake-portal-{FakePortal.started}.json"
        self.process = desktop.start(["/usr/bin/python3", FAKE_PORTAL, "--log", self.log, *options],
                                     log=f"fake-portal-{FakePortal.started}.log")
        wait_for("the fake portal on the bus", lambda: self.seen().get("ready"))

    def seen(self):
        try:
            with open(self.log) as f:
                return json.load(f)
        except FileNotFoundError:
            return {}

    def calls(self, member=None, sender=None):
        return [c for c in self.seen()["calls"]
                if (member is None or c["member"] == member) and (sender is None or c["sender"] == sender)]

    def stop(self):
        self.process.terminate()
        self.process.wait(10)


def new_desktop(root, name):
    desktop = Desktop(f"{root}/{name}")
    return desktop, desktop.env["NV_APP_DIR"]


def point_at_wev(desktop, server):
    server.remote("move", "-5000", "-5000")
    server.remote("move", "640", "400")
    new_events(desktop, 0, r"wl_pointer\] enter", 1)


def type_and_click(desktop, server, text):
    """Each kind of call the server makes on the portal, seen by wev."""
    mark = len(desktop.wev())
    server.remote("type", text)
    wait_for(f"{text!r} in wev", lambda: typed(desktop, mark) == text)
    server.remote("click", "left")
    new_events(desktop, mark, r"button: 272 \(\w+\), state: 0", 1)
    server.remote("scroll", "down")
    new_events(desktop, mark, r"axis: time: -?\d+; axis: 0 \(\w+\), value: [\d.]+", 1)


def one_session(portal, sender):
    """The CreateSession, SelectDevices and Start of one server, checked to be in that order on the
    session the portal created."""
    calls = portal.calls(sender=sender)
    assert [c["member"] for c in calls] == ["CreateSession", "SelectDevices", "Start"], calls
    handle = calls[1]["session_handle"]
    assert handle.startswith("/org/freedesktop/portal/desktop/session/") and calls[2]["session_handle"] == handle
    return calls[1]["options"]


def read_token(app):
    with open(f"{app}/{TOKEN_FILE}") as f:
        return f.read()


def assert_token_kept(app, token):
    path = f"{app}/{TOKEN_FILE}"
    wait_for("the restore token in the app folder", lambda: os.path.exists(path) and read_token(app) == token + "\n")
    mode = stat.S_IMODE(os.stat(path).st_mode)
    assert mode == 0o600, oct(mode)


def assert_not_logged(server_logs, *secrets):
    for name, text in server_logs:
        for secret in secrets:
            assert secret not in text, f"the restore token is in {name}"


def test_restore_token(root):
    desktop, app = new_desktop(root, "v2")
    try:
        portal = FakePortal(desktop, "--version", "2")
        server = Server(desktop, "portal", SERVER, REMOTE)
        assert "input:    portal backend" in server.remote_http("status")
        point_at_wev(desktop, server)
        type_and_click(desktop, server, "portal ok")
        first = portal.calls("CreateSession")[0]["sender"]
        options = one_session(portal, first)
        assert options["types"] == 3 and options["persist_mode"] == 2 and "restore_token" not in options, options
        issued = portal.seen()["issued_tokens"]
        assert len(issued) == 1, issued
        assert_token_kept(app, issued[0])
        server.stop()
        wait_for("the session closed at the server's stop", lambda: portal.seen()["closed"])
        logs = [("the first server's log", server.text_of_log())]

        # The next start hands the portal the token of the first one, which spares the dialog.
        server = Server(desktop, "portal", SERVER, REMOTE)
        point_at_wev(desktop, server)
        type_and_click(desktop, server, "again")
        second = portal.calls("CreateSession")[-1]["sender"]
        assert second != first
        options = one_session(portal, second)
        assert options["restore_token"] == issued[0] and options["persist_mode"] == 2, options
        seen = portal.seen()
        assert seen["unknown_restore_tokens"] == [] and len(seen["issued_tokens"]) == 2, seen
        # Tokens are single use: the fresh one replaces it.
        assert_token_kept(app, seen["issued_tokens"][1])
        server.stop()
        logs.append(("the second server's log", server.text_of_log()))
        assert_not_logged(logs, *seen["issued_tokens"])
        assert portal.seen()["violations"] == [], portal.seen()["violations"]
        print("version 2: session through the portal, restore token kept (0600) and handed back after a restart")
    finally:
        desktop.close()


def test_version_1(root):
    desktop, app = new_desktop(root, "v1")
    try:
        # A token left from a portal of version 2 must not reach one that does not know tokens.
        os.makedirs(app)
        planted = "token-of-an-earlier-portal"
        fd = os.open(f"{app}/{TOKEN_FILE}", os.O_WRONLY | os.O_CREAT, 0o600)
        os.write(fd, (planted + "\n").encode())
        os.close(fd)
        portal = FakePortal(desktop, "--version", "1")
        server = Server(desktop, "portal", SERVER, REMOTE)
        point_at_wev(desktop, server)
        type_and_click(desktop, server, "version one")
        options = one_session(portal, portal.calls("CreateSession")[0]["sender"])
        assert set(options) == {"types", "handle_token"} and options["types"] == 3, options
        server.stop()
        assert read_token(app) == planted + "\n" and sorted(os.listdir(app)) == [TOKEN_FILE], os.listdir(app)
        assert_not_logged([("the server's log", server.text_of_log())], planted)
        assert portal.seen()["violations"] == [], portal.seen()["violations"]
        print("version 1: no persist_mode nor restore_token asked, no token written")
    finally:
        desktop.close()


def failed_inputs(server):
    return len(re.findall(r"input simulator (?:lazy )?initialisation failed", server.text_of_log()))


def test_refusal(root):
    desktop, app = new_desktop(root, "refuse")
    try:
        portal = FakePortal(desktop, "--version", "2", "--refuse")
        server = Server(desktop, "portal", SERVER, REMOTE)
        server.remote("click", "left", check=False)
        # The bridge writes its own lines ("...Z error inputbridge] ..."), the server its "[ERROR]".
        wait_for("the refusal in the server's log",
                 lambda: re.search(r"(\[ERROR\]|Z error )[^\n]*refused remote input", server.text_of_log()))
        attempts = wait_for("the failed input in the server's log", lambda: failed_inputs(server))
        assert "RUNNING" in server.remote_http("status")
        server.remote("heartbeat")
        server.remote("type", "nobody", check=False)
        # Input the refusal leaves nowhere to go is dropped before the bridge, named once a minute.
        wait_for("the dropped input in the server's log", lambda: re.search(
            r"\[WARN\] Dropped 1 input operations: the portal input backend cannot post input now", server.text_of_log()))
        assert failed_inputs(server) == attempts, server.text_of_log()
        # The user said no once: not asked again for each input.
        assert len(portal.calls("Start")) == 1 and len(portal.calls("CreateSession")) == 1, portal.calls()
        assert "RUNNING" in server.remote_http("status")
        assert server.status()["input_active"] is False, "a refusal leaves nothing that posts input"
        # The user changes their mind: asked again at the next input.
        server.remote_http("ask-again")
        server.remote("click", "left", check=False)
        wait_for("the dialog asked again", lambda: len(portal.calls("Start")) == 2)
        server.stop()
        assert not os.path.exists(f"{app}/{TOKEN_FILE}")
        assert portal.seen()["violations"] == [], portal.seen()["violations"]
        print("refusal: an ERROR naming it, the server keeps serving, the dialog asked again only on request")
    finally:
        desktop.close()


def test_session_ended_by_desktop(root):
    desktop, _ = new_desktop(root, "ended")
    try:
        portal = FakePortal(desktop, "--version", "2")
        server = Server(desktop, "portal", SERVER, REMOTE)
        point_at_wev(desktop, server)
        type_and_click(desktop, server, "before")
        # The user stops the sharing from the desktop: the portal closes the session.
        portal.process.send_signal(signal.SIGUSR1)
        wait_for("the portal to close the session", lambda: portal.seen()["ended_by_portal"])
        server.remote("click", "left", check=False)
        # Whatever the server then does (ask again, or stay without input), the log has to say why
        # input stopped, or the user cannot tell a stopped sharing from a broken server.
        named = r"(?i)(\[ERROR\]|Z error )[^\n]*(session[^\n]*(closed|ended|stopped)|(closed|ended|stopped)[^\n]*session)"
        try:
            wait_for("an ERROR naming the closed session", lambda: re.search(named, server.text_of_log()))
        except AssertionError:
            raise AssertionError("no ERROR names the session the desktop closed: every input now fails, "
                                 "and the log says only 'Mouse button event failed ... error -1'") from None
        assert "RUNNING" in server.remote_http("status")
        server.stop()
        print("session ended by the desktop: named in the log, the server keeps serving")
    finally:
        desktop.close()


def main():
    with tempfile.TemporaryDirectory(prefix="nv-portal-") as root:
        try:
            test_restore_token(root)
            test_version_1(root)
            test_refusal(root)
            test_session_ended_by_desktop(root)
        except BaseException:
            for folder, _, files in sorted(os.walk(root)):
                for name in sorted(files):
                    if name.endswith((".log", ".json")):
                        with open(f"{folder}/{name}", errors="replace") as f:
                            print(f"--- {os.path.relpath(folder, root)}/{name} (end)\n{f.read()[-4000:]}")
            raise


if __name__ == "__main__":
    main()

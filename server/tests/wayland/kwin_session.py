"""A headless KDE Plasma compositor for tests: KWin with a virtual output on a private session bus,
the layout in its own configuration, and the grant of its fake input to the server under test: the
package's .desktop file for the server, naming the test's executable, where KWin looks for one."""
import os
import shutil
import subprocess

from wayland_session import Desktop, wait_for


SHIPPED_GRANT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "data",
                             "norvane-server.desktop.in")


def grant(path, executable):
    """The .desktop file the package installs for the server, naming `executable` instead."""
    with open(SHIPPED_GRANT) as f:
        entry = f.read().replace("@CMAKE_INSTALL_FULL_BINDIR@/norvane-server", os.path.realpath(executable))
    with open(path, "w") as f:
        f.write(entry)


class KwinDesktop(Desktop):
    """`granted`: the executables KWin grants its fake input to (none: no grant).
    `layout`: (X11 layouts, options) KWin starts with, else its default (us)."""

    def __init__(self, root, granted, layout=None):
        self.granted = granted
        super().__init__(root, layout)

    def start_all(self, root):
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                          f"--address=unix:path={root}/bus"], stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        config = f"{root}/home/.config"
        os.makedirs(config, exist_ok=True)
        if self.layout:
            layouts, options = self.layout
            with open(f"{config}/kxkbrc", "w") as f:
                f.write(f"[Layout]\nUse=true\nLayoutList={layouts}\nResetOldOptions=true\nOptions={options}\n")
        applications = f"{root}/home/.local/share/applications"
        os.makedirs(applications)
        for number, executable in enumerate(self.granted):
            grant(f"{applications}/norvane-test-{number}.desktop", executable)
        # kwin_wayland is installed with a file capability, which a container without that capability
        # refuses to execute: a copy (without it) runs the same.
        self.kwin = f"{root}/kwin_wayland"
        shutil.copy("/usr/bin/kwin_wayland", self.kwin)
        self.start_compositor(root)

    def start_compositor(self, root):
        """KWin and wev's window on it."""
        self.compositor = self.start([self.kwin, "--virtual", "--no-lockscreen", "--socket", "wayland-0",
                                      "--width", "1280", "--height", "800"], log="kwin.log")
        wait_for("KWin's Wayland socket", lambda: os.path.exists(f"{root}/run/wayland-0"), timeout=60)
        self.wev_log = f"{root}/wev.log"
        self.start(["stdbuf", "-oL", "wev"], log="wev.log")
        wait_for("wev's window", lambda: "activated" in self.wev(), timeout=60)


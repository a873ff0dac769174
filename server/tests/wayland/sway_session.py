"""A headless wlroots desktop for tests: a private session bus and runtime folder, sway with one
virtual output, and wev as the receiving application. Used with wayland_session's Server."""
import glob
import os
import subprocess

from wayland_session import wait_for

# sway refuses to run as root (it could not drop the rights for good): run as root, the tests start
# it as this unprivileged user, and the folders it needs are opened to it.
SWAY_USER = (65534, 65534)  # nobody, nogroup

SWAY_CONFIG = """\
output HEADLESS-1 mode 1280x800 position 0 0
# Windows take the focus when they open, never from the pointer passing over them.
focus_follows_mouse no
default_border none
xwayland disable
"""


class SwayDesktop:
    """sway on the headless backend, with no input device of its own, and wev's window on it."""

    def __init__(self, root):
        self.root = root
        self.processes = []
        self.env = dict(os.environ, HOME=f"{root}/home", XDG_RUNTIME_DIR=f"{root}/run",
                        XDG_SESSION_TYPE="wayland", NO_AT_BRIDGE="1", GTK_A11Y="none",
                        NV_APP_DIR=f"{root}/home/.local/share/Norvane")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "SWAYSOCK"):
            self.env.pop(name, None)
        os.makedirs(self.env["HOME"])
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        try:
            self.start_all()
        except BaseException:
            self.close()
            raise

    def start_all(self):
        bus = self.start(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                          f"--address=unix:path={self.root}/bus"], stdout=subprocess.PIPE)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        self.start_compositor(self.root)

    def start_compositor(self, root):
        """sway and wev's window on it; a sway started again takes the socket name the first one had."""
        config = f"{root}/sway.conf"
        with open(config, "w") as f:
            f.write(SWAY_CONFIG)
        sway_env = dict(self.env, WLR_BACKENDS="headless", WLR_LIBINPUT_NO_DEVICES="1", WLR_HEADLESS_OUTPUTS="1",
                        WLR_RENDERER="pixman")
        preexec = None
        if os.geteuid() == 0:
            os.chmod(self.root, 0o711)
            os.chmod(config, 0o644)
            os.chown(self.env["XDG_RUNTIME_DIR"], *SWAY_USER)
            preexec = drop_to_sway_user
        self.compositor = self.start(["sway", "-c", config], log="sway.log", env=sway_env, preexec_fn=preexec)
        name = os.path.basename(wait_for("sway's Wayland socket", self.sockets)[0])
        # The server keeps the name it started with, as the programs of a desktop session do.
        assert self.env.setdefault("WAYLAND_DISPLAY", name) == name, (self.env["WAYLAND_DISPLAY"], name)
        self.wev_log = f"{root}/wev.log"
        # wev writes to a file: line buffering lets the test read each event as it comes.
        self.start(["stdbuf", "-oL", "wev"], log="wev.log")
        wait_for("wev's window", lambda: "activated" in self.wev())

    def sockets(self):
        return [path for path in glob.glob(f"{self.root}/run/wayland-*") if not path.endswith(".lock")]

    def stop_compositor(self):
        """sway stops (wev goes with it); start_compositor starts a new one on the same bus and socket."""
        self.compositor.terminate()
        self.compositor.wait(10)
        wait_for("sway's socket to go", lambda: not self.sockets())

    def start(self, argv, log=None, stdout=None, env=None, preexec_fn=None):
        out = open(f"{self.root}/{log}", "w") if log else stdout
        process = subprocess.Popen(argv, env=env or self.env, stdout=out, stderr=subprocess.STDOUT if log else None,
                                   preexec_fn=preexec_fn)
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


def drop_to_sway_user():
    os.setgroups([])
    os.setgid(SWAY_USER[1])
    os.setuid(SWAY_USER[0])

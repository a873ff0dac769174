// Whether the Wayland compositor of WAYLAND_DISPLAY is there, for the backends that post through a
// Wayland connection of their own (KWin's fake input, the virtual devices of wlroots): the watch
// thread holds a connection of its own, which ends when the compositor stops or restarts.
#pragma once

// Starts following the display (once per process; see compositor_watch_run). `what` names what
// ends with the compositor, in the one ERROR logged at each loss.
void display_watch_start(const char *what);

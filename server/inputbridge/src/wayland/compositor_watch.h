// Whether the compositor that the selected Wayland backend posts through is there, as one thread of
// the process follows it: GNOME's remote-desktop service on the session bus (through the bus's
// NameOwnerChanged signal, nothing polled), or the Wayland display itself (display_watch.h). What
// was made before the compositor left is gone for good; new input can be made once one is back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Starts following the bus name `name` (once per process; later calls do nothing). `what` names the
// service in the one ERROR logged each time it leaves the bus.
void compositor_watch_start(const char *name, const char *what);
// False while the compositor is gone; true while nothing is known (no watch, or before its first answer).
bool compositor_present();
// How many times the compositor left so far: what was made under an earlier count is gone.
uint64_t compositor_departures();
// True while a watch follows the compositor: the loss is then named there, once.
bool compositor_watched();

// For the watches. Runs `follow` on the process's one watch thread (later calls do nothing) until
// the process ends, which makes `stop_fd` readable. `what` names what ends with the compositor and
// `how` the way the watch sees it go, in the one ERROR logged at each loss.
void compositor_watch_run(std::string what, std::string how, std::function<void(int stop_fd)> follow);
// On the watch thread: its first answer (nothing logged), then each change it sees, then its end.
void compositor_watch_begin(bool present);
void compositor_watch_set(bool present);
void compositor_watch_end();

// Whether the compositor's remote-desktop service is on the session bus, followed by a thread of its
// own through the bus's NameOwnerChanged signal (nothing is polled). A session made before the
// service left is gone for good; a new one can be made as soon as the service is back.
#pragma once

#include <cstdint>

// Starts following the bus name `name` (once per process; later calls do nothing). `what` names the
// service in the one ERROR logged each time it leaves the bus.
void compositor_watch_start(const char *name, const char *what);
// False while the name has no owner; true while nothing is known (no watch, or before its first answer).
bool compositor_present();
// How many times the name lost its owner so far: a session made under an earlier count is gone.
uint64_t compositor_departures();
// True while a watch follows the name: the loss is then named there, once.
bool compositor_watched();

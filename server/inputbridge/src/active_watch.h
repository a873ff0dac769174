// Who is told when the selected backend's input becomes possible or impossible: each backend's watch
// (an X connection, a compositor's socket or bus name) reports here from its own thread, and the one
// listener the process set (the server) hears every change once.
#pragma once

#include <cstdint>

// Sets the listener; null stops the calls. It runs on a watch thread of the bridge and must not block.
void active_watch_listen(void (*changed)(int32_t active, void *context), void *context);
// A watch saw input become possible (true) or impossible (false); the listener hears it.
void active_watch_changed(bool active);

// Keeps a listener from spinning when the process runs out of descriptors. accept() then fails at
// once every time the loop asks, so the listener stops accepting for a moment (the connections wait
// in the kernel's backlog) and a timer resumes it. Loop thread only.
#pragma once

#include <ctime>

#include "core/zu_ev.h"

struct evconnlistener;

struct zu_accept_guard {
    const char *name = "";               // for the log: "session", "HTTP"
    evconnlistener *listener = nullptr;  // not owned
    zu_ev_event_ptr resume;              // re-enables the listener
    time_t last_warning = 0;             // one WARN per episode (a minute at most)
};

// Watches the listener's accept errors. 0, or -1 when the timer cannot be made.
[[nodiscard]] int zu_accept_guard_attach(zu_accept_guard &guard, evconnlistener *listener, const char *name);
// Forgets the listener and its timer (before either is freed).
void zu_accept_guard_detach(zu_accept_guard &guard);

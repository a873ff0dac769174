// The display's input claim: one process at a time posts input on a display. Two servers typing at
// once would strike their keys between each other's Shift presses and bind the same spare keycodes,
// garbling both texts; so a server takes the claim (a selection on the display, given up by the X
// server when the process ends) before it posts, keeps it while its phone is busy, and gives it up
// once input has paused. A second server waits for the claim instead of typing into the first.
#pragma once

#include <X11/Xlib.h>

#include <chrono>

struct display_claim {
    Window window = None;
    Atom selection = None;
    bool held = false;
    int waited_for = 0; // pid of the process whose claim this one last waited for, 0 when none
};

// Prepares the claim on the connection (its window names this process's pid).
display_claim claim_create(Display *dpy);

// Takes the claim, waiting up to `timeout` while another process holds it. False when it could not.
bool claim_take(display_claim &claim, Display *dpy, std::chrono::milliseconds timeout);

// Gives the claim up, so that another process may post.
void claim_give_up(display_claim &claim, Display *dpy);

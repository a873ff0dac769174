// Keys and buttons this process holds down on the display, recorded so that the next start releases
// what a process that ended abruptly left pressed: the X server keeps a key pressed through XTest
// down after its client is gone, and autorepeats it into the focused application.
#pragma once

#include <X11/Xlib.h>

// Notes a key or button going down (the record is written when it names a new one); not for a lost
// connection, whose X server took what it held with it.
void held_note_key(Display *dpy, KeyCode keycode);
void held_note_button(Display *dpy, unsigned button);
// Nothing is held any more, or the X server that held it went away: the record is removed.
void held_note_none();

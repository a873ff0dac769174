// Whether the X display is there, followed by a thread with a connection of its own: when the X
// server goes away (the user's session ended, a display manager restarted) the connection breaks,
// and the display is opened again every two seconds until an X server is back on it.
#pragma once

// Starts following the display named by DISPLAY (once per process; later calls do nothing). Without
// a DISPLAY nothing is followed and the display counts as absent.
void x11_watch_start();
// False while the display is gone (or cannot be reached); true while nothing is known (no watch).
bool x11_display_present();

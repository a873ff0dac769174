// The process's CLIPBOARD owner: one thread with its own connection and an unmapped window that
// serves the text clipboard_set wrote until another client takes the selection.
//
// Threads: callers only hand texts over (under the owner's mutex and through its wake pipe); the
// owner thread alone uses its connection and answers requestors.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>

// Makes this process the CLIPBOARD owner with a copy of the text, starting the owner thread at
// first use. True once the X server names the owner's window as the owner.
bool clipboard_owner_set(std::string text);

// Waits until a requestor has been handed the text last set (a paste read it). False when the
// timeout passed first or the text is no longer ours.
bool clipboard_owner_wait_read(std::chrono::milliseconds timeout);

// The text being served, when this process still owns the CLIPBOARD (asked on `dpy`).
std::optional<std::string> clipboard_owner_text(Display *dpy);

// The process's selection owner: one thread with its own connection and an unmapped window that
// serves the texts written to CLIPBOARD and PRIMARY until another client takes each selection.
//
// Threads: callers only hand texts over (under the owner's mutex and through its wake pipe); the
// owner thread alone uses its connection and answers requestors.
#pragma once

#include "backend.h"

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>

// Makes this process the owner of the selection with a copy of the text, starting the owner thread
// at first use. True once the X server names the owner's window as the owner.
bool clipboard_owner_set(selection_kind kind, std::string text);

// Waits until a requestor has been handed a text of ours since the last set (a paste read it).
// False when the timeout passed first or neither selection is ours any more.
bool clipboard_owner_wait_read(std::chrono::milliseconds timeout);

// The text being served, when this process still owns the selection (asked on `dpy`).
std::optional<std::string> clipboard_owner_text(Display *dpy, selection_kind kind);

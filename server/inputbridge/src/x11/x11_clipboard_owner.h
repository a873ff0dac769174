// The process's selection owner: one thread with its own connection and an unmapped window that
// serves what was written to CLIPBOARD and PRIMARY until another client takes each selection.
//
// Threads: callers only hand contents over (under the owner's mutex and through its wake pipe); the
// owner thread alone uses its connection and answers requestors.
#pragma once

#include "backend.h"

#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One form a selection's content is offered in: the target a requestor asks for, and the type,
// format and data of the answer (format 32 data is an array of long, as Xlib hands it over).
struct selection_item {
    Atom target;
    Atom type;
    int format;
    std::shared_ptr<const std::string> data;
};
using selection_content = std::vector<selection_item>;

// The forms a text is offered in: UTF8_STRING, text/plain;charset=utf-8 and STRING (Latin-1).
selection_content clipboard_owner_text_content(Display *dpy, const std::string &text);

// Makes this process the owner of the selection with a copy of the content, starting the owner
// thread at first use and again once the X server it served went away; with no content, leaves the
// selection without an owner (empty), whoever owned it. True once the X server names the owner's
// window as the owner (or, emptying, none).
bool clipboard_owner_set(selection_kind kind, std::optional<selection_content> content);

// Waits until a requestor that `accept` takes has been handed a content of ours since the last set
// (a paste read it). False when the timeout passed first or neither selection is ours any more.
bool clipboard_owner_wait_read(std::chrono::milliseconds timeout, const std::function<bool(Window)> &accept);

// The content being served, when this process still owns the selection (asked on `dpy`).
std::optional<selection_content> clipboard_owner_content(Display *dpy, selection_kind kind);

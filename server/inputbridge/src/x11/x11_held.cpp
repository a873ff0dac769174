// Keys and buttons this process holds down on the display, recorded for the next start.
#include "x11_held.h"

#include "held_record.h"
#include "linux_backends.h"
#include "x11_display.h"
#include "x11_record.h"

#include <X11/extensions/XTest.h>
#include <fmt/format.h>

#include <sstream>

namespace {

// Button masks XQueryPointer reports, for buttons 1 to 5.
bool button_down(unsigned mask, unsigned button)
{
    return button >= 1 && button <= 5 && (mask & (Button1Mask << (button - 1))) != 0;
}

// Releases what the record names and the display still has down; the number released.
int release(Display *dpy, const x11_record &record)
{
    char keys[32] = {};
    XQueryKeymap(dpy, keys);
    Window root = None, child = None;
    int x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &x, &y, &mask);
    int released = 0;
    for (const std::string &line : record.lines) {
        std::istringstream in(line);
        std::string kind;
        unsigned code = 0;
        if (!(in >> kind >> code) || code > 255)
            continue;
        if (kind == "key" && (keys[code / 8] & (1 << (code % 8))) != 0) {
            XTestFakeKeyEvent(dpy, code, False, CurrentTime);
            ++released;
        } else if (kind == "button" && button_down(mask, code)) {
            XTestFakeButtonEvent(dpy, code, False, CurrentTime);
            ++released;
        }
    }
    XSync(dpy, False);
    return released;
}

} // namespace

// A lost connection's X server took what it held with it: nothing to record.
void held_note_key(Display *dpy, KeyCode keycode)
{
    if (!x11_lost(dpy))
        held_record_note(DisplayString(dpy), fmt::format("key {}", keycode));
}

void held_note_button(Display *dpy, unsigned button)
{
    if (!x11_lost(dpy))
        held_record_note(DisplayString(dpy), fmt::format("button {}", button));
}

void held_note_none()
{
    held_record_none();
}

int x11_held_release(const x11_record &earlier)
{
    auto dpy = x11_open_display();
    if (!dpy)
        return -1;
    return earlier.display == DisplayString(dpy.get()) ? release(dpy.get(), earlier) : 0;
}

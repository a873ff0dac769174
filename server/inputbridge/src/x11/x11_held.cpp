// Keys and buttons this process holds down on the display, recorded for the next start.
//
// The record names every key and button pressed since nothing was last held (a text presses and
// releases many keys: writing on each new one, not on each stroke, keeps it to a few writes).
#include "x11_held.h"

#include "x11_display.h"
#include "x11_record.h"

#include <X11/extensions/XTest.h>
#include <fmt/format.h>

#include <mutex>
#include <set>
#include <sstream>

namespace {

struct held_record {
    std::mutex mutex;
    std::string path;
    std::string display;
    std::set<unsigned> keys, buttons;
};
held_record g_held;

void write_held()
{
    if (g_held.path.empty())
        return;
    x11_record record{g_held.display, {}};
    for (unsigned keycode : g_held.keys)
        record.lines.push_back(fmt::format("key {}", keycode));
    for (unsigned button : g_held.buttons)
        record.lines.push_back(fmt::format("button {}", button));
    x11_record_write(g_held.path, record);
}

void note(Display *dpy, std::set<unsigned> &into, unsigned code)
{
    std::lock_guard lock(g_held.mutex);
    if (x11_lost(dpy) || !into.insert(code).second)
        return;
    g_held.display = DisplayString(dpy);
    write_held();
}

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

void held_note_key(Display *dpy, KeyCode keycode)
{
    note(dpy, g_held.keys, keycode);
}

void held_note_button(Display *dpy, unsigned button)
{
    note(dpy, g_held.buttons, button);
}

void held_note_none()
{
    std::lock_guard lock(g_held.mutex);
    if (g_held.keys.empty() && g_held.buttons.empty())
        return;
    g_held.keys.clear();
    g_held.buttons.clear();
    write_held();
}

int held_record_open(const std::string &path)
{
    auto earlier = x11_record_read(path);
    auto dpy = x11_open_display();
    if (!dpy)
        return -1;
    int released = earlier && earlier->display == DisplayString(dpy.get()) ? release(dpy.get(), *earlier) : 0;
    std::lock_guard lock(g_held.mutex);
    g_held.path = path;
    write_held();
    return released;
}

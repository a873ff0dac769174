// Test support: a real application that receives typed text, run on a display of the test's choice.
#include "text_receiver.h"

#include <X11/Xlib.h>

#include <map>
#include <stdexcept>

namespace nv_test {

namespace {

const std::string g_scripts = NV_SOURCE_DIR "/server/tests/support/receivers/";

std::vector<std::string> command(text_receiver::kind which, const std::string &content, const std::string &ready,
                                 const std::vector<std::string> &options)
{
    std::vector<std::string> argv;
    switch (which) {
    case text_receiver::kind::tk_text:
        argv = {g_scripts + "tk_text.py"};
        break;
    case text_receiver::kind::gtk_entry:
        argv = {g_scripts + "gtk_entry.py"};
        break;
    case text_receiver::kind::xterm:
        if (!options.empty())
            throw std::invalid_argument("the xterm receiver takes no options");
        // -u8 whatever the locale says; a scalable font, as the default bitmap one lacks UTF-8
        // glyphs (xterm would pass the bytes on all the same, but warns).
        argv = {"/usr/bin/xterm", "-u8", "-fa", "monospace", "-e", g_scripts + "xterm_raw.sh"};
        break;
    }
    argv.insert(argv.end(), {content, ready});
    argv.insert(argv.end(), options.begin(), options.end());
    return argv;
}

// The window's ancestor just below the root: the receiver's own top-level, whichever of its windows
// the toolkit sets the focus on.
Window top_level(Display *dpy, Window window)
{
    for (;;) {
        Window root = None, parent = None, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(dpy, window, &root, &parent, &children, &count) == 0)
            return None;
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == None)
            return window;
        window = parent;
    }
}

bool focus_is_in(Display *dpy, Window window)
{
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    return focus != None && focus != PointerRoot && top_level(dpy, focus) == top_level(dpy, window);
}

}  // namespace

text_receiver::text_receiver(kind which, const std::string &display, const std::vector<std::string> &options)
{
    const std::string &home = dir_.path();
    std::string ready = dir_.file("ready");
    app_ = std::make_unique<child_process>(command(which, dir_.file("content"), ready, options),
                                           std::map<std::string, std::string>{
                                               {"DISPLAY", display},
                                               {"GDK_BACKEND", "x11"},
                                               {"LC_ALL", "C.UTF-8"},
                                               // Whatever the toolkits keep goes to the temporary folder.
                                               {"HOME", home},
                                               {"XDG_CONFIG_HOME", home},
                                               {"XDG_CACHE_HOME", home},
                                               {"XDG_DATA_HOME", home},
                                               {"XDG_STATE_HOME", home},
                                               // No settings daemon or accessibility bus to reach.
                                               {"GSETTINGS_BACKEND", "memory"},
                                               {"NO_AT_BRIDGE", "1"},
                                               // Importing receiver.py must not leave __pycache__ in the sources.
                                               {"PYTHONDONTWRITEBYTECODE", "1"},
                                           });
    // The script reports a window of its own once it asked for the focus; it counts once the X
    // server says so.
    std::unique_ptr<Display, int (*)(Display *)> dpy(XOpenDisplay(display.c_str()), XCloseDisplay);
    bool focused = dpy && wait_until([&] {
        std::string window = read_file(ready);
        return !window.empty() && focus_is_in(dpy.get(), std::stoul(window));
    }, 20s);
    if (!focused)
        throw std::runtime_error(std::string(kind_name(which)) + " did not get the keyboard focus:\n" + app_->output());
}

std::string text_receiver::text() const
{
    return read_file(dir_.file("content"));
}

bool text_receiver::wait_for(const std::string &expected, std::chrono::milliseconds timeout) const
{
    return wait_until([&] { return text() == expected; }, timeout);
}

const char *kind_name(text_receiver::kind which)
{
    switch (which) {
    case text_receiver::kind::tk_text:
        return "Tk text";
    case text_receiver::kind::gtk_entry:
        return "GTK entry";
    case text_receiver::kind::xterm:
        return "xterm";
    }
    return "?";
}

}  // namespace nv_test

// Test support: a clipboard owner offering several forms, and a clipboard manager stand-in.
#include "x11_selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "nv_process.h"

namespace nv_test {

namespace {

using display_ptr = std::unique_ptr<Display, int (*)(Display *)>;

display_ptr open_display()
{
    display_ptr dpy(XOpenDisplay(nullptr), XCloseDisplay);
    if (!dpy)
        throw std::runtime_error("cannot open the display");
    return dpy;
}

Window make_window(Display *dpy)
{
    return XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
}

// Waits up to a few milliseconds for an event on the connection.
void poll_briefly(Display *dpy)
{
    pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&pfd, 1, 2);
}

}  // namespace

x11_selection_owner::x11_selection_owner(std::map<std::string, std::string> forms, std::string selection)
    : forms_(std::move(forms)), selection_(std::move(selection))
{
    thread_ = std::thread(&x11_selection_owner::run, this);
    if (!wait_until([&] { return ready_.load(); }))
        throw std::runtime_error("the test's clipboard owner did not take the clipboard");
}

x11_selection_owner::~x11_selection_owner()
{
    stop_ = true;
    thread_.join();
}

void x11_selection_owner::run()
{
    display_ptr dpy = open_display();
    Display *d = dpy.get();
    Window window = make_window(d);
    Atom clipboard = XInternAtom(d, selection_.c_str(), False), targets = XInternAtom(d, "TARGETS", False);
    XSetSelectionOwner(d, clipboard, window, CurrentTime);
    ready_ = XGetSelectionOwner(d, clipboard) == window;
    while (!stop_) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent &req = event.xselectionrequest;
            bool served = true;
            if (req.target == targets) {
                std::vector<Atom> list = {targets};
                for (const auto &[name, bytes] : forms_)
                    list.push_back(XInternAtom(d, name.c_str(), False));
                XChangeProperty(d, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char *>(list.data()), static_cast<int>(list.size()));
            } else {
                char *name = XGetAtomName(d, req.target);
                auto form = forms_.find(name != nullptr ? name : "");
                XFree(name);
                served = form != forms_.end();
                if (served)
                    XChangeProperty(d, req.requestor, req.property, req.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(form->second.data()),
                                    static_cast<int>(form->second.size()));
            }
            XEvent reply{};
            reply.xselection = XSelectionEvent{SelectionNotify, 0, True, d, req.requestor, req.selection,
                                               req.target, served ? req.property : None, req.time};
            XSendEvent(d, req.requestor, False, NoEventMask, &reply);
        }
        XFlush(d);
        poll_briefly(d);
    }
}

x11_clipboard_watcher::x11_clipboard_watcher()
{
    thread_ = std::thread(&x11_clipboard_watcher::run, this);
}

x11_clipboard_watcher::~x11_clipboard_watcher()
{
    stop_ = true;
    thread_.join();
}

void x11_clipboard_watcher::run()
{
    display_ptr dpy = open_display();
    Display *d = dpy.get();
    Window window = make_window(d);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
         property = XInternAtom(d, "NV_WATCHER", False);
    int fixes_event = 0, fixes_error = 0;
    if (!XFixesQueryExtension(d, &fixes_event, &fixes_error))
        return;
    XFixesSelectSelectionInput(d, window, clipboard, XFixesSetSelectionOwnerNotifyMask);
    while (!stop_) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == fixes_event + XFixesSelectionNotify &&
                reinterpret_cast<XFixesSelectionNotifyEvent &>(event).owner != None) {
                XConvertSelection(d, clipboard, utf8, property, window, CurrentTime);
                ++reads_;
            } else if (event.type == SelectionNotify) {
                XDeleteProperty(d, window, property);  // what counts is that the owner was asked
            }
        }
        XFlush(d);
        poll_briefly(d);
    }
}

std::string selection_as(const std::string &selection, const std::string &target)
{
    std::string command = "timeout 5 xclip -selection " + selection + " -t '" + target + "' -o 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> peer(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    for (size_t n; peer && (n = fread(buf, 1, sizeof buf, peer.get())) > 0;)
        out.append(buf, n);
    return out;
}

}  // namespace nv_test

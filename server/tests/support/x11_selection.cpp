// Test support: a clipboard owner offering several forms, and a clipboard manager stand-in.
#include "x11_selection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "nv_process.h"

namespace nv_test {

namespace {

using display_ptr = std::unique_ptr<Display, int (*)(Display *)>;

// The deleter closes the connection when the pointer leaves scope, so each thread's connection
// closes as its run returns.
display_ptr open_display()
{
    display_ptr dpy(XOpenDisplay(nullptr), XCloseDisplay);
    if (!dpy)
        throw std::runtime_error("cannot open the display");
    return dpy;
}

// A 1x1 window that is never mapped; it exists only to own selections and to receive properties
// and SelectionNotify events.
Window make_window(Display *dpy)
{
    return XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
}

// Waits up to a few milliseconds for an event on the connection.
void poll_briefly(Display *dpy)
{
    // The 2 ms timeout bounds how long the loops take to notice stop_.
    pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
    poll(&pfd, 1, 2);
}

}  // namespace

// Blocks until run reports that it owns the selection, so the test starts with the owner in place.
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
    // XGetSelectionOwner is a round trip, so ready_ is true only when the server confirms the
    // window as owner.
    ready_ = XGetSelectionOwner(d, clipboard) == window;
    while (!stop_) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            // SelectionClear is ignored: after losing the selection the loop keeps answering
            // requests until stopped.
            if (event.type != SelectionRequest)
                continue;
            const XSelectionRequestEvent &req = event.xselectionrequest;
            bool served = true;
            // TARGETS lists TARGETS first, then the form names in the map's key order; forms
            // {"text/plain", "image/png"} give TARGETS, image/png, text/plain.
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
                // A target with no form is refused: the reply below carries property None.
                served = form != forms_.end();
                if (served)
                    XChangeProperty(d, req.requestor, req.property, req.target, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char *>(form->second.data()),
                                    static_cast<int>(form->second.size()));
            }
            // Every request gets a SelectionNotify, so a requestor never waits for a reply that
            // does not come.
            XEvent reply{};
            reply.xselection = XSelectionEvent{SelectionNotify, 0, True, d, req.requestor, req.selection,
                                               req.target, served ? req.property : None, req.time};
            XSendEvent(d, req.requestor, False, NoEventMask, &reply);
        }
        XFlush(d);
        poll_briefly(d);
    }
}

// Does not wait for the thread to take CLIPBOARD_MANAGER, so a test can start before the watcher
// is in place.
x11_clipboard_watcher::x11_clipboard_watcher()
{
    thread_ = std::thread(&x11_clipboard_watcher::run, this);
}

x11_clipboard_watcher::~x11_clipboard_watcher()
{
    stop_ = true;
    thread_.join();
}

namespace {

// The stand-in manager's connection and what it keeps.
struct manager_state {
    // Used only on the watcher's thread.
    Display *d;
    Window window;
    Atom clipboard, manager, save_targets, targets, utf8, property;
    std::optional<XSelectionRequestEvent> saving;  // a SAVE_TARGETS request being carried out
    std::optional<std::string> kept;               // the text it serves as the CLIPBOARD's owner
};

// A property of None tells the requestor the conversion was refused.
void reply(Display *d, const XSelectionRequestEvent &req, Atom property)
{
    XEvent event{};
    event.xselection = XSelectionEvent{SelectionNotify, 0, True, d, req.requestor, req.selection, req.target,
                                       property, req.time};
    XSendEvent(d, req.requestor, False, NoEventMask, &event);
}

// The text a conversion put on the manager's property.
std::string take_text(manager_state &m)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // Deleting the property on read clears it for the next conversion. The length is in 32-bit
    // units, so up to 4 MiB is read.
    XGetWindowProperty(m.d, m.window, m.property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                       &data);
    // For format 8, `count` is the number of bytes.
    std::string text(data != nullptr ? reinterpret_cast<const char *>(data) : "", data != nullptr ? count : 0);
    XFree(data);
    return text;
}

void on_request(manager_state &m, const XSelectionRequestEvent &req)
{
    // The SAVE_TARGETS answer is deferred: the request is kept and the CLIPBOARD is converted into
    // the manager's own property, and on_converted then replies.
    if (req.selection == m.manager && req.target == m.save_targets) {
        m.saving = req;
        XConvertSelection(m.d, m.clipboard, m.utf8, m.property, m.window, CurrentTime);
    } else if (req.selection == m.clipboard && m.kept && req.target == m.utf8) {
        XChangeProperty(m.d, req.requestor, req.property, m.utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(m.kept->data()), static_cast<int>(m.kept->size()));
        reply(m.d, req, req.property);
    } else {
        reply(m.d, req, None);
    }
}

void on_converted(manager_state &m, const XSelectionEvent &event)
{
    // The property is read and deleted even when nothing is being saved, which consumes the reads
    // made on owner changes.
    std::string text = event.property != None ? take_text(m) : std::string();
    if (!m.saving)
        return;
    // A failed conversion still takes the CLIPBOARD, with an empty text.
    m.kept = text;
    XSetSelectionOwner(m.d, m.clipboard, m.window, CurrentTime);
    reply(m.d, *m.saving, m.saving->property);
    m.saving.reset();
}

}  // namespace

void x11_clipboard_watcher::run()
{
    display_ptr dpy = open_display();
    Display *d = dpy.get();
    manager_state m{d, make_window(d), XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "CLIPBOARD_MANAGER", False),
                    XInternAtom(d, "SAVE_TARGETS", False), XInternAtom(d, "TARGETS", False),
                    XInternAtom(d, "UTF8_STRING", False), XInternAtom(d, "NV_WATCHER", False), {}, {}};
    // Without XFixes the thread returns at once: reads stays 0 and CLIPBOARD_MANAGER is never
    // owned.
    int fixes_event = 0, fixes_error = 0;
    if (!XFixesQueryExtension(d, &fixes_event, &fixes_error))
        return;
    // Asks for an event each time the CLIPBOARD's owner changes.
    XFixesSelectSelectionInput(d, m.window, m.clipboard, XFixesSetSelectionOwnerNotifyMask);
    XSetSelectionOwner(d, m.manager, m.window, CurrentTime);
    while (!stop_) {
        while (XPending(d) > 0) {
            XEvent event;
            XNextEvent(d, &event);
            if (event.type == fixes_event + XFixesSelectionNotify) {
                Window owner = reinterpret_cast<XFixesSelectionNotifyEvent &>(event).owner;
                // Skips a cleared selection and the watcher's own ownership after a save, so it
                // never reads its own text.
                if (owner != None && owner != m.window) {
                    XConvertSelection(d, m.clipboard, m.utf8, m.property, m.window, CurrentTime);
                    // Counts conversions asked for, not ones answered.
                    ++reads_;
                }
            } else if (event.type == SelectionNotify && event.xselection.selection == m.clipboard) {
                on_converted(m, event.xselection);
            } else if (event.type == SelectionRequest) {
                on_request(m, event.xselectionrequest);
            }
        }
        XFlush(d);
        poll_briefly(d);
    }
}

std::string selection_as(const std::string &selection, const std::string &target)
{
    // The timeout stops a silent owner from blocking the test for more than 5 s; the target is
    // single-quoted, the selection is not.
    std::string command = "timeout 5 xclip -selection " + selection + " -t '" + target + "' -o 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> peer(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    // Reads until EOF; a failed popen gives an empty result.
    for (size_t n; peer && (n = fread(buf, 1, sizeof buf, peer.get())) > 0;)
        out.append(buf, n);
    return out;
}

}  // namespace nv_test

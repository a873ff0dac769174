// Test support: a small editor with the keyboard focus that records key presses, pastes the
// CLIPBOARD on Ctrl+V and Shift+Insert, and copies texts to it.
//
// Threads: the test's thread only hands requests over (under `lock`, through the wake pipe); the
// editor's own thread alone uses the connection.
#include "x11_editor.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <climits>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace nv_test {

namespace {

using clock = std::chrono::steady_clock;

// XWindowEvent blocks for an event of this window within `mask` and leaves the others queued. The
// loop skips other types in the same mask, such as ConfigureNotify before MapNotify, or FocusOut
// before FocusIn.
void wait_window_event(Display *dpy, Window window, long mask, int type)
{
    XEvent ev;
    do
        XWindowEvent(dpy, window, mask, &ev);
    while (ev.type != type);
}

// XLookupString applies Shift when choosing the keysym, so Ctrl+Shift+V yields XK_V and does not
// count as a paste.
bool is_paste_keystroke(XKeyEvent &event)
{
    KeySym sym = NoSymbol;
    char buf[16];
    XLookupString(&event, buf, sizeof buf, &sym, nullptr);
    return ((event.state & ControlMask) != 0 && sym == XK_v) || ((event.state & ShiftMask) != 0 && sym == XK_Insert);
}

}  // namespace

struct x11_editor::client {
    std::chrono::milliseconds paste_delay{};
    Display *dpy = nullptr;
    Window window = 0;
    Atom clipboard = None, utf8 = None, targets = None, property = None;
    int wake[2] = {-1, -1};
    std::thread thread;
    // Set on a paste keystroke and cleared when the conversion is requested; a second paste
    // keystroke before it falls due replaces it, so only one conversion is made.
    std::optional<clock::time_point> paste_due;  // editor thread only
    Time paste_time = CurrentTime;

    mutable std::mutex lock;  // guards everything below
    mutable std::condition_variable changed;
    std::vector<key_press> presses;
    std::string pasted;
    std::optional<std::string> copy_pending;
    bool copy_done = false, copy_ok = false, stop = false;
    std::optional<std::string> copied;  // served while we own the CLIPBOARD
    // SelectionRequest events served since the last copy.
    int requests = 0;

    void open();
    void run();
    void handle(XEvent &ev);
    void serve(const XSelectionRequestEvent &req);
    void take_paste(const XSelectionEvent &notice);
    bool take_requests();
};

void x11_editor::client::open()
{
    dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr)
        throw std::runtime_error("no X display");
    clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    targets = XInternAtom(dpy, "TARGETS", False);
    property = XInternAtom(dpy, "NV_EDITOR_PASTE", False);
    window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 20, 20, 300, 100, 0, 0, 0xFFFFFF);
    // KeyPress feeds presses, while StructureNotify and FocusChange let open() wait for MapNotify
    // and FocusIn.
    XSelectInput(dpy, window, KeyPressMask | StructureNotifyMask | FocusChangeMask);
    // Load the keyboard map before the first key event, as toolkits do at start-up.
    XKeysymToKeycode(dpy, XK_space);
    XMapWindow(dpy, window);
    wait_window_event(dpy, window, StructureNotifyMask, MapNotify);
    // The focus is set only after MapNotify, because an unviewable window cannot take the input
    // focus.
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    wait_window_event(dpy, window, FocusChangeMask, FocusIn);
    if (pipe(wake) != 0)
        throw std::runtime_error("pipe");
    // The thread starts last, so every X call in open() happens before run() uses the connection.
    thread = std::thread([this] { run(); });
}

void x11_editor::client::run()
{
    for (;;) {
        // The queue is drained before poll, since Xlib may already hold events that poll on the
        // socket would not report.
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            handle(ev);
        }
        // -1 waits for an X event or a wake byte. With a paste due, the wait is the remaining time
        // rounded up and clamped at 0: 2.3 ms left gives 3.
        int timeout = -1;
        if (paste_due) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*paste_due - clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
        poll(fds, 2, timeout);
        if (fds[1].revents != 0 && !take_requests())
            return;
        if (paste_due && clock::now() >= *paste_due) {
            paste_due.reset();
            // The CLIPBOARD owner's answer comes later as a SelectionNotify for take_paste. The
            // flush is needed because poll comes next without sending anything.
            XConvertSelection(dpy, clipboard, utf8, property, window, paste_time);
            XFlush(dpy);
        }
    }
}

void x11_editor::client::handle(XEvent &ev)
{
    switch (ev.type) {
    case MappingNotify:
        XRefreshKeyboardMapping(&ev.xmapping);
        break;
    case KeyPress: {
        std::lock_guard guard(lock);
        presses.push_back({static_cast<int>(ev.xkey.keycode), ev.xkey.state});
        changed.notify_all();
        if (is_paste_keystroke(ev.xkey)) {
            paste_due = clock::now() + paste_delay;
            paste_time = ev.xkey.time;
        }
        break;
    }
    case SelectionRequest:
        serve(ev.xselectionrequest);
        break;
    case SelectionClear: {
        std::lock_guard guard(lock);
        // Another client has taken the CLIPBOARD, so later requests get a refusal.
        copied.reset();
        break;
    }
    case SelectionNotify:
        take_paste(ev.xselection);
        break;
    default:
        break;
    }
}

void x11_editor::client::serve(const XSelectionRequestEvent &req)
{
    std::optional<std::string> text;
    {
        std::lock_guard guard(lock);
        text = copied;
        ++requests;
    }
    // A requestor that names no property gets the answer in the property named by the target.
    Atom property_out = req.property != None ? req.property : req.target;
    // Only CLIPBOARD requests for UTF8_STRING or TARGETS, while text is held, are served; every
    // other request gets a SelectionNotify with property None.
    bool served = text && req.selection == clipboard && (req.target == utf8 || req.target == targets);
    if (served && req.target == targets) {
        Atom list[] = {targets, utf8};
        XChangeProperty(dpy, req.requestor, property_out, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char *>(list), 2);
    } else if (served) {
        XChangeProperty(dpy, req.requestor, property_out, utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char *>(text->data()), static_cast<int>(text->size()));
    }
    XEvent reply{};
    reply.xselection = XSelectionEvent{SelectionNotify, 0, True, req.display, req.requestor, req.selection,
                                       req.target, served ? property_out : None, req.time};
    XSendEvent(dpy, req.requestor, False, NoEventMask, &reply);
    XFlush(dpy);
}

void x11_editor::client::take_paste(const XSelectionEvent &notice)
{
    if (notice.property == None)
        return;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    // The property is deleted on read and read whole. Each notice appends, so successive pastes
    // accumulate in `pasted`.
    if (XGetWindowProperty(dpy, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count,
                           &after, &data) != Success)
        return;
    std::lock_guard guard(lock);
    if (data != nullptr && format == 8)
        pasted.append(reinterpret_cast<const char *>(data), count);
    XFree(data);
    changed.notify_all();
}

// Carries out what the test's thread asked for; false when asked to stop.
bool x11_editor::client::take_requests()
{
    char drained[64];
    // Up to 64 wake bytes are consumed at once. The requests themselves live in fields, so several
    // wake-ups can be handled in one pass.
    [[maybe_unused]] auto n = read(wake[0], drained, sizeof drained);
    std::optional<std::string> text;
    {
        std::lock_guard guard(lock);
        // `stop` wins over a pending copy, which is then dropped.
        if (stop)
            return false;
        text.swap(copy_pending);
    }
    if (!text)
        return true;
    XSetSelectionOwner(dpy, clipboard, window, CurrentTime);
    // Ownership is confirmed by asking the server who owns the CLIPBOARD now.
    bool ok = XGetSelectionOwner(dpy, clipboard) == window;
    std::lock_guard guard(lock);
    copied = ok ? text : std::nullopt;
    // The count restarts, so copy_requests reports only requests made after this copy.
    requests = 0;
    copy_ok = ok;
    copy_done = true;
    changed.notify_all();
    return true;
}

x11_editor::x11_editor(std::chrono::milliseconds paste_delay) : client_(std::make_unique<client>())
{
    client_->paste_delay = paste_delay;
    client_->open();
}

x11_editor::~x11_editor()
{
    {
        // `stop` is set under the lock before the wake byte, so take_requests sees it once it
        // wakes.
        std::lock_guard guard(client_->lock);
        client_->stop = true;
    }
    [[maybe_unused]] auto n = write(client_->wake[1], "q", 1);
    // The join comes first, so the thread never touches the pipe or the display after they close.
    client_->thread.join();
    close(client_->wake[0]);
    close(client_->wake[1]);
    XCloseDisplay(client_->dpy);
}

std::vector<x11_editor::key_press> x11_editor::key_presses() const
{
    std::lock_guard guard(client_->lock);
    return client_->presses;
}

bool x11_editor::wait_for_key_presses(size_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(client_->lock);
    return client_->changed.wait_for(guard, timeout, [&] { return client_->presses.size() >= count; });
}

std::string x11_editor::pasted() const
{
    std::lock_guard guard(client_->lock);
    return client_->pasted;
}

bool x11_editor::wait_for_pasted(const std::string &expected, std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(client_->lock);
    // The match must be exact, and because pastes accumulate, `expected` is the whole text of
    // every paste so far.
    return client_->changed.wait_for(guard, timeout, [&] { return client_->pasted == expected; });
}

bool x11_editor::copy(const std::string &text)
{
    std::unique_lock guard(client_->lock);
    // A copy still pending is replaced. copy_done is cleared so a true left by an earlier copy
    // cannot end this wait. take_requests waits on the lock until wait_for releases it.
    client_->copy_pending = text;
    client_->copy_done = false;
    [[maybe_unused]] auto n = write(client_->wake[1], "c", 1);
    // False when 10 s pass first, or when the editor did not get the CLIPBOARD.
    return client_->changed.wait_for(guard, 10s, [&] { return client_->copy_done; }) && client_->copy_ok;
}

int x11_editor::copy_requests() const
{
    std::lock_guard guard(client_->lock);
    return client_->requests;
}

}  // namespace nv_test

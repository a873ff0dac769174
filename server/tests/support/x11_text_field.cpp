// Test support: a real text field — an X client with a focused window that turns the key events it
// receives into text through an input context, as applications do (Xutf8LookupString).
#include "x11_text_field.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <clocale>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace nv_test {

struct x11_text_field::client {
    Display *dpy = nullptr;
    Window window = 0;
    XIM im = nullptr;
    XIC ic = nullptr;
    int wake[2] = {-1, -1};
    std::thread thread;
    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::string text;

    void open();
    void run();
    void key_pressed(XKeyEvent &event);
};

namespace {

void wait_window_event(Display *dpy, Window window, long mask, int type)
{
    XEvent ev;
    do
        XWindowEvent(dpy, window, mask, &ev);
    while (ev.type != type);
}

}  // namespace

void x11_text_field::client::open()
{
    // UTF-8 text from the input context needs a UTF-8 locale; no input method server is used.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    XSetLocaleModifiers("@im=none");
    dpy = XOpenDisplay(nullptr);
    if (dpy == nullptr)
        throw std::runtime_error("no X display");
    window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 300, 100, 0, 0, 0xFFFFFF);
    XSelectInput(dpy, window, KeyPressMask | StructureNotifyMask | FocusChangeMask);
    im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    if (im == nullptr)
        throw std::runtime_error("no input method");
    ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window, XNFocusWindow,
                   window, nullptr);
    // Load the keyboard map now, as toolkits do at start-up: Xlib would otherwise load it at the
    // first key event and could miss a mapping change made while it sets up XKB.
    XKeysymToKeycode(dpy, XK_space);
    XMapWindow(dpy, window);
    wait_window_event(dpy, window, StructureNotifyMask, MapNotify);
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    wait_window_event(dpy, window, FocusChangeMask, FocusIn);
    XSetICFocus(ic);
    if (pipe(wake) != 0)
        throw std::runtime_error("pipe");
    thread = std::thread([this] { run(); });
}

void x11_text_field::client::run()
{
    for (;;) {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (XFilterEvent(&ev, None))
                continue;
            if (ev.type == MappingNotify)
                XRefreshKeyboardMapping(&ev.xmapping);
            else if (ev.type == KeyPress)
                key_pressed(ev.xkey);
        }
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake[0], POLLIN, 0}};
        poll(fds, 2, -1);
        if (fds[1].revents != 0)
            return;
    }
}

void x11_text_field::client::key_pressed(XKeyEvent &event)
{
    char buf[64];
    KeySym sym = NoSymbol;
    Status status = 0;
    int len = Xutf8LookupString(ic, &event, buf, sizeof buf, &sym, &status);
    if (status != XLookupChars && status != XLookupBoth)
        return;
    std::string typed(buf, static_cast<size_t>(len));
    if (typed == "\r")
        typed = "\n";
    std::lock_guard guard(lock);
    text += typed;
    changed.notify_all();
}

x11_text_field::x11_text_field() : client_(std::make_unique<client>())
{
    client_->open();
}

x11_text_field::~x11_text_field()
{
    [[maybe_unused]] auto n = write(client_->wake[1], "q", 1);
    client_->thread.join();
    close(client_->wake[0]);
    close(client_->wake[1]);
    XDestroyIC(client_->ic);
    XCloseIM(client_->im);
    XCloseDisplay(client_->dpy);
}

std::string x11_text_field::text() const
{
    std::lock_guard guard(client_->lock);
    return client_->text;
}

bool x11_text_field::wait_for(const std::string &expected, std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(client_->lock);
    return client_->changed.wait_for(guard, timeout, [&] { return client_->text == expected; });
}

void x11_text_field::clear()
{
    std::lock_guard guard(client_->lock);
    client_->text.clear();
}

}  // namespace nv_test

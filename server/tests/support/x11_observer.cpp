// Test support: what the X server saw, from the side of another X client — XInput2 raw events on
// the root window, the pointer position and the keyboard mapping.
#include "x11_observer.h"

#include "inputbridge.h"
#include "nv_process.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace nv_test {

namespace {

// XI2 packs raw_values only for the valuators whose mask bit is set, so `value` advances only on
// set bits; axis 0 goes to dx and axis 1 to dy. For example, with only bit 1 set, raw_values[0] is
// the dy and dx stays 0.
raw_event to_raw_event(const XIRawEvent &raw)
{
    raw_event out{raw.evtype, raw.detail, 0, 0};
    const double *value = raw.raw_values;
    for (int axis = 0; axis < raw.valuators.mask_len * 8 && axis < 2; ++axis) {
        if (!XIMaskIsSet(raw.valuators.mask, axis))
            continue;
        (axis == 0 ? out.dx : out.dy) = *value++;
    }
    return out;
}

}  // namespace

// Uses a connection of its own, so that reading events here never competes with
// x11_shared_display's connection.
x11_raw_recorder::x11_raw_recorder()
{
    dpy_ = XOpenDisplay(nullptr);
    if (dpy_ == nullptr)
        throw std::runtime_error("no X display");
    // Asks for XI2.2; XIQueryVersion fails when the server offers less.
    int event = 0, error = 0, major = 2, minor = 2;
    if (!XQueryExtension(dpy_, "XInputExtension", &opcode_, &event, &error) ||
        XIQueryVersion(dpy_, &major, &minor) != Success)
        throw std::runtime_error("no XInput2");
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int type : {XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease, XI_RawMotion})
        XISetMask(bits, type);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    // Selecting on the root window for all master devices catches raw events whatever window has
    // the focus.
    XISelectEvents(dpy_, DefaultRootWindow(dpy_), &mask, 1);
    // XSync makes the selection take effect before the constructor returns, so every event after
    // construction is recorded.
    XSync(dpy_, False);
    if (pipe(wake_) != 0)
        throw std::runtime_error("pipe");
    thread_ = std::thread([this] { run(); });
}

// The byte on the pipe wakes run's poll. The thread is joined before the display is closed because
// it still reads from it.
x11_raw_recorder::~x11_raw_recorder()
{
    [[maybe_unused]] auto n = write(wake_[1], "q", 1);
    thread_.join();
    close(wake_[0]);
    close(wake_[1]);
    XCloseDisplay(dpy_);
}

void x11_raw_recorder::run()
{
    for (;;) {
        // Xlib may already hold events read from the socket, which poll cannot see, so they are
        // drained first.
        while (XPending(dpy_) > 0) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            std::lock_guard guard(lock_);
            if (ev.xcookie.type == GenericEvent && ev.xcookie.extension == opcode_ && XGetEventData(dpy_, &ev.xcookie)) {
                events_.push_back(to_raw_event(*static_cast<XIRawEvent *>(ev.xcookie.data)));
                XFreeEventData(dpy_, &ev.xcookie);
            }
            // Notifies after every event, including events that were not recorded, which is
            // harmless to waiters.
            changed_.notify_all();
        }
        pollfd fds[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Blocks with no timeout until the X socket has data or the destructor writes to the pipe.
        poll(fds, 2, -1);
        if (fds[1].revents != 0)
            return;
    }
}

std::vector<raw_event> x11_raw_recorder::events() const
{
    std::lock_guard guard(lock_);
    return events_;
}

bool x11_raw_recorder::wait_for(const std::function<bool(const std::vector<raw_event> &)> &done,
                                std::chrono::milliseconds timeout) const
{
    std::unique_lock guard(lock_);
    // The predicate is checked under the lock before waiting, so a condition that already holds
    // returns at once.
    return changed_.wait_for(guard, timeout, [&] { return done(events_); });
}

std::vector<raw_event> x11_raw_recorder::wait_count(size_t count, std::chrono::milliseconds timeout) const
{
    // The wait's result is ignored: after a timeout it returns whatever was recorded, possibly
    // fewer than `count`.
    wait_for([&](const std::vector<raw_event> &e) { return e.size() >= count; }, timeout);
    return events();
}

void x11_raw_recorder::clear()
{
    std::lock_guard guard(lock_);
    events_.clear();
}

std::vector<raw_event> x11_events_up_to_marker(x11_raw_recorder &recorder)
{
    EXPECT_EQ(move_mouse(1, 0, 1), 0);
    EXPECT_TRUE(recorder.wait_for([](const std::vector<raw_event> &e) {
        return !e.empty() && e.back().type == XI_RawMotion && e.back().dx == 1;
    }));
    auto events = recorder.events();
    // Drops the marker motion itself.
    if (!events.empty())
        events.pop_back();
    return events;
}

Display *x11_shared_display()
{
    // A function-local static is initialized once, thread-safely. If no connection is ever opened,
    // nullptr is stored for good, so every later call throws without retrying.
    static Display *dpy = [] {
        Display *opened = nullptr;
        // The server refuses connections while it resets after the previous test program left.
        wait_until([&] { return (opened = XOpenDisplay(nullptr)) != nullptr; });
        return opened;
    }();
    if (dpy == nullptr)
        throw std::runtime_error("no X display");
    return dpy;
}

namespace {

// Opens the shared connection before the first test, so the tests and the bridge find the server
// up and it stays up (without a client it would reset between tests).
class display_environment : public testing::Environment {
    void SetUp() override { x11_shared_display(); }
};

// gtest takes ownership of the environment and runs its SetUp before the first test.
[[maybe_unused]] testing::Environment *const g_display_environment =
    testing::AddGlobalTestEnvironment(new display_environment);

}  // namespace

x11_point x11_pointer_position()
{
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    Display *dpy = x11_shared_display();
    // The position is in root window coordinates; the child and window-relative values are
    // discarded.
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &x, &y, &wx, &wy, &mask);
    return {x, y};
}

std::vector<unsigned long> x11_keyboard_mapping()
{
    Display *dpy = x11_shared_display();
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(dpy, &min, &max);
    // The result holds `per` keysyms for each keycode from min to max, one row per keycode.
    KeySym *syms = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min), max - min + 1, &per);
    std::vector<unsigned long> out(syms, syms + (max - min + 1) * per);
    XFree(syms);
    return out;
}

int x11_keycode_of(unsigned long keysym)
{
    // Read afresh: Xlib's cached map on this connection would miss layout changes.
    Display *dpy = x11_shared_display();
    int min = 0, max = 0;
    XDisplayKeycodes(dpy, &min, &max);
    auto mapping = x11_keyboard_mapping();
    // `per` is recovered from the flat size. For example, with min 8, max 255 and 1736 entries,
    // per is 7, and index 50 maps to keycode 8 + 50/7 = 15.
    size_t per = mapping.size() / static_cast<size_t>(max - min + 1);
    for (size_t i = 0; i < mapping.size(); ++i)
        if (mapping[i] == keysym)
            return min + static_cast<int>(i / per);
    return 0;
}

int x11_shell(const std::string &command)
{
    // std::system returns a wait status, so a signal death or a failed shell start becomes -1.
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace nv_test

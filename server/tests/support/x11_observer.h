// Test support: what the X server saw, from the side of another X client — XInput2 raw events on
// the root window, the pointer position and the keyboard mapping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

namespace nv_test {

using namespace std::chrono_literals;

// One raw event: XI_RawKeyPress, XI_RawKeyRelease, XI_RawButtonPress, XI_RawButtonRelease or
// XI_RawMotion; `detail` is the keycode or button; dx/dy the raw motion valuators (0 when absent).
struct raw_event {
    int type;
    int detail;
    double dx;
    double dy;
};

// Records raw events of every device from construction on, on a connection and thread of its own.
class x11_raw_recorder {
public:
    x11_raw_recorder();
    ~x11_raw_recorder();
    x11_raw_recorder(const x11_raw_recorder &) = delete;
    x11_raw_recorder &operator=(const x11_raw_recorder &) = delete;

    std::vector<raw_event> events() const;
    // Waits until the recorded events satisfy `done`; true when they did in time.
    bool wait_for(const std::function<bool(const std::vector<raw_event> &)> &done,
                  std::chrono::milliseconds timeout = 5s) const;
    // Waits until at least `count` events are recorded, then returns them.
    std::vector<raw_event> wait_count(size_t count, std::chrono::milliseconds timeout = 5s) const;
    void clear();

private:
    void run();

    ::_XDisplay *dpy_ = nullptr;
    int opcode_ = 0;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<raw_event> events_;
};

// A connection kept open for the life of the test process. The helpers here use it; while it is
// open the X server does not reset (Xvfb resets, keyboard map included, when its last client leaves).
::_XDisplay *x11_shared_display();

// Posts a one-pixel move through the input bridge and waits for its raw motion: events of one
// connection are handled in order, so then every event the bridge posted before is recorded.
// Returns those events, the marker left out.
std::vector<raw_event> x11_events_up_to_marker(x11_raw_recorder &recorder);

// The pointer's position on the root window.
struct x11_point {
    int x;
    int y;
    bool operator==(const x11_point &) const = default;
};
x11_point x11_pointer_position();

// The core keyboard mapping: every keysym of every keycode, to compare before and after.
std::vector<unsigned long> x11_keyboard_mapping();

// The first keycode that has the keysym in the current mapping, 0 when none has it.
int x11_keycode_of(unsigned long keysym);

// Runs a shell command line; its exit status (-1 when it did not exit normally).
int x11_shell(const std::string &command);

}  // namespace nv_test

// A thread of the bridge that follows something for the whole life of the process (a compositor's
// bus name, an X display). It is handed an eventfd that becomes readable when the process ends; the
// owner, a static, signals it then and joins it, so that it never outlives the loggers it writes to.
#pragma once

#include <thread>
#include <utility>

// How long a watch waits before it looks again for a display or compositor that went away: often
// enough that input is back soon after a new session began, rarely enough that a machine without one
// does not notice the attempts.
constexpr int k_watch_retry_ms = 2000;

// Waits k_watch_retry_ms on a watch thread (less when a signal wakes it): false when the process
// ends meanwhile.
bool watch_wait_to_retry(int stop_fd);

class watch_thread {
public:
    // Runs `body(stop_fd)` on the thread; nothing runs when no eventfd can be made.
    template <typename F>
    void start(F &&body)
    {
        if (open_stop_fd())
            thread_ = std::thread(std::forward<F>(body), stop_fd_);
    }

    ~watch_thread();

private:
    bool open_stop_fd();

    int stop_fd_ = -1;
    std::thread thread_;
};

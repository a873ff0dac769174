// A thread of the bridge that follows something for the whole life of the process (a compositor's
// bus name, an X display). It is handed an eventfd that becomes readable when the process ends; the
// owner, a static, signals it then and joins it, so that it never outlives the loggers it writes to.
#pragma once

#include <thread>
#include <utility>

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

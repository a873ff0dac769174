// A thread of the bridge that ends with the process.
#include "watch_thread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

bool watch_wait_to_retry(int stop_fd)
{
    pollfd stop{stop_fd, POLLIN, 0};
    poll(&stop, 1, k_watch_retry_ms);
    // A timeout or an interrupting signal leaves revents at 0, so both mean look again; only a
    // readable stop_fd means the process is ending.
    return (stop.revents & POLLIN) == 0;
}

bool watch_thread::open_stop_fd()
{
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    return stop_fd_ >= 0;
}

watch_thread::~watch_thread()
{
    if (!thread_.joinable())
        return;
    uint64_t one = 1;
    // Joined only once the wake-up is written: without it the thread never sees the end, and the
    // join would block.
    if (write(stop_fd_, &one, sizeof one) == sizeof one)
        thread_.join();
    else
        thread_.detach();
    close(stop_fd_);
}

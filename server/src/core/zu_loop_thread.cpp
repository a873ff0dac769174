// The loop thread's identity, checked only where NV_CHECK_THREADS is defined (sanitizer and debug
// builds), so that release builds pay one call and no comparison.
#include "core/zu_loop_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<std::thread::id> g_loop_thread{};

}  // namespace

void zu_loop_thread_begin()
{
    g_loop_thread = std::this_thread::get_id();
}

void zu_loop_thread_end()
{
    g_loop_thread = std::thread::id{};
}

void zu_loop_thread_check([[maybe_unused]] const char *function)
{
#ifdef NV_CHECK_THREADS
    std::thread::id loop = g_loop_thread;
    if (loop == std::thread::id{} || loop == std::this_thread::get_id())
        return;
    std::fprintf(stderr, "%s runs off the loop thread, which alone may call it\n", function);
    std::abort();
#endif
}

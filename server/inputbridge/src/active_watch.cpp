// The listener of the backends' watches, behind one mutex so that a watch thread never calls a
// listener that is being replaced.
#include "active_watch.h"

#include <mutex>

namespace {

std::mutex g_mutex; // guards the two below
void (*g_changed)(int32_t, void *) = nullptr;
void *g_context = nullptr;

} // namespace

void active_watch_listen(void (*changed)(int32_t active, void *context), void *context)
{
    std::lock_guard lock(g_mutex);
    g_changed = changed;
    g_context = context;
}

void active_watch_changed(bool active)
{
    std::lock_guard lock(g_mutex);
    if (g_changed != nullptr)
        g_changed(active ? 1 : 0, g_context);
}

// Work handed to the event loop's thread from other threads: answers that are ready only after the
// input thread or a power action finished. A pipe wakes the loop; the work runs in its callback.
#pragma once

#include <functional>

struct event_base;

// Starts taking work for the loop of `base`. 0, or -1 when the pipe or its event cannot be made.
[[nodiscard]] int zu_loop_post_start(event_base *base);
// Stops taking work; what was posted and not run yet is dropped (destroyed unrun).
void zu_loop_post_stop();
// From any thread: runs `work` on the loop's thread soon. Dropped when the loop takes no work.
void zu_loop_post(std::function<void()> work);

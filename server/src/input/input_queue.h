// The input thread. Every input operation of the server runs there, in the order it was queued (one
// FIFO for all clients, so each phone's events keep their order), so that the network loop never
// waits for a text being typed, a key chord's pauses or a clipboard read.
//
// Threads: the loop queues; the input thread alone calls the input facade (and so owns the bridge's
// simulator and clipboard connection, which are per thread).
#pragma once

#include <cstdint>
#include <functional>

using input_op = std::function<void()>;

// Starts the input thread. 0, or -1 when it cannot be started.
[[nodiscard]] int input_queue_start();
// Drops what is still waiting but releases, runs those, then ends the thread; the bridge then
// releases what its simulator holds and gives back the keys it borrowed.
void input_queue_stop();

// Queues an operation. Beyond the queue's bound an operation that may be dropped is, with a WARN
// (false); one that must run (a release) always is queued. Without a running thread the operation
// runs at once on the caller.
bool input_queue_call(input_op op, bool may_drop = true);
// Queues a relative pointer motion. A motion queued last and not yet started takes it in instead, so
// a flood of moves becomes fewer motions of the same total distance and never fills the queue.
void input_queue_move(int32_t dx, int32_t dy);

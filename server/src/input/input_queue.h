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

// What may become of an operation before it runs.
enum input_op_kind {
    INPUT_OP_INPUT,     // dropped in a flood and when its client's input is cancelled
    INPUT_OP_RELEASE,   // a key or button let go: kept when its client's input is cancelled, so that
                        // nothing it pressed stays down
    INPUT_OP_MUST_RUN,  // the releases of an ended session: never dropped, run even at the stop
};

// Started where input has nowhere to go (no display): from now on input operations are dropped,
// counted in a WARN once a minute at most, as they are while the backend cannot post input (its
// display or compositor is gone). Releases still run.
void input_queue_drop_input();
// Queues an operation of the client `uid`. Beyond the queue's bound an operation that may be dropped
// is, with a WARN (false). Without a running thread the operation runs at once on the caller.
bool input_queue_call(uint32_t uid, input_op op, input_op_kind kind = INPUT_OP_INPUT);
// Queues an operation of the server's own, from any thread; dropped when the input thread is not
// running.
void input_queue_post(input_op op);
// Queues a relative pointer motion. A motion of the same client queued last and not yet started
// takes it in instead, so a flood of moves becomes fewer motions of the same total distance and
// never fills the queue.
void input_queue_move(uint32_t uid, int32_t dx, int32_t dy);
// Drops what waits for the client (uid 0: for every client) but its releases, and stops its
// operation that is running: returns once that has ended (or after a second, logged, when the
// operation does not look up). Network loop.
void input_queue_cancel(uint32_t uid);
// Input thread: whether the running operation was cancelled. Long operations (a text typed key by
// key) look between steps and end early.
bool input_queue_cancelled();

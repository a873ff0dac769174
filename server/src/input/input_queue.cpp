// The input thread: a FIFO of operations, merged pointer motions, and borrowed keys given back
// when typing has paused.
#include "input/input_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "input/facade.h"
#include "core/zu_logger.h"

namespace {

// About a minute of typing at full speed; beyond it a client is flooding.
constexpr size_t k_max_queued = 20000;
// Borrowed keys go back after this long without input, so other tools find them empty.
constexpr auto k_idle_return = std::chrono::seconds(3);
// A cancelled operation ends within a step; one that does not (a dialog, a wait on another
// application) is not waited for longer than this.
constexpr auto k_cancel_wait = std::chrono::seconds(1);

struct queued_op {
    input_op call;        // empty for a motion
    int32_t dx = 0, dy = 0;
    uint32_t uid = 0;
    input_op_kind kind = INPUT_OP_INPUT;
};

struct input_queue {
    std::mutex mutex;     // guards everything below but the thread handle and `cancelled`
    std::condition_variable wake;
    std::condition_variable op_done;
    std::deque<queued_op> ops;
    bool running = false;
    bool stopping = false;
    bool dropping = false;  // in a flood: one WARN per episode
    bool busy = false;      // an operation runs on the input thread
    bool no_display = false;  // input is dropped, counted below
    size_t dropped_unsaid = 0;
    std::chrono::steady_clock::time_point dropped_said;
    uint32_t running_uid = 0;
    std::atomic<bool> cancelled{false};  // the running operation is to end early
    std::thread thread;
};

input_queue g_queue;

// A merged motion stays far inside int32_t.
bool fits_motion(const queued_op &op, int32_t dx, int32_t dy)
{
    constexpr int64_t limit = 1 << 24;
    int64_t x = int64_t{op.dx} + dx, y = int64_t{op.dy} + dy;
    return x > -limit && x < limit && y > -limit && y < limit;
}

void run_op(queued_op &op)
{
    if (op.call) {
        op.call();
        return;
    }
    if (int32_t e = input_mouse_move(op.dx, op.dy); e != 0)
        ZU_LOG(ZU_LOG_ERROR, "Failed to move mouse: (%d,%d) error=%d", op.dx, op.dy, e);
}

// Takes the next operation; after a pause in input that followed some input, gives borrowed keys
// back. False at the end.
bool next_op(queued_op &op, bool &input_since_return)
{
    std::unique_lock lock(g_queue.mutex);
    while (g_queue.ops.empty() && !g_queue.stopping) {
        if (g_queue.wake.wait_for(lock, k_idle_return) == std::cv_status::timeout && input_since_return) {
            lock.unlock();
            input_return_borrowed_keys();
            lock.lock();
            input_since_return = false;
        }
    }
    if (g_queue.ops.empty())
        return false;
    op = std::move(g_queue.ops.front());
    g_queue.ops.pop_front();
    g_queue.busy = true;
    g_queue.running_uid = op.uid;
    return true;
}

void end_op()
{
    {
        std::lock_guard lock(g_queue.mutex);
        g_queue.busy = false;
        g_queue.cancelled = false;
    }
    g_queue.op_done.notify_all();
}

// Names another server posting on the same display, once per server and minute.
void note_shared_display(int32_t &last_pid, std::chrono::steady_clock::time_point &last_said)
{
    int32_t pid = input_display_shared_with();
    auto now = std::chrono::steady_clock::now();
    if (pid == 0 || (pid == last_pid && now - last_said < std::chrono::minutes(1)))
        return;
    ZU_LOG(ZU_LOG_WARN, "Another Norvane server (pid %d) posts input on this display: this one waits until its "
           "input pauses, so that neither garbles the other's texts", pid);
    last_pid = pid;
    last_said = now;
}

void run_thread()
{
    queued_op op;
    bool input_since_return = false;
    int32_t shared_pid = 0;
    std::chrono::steady_clock::time_point shared_said;
    while (next_op(op, input_since_return)) {
        run_op(op);
        op = {};
        end_op();
        input_since_return = true;
        note_shared_display(shared_pid, shared_said);
    }
}

// With the mutex held: true when input is dropped because it has nowhere to go (no display, or the
// backend's display or compositor is gone), named once a minute.
bool dropped_while_inactive()
{
    if (!g_queue.no_display && input_backend_active())
        return false;
    ++g_queue.dropped_unsaid;
    auto now = std::chrono::steady_clock::now();
    if (g_queue.dropped_said.time_since_epoch().count() == 0 || now - g_queue.dropped_said >= std::chrono::minutes(1)) {
        if (g_queue.no_display)
            ZU_LOG(ZU_LOG_WARN, "Dropped %zu input operations: there is no display to send them to",
                   g_queue.dropped_unsaid);
        else
            ZU_LOG(ZU_LOG_WARN, "Dropped %zu input operations: the %s input backend cannot post input now",
                   g_queue.dropped_unsaid, input_backend_name());
        g_queue.dropped_said = now;
        g_queue.dropped_unsaid = 0;
    }
    return true;
}

bool affected(uint32_t uid, uint32_t op_uid)
{
    return uid == 0 || op_uid == uid;
}

}  // namespace

int input_queue_start()
{
    std::lock_guard lock(g_queue.mutex);
    if (g_queue.running)
        return 0;
    g_queue.stopping = false;
    try {
        g_queue.thread = std::thread(run_thread);
    } catch (const std::system_error &) {
        return -1;
    }
    g_queue.running = true;
    return 0;
}

void input_queue_stop()
{
    {
        std::lock_guard lock(g_queue.mutex);
        if (!g_queue.running)
            return;
        g_queue.stopping = true;
        // A flood of input still waiting would hold the stop for minutes: only releases still run.
        std::erase_if(g_queue.ops, [](const queued_op &op) { return op.kind != INPUT_OP_MUST_RUN; });
    }
    g_queue.wake.notify_all();
    g_queue.thread.join();
    std::lock_guard lock(g_queue.mutex);
    g_queue.running = false;
}

void input_queue_drop_input()
{
    std::lock_guard lock(g_queue.mutex);
    g_queue.no_display = true;
}

bool input_queue_call(uint32_t uid, input_op op, input_op_kind kind)
{
    std::unique_lock lock(g_queue.mutex);
    if (kind == INPUT_OP_INPUT && dropped_while_inactive())
        return false;
    if (!g_queue.running) {
        lock.unlock();
        op();
        return true;
    }
    if (kind != INPUT_OP_MUST_RUN && g_queue.ops.size() >= k_max_queued) {
        if (!g_queue.dropping)
            ZU_LOG(ZU_LOG_WARN, "Input queue full (%zu operations waiting): dropping input until it drains",
                   g_queue.ops.size());
        g_queue.dropping = true;
        return false;
    }
    if (g_queue.ops.size() < k_max_queued / 2)
        g_queue.dropping = false;
    g_queue.ops.push_back(queued_op{std::move(op), 0, 0, uid, kind});
    lock.unlock();
    g_queue.wake.notify_one();
    return true;
}

void input_queue_post(input_op op)
{
    std::unique_lock lock(g_queue.mutex);
    if (!g_queue.running || g_queue.stopping)
        return;
    g_queue.ops.push_back(queued_op{std::move(op), 0, 0, 0, INPUT_OP_INPUT});
    lock.unlock();
    g_queue.wake.notify_one();
}

void input_queue_move(uint32_t uid, int32_t dx, int32_t dy)
{
    std::unique_lock lock(g_queue.mutex);
    if (dropped_while_inactive())
        return;
    if (!g_queue.running) {
        lock.unlock();
        queued_op op{{}, dx, dy, uid};
        run_op(op);
        return;
    }
    queued_op *last = g_queue.ops.empty() ? nullptr : &g_queue.ops.back();
    if (last != nullptr && !last->call && last->uid == uid && fits_motion(*last, dx, dy)) {
        last->dx += dx;
        last->dy += dy;
        return;
    }
    g_queue.ops.push_back(queued_op{{}, dx, dy, uid});
    lock.unlock();
    g_queue.wake.notify_one();
}

void input_queue_cancel(uint32_t uid)
{
    std::unique_lock lock(g_queue.mutex);
    size_t dropped = std::erase_if(g_queue.ops, [uid](const queued_op &op) {
        return op.kind == INPUT_OP_INPUT && affected(uid, op.uid);
    });
    if (dropped > 0)
        ZU_LOG(ZU_LOG_INFO, "Dropped %zu input operations waiting for %s", dropped,
               uid == 0 ? "every phone" : ("client " + std::to_string(uid)).c_str());
    if (!g_queue.busy || !affected(uid, g_queue.running_uid))
        return;
    g_queue.cancelled = true;
    if (!g_queue.op_done.wait_for(lock, k_cancel_wait, [] { return !g_queue.busy; }))
        ZU_LOG(ZU_LOG_WARN, "The running input operation did not stop within %lld ms of its cancellation",
               static_cast<long long>(std::chrono::milliseconds(k_cancel_wait).count()));
}

bool input_queue_cancelled()
{
    return g_queue.cancelled;
}

// Input bridge throughput and latency on a real X server, beside bare XTest in the same run:
// injected motion events per second, the time for one event to reach another X client (XInput2 raw
// motion), and enter_text characters per second for layout keys and for spare-keycode characters.
// Run on a display: DISPLAY=:N ./inputbridge_bench
#include "inputbridge.h"

#include "core/zu_utils.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Another X client that counts the raw motion events the server delivers.
class motion_counter {
public:
    motion_counter() : dpy_(XOpenDisplay(nullptr))
    {
        if (dpy_ == nullptr)
            throw std::runtime_error("no X display");
        int event = 0, error = 0, major = 2, minor = 2;
        XQueryExtension(dpy_, "XInputExtension", &opcode_, &event, &error);
        XIQueryVersion(dpy_, &major, &minor);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
        XISelectEvents(dpy_, DefaultRootWindow(dpy_), &mask, 1);
        XSync(dpy_, False);
        thread_ = std::thread([this] { run(); });
    }
    ~motion_counter()
    {
        stop_ = true;
        thread_.join();
        XCloseDisplay(dpy_);
    }
    long seen() const { return seen_.load(); }
    // Spins until `count` motion events have been seen in all.
    void wait_for(long count) const
    {
        while (seen_.load(std::memory_order_acquire) < count) {
        }
    }

private:
    void run()
    {
        while (!stop_) {
            while (XPending(dpy_) > 0) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.xcookie.type == GenericEvent && ev.xcookie.extension == opcode_)
                    seen_.fetch_add(1, std::memory_order_release);
            }
            pollfd fd{ConnectionNumber(dpy_), POLLIN, 0};
            poll(&fd, 1, 50);
        }
    }

    Display *dpy_;
    int opcode_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<long> seen_{0};
    std::thread thread_;
};

motion_counter &counter()
{
    static motion_counter c;
    return c;
}

// The baseline: the same one-pixel moves through a bare XTest connection.
struct bare_xtest {
    Display *dpy = XOpenDisplay(nullptr);
    ~bare_xtest() { XCloseDisplay(dpy); }
    void move(int dx)
    {
        XTestFakeRelativeMotionEvent(dpy, dx, 0, CurrentTime);
        XFlush(dpy);
    }
};

void bridge_move(int dx)
{
    move_mouse(dx, 0, 1);
}

// Back and forth by one pixel, so the pointer never sticks at a screen edge.
template <typename Move>
void motion_throughput(benchmark::State &state, Move move)
{
    constexpr int k_batch = 1000;
    for (auto _ : state) {
        long start = counter().seen();
        for (int i = 0; i < k_batch; ++i)
            move(i % 2 == 0 ? 1 : -1);
        counter().wait_for(start + k_batch);
    }
    state.SetItemsProcessed(state.iterations() * k_batch);
}

template <typename Move>
void motion_latency(benchmark::State &state, Move move)
{
    int dx = 1;
    for (auto _ : state) {
        long start = counter().seen();
        move(dx);
        dx = -dx;
        counter().wait_for(start + 1);
    }
}

void BM_motion_throughput_bridge(benchmark::State &state)
{
    motion_throughput(state, bridge_move);
}

void BM_motion_throughput_bare_xtest(benchmark::State &state)
{
    bare_xtest xtest;
    motion_throughput(state, [&](int dx) { xtest.move(dx); });
}

void BM_motion_latency_bridge(benchmark::State &state)
{
    motion_latency(state, bridge_move);
}

void BM_motion_latency_bare_xtest(benchmark::State &state)
{
    bare_xtest xtest;
    motion_latency(state, [&](int dx) { xtest.move(dx); });
}

// Types the text, then a one-pixel move: once the move arrives, every key before it was handled.
void typing(benchmark::State &state, const std::string &text, long characters)
{
    for (auto _ : state) {
        long start = counter().seen();
        if (enter_text(text.c_str()) != 0)
            state.SkipWithError("enter_text failed");
        bridge_move(1);
        counter().wait_for(start + 1);
        bridge_move(-1);
        counter().wait_for(start + 2);
    }
    state.SetItemsProcessed(state.iterations() * characters);
}

void BM_enter_text_ascii(benchmark::State &state)
{
    typing(state, "The quick brown fox jumps over the lazy dog, 0123456789 times! ", 63);
}

// Twelve characters no US key has: after the first round they stay bound to spare keys.
void BM_enter_text_spare_keys_cached(benchmark::State &state)
{
    typing(state, "中文输入测试日本語のテキ", 12);
}

// More distinct characters than there are spare keys: bindings are recycled, waiting for each
// key to settle before it is bound again.
void BM_enter_text_spare_keys_recycled(benchmark::State &state)
{
    std::string text;
    for (uint32_t c = 0x4E00; c < 0x4E00 + 40; ++c)
        text += zu_utf8_of(c);
    typing(state, text, 40);
}

BENCHMARK(BM_motion_throughput_bridge)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_motion_throughput_bare_xtest)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_motion_latency_bridge)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_motion_latency_bare_xtest)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_enter_text_ascii)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_enter_text_spare_keys_cached)->Repetitions(5)->ReportAggregatesOnly()->UseRealTime();
BENCHMARK(BM_enter_text_spare_keys_recycled)->Repetitions(3)->Iterations(2)->ReportAggregatesOnly()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

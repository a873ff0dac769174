// Key events go out in bursts with a pause between: a compositor (libwayland's server side) holds what
// the focused application has not read yet in a buffer of a few kilobytes and disconnects the
// application when it overflows, which a text sent at full speed did within a hundred characters.
#pragma once

#include <chrono>
#include <thread>

class key_pacer {
public:
    // At most `burst` events in any `gap`: a lone key never waits.
    key_pacer(int burst, std::chrono::microseconds gap) : burst_(burst), gap_(gap) {}

    void sent()
    {
        sent([] {});
    }

    // As sent(), calling `burst_done` when a burst is complete, before the pause.
    template <typename F>
    void sent(F &&burst_done)
    {
        auto now = std::chrono::steady_clock::now();
        if (now - burst_start_ >= gap_) {
            burst_start_ = now;
            in_burst_ = 0;
        }
        if (++in_burst_ < burst_)
            return;
        burst_done();
        std::this_thread::sleep_until(burst_start_ + gap_);
        burst_start_ = std::chrono::steady_clock::now();
        in_burst_ = 0;
    }

private:
    int burst_;
    std::chrono::microseconds gap_;
    std::chrono::steady_clock::time_point burst_start_;
    int in_burst_ = 0;
};

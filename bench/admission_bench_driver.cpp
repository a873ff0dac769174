// What a waiting or hostile phone can cost the phones the user allowed, end to end on the built
// server: an allowed phone's pointer latency (MOUSE_MOVE sent to the raw motion seen by another X
// client) idle, while eight waiting phones repeat AUTHORIZE a thousand times a second, and while a phone
// asks for a hundred text fetches at once; bare XTest motion in the same run as the machine's limit;
// and how many of a thousand queued keys still arrive after a pause is answered. Run by
// bench/admission_bench on an Xvfb of its own.
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nv_http.h"
#include "nv_phone.h"
#include "nv_process.h"
#include "nv_session.h"
#include "x11_observer.h"
#include "protocol/zu_msgpack.h"

namespace {

using namespace nv_test;
using clock_type = std::chrono::steady_clock;

constexpr uint32_t k_move = 1, k_keyboard = 4, k_input_get = 6, k_authorize = 10;
constexpr int k_samples = 400;

double percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void row(const std::string &what, const std::vector<double> &ms, double bare_p50)
{
    std::printf("| %s | %.2f / %.2f / %.1f ms | %.1f |\n", what.c_str(), percentile(ms, 0.5), percentile(ms, 0.99),
                percentile(ms, 1.0), percentile(ms, 0.5) / bare_p50);
}

// Milliseconds from each call of `post` to the raw motion it causes.
std::vector<double> motion_latency(x11_raw_recorder &recorder, const std::function<void()> &post)
{
    std::vector<double> ms;
    for (int i = 0; i < k_samples; ++i) {
        recorder.clear();
        const auto start = clock_type::now();
        post();
        if (!recorder.wait_for([](const std::vector<raw_event> &e) {
                return std::any_of(e.begin(), e.end(), [](const raw_event &r) { return r.type == XI_RawMotion; });
            }, 5s))
            ms.push_back(5000);
        else
            ms.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
    }
    return ms;
}


// Eight waiting phones, each sending AUTHORIZE every millisecond and reading the answers.
class authorize_storm {
public:
    explicit authorize_storm(int port)
    {
        for (int host = 2; host < 10; ++host)
            threads_.emplace_back([this, port, host] {
                int fd = connect_from(host, port);
                const std::string hello = encode_frame(0, k_authorize, 1, 1, nvremote::authorize_params(1, 3));
                char sink[65536];
                // A thousand a second each, far beyond what the server reads from a waiting phone;
                // the pause keeps eight senders on this machine from taking the CPU the server and
                // the X server need (a phone elsewhere on the network would cost this one nothing).
                pollfd answer{fd, POLLIN, 0};
                while (!stop_ && fd >= 0 && write(fd, hello.data(), hello.size()) > 0)
                    if (poll(&answer, 1, 1) > 0)
                        (void)recv(fd, sink, sizeof sink, MSG_DONTWAIT);
                if (fd >= 0)
                    close(fd);
            });
    }
    ~authorize_storm()
    {
        stop_ = true;
        for (auto &t : threads_)
            t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

}  // namespace

int main()
{
    x11_raw_recorder recorder;
    Display *dpy = XOpenDisplay(nullptr);
    const auto bare = motion_latency(recorder, [&] {
        XTestFakeRelativeMotionEvent(dpy, 1, 0, CurrentTime);
        XFlush(dpy);
    });
    const double bare_p50 = percentile(bare, 0.5);

    server_process server(loopback_config("WARN") + "\n[admission]\ntrust_local=0\nallow=127.0.0.1\n");
    session_client phone(server.session_port());
    phone.authorize();
    uint32_t index = 2;
    const auto move = [&] { phone.send(k_move, index++, int_params({100, 0}), phone.uid()); };

    std::printf("| Allowed phone's move to raw motion | p50 / p99 / max | p50 ratio to bare XTest |\n|---|---|---|\n");
    row("bare XTest relative motion (the limit)", bare, bare_p50);
    row("idle", motion_latency(recorder, move), bare_p50);
    {
        authorize_storm storm(server.session_port());
        row("8 waiting phones repeating AUTHORIZE", motion_latency(recorder, move), bare_p50);
    }
    {
        session_client fetcher(server.session_port());
        fetcher.authorize();
        for (uint32_t i = 0; i < 100; ++i)
            fetcher.send(k_input_get, 2 + i, "", fetcher.uid());
        const auto start = clock_type::now();
        row("a phone asking 100 text fetches at once", motion_latency(recorder, move), bare_p50);
        std::printf("\n(the %d moves during the fetches took %.1f s in all)\n", k_samples,
                    std::chrono::duration<double>(clock_type::now() - start).count());
    }

    // A thousand keys, then a pause: how long the answer takes and what arrives after it.
    std::string keys;
    for (uint32_t i = 0; i < 1000; ++i)
        keys += encode_frame(phone.uid(), k_keyboard, 1, index++, int_params({'x', 2, 0}));
    const int x = XKeysymToKeycode(dpy, XK_x);
    const auto pressed = [&] {
        auto e = recorder.events();
        return std::count_if(e.begin(), e.end(), [&](const raw_event &r) { return r.type == XI_RawKeyPress && r.detail == x; });
    };
    recorder.clear();
    phone.send_bytes(keys);
    wait_until([&] { return pressed() > 0; }, 5s);
    zu_msgpack_writer body;
    zu_msgpack_start_map(&body, 1);
    zu_msgpack_write_cstr(&body, "action");
    zu_msgpack_write_cstr(&body, "pause");
    const auto asked = clock_type::now();
    http_send(server.http_port(), http_request("POST", "/phones", std::string(body.data, body.size)));
    const double answer_ms = std::chrono::duration<double, std::milli>(clock_type::now() - asked).count();
    const auto at_answer = pressed();
    std::this_thread::sleep_for(2s);  // a benchmark: time for any key still queued to show
    std::printf("\nPause with 1,000 keys queued: answered in %.1f ms; %ld keys typed before the answer, %ld after it\n",
                answer_ms, static_cast<long>(at_answer), static_cast<long>(pressed() - at_answer));
    XCloseDisplay(dpy);
    return 0;
}

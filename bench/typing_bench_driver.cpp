// Typing driver: the built server types texts into real toolkits (Tk, GTK) and a terminal (xterm)
// through norvane-remote's library, beside xdotool typing the same texts into the same receivers in
// the same run:
// - characters per second from the send until the receiver holds the text, and the characters that
//   arrived wrong, for ASCII, CJK from a few distinct characters and CJK from many;
// - heartbeat round trips on a second session while the first one's text is being entered, beside
//   the same round trips with nothing typing.
// Every run gets an Xvfb of its own, so each receiver starts empty and with the keyboard map Xvfb
// made. Every figure is the median of three rounds. Run it directly or through bench/typing_bench.
#include "nv_process.h"
#include "nv_utf8.h"
#include "remote_session.h"
#include "text_receiver.h"
#include "x11_display.h"
#include "protocol/zu_event.h"
#include "protocol/zu_event_params.h"
#include "core/zu_utils.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using nv_test::text_receiver;
using nvremote::NR_OK;

constexpr int k_rounds = 3;
constexpr auto k_timeout = 60s;
// A typist that garbles or drops characters never reaches the expected text: its result is the text
// once it stopped changing for this long (the server pauses at most a few hundred ms between keys).
constexpr auto k_settled = 3s;

double seconds_between(clock_type::time_point start, clock_type::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// ---- the texts



// The same pseudo-random sequence in every run, so every run types the same texts.
class fixed_random {
public:
    uint32_t below(uint32_t n)
    {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % n;
    }

private:
    uint32_t state_ = 12345;
};

// `count` characters, the i-th `first + step * pick(i)`.
std::string text_of(size_t count, char32_t first, char32_t step, const std::function<uint32_t(size_t)> &pick)
{
    std::string text;
    for (size_t i = 0; i < count; ++i)
        text += zu_utf8_of(first + step * pick(i));
    return text;
}

// 500 CJK characters, each different: more distinct characters than there are spare keycodes.
std::string distinct_cjk()
{
    return text_of(500, U'\u4E00', 7, [](size_t i) { return static_cast<uint32_t>(i); });
}

struct sample_text {
    const char *name;
    std::string utf8;
};

std::vector<sample_text> sample_texts()
{
    fixed_random random;
    const auto any_of = [&random](uint32_t n) { return [&random, n](size_t) { return random.below(n); }; };
    return {
        // Printable ASCII from the space to the tilde: all on the US keyboard map.
        {"2000 ASCII", text_of(2000, U' ', 1, any_of(95))},
        // Few enough distinct characters to sit on spare keycodes at once.
        {"500 CJK, 5 distinct", text_of(500, U'\u4E00', 7, any_of(5))},
        {"500 CJK, 500 distinct", distinct_cjk()},
    };
}

// Received characters that differ from the expected one at the same position, plus those missing
// or in excess: a dropped character makes every later one wrong.
size_t wrong_characters(const std::u32string &expected, const std::u32string &received)
{
    const size_t common = std::min(expected.size(), received.size());
    size_t wrong = std::max(expected.size(), received.size()) - common;
    for (size_t i = 0; i < common; ++i)
        wrong += expected[i] != received[i];
    return wrong;
}

// ---- typists: each is made on a display, then types one text

std::unique_ptr<nvremote::session> open_session(int port)
{
    nvremote::session_options options;
    options.port = static_cast<uint16_t>(port);
    auto phone = std::make_unique<nvremote::session>();
    std::string error;
    if (!nv_test::wait_until([&] { return phone->open(options, &error) == NR_OK; }))
        throw std::runtime_error(error);
    return phone;
}

void send_text(nvremote::session &phone, const std::string &text)
{
    const zu_text_params params{const_cast<char *>(text.c_str())}; // the encoder only reads it
    std::string error;
    if (phone.send(INPUT_TEXT, &params, sizeof params, &error) != NR_OK)
        throw std::runtime_error(error);
}

// The built server on the display, sent the text as one INPUT_TEXT.
class server_typist {
public:
    explicit server_typist(const std::string &display)
        : server_(nv_test::loopback_config("WARN"), {{"DISPLAY", display}}), phone_(open_session(server_.session_port()))
    {
    }
    int session_port() const { return server_.session_port(); }
    void type(const std::string &text) { send_text(*phone_, text); }

private:
    nv_test::server_process server_;
    std::unique_ptr<nvremote::session> phone_;
};

// xdotool at its fastest; characters the keyboard map lacks it binds to a scratch keycode one at a time.
class xdotool_typist {
public:
    explicit xdotool_typist(const std::string &display) : display_(display) {}
    ~xdotool_typist()
    {
        if (xdotool_ && xdotool_->wait_exit() != 0)
            std::fprintf(stderr, "xdotool failed: %s\n", xdotool_->output().c_str());
    }
    void type(const std::string &text)
    {
        xdotool_ = std::make_unique<nv_test::child_process>(
            std::vector<std::string>{"/usr/bin/xdotool", "type", "--delay", "0", text},
            std::map<std::string, std::string>{{"DISPLAY", display_}});
    }

private:
    std::string display_;
    std::unique_ptr<nv_test::child_process> xdotool_;
};

// ---- typing rate and exactness

struct typing_result {
    double chars_per_second = 0; // characters received over the time until the last of them
    double wrong = 0;
};

// Watches the receiver from `start` until it holds `expected`, or its text settled, or the timeout.
typing_result watch(const text_receiver &receiver, const std::string &expected, clock_type::time_point start)
{
    std::string seen;
    clock_type::time_point changed = start;
    for (;;) {
        std::string text = receiver.text();
        const auto now = clock_type::now();
        if (text != seen) {
            seen = std::move(text);
            changed = now;
        }
        if (seen == expected || now - changed > k_settled || now - start > k_timeout)
            break;
        std::this_thread::sleep_for(2ms);
    }
    const std::u32string received = nv_test::code_points_of(seen);
    const double rate = received.empty() ? 0 : received.size() / seconds_between(start, changed);
    return {rate, static_cast<double>(wrong_characters(nv_test::code_points_of(expected), received))};
}

template <class Typist>
typing_result type_once(text_receiver::kind which, const std::string &text)
{
    nv_test::private_display display;
    Typist typist(display.name());
    text_receiver receiver(which, display.name());
    const auto start = clock_type::now();
    typist.type(text);
    return watch(receiver, text, start);
}

template <class Typist>
typing_result typing_of(text_receiver::kind which, const std::string &text)
{
    std::vector<double> rates, wrong;
    for (int i = 0; i < k_rounds; ++i) {
        const typing_result r = type_once<Typist>(which, text);
        rates.push_back(r.chars_per_second);
        wrong.push_back(r.wrong);
    }
    return {median(rates), median(wrong)};
}

void typing_table()
{
    std::printf("| %-22s | %-9s | %13s | %7s | %13s | %7s | %5s |\n", "text", "receiver", "norvane ch/s", "wrong",
                "xdotool ch/s", "wrong", "ratio");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const sample_text &text : sample_texts())
        for (auto which :
             {text_receiver::kind::tk_text, text_receiver::kind::gtk_entry, text_receiver::kind::xterm}) {
            const typing_result server = typing_of<server_typist>(which, text.utf8);
            const typing_result xdotool = typing_of<xdotool_typist>(which, text.utf8);
            std::printf("| %-22s | %-9s | %13.0f | %7.0f | %13.0f | %7.0f | %5.2f |\n", text.name,
                        nv_test::kind_name(which), server.chars_per_second, server.wrong, xdotool.chars_per_second,
                        xdotool.wrong, server.chars_per_second / xdotool.chars_per_second);
            std::fflush(stdout);
        }
}

// ---- heartbeats while a text is entered

struct round_trips {
    double p50 = 0; // microseconds
    double p99 = 0;
    double count = 0;
};

// Heartbeat round trips back to back until `stop` says so.
round_trips heartbeats(nvremote::session &phone, const std::function<bool(size_t)> &stop)
{
    std::vector<double> times;
    std::string error;
    while (!stop(times.size())) {
        const auto start = clock_type::now();
        if (phone.sync(&error) != NR_OK)
            throw std::runtime_error(error);
        times.push_back(seconds_between(start, clock_type::now()) * 1e6);
    }
    if (times.empty())
        throw std::runtime_error("the text arrived before a heartbeat was answered");
    return {percentile(times, 0.50), percentile(times, 0.99), static_cast<double>(times.size())};
}

struct heartbeat_round {
    round_trips typing;
    round_trips idle;
};

// One session enters the text into Tk while another measures heartbeats; then, nothing typing, the
// same number of heartbeats again.
heartbeat_round heartbeats_once(const std::string &text)
{
    nv_test::private_display display;
    server_typist typist(display.name());
    auto phone = open_session(typist.session_port());
    text_receiver receiver(text_receiver::kind::tk_text, display.name());
    std::atomic<bool> arrived{false};
    typist.type(text);
    const std::jthread watcher([&] {
        if (!receiver.wait_for(text, k_timeout))
            std::fprintf(stderr, "the text did not arrive: %s\n", receiver.text().c_str());
        arrived = true;
    });
    const round_trips typing = heartbeats(*phone, [&](size_t) { return arrived.load(); });
    const round_trips idle = heartbeats(*phone, [&](size_t n) { return n >= typing.count; });
    return {typing, idle};
}

void heartbeat_table(const std::string &text)
{
    std::vector<double> busy_p50, busy_p99, idle_p50, idle_p99, count;
    for (int i = 0; i < k_rounds; ++i) {
        const heartbeat_round r = heartbeats_once(text);
        busy_p50.push_back(r.typing.p50);
        busy_p99.push_back(r.typing.p99);
        count.push_back(r.typing.count);
        idle_p50.push_back(r.idle.p50);
        idle_p99.push_back(r.idle.p99);
    }
    std::printf("\n| %-30s | %14s | %14s | %5s |\n", "heartbeat round trip", "while typing", "nothing typing",
                "ratio");
    std::printf("|---|---|---|---|\n");
    const auto row = [](const char *what, double busy, double idle) {
        std::printf("| %-30s | %11.0f us | %11.0f us | %5.2f |\n", what, busy, idle, busy / idle);
    };
    row("p50", median(busy_p50), median(idle_p50));
    row("p99", median(busy_p99), median(idle_p99));
    std::printf("| %-30s | %14.0f | %14s | %5s |\n", "round trips, each side", median(count), "the same", "");
}

void run()
{
    typing_table();
    heartbeat_table(distinct_cjk());
}

} // namespace

int main()
{
    // Caught here so the servers and the receivers are stopped on the way out.
    try {
        run();
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "typing_bench_driver: %s\n", e.what());
        return 1;
    }
}

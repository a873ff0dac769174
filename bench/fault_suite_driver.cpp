// Fault driver: the built server against broken and hostile clients, each fault on a fresh server on
// loopback (logging at WARN), with what the server did and whether it still serves afterwards:
// 1. frames of every event type with damaged contents over authorized sessions, each session ending
//    on a frame cut short or given a wrong length; the same damage, one frame per datagram, on the
//    command channel for the client of a live session;
// 2. the server under `ulimit -n 256`: sessions until one goes unanswered, held 3 s (the server's CPU
//    time and log lines meanwhile), then closed: does a new session authorize again?
// 3. one authorized session that sends HEARTBEATs and never reads the answers;
// 4. an HTTP request sent one byte every 2 s;
// 5. connect, authorize and disconnect cycles.
// Small counts by default, large ones with --large. Run through bench/fault_suite [--large] [build-dir],
// which gives the server an Xvfb of its own: the damaged input events land there.
#include "nv_http.h"
#include "nv_process.h"
#include "nv_session.h"
#include "nv_udp.h"
#include "remote_frame.h"
#include "remote_link.h"
#include "protocol/zu_event_types.h"
#include "protocol/zu_event_params.h"
#include "protocol/zu_msgpack.h"

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

struct counts {
    uint64_t session_frames;
    uint64_t datagrams;
    uint64_t unread_heartbeats;
    int cycles;
};
constexpr counts k_small{20'000, 20'000, 3'000'000, 1'000};
constexpr counts k_large{1'000'000, 1'000'000, 3'000'000, 10'000};

constexpr int k_frames_per_session = 50;  // damaged frames before the one that breaks the stream
constexpr int k_datagrams_per_sync = 64;  // damaged datagrams between two answered HEARTBEATs
constexpr uint32_t k_sync_index = 0x70000000;  // far from the indices of the damaged frames
constexpr auto k_answer_timeout = 5s;

double seconds_since(clock_type::time_point start)
{
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

sockaddr_in loopback(int port)
{
    sockaddr_in addr{};
    std::string error;
    if (nvremote::resolve_ipv4("127.0.0.1", static_cast<uint16_t>(port), &addr, &error) != nvremote::NR_OK)
        throw std::runtime_error(error);
    return addr;
}

nvremote::unique_fd connect_loopback(int port)
{
    nvremote::unique_fd fd;
    std::string error;
    if (nvremote::tcp_connect(loopback(port), nvremote::after(k_answer_timeout), &fd, &error) != nvremote::NR_OK)
        throw std::runtime_error("loopback connection: " + error);
    return fd;
}

// ---- the server process, seen from /proc

// A field of /proc/PID/status in KiB (VmRSS, VmHWM), or -1.
long status_kib(pid_t pid, const std::string &field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

std::string mib(long kib)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", kib / 1024.0);
    return text;
}

// User plus system CPU time of the process so far, in seconds (fields 14 and 15 of its stat line).
double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // from field 3, after the name
    std::string skipped;
    for (int field = 3; field < 14; ++field)
        fields >> skipped;
    unsigned long long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

size_t line_count(const std::string &text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// ---- the report: one table, a row at a time

void row(const std::string &fault, const std::string &measure, const std::string &value)
{
    std::printf("| %s | %s | %s |\n", fault.c_str(), measure.c_str(), value.c_str());
    std::fflush(stdout);
}

std::string number(double value, const char *format = "%.0f")
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string yes_no(bool yes)
{
    return yes ? "yes" : "no";
}

// ---- the server, started so that no damaged frame can power anything off

void write_script(const std::string &path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    nv_test::write_file(path, "#!/bin/sh\nexit 0\n");
    chmod(path.c_str(), 0755);
}

// Damaged frames include CONTROL requests: the app folder's power scripts succeed at once, and the
// system's power commands first in PATH are fakes, so the system's own never run.
class harmless_power {
public:
    harmless_power()
    {
        for (const char *name : {"poweroff", "restart", "sleep"})
            write_script(dir_.file("app/scripts/") + name + ".sh");
        for (const char *name : {"shutdown", "systemctl", "pmset"})
            write_script(dir_.file("bin/") + name);
    }
    std::map<std::string, std::string> env() const
    {
        const char *path = getenv("PATH");
        return {{"NV_APP_DIR", dir_.file("app")}, {"PATH", dir_.file("bin") + ":" + (path ? path : "/usr/bin:/bin")}};
    }

private:
    nv_test::temp_dir dir_;
};

std::optional<uint32_t> authorized_uid(nv_test::session_client &phone)
{
    std::optional<nvremote::frame> answer = phone.authorize();
    nvremote::authorize_reply reply;
    if (!answer || !nvremote::decode_authorize_reply(*answer, &reply) || !reply.result)
        return std::nullopt;
    return reply.uid;
}

// Reads the session until the answer of this type and index; whatever else the server says is skipped.
bool await_answer(nv_test::session_client &phone, uint32_t type, uint32_t index)
{
    const auto until = clock_type::now() + k_answer_timeout;
    while (clock_type::now() < until) {
        std::optional<nvremote::frame> f =
            phone.receive(std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now()));
        if (!f)
            return false;
        if (f->type == type && f->kind == ZU_KIND_RESPONSE && f->index == index)
            return true;
    }
    return false;
}

// A new session is authorized and its HEARTBEAT answered.
bool fresh_session_answers(int port)
{
    nv_test::session_client phone(port, k_answer_timeout);
    std::optional<uint32_t> uid = authorized_uid(phone);
    if (!uid)
        return false;
    phone.send(HEARTBEAT, k_sync_index, "", *uid);
    return await_answer(phone, HEARTBEAT, k_sync_index);
}

std::unique_ptr<nv_test::server_process> start_server(const harmless_power &power,
                                                      const std::string &binary = NV_SERVER_BIN)
{
    auto server = std::make_unique<nv_test::server_process>(nv_test::loopback_config("WARN"), power.env(), binary);
    if (!fresh_session_answers(server->session_port()))
        throw std::runtime_error("the server did not start");
    return server;
}

// How a process ended, from its wait status.
std::string ended(int status)
{
    if (WIFEXITED(status))
        return "exit status " + number(WEXITSTATUS(status));
    return "killed by signal " + number(WTERMSIG(status)) + " (" + strsignal(WTERMSIG(status)) + ")";
}

// What every fault reports at its end: the server still runs and answers, its memory, and an
// orderly stop.
void report_afterwards(const std::string &fault, nv_test::server_process &server, long rss_before)
{
    const int early = server.proc().wait_exit(0ms);
    if (early != -1) {
        row(fault, "server still running", "no: " + ended(early));
        return;
    }
    const pid_t pid = server.proc().pid();
    row(fault, "a new session's AUTHORIZE and HEARTBEAT answered", yes_no(fresh_session_answers(server.session_port())));
    row(fault, "server RSS before, peak, after", mib(rss_before) + ", " + mib(status_kib(pid, "VmHWM")) + ", " +
                                                  mib(status_kib(pid, "VmRSS")));
    const auto stop = clock_type::now();
    server.proc().signal(SIGTERM);
    const int status = server.proc().wait_exit(60s);
    row(fault, "SIGTERM: how it ended, seconds",
        status == -1 ? "still running after 60 s" : ended(status) + ", " + number(seconds_since(stop), "%.2f"));
}

// ---- another phone's view: HEARTBEAT round trips while a fault goes on

// Runs `fault` while another authorized session sends a HEARTBEAT every 10 ms and times the answer.
// The round trips in ms; an unanswered one counts as the answer timeout.
std::vector<double> round_trips_during(int port, const std::function<void()> &fault)
{
    nv_test::session_client phone(port);
    const std::optional<uint32_t> uid = authorized_uid(phone);
    if (!uid)
        throw std::runtime_error("the watching session was not authorized");
    std::atomic<bool> done{false};
    std::vector<double> times;
    std::thread watch([&] {
        for (uint32_t index = k_sync_index; !done; ++index) {
            const auto start = clock_type::now();
            phone.send(HEARTBEAT, index, "", *uid);
            (void)await_answer(phone, HEARTBEAT, index);
            times.push_back(seconds_since(start) * 1e3);
            std::this_thread::sleep_for(10ms);
        }
    });
    try {
        fault();
    } catch (...) {
        done = true;
        watch.join();
        throw;
    }
    done = true;
    watch.join();
    return times;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// Round trips idle and during a fault as "p50 / p99 / max" rows with the ratios of p50 and p99.
void report_round_trips(const std::string &fault, const std::vector<double> &idle, const std::vector<double> &busy)
{
    const auto figures = [](const std::vector<double> &t) {
        return number(percentile(t, 0.5), "%.2f") + " / " + number(percentile(t, 0.99), "%.2f") + " / " +
               number(percentile(t, 1.0), "%.1f") + " ms (" + number(static_cast<double>(t.size())) + ")";
    };
    row(fault, "another session's HEARTBEAT round trip p50 / p99 / max (count), idle", figures(idle));
    row(fault, "the same during the fault", figures(busy));
    row(fault, "ratio during / idle, p50 and p99",
        number(percentile(busy, 0.5) / percentile(idle, 0.5), "%.1f") + " and " +
            number(percentile(busy, 0.99) / percentile(idle, 0.99), "%.1f"));
}

// ---- damaged frames

std::string packed(const std::function<void(zu_msgpack_writer *)> &write)
{
    zu_msgpack_writer w;
    write(&w);
    return std::string(w.data, w.size);
}

std::string ints(std::initializer_list<int64_t> values)
{
    return packed([&](zu_msgpack_writer *w) {
        zu_msgpack_start_array(w, static_cast<uint32_t>(values.size()));
        for (int64_t v : values)
            zu_msgpack_write_int(w, v);
    });
}

// A valid parameter section of each event type; a type without one here does not compile.
std::string valid_params(zu_event_type type)
{
    switch (type) {
    case MOUSE_MOVE: return ints({1200, -700});
    case MOUSE_CLICK: return ints({0, 2});
    case MOUSE_SCROLL: return ints({2, 1});
    case KEYBOARD: return ints({'a', 2, 0});
    case INPUT_TEXT: return packed([](zu_msgpack_writer *w) { zu_msgpack_write_cstr(w, "fault"); });
    case INPUT_GET: return "";
    case DISCOVER: return packed([](zu_msgpack_writer *w) { zu_msgpack_write_uint(w, ZU_DISCOVER_MAGIC); });
    case MOUSE_STOP: return ints({0, 0});
    case CONTROL: return ints({3, 0});
    case AUTHORIZE: return ints({1, 3});
    case HEARTBEAT: return "";
    case SESSION_OPTION: return packed([](zu_msgpack_writer *w) { zu_msgpack_write_float(w, 1.5f); });
    }
    return "";
}

std::string valid_frame(uint32_t uid, uint32_t index)
{
    // Every type in turn, in the order of the event-type table.
    const zu_event_type_row &row = zu_event_types_begin()[index % ZU_EVENT_TYPE_COUNT];
    return nvremote::encode_frame(uid, row.type, ZU_KIND_REQUEST, index, valid_params(row.type));
}

// Damage past the length word, so a stream stays in step: a quarter of the frames are left whole,
// the rest get one to eight bits flipped in the header length, the header or the parameters.
std::string damage_contents(std::string frame, std::mt19937 &rng)
{
    if (rng() % 4 == 0)
        return frame;
    for (uint32_t flips = 1 + rng() % 8; flips > 0; --flips)
        frame[4 + rng() % (frame.size() - 4)] ^= static_cast<char>(1 << rng() % 8);
    return frame;
}

// Damage that breaks a stream: cut short, a bit of the length word flipped, random bytes instead, or
// a random length (small or any 32-bit value).
std::string damage_length(std::string frame, std::mt19937 &rng)
{
    switch (rng() % 4) {
    case 0:
        frame.resize(rng() % frame.size());
        break;
    case 1:
        frame[rng() % 4] ^= static_cast<char>(1 << rng() % 8);
        break;
    case 2:
        frame.resize(rng() % 64);
        std::generate(frame.begin(), frame.end(), [&] { return static_cast<char>(rng()); });
        break;
    default:
        const uint32_t length = htonl(rng() % 2 == 0 ? rng() % 64 : static_cast<uint32_t>(rng()));
        std::memcpy(frame.data(), &length, sizeof length);
    }
    return frame;
}

struct flood {
    uint64_t frames = 0;
    uint64_t rounds = 0;      // sessions, or HEARTBEAT round trips between datagram bursts
    uint64_t unanswered = 0;  // rounds whose HEARTBEAT got no answer
    uint64_t closed = 0;      // of those, sessions the server had closed
};

// One authorized session: damaged frames, a HEARTBEAT whose answer shows the server got through them,
// then a frame that breaks the stream, and close. False when the session was not authorized.
bool damaged_session(int port, std::mt19937 &rng, flood *f)
{
    nv_test::session_client phone(port);
    std::optional<uint32_t> uid = authorized_uid(phone);
    if (!uid)
        return false;
    std::string bytes;
    for (uint32_t index = 1; index <= k_frames_per_session; ++index)
        bytes += damage_contents(valid_frame(*uid, index), rng);
    phone.send_bytes(bytes);
    phone.send(HEARTBEAT, k_sync_index, "", *uid);
    if (!await_answer(phone, HEARTBEAT, k_sync_index)) {
        ++f->unanswered;
        f->closed += phone.closed_by_server(0ms) ? 1 : 0;
    }
    phone.send_bytes(damage_length(valid_frame(*uid, k_frames_per_session + 1), rng));
    f->frames += k_frames_per_session + 1;
    ++f->rounds;
    return true;
}

// The next datagram answering a HEARTBEAT of this index, skipping the answers to damaged ones.
bool await_datagram_answer(const nv_test::udp_socket &udp, uint32_t index)
{
    const auto until = clock_type::now() + k_answer_timeout;
    while (clock_type::now() < until) {
        std::optional<std::string> datagram =
            udp.receive(std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now()));
        if (!datagram)
            return false;
        nvremote::frame_buffer buffer;
        buffer.append(datagram->data(), datagram->size());
        nvremote::frame f;
        if (buffer.take(&f) > 0 && f.type == HEARTBEAT && f.kind == ZU_KIND_RESPONSE && f.index == index)
            return true;
    }
    return false;
}

// Damaged frames one per datagram for the client of a live session from this host (so they act for
// it); an answered HEARTBEAT after every burst keeps the flood to the pace the server reads at.
flood datagram_flood(const nv_test::server_process &server, uint64_t total, std::mt19937 &rng)
{
    nv_test::session_client phone(server.session_port());
    std::optional<uint32_t> uid = authorized_uid(phone);
    if (!uid)
        throw std::runtime_error("no session for the datagrams to act for");
    nv_test::udp_socket udp;
    flood f;
    for (uint32_t index = 1; f.frames < total; ++f.rounds) {
        for (int i = 0; i < k_datagrams_per_sync && f.frames < total; ++i, ++f.frames, ++index) {
            std::string frame = valid_frame(*uid, index);
            udp.send_to(server.command_port(), rng() % 4 == 0 ? damage_length(frame, rng) : damage_contents(frame, rng));
        }
        const uint32_t sync = k_sync_index + static_cast<uint32_t>(f.rounds);
        udp.send_to(server.command_port(), nvremote::encode_frame(*uid, HEARTBEAT, ZU_KIND_REQUEST, sync));
        f.unanswered += await_datagram_answer(udp, sync) ? 0 : 1;
    }
    return f;
}

void damaged_frames(const harmless_power &power, const counts &n)
{
    const std::string fault = "1. damaged frames";
    auto server = start_server(power);
    const long rss_before = status_kib(server->proc().pid(), "VmRSS");
    std::mt19937 rng(20261215);  // fixed: a run can be repeated
    flood sessions, datagrams;
    double session_seconds = 0, datagram_seconds = 0;
    const int port = server->session_port();
    const std::vector<double> idle = round_trips_during(port, [] { std::this_thread::sleep_for(2s); });
    bool authorized = true;
    const std::vector<double> busy = round_trips_during(port, [&] {
        const auto start = clock_type::now();
        while (authorized && sessions.frames < n.session_frames)
            authorized = damaged_session(port, rng, &sessions);
        session_seconds = seconds_since(start);
        if (authorized)
            datagrams = datagram_flood(*server, n.datagrams, rng);
        datagram_seconds = seconds_since(start) - session_seconds;
    });
    row(fault, "session frames sent, sessions, seconds",
        number(sessions.frames) + ", " + number(sessions.rounds) + ", " + number(session_seconds, "%.1f"));
    if (!authorized)
        row(fault, "the flood stopped: a new session was not authorized", "after " + number(sessions.rounds) + " sessions");
    row(fault, "sessions whose HEARTBEAT after the damage went unanswered (closed by the server)",
        number(sessions.unanswered) + " (" + number(sessions.closed) + ")");
    row(fault, "datagrams sent, seconds", number(datagrams.frames) + ", " + number(datagram_seconds, "%.1f"));
    row(fault, "HEARTBEAT datagrams unanswered, of", number(datagrams.unanswered) + " of " + number(datagrams.rounds));
    report_round_trips(fault, idle, busy);
    report_afterwards(fault, *server, rss_before);
}

// ---- out of descriptors

// A shell that lowers the descriptor limit and becomes the server (same process id).
std::string limited_server(const nv_test::temp_dir &dir)
{
    const std::string path = dir.file("server-ulimit-256");
    nv_test::write_file(path, "#!/bin/sh\nulimit -n 256\nexec '" NV_SERVER_BIN "' \"$@\"\n");
    chmod(path.c_str(), 0755);
    return path;
}

void descriptor_limit(const harmless_power &power)
{
    const std::string fault = "2. ulimit -n 256";
    nv_test::temp_dir dir;
    auto server = start_server(power, limited_server(dir));
    const pid_t pid = server->proc().pid();
    const long rss_before = status_kib(pid, "VmRSS");
    // Sessions until one is not answered: the server is out of descriptors and pauses accepting.
    std::vector<std::unique_ptr<nv_test::session_client>> held;
    for (bool answered = true; answered;) {
        held.push_back(std::make_unique<nv_test::session_client>(server->session_port(), k_answer_timeout));
        answered = authorized_uid(*held.back()).has_value();
        if (held.size() > 5000)
            throw std::runtime_error("the descriptor limit did not hold");
    }
    row(fault, "sessions authorized before one went unanswered", number(static_cast<double>(held.size() - 1)));
    const double cpu_before = cpu_seconds(pid);
    const size_t lines_before = line_count(server->proc().output());
    const auto hold = clock_type::now();
    std::this_thread::sleep_for(3s);
    const double held_seconds = seconds_since(hold);
    row(fault, "server CPU while held 3 s (share of one core)",
        number(100 * (cpu_seconds(pid) - cpu_before) / held_seconds, "%.1f %%"));
    const size_t lines = line_count(server->proc().output());
    row(fault, "server log lines while held, in all", number(static_cast<double>(lines - lines_before)) + ", " +
                                                     number(static_cast<double>(lines)));
    held.clear();
    const auto closed = clock_type::now();
    const bool resumed = fresh_session_answers(server->session_port());
    row(fault, "sessions closed: a new one authorized, after seconds",
        yes_no(resumed) + ", " + number(seconds_since(closed), "%.2f"));
    report_afterwards(fault, *server, rss_before);
}

// ---- a client that never reads

// An authorized session on the client library's link, whose send reports a closed connection (the
// test client's does not); the client's uid in *uid.
nvremote::frame_link authorized_link(int port, uint32_t *uid)
{
    nvremote::frame_link link;
    std::string error = "not authorized";
    nvremote::frame answer;
    nvremote::authorize_reply reply;
    if (link.connect_stream(loopback(port), nvremote::after(k_answer_timeout), &error) != nvremote::NR_OK ||
        link.send(nvremote::encode_frame(0, AUTHORIZE, ZU_KIND_REQUEST, 1, nvremote::authorize_params(1, 3)), &error) !=
            nvremote::NR_OK ||
        link.receive(&answer, nvremote::after(k_answer_timeout), &error) != nvremote::NR_OK ||
        !nvremote::decode_authorize_reply(answer, &reply) || !reply.result)
        throw std::runtime_error("a session that does not read: " + error);
    *uid = reply.uid;
    return link;
}

void unread_answers(const harmless_power &power, uint64_t heartbeats)
{
    const std::string fault = "3. answers never read";
    constexpr int k_burst = 1000;
    auto server = start_server(power);
    uint32_t uid = 0;
    nvremote::frame_link link = authorized_link(server->session_port(), &uid);
    const long rss_before = status_kib(server->proc().pid(), "VmRSS");
    std::string burst;
    for (uint32_t i = 1; i <= k_burst; ++i)
        burst += nvremote::encode_frame(uid, HEARTBEAT, ZU_KIND_REQUEST, i);
    uint64_t sent = 0;
    int rc = nvremote::NR_OK;
    std::string error;
    const auto start = clock_type::now();
    while (sent < heartbeats && (rc = link.send(burst, &error)) == nvremote::NR_OK)
        sent += k_burst;
    row(fault, "HEARTBEATs sent (never read), seconds",
        number(static_cast<double>(sent)) + ", " + number(seconds_since(start), "%.1f"));
    row(fault, "closed by the server", yes_no(rc == nvremote::NR_CLOSED) + (rc == nvremote::NR_OK ? "" : " (" + error + ")"));
    report_afterwards(fault, *server, rss_before);
}

// ---- a slow HTTP client

// True once the peer has closed the connection, waiting up to `timeout`; a reply is read and skipped.
bool peer_closed_within(int fd, std::chrono::milliseconds timeout)
{
    const auto until = clock_type::now() + timeout;
    char buf[4096];
    for (pollfd p{fd, POLLIN, 0}; clock_type::now() < until;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now());
        if (poll(&p, 1, static_cast<int>(left.count()) + 1) > 0 && recv(fd, buf, sizeof buf, 0) <= 0)
            return true;
    }
    return false;
}

void slow_http(const harmless_power &power)
{
    const std::string fault = "4. HTTP, a byte every 2 s";
    const std::string request = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: norvane-fault-suite\r\n\r\n";
    auto server = start_server(power);
    const long rss_before = status_kib(server->proc().pid(), "VmRSS");
    nvremote::unique_fd fd = connect_loopback(server->http_port());
    const auto start = clock_type::now();
    size_t sent = 0;
    bool closed = false;
    while (!closed && sent < request.size())
        closed = send(fd.get(), &request[sent++], 1, MSG_NOSIGNAL) != 1 || peer_closed_within(fd.get(), 2s);
    row(fault, "closed by the server after seconds, bytes sent",
        (closed ? number(seconds_since(start), "%.1f") : "not closed in " + number(seconds_since(start), "%.0f") + " s") +
            ", " + number(static_cast<double>(sent)) + " of " + number(static_cast<double>(request.size())));
    row(fault, "GET /status answered afterwards", yes_no(nv_test::http_send(server->http_port(), nv_test::http_request()).status == 200));
    report_afterwards(fault, *server, rss_before);
}

// ---- session churn, beside bare loopback TCP

bool receive_exactly(int fd, char *buf, size_t size)
{
    for (size_t got = 0; got < size;) {
        const ssize_t n = recv(fd, buf + got, size - got, 0);
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// The machine's limit for the same churn: connect, send the bytes of an AUTHORIZE frame, read them back
// from a thread that only accepts and echoes, close. Cycles per second.
double bare_cycles_per_second(int cycles)
{
    nvremote::unique_fd listener(socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    if (bind(listener.get(), reinterpret_cast<sockaddr *>(&addr), len) != 0 || listen(listener.get(), 64) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr *>(&addr), &len) != 0)
        throw std::runtime_error("loopback listener");
    const std::string hello = nvremote::encode_frame(0, AUTHORIZE, ZU_KIND_REQUEST, 1, nvremote::authorize_params(1, 3));
    std::thread peer([&] {
        std::string buf(hello.size(), '\0');
        for (int i = 0; i < cycles; ++i) {
            nvremote::unique_fd conn(accept(listener.get(), nullptr, nullptr));
            if (receive_exactly(conn.get(), buf.data(), buf.size()))
                send(conn.get(), buf.data(), buf.size(), MSG_NOSIGNAL);
        }
    });
    std::string back(hello.size(), '\0');
    const auto start = clock_type::now();
    for (int i = 0; i < cycles; ++i) {
        nvremote::unique_fd fd = connect_loopback(ntohs(addr.sin_port));
        std::string error;
        if (nvremote::send_all(fd.get(), hello, &error) != nvremote::NR_OK || !receive_exactly(fd.get(), back.data(), back.size()))
            break;
    }
    const double seconds = seconds_since(start);
    peer.join();
    return cycles / seconds;
}

void churn(const harmless_power &power, int cycles)
{
    const std::string fault = "5. connect, authorize, disconnect";
    auto server = start_server(power);
    const pid_t pid = server->proc().pid();
    const long rss_before = status_kib(pid, "VmRSS");
    int refused = 0;
    const auto cycle = [&] {
        nv_test::session_client phone(server->session_port());
        refused += authorized_uid(phone) ? 0 : 1;
    };
    const auto start = clock_type::now();
    for (int i = 0; i < cycles / 2; ++i)
        cycle();
    const long rss_half = status_kib(pid, "VmRSS");
    for (int i = cycles / 2; i < cycles; ++i)
        cycle();
    const double rate = cycles / seconds_since(start);
    std::this_thread::sleep_for(1s);  // the last closes reach the server
    const double bare = bare_cycles_per_second(cycles);
    row(fault, "cycles, not authorized", number(cycles) + ", " + number(refused));
    row(fault, "cycles/s; bare loopback TCP cycles/s; ratio",
        number(rate) + "; " + number(bare) + "; " + number(rate / bare, "%.2f"));
    row(fault, "server RSS before, after half, after all",
        mib(rss_before) + ", " + mib(rss_half) + ", " + mib(status_kib(pid, "VmRSS")));
    report_afterwards(fault, *server, rss_before);
}

void run(const counts &n)
{
    harmless_power power;
    std::printf("| Fault | Measure | Value |\n|---|---|---|\n");
    damaged_frames(power, n);
    descriptor_limit(power);
    unread_answers(power, n.unread_heartbeats);
    slow_http(power);
    churn(power, n.cycles);
}

}  // namespace

int main(int argc, char **argv)
{
    const bool large = argc == 2 && std::strcmp(argv[1], "--large") == 0;
    if (argc > 2 || (argc == 2 && !large)) {
        std::fprintf(stderr, "usage: fault_suite_driver [--large]\n");
        return 2;
    }
    // Caught here so the server child is stopped on the way out.
    try {
        run(large ? k_large : k_small);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fault_suite_driver: %s\n", e.what());
        return 1;
    }
}

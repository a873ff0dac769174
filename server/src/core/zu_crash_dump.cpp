// Crash reports. Everything a signal handler reaches (write_report and the helpers it uses) keeps
// to async-signal-safe calls: no allocation, no stdio, no locale or time-zone lookup, no logging.
#include "core/zu_crash_dump.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/zu_logger.h"
#include "core/zu_utils.h"

zu_crash_dump_config g_config;

namespace {

constexpr int crash_signals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};
constexpr int max_frames = 50;

// Text built in place, cut when it does not fit, always zero-terminated.
struct fixed_text {
    char data[512] = {};
    size_t len = 0;

    void add(char c)
    {
        if (len + 1 < sizeof data)
            data[len++] = c;
    }
    void add(const char *text)
    {
        while (*text != '\0')
            add(*text++);
    }
    // Decimal, zero-padded to at least `width` digits.
    void add(int value, int width)
    {
        if (value < 0)
            add('-');
        unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
        char digits[16];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0 || count < width);
        while (count > 0)
            add(digits[--count]);
    }
};

// UTC, because local time needs the time-zone database, which a signal handler may not load.
// The separators go between the date's fields, between date and time, and between the time's fields.
void add_utc_time(fixed_text &out, time_t when, const char *date_sep, const char *mid, const char *time_sep)
{
    using namespace std::chrono;
    const sys_seconds at{seconds{when}};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss clock{at - day};
    out.add(static_cast<int>(date.year()), 4);
    out.add(date_sep);
    out.add(static_cast<int>(static_cast<unsigned>(date.month())), 2);
    out.add(date_sep);
    out.add(static_cast<int>(static_cast<unsigned>(date.day())), 2);
    out.add(mid);
    out.add(static_cast<int>(clock.hours().count()), 2);
    out.add(time_sep);
    out.add(static_cast<int>(clock.minutes().count()), 2);
    out.add(time_sep);
    out.add(static_cast<int>(clock.seconds().count()), 2);
}

void write_all(int fd, const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        ssize_t n = write(fd, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;  // write errors inside a report are not reported
        text += n;
        left -= static_cast<size_t>(n);
    }
}

struct fd_closer {
    int fd;
    ~fd_closer()
    {
        if (fd >= 0)
            close(fd);
    }
};

// Writes one report. 0, or -1 with errno set when the file cannot be created; `name` holds its path.
int write_report(int sig, const char *reason, fixed_text &name)
{
    const time_t now = time(nullptr);
    name.add(g_config.dump_dir);
    name.add("/crash-");
    add_utc_time(name, now, "", "-", "");
    name.add(".txt");
    const fd_closer file{open(name.data, O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600)};
    if (file.fd < 0)
        return -1;
    fixed_text head;
    head.add("Crash Report\n============\n\nTime: ");
    add_utc_time(head, now, "-", " ", ":");
    head.add(" UTC\nSignal: ");
    head.add(sig, 1);
    head.add('\n');
    write_all(file.fd, head.data);
    if (reason != nullptr) {
        write_all(file.fd, "Reason: ");
        write_all(file.fd, reason);
        write_all(file.fd, "\n");
    }
    write_all(file.fd, "\nStack Trace:\n");
    void *frames[max_frames];
    backtrace_symbols_fd(frames, backtrace(frames, max_frames), file.fd);
    return 0;
}

bool initialised()
{
    return g_config.dump_dir != nullptr;
}

// For the request paths, which may log.
bool require_initialised()
{
    if (!initialised())
        ZU_LOG(ZU_LOG_ERROR, "Crash dump system not initialized");
    return initialised();
}

// A handler has nowhere to report a failure to: the report is then simply missing.
void write_report_in_handler(int sig, const char *reason)
{
    if (!initialised())
        return;
    fixed_text name;
    write_report(sig, reason, name);
}

void install_crash_handlers()
{
    struct sigaction action{};
    action.sa_handler = crash_handler;
    sigemptyset(&action.sa_mask);
    for (int sig : crash_signals)
        sigaction(sig, &action, nullptr);
}

// zu_ensure_dir accepts an empty path, but an unknown app folder must not send reports to "/".
int make_dump_dir(const char *dir)
{
    if (dir[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    return zu_ensure_dir(dir);
}

}  // namespace

const char *zu_crash_dump_get_default_dir()
{
    static char dir[512];
#ifdef __APPLE__
    if (const char *home = getenv("HOME"); home != nullptr)
        snprintf(dir, sizeof dir, "%s/Library/Logs/CrashReporter/zuzu", home);
#else
    if (const std::string app = zu_app_dir(); !app.empty())
        snprintf(dir, sizeof dir, "%s/crash-reports", app.c_str());
#endif
    return dir;
}

int zu_crash_dump_init(const zu_crash_dump_config *cfg)
{
    if (cfg == nullptr) {
        ZU_LOG(ZU_LOG_ERROR, "Invalid configuration");
        return -1;
    }
    const char *dir = cfg->dump_dir != nullptr ? cfg->dump_dir : zu_crash_dump_get_default_dir();
    if (make_dump_dir(dir) != 0) {
        ZU_LOG(ZU_LOG_ERROR, "Failed to create directory %s: %s", dir, strerror(errno));
        ZU_LOG(ZU_LOG_ERROR, "Failed to create dump directory: %s", dir);
        return -1;
    }
    g_config = *cfg;
    g_config.dump_dir = dir;
    // The first backtrace() loads libgcc, which allocates; do that now, not inside a crash.
    void *frame;
    backtrace(&frame, 1);
    ZU_LOG(ZU_LOG_DEBUG, "Crash dump system initialized, dump directory: %s", dir);
    return 0;
}

void zu_crash_dump_cleanup()
{
    g_config = {};
}

int zu_crash_dump_generate(const char *reason)
{
    if (!require_initialised())
        return -1;
    install_crash_handlers();
    generate_crash_dump(0, reason);
    return 0;
}

void crash_handler(int sig)
{
    write_report_in_handler(sig, "Program crashed");
    // A zeroed action is the default one; the re-raised signal is delivered when the handler returns.
    struct sigaction default_action{};
    sigaction(sig, &default_action, nullptr);
    raise(sig);
}

void generate_crash_dump(int sig, const char *reason)
{
    if (!require_initialised())
        return;
    fixed_text name;
    if (write_report(sig, reason, name) != 0)
        ZU_LOG(ZU_LOG_ERROR, "Failed to create dump file %s: %s", name.data, strerror(errno));
}

void sigsegv_handler(int sig)
{
    // The signal number goes into the report, since a handler may not log it; _exit skips the
    // exit-time cleanup that a crashed process cannot trust.
    write_report_in_handler(sig, "Segmentation fault");
    _exit(1);
}

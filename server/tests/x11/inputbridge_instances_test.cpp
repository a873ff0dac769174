// The bridge's per-thread instances and diagnostics: a failed creation gives -1 with its records and
// is tried again on the next call; the spdlog set-up (filter, line layout, an installed logger kept).
// Each case runs in a fresh process, since the logging set-up happens once per process.
#include "inputbridge.h"

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <string>

namespace {

// Runs `scenario` in a child process; it returns "" when all held, else what did not.
void in_fresh_process(const std::function<std::string()> &scenario)
{
    // The threadsafe style runs the test binary again for the child instead of forking. The
    // scenario therefore starts with no logger and no per-thread bridge instance left over from
    // earlier cases. std::_Exit skips static destructors and atexit handlers, so nothing after the
    // scenario can add output or change the exit code.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The empty pattern accepts any stderr, so only the exit code decides the result. On failure,
    // gtest shows the child's stderr, which holds the failure text the scenario wrote.
    EXPECT_EXIT(
        {
            std::string failure = scenario();
            std::fputs(failure.c_str(), stderr);
            std::_Exit(failure.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The next search starts one past the previous hit, so matches may overlap. For example, "aa" is
// found twice in "aaa".
size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A match gives "", so the checks of a scenario are joined with + and an empty result means all of
// them held. Booleans are compared as 0 or 1.
std::string expect_eq(const char *what, long long got, long long want)
{
    return got == want ? "" : std::string(what) + ": got " + std::to_string(got) + ", want " + std::to_string(want) + "\n";
}

const std::string k_permission = "the application does not have the permission to simulate input";

TEST(inputbridge_instances, noDisplay_minusOneWithRecordsEachCall_thenRetriedOnceReachable)
{
    in_fresh_process([] {
        // The real display is saved so it can be restored before the third call on this thread.
        std::string display = std::getenv("DISPLAY");
        // This points the bridge at a display that cannot be opened, the one quoted in the
        // expected error line.
        setenv("DISPLAY", ":4242", 1);
        testing::internal::CaptureStderr();
        // This is the first bridge call on this thread. Its log is expected to hold two permission
        // records, one initialisation failure and one lazy initialisation failure.
        int first = move_mouse(1, 1, 1);
        std::string first_log = testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        // Each later call on the same thread tries creation again. Each logs one permission record
        // and one lazy failure, and enter_text adds a failure record of its own.
        int second = key_action(10, 2);
        int text = enter_text("x");
        std::string second_log = testing::internal::GetCapturedStderr();
        setenv("DISPLAY", display.c_str(), 1);
        // Once DISPLAY is valid again, the same thread gets 0. This shows that the earlier failure
        // was not kept.
        int third = move_mouse(1, 1, 1);
        // First call: two attempts, each with its permission record, then the two failure records.
        std::regex line(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z error inputbridge\] inputbridge: input simulator initialisation failed: cannot open the X display ":4242"\n)");
        // The layout check expects a UTC timestamp with milliseconds, then the level, then the
        // logger name. regex_search gives a bool, which is compared with 1.
        return expect_eq("first result", first, -1) + expect_eq("first permission records", count(first_log, k_permission), 2) +
               expect_eq("initialisation records", count(first_log, "simulator initialisation failed"), 1) +
               expect_eq("first lazy records", count(first_log, "simulator lazy initialisation failed"), 1) +
               expect_eq("line layout", std::regex_search(first_log, line), 1) +
               expect_eq("second result", second, -1) + expect_eq("text result", text, -1) +
               expect_eq("later permission records", count(second_log, k_permission), 2) +
               expect_eq("later lazy records", count(second_log, "simulator lazy initialisation failed"), 2) +
               expect_eq("text records", count(second_log, "inputbridge: enter_text failed: "), 1) +
               expect_eq("once reachable", third, 0);
    });
}

TEST(inputbridge_instances, noDisplay_clipboardGivesNullAndMinusTwo)
{
    in_fresh_process([] {
        setenv("DISPLAY", ":4242", 1);
        testing::internal::CaptureStderr();
        // With no display, the getter gives null and the setter gives -2. The two calls together
        // log three clipboard records.
        char *text = clipboard_get();
        int set = clipboard_set("x");
        std::string log = testing::internal::GetCapturedStderr();
        return expect_eq("get", text == nullptr, 1) + expect_eq("set", set, -2) +
               expect_eq("records", count(log, "inputbridge: clipboard "), 3);
    });
}

TEST(inputbridge_instances, defaultFilter_infoRecordsHidden_filterVariableShowsThem)
{
    // The empty filter leaves SPDLOG_LEVEL unset, so the default filter applies. The other filter
    // raises only the "inputbridge::simulate" logger to info.
    for (const char *filter : {"", "inputbridge::simulate=info"}) {
        SCOPED_TRACE(filter);
        in_fresh_process([&] {
            if (*filter != '\0')
                setenv("SPDLOG_LEVEL", filter, 1);
            testing::internal::CaptureStderr();
            // Code 5 is wheel_up and direction 1 is a release. The call succeeds and logs only at
            // info level, so whether the record appears depends on the filter alone.
            int result = mouse_button(5, 1);
            std::string log = testing::internal::GetCapturedStderr();
            bool shown = log.find("Z info inputbridge::simulate] releasing a wheel button has no effect") != std::string::npos;
            return expect_eq("result", result, 0) + expect_eq("shown", shown, *filter != '\0');
        });
    }
}

TEST(inputbridge_instances, loggerAlreadyInstalled_keptAndUsed)
{
    in_fresh_process([] {
        std::ostringstream captured;
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(captured);
        // A logger registered under "inputbridge" before the first bridge call is used by the
        // bridge instead of its own. Its record therefore goes to the string stream, and stderr
        // gets no line at all.
        spdlog::register_logger(std::make_shared<spdlog::logger>("inputbridge", sink));
        setenv("DISPLAY", ":4242", 1);
        testing::internal::CaptureStderr();
        int result = move_mouse(0, 0, 0);
        std::string log = testing::internal::GetCapturedStderr();
        return expect_eq("result", result, -1) + expect_eq("stderr lines", count(log, "\n"), 0) +
               expect_eq("own logger", count(captured.str(), "input simulator initialisation failed"), 1);
    });
}

}  // namespace

// Crash reports: initialisation, reports on request, and reports written by the fatal-signal handlers.
#include "core/zu_crash_dump.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "nv_log.h"
#include "nv_process.h"

namespace {

namespace fs = std::filesystem;
using nv_test::temp_dir;

// The signals the module is expected to take over; saved_actions_ is indexed in the same order,
// and the tests loop over this array to check which handler each signal has.
const int crash_signals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

// Points HOME and NV_APP_DIR at a temporary folder and puts the module and the signal actions back
// as they were, so no test writes into the real home folder or leaves a handler behind.
class crash_dump : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both variables get the same temporary folder, so whichever one the module reads, its
        // default report folder lands at home_/crash-reports, as the init test expects.
        for (const char *name : {"HOME", "NV_APP_DIR"}) {
            const char *value = getenv(name);
            // An unset variable is stored as nullopt rather than an empty string, so TearDown can
            // unset it again instead of leaving it set to "".
            saved_env_.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
            setenv(name, home_.path().c_str(), 1);
        }
        // A null new action only reads the current one, and slot i of saved_actions_ pairs with
        // crash_signals[i].
        for (size_t i = 0; i < std::size(crash_signals); ++i)
            sigaction(crash_signals[i], nullptr, &saved_actions_[i]);
    }
    void TearDown() override
    {
        // This runs after every test, including those that never initialised the module, and
        // before the saved actions are put back over whatever handlers the test installed.
        zu_crash_dump_cleanup();
        for (size_t i = 0; i < std::size(crash_signals); ++i)
            sigaction(crash_signals[i], &saved_actions_[i], nullptr);
        for (const auto &[name, value] : saved_env_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

    // The texts of every report in the folder.
    static std::vector<std::string> reports_in(const std::string &dir)
    {
        // Every entry is read whatever its name. The death tests leave several reports in dumps_:
        // the child's on-request report and the one its handler writes, and these pile up across
        // the signal loop.
        std::vector<std::string> texts;
        for (const auto &entry : fs::directory_iterator(dir))
            texts.push_back(nv_test::read_file(entry.path().string()));
        return texts;
    }

    temp_dir home_;
    temp_dir dumps_;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
    struct sigaction saved_actions_[std::size(crash_signals)];
};

// Reads the action without changing it and compares the plain handler pointer with crash_handler.
bool handled_by_crash_handler(int sig)
{
    struct sigaction current{};
    sigaction(sig, nullptr, &current);
    return current.sa_handler == crash_handler;
}

// True when one report names the signal and the reason.
bool has_report(const std::vector<std::string> &reports, int sig, const std::string &reason)
{
    // Signal and reason must sit on consecutive lines, so a report for another signal that has the
    // same reason does not match.
    const std::string lines = "Signal: " + std::to_string(sig) + "\nReason: " + reason + "\n";
    for (const auto &text : reports)
        if (text.find(lines) != std::string::npos)
            return true;
    return false;
}

TEST_F(crash_dump, generate_before_init_fails_and_installs_nothing)
{
    nv_test::log_capture log;
    EXPECT_EQ(zu_crash_dump_generate("early"), -1);
    EXPECT_EQ(log.count("[ERROR] Crash dump system not initialized"), 1u);
    for (int sig : crash_signals)
        EXPECT_FALSE(handled_by_crash_handler(sig)) << sig;
    // An empty home_ also shows that no default report folder was made there.
    EXPECT_TRUE(fs::is_empty(home_.path()));
}

TEST_F(crash_dump, init_without_dir_creates_the_default_under_the_app_folder)
{
    nv_test::log_capture log;
    const zu_crash_dump_config cfg{nullptr};
    ASSERT_EQ(zu_crash_dump_init(&cfg), 0);
    const std::string expected = home_.file("crash-reports");
    EXPECT_EQ(std::string(zu_crash_dump_get_default_dir()), expected);
    // g_config is the module's global state, and its stored path must equal the default folder's
    // text.
    EXPECT_STREQ(g_config.dump_dir, expected.c_str());
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(log.count("[DEBUG] Crash dump system initialized, dump directory: " + expected), 1u);
}

TEST_F(crash_dump, init_rejects_no_config_and_a_dir_that_cannot_be_made)
{
    // An empty path makes directory creation fail with ENOENT, which is why the expected messages
    // show nothing between "directory" and the colon.
    const zu_crash_dump_config empty{""};
    nv_test::write_file(home_.file("plain"), "x");
    // A path below a regular file fails with ENOTDIR, and both the low-level error and the summary
    // error are logged.
    const std::string blocked = home_.file("plain/reports");
    const zu_crash_dump_config below_a_file{blocked.c_str()};
    struct rejected {
        const zu_crash_dump_config *cfg;
        std::vector<std::string> errors;
    };
    const rejected cases[] = {
        {nullptr, {"[ERROR] Invalid configuration"}},
        {&empty,
         {"[ERROR] Failed to create directory : No such file or directory",
          "[ERROR] Failed to create dump directory: "}},
        {&below_a_file,
         {"[ERROR] Failed to create directory " + blocked + ": Not a directory",
          "[ERROR] Failed to create dump directory: " + blocked}},
    };
    for (const auto &c : cases) {
        // A fresh capture for each case lets log.lines() be compared whole, and dump_dir must stay
        // null after each failure.
        nv_test::log_capture log;
        EXPECT_EQ(zu_crash_dump_init(c.cfg), -1);
        EXPECT_EQ(log.lines(), c.errors);
        EXPECT_EQ(g_config.dump_dir, nullptr);
    }
}

TEST_F(crash_dump, report_on_request_has_signal_zero_the_reason_and_a_stack)
{
    const zu_crash_dump_config cfg{dumps_.path().c_str()};
    ASSERT_EQ(zu_crash_dump_init(&cfg), 0);
    ASSERT_EQ(zu_crash_dump_generate("disk full"), 0);
    for (int sig : crash_signals)
        EXPECT_TRUE(handled_by_crash_handler(sig)) << sig;

    const std::vector<fs::directory_entry> files(fs::directory_iterator(dumps_.path()), {});
    ASSERT_EQ(files.size(), 1u);
    std::smatch name;
    const std::string file_name = files[0].path().filename().string();
    // The name has the form crash-YYYYMMDD-HHMMSS.txt. The captured fields are re-joined as
    // YYYY-MM-DD HH:MM:SS, so the header time must be the same instant as the file name.
    ASSERT_TRUE(std::regex_match(file_name, name, std::regex(R"(crash-(\d{4})(\d\d)(\d\d)-(\d\d)(\d\d)(\d\d)\.txt)")));
    const std::string time = name[1].str() + "-" + name[2].str() + "-" + name[3].str() + " " + name[4].str() + ":" +
                             name[5].str() + ":" + name[6].str();
    const std::string head =
        "Crash Report\n============\n\nTime: " + time + " UTC\nSignal: 0\nReason: disk full\n\nStack Trace:\n";
    const std::string text = nv_test::read_file(files[0].path().string());
    EXPECT_THAT(text, ::testing::StartsWith(head));
    // The +1 needs only one character past the heading, which stands for at least one frame line.
    EXPECT_GT(text.size(), head.size() + 1);  // at least one frame line
    EXPECT_THAT(text, ::testing::EndsWith("\n"));
    // Masking with perms::all drops the special bits, so the file must be exactly owner read and
    // write.
    EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(crash_dump, report_that_cannot_be_created_is_logged)
{
    const std::string gone = dumps_.file("gone");
    const zu_crash_dump_config cfg{gone.c_str()};
    ASSERT_EQ(zu_crash_dump_init(&cfg), 0);
    // The folder existed when init ran and is removed afterwards, so only the opening of the
    // report file fails.
    fs::remove(gone);
    nv_test::log_capture log;
    // The writer is called directly with SIGABRT and no reason. The failure must appear as one
    // error line that carries the full path and the system message.
    generate_crash_dump(SIGABRT, nullptr);
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], ::testing::StartsWith("[ERROR] Failed to create dump file " + gone + "/crash-"));
    EXPECT_THAT(lines[0], ::testing::EndsWith(".txt: No such file or directory"));
}

// Runs in the death test's child: arms the handlers as a caller would, then takes the signal.
void crash_by(int sig)
{
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // a dying child must not leave a core file behind
    // generate writes an on-request report and installs the handlers, so raise then reaches
    // crash_handler. If generate fails, nothing is raised and the child returns, which EXPECT_EXIT
    // counts as a failure.
    if (zu_crash_dump_generate("armed") == 0)
        raise(sig);
}

TEST_F(crash_dump, fatal_signal_after_generate_writes_a_report_and_ends_by_the_signal)
{
    const zu_crash_dump_config cfg{dumps_.path().c_str()};
    ASSERT_EQ(zu_crash_dump_init(&cfg), 0);
    for (int sig : crash_signals) {
        SCOPED_TRACE(sig);
        // The child must end by the same signal, so the handler writes its report and then lets
        // the signal end the process instead of exiting.
        EXPECT_EXIT(crash_by(sig), ::testing::KilledBySignal(sig), "");
        // The report file outlives the child, so the parent can read the one written with the
        // reason "Program crashed".
        EXPECT_TRUE(has_report(reports_in(dumps_.path()), sig, "Program crashed"));
    }
}

TEST_F(crash_dump, sigsegv_handler_writes_a_report_and_exits_with_one)
{
    const zu_crash_dump_config cfg{dumps_.path().c_str()};
    ASSERT_EQ(zu_crash_dump_init(&cfg), 0);
    // sigsegv_handler is called directly rather than through a raised signal, and it must write
    // its report and then exit with status 1.
    EXPECT_EXIT(sigsegv_handler(SIGSEGV), ::testing::ExitedWithCode(1), "");
    EXPECT_TRUE(has_report(reports_in(dumps_.path()), SIGSEGV, "Segmentation fault"));
}

}  // namespace

// Logger: level filter, line format, message cut, rotation, and writers on two threads.
#include "core/zu_logger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "nv_process.h"

namespace {

using nv_test::read_file;
using nv_test::temp_dir;

// Owns one logger for a scope. The constructor fills zu_logger_settings with the level, the path,
// two zero fields, the rotation size and the backup count, then calls zu_logger_init. The rotation
// size defaults to 1 << 20 = 1048576 bytes. The destructor hands the pointer to zu_logger_destroy,
// and the pointer is null when init fails. Tests that read the log close this scope first, so the
// logger is destroyed before the file is read.
struct file_logger {
    zu_logger *logger;
    file_logger(const std::string &path, zu_log_level level, uint64_t max_size = 1 << 20, int backups = 0)
    {
        zu_logger_settings s{level, path.c_str(), 0, 0, max_size, backups};
        logger = zu_logger_init(&s);
    }
    ~file_logger() { zu_logger_destroy(logger); }
};

// Returns the file's lines without their newline characters. A file that does not exist gives an
// empty vector, because the stream fails to open and the loop never runs.
std::vector<std::string> lines_of(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(zu_logger, filters_by_level)
{
    struct level_case {
        zu_log_level logger_level;
        uint32_t message_level;
        bool written;
    };
    // Each row pairs a logger level with a message level. A message below the logger's level
    // writes nothing, as does an OFF message or any message sent to an OFF logger. The raw level 9
    // is still written under TRACE but is dropped by a logger level of 10.
    const level_case cases[] = {
        {ZU_LOG_WARN, ZU_LOG_INFO, false}, {ZU_LOG_WARN, ZU_LOG_WARN, true},
        {ZU_LOG_WARN, ZU_LOG_FATAL, true}, {ZU_LOG_TRACE, ZU_LOG_OFF, false},
        {ZU_LOG_OFF, ZU_LOG_FATAL, false}, {ZU_LOG_TRACE, 9, true},
        {static_cast<zu_log_level>(10), 9, false},
    };
    temp_dir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.logger_level << " " << c.message_level);
        const std::string path = dir.file("level.log");
        // Every row reuses one path, so the previous row's file is removed; otherwise its line
        // would make this row's file look written.
        std::filesystem::remove(path);
        {
            file_logger f(path, c.logger_level);
            zu_logger_log(f.logger, static_cast<zu_log_level>(c.message_level), __FILE__, __LINE__, __func__, "m");
        }
        // A row counts as written when the file holds any bytes at all.
        EXPECT_EQ(!read_file(path).empty(), c.written);
    }
}

TEST(zu_logger, writes_the_exact_line_and_cuts_long_messages)
{
    temp_dir dir;
    const std::string path = dir.file("sub/format.log");  // the logger makes the one missing folder
    {
        file_logger f(path, ZU_LOG_TRACE);
        ASSERT_NE(f.logger, nullptr);
        // Init installs the logger as g_logger, which is where ZU_LOG on the next line writes; the
        // three lines read back show it reached this file.
        EXPECT_EQ(g_logger, f.logger);
        ZU_LOG(ZU_LOG_INFO, "hello %d", 42);
        zu_logger_log(f.logger, static_cast<zu_log_level>(9), __FILE__, __LINE__, __func__, "odd");
        zu_logger_log(f.logger, ZU_LOG_WARN, __FILE__, __LINE__, __func__, "%s", std::string(9000, 'x').c_str());
    }
    // Destroying the logger clears g_logger again.
    EXPECT_EQ(g_logger, nullptr);
    auto lines = lines_of(path);
    ASSERT_EQ(lines.size(), 3u);
    // The line is a bracketed date and time to the second, then the bracketed level name, then the
    // message with its printf arguments filled in.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[INFO\] hello 42)")));
    EXPECT_NE(lines[1].find("] [UNKNOWN] odd"), std::string::npos);
    // The 9000-character message is cut to 8191 characters. The sample prefix is used only for its
    // length, 29 characters, so the whole line must be 8220 long.
    EXPECT_EQ(lines[2].size(), std::string("[2026-01-01 00:00:00] [WARN] ").size() + 8191);
}

// An empty path and null settings both give a null logger. The two calls after them, one with no
// logger installed and one with a null logger, must simply return.
TEST(zu_logger, init_fails_for_unopenable_file_and_logging_without_logger_is_dropped)
{
    zu_logger_settings s{ZU_LOG_INFO, "", 0, 0, 0, 0};
    EXPECT_EQ(zu_logger_init(&s), nullptr);
    EXPECT_EQ(zu_logger_init(nullptr), nullptr);
    ZU_LOG(ZU_LOG_FATAL, "nowhere");
    zu_logger_log(nullptr, ZU_LOG_FATAL, __FILE__, __LINE__, __func__, "nowhere");
}

TEST(zu_logger, rotates_by_size_into_numbered_backups)
{
    temp_dir dir;
    const std::string path = dir.file("r.log");
    {
        // Size 0: every line rotates, so each file holds one line and the backups hold the last ones.
        file_logger f(path, ZU_LOG_TRACE, 0, 2);
        for (int i = 1; i <= 5; ++i)
            ZU_LOG(ZU_LOG_INFO, "line %d", i);
    }
    // Gives the text after the last space of a file's only line. A file with no line or with
    // several lines yields "?", so the comparison fails.
    auto last_word = [](const std::string &p) {
        auto lines = lines_of(p);
        return lines.size() == 1 ? lines[0].substr(lines[0].rfind(' ') + 1) : "?";
    };
    EXPECT_EQ(last_word(path), "5");
    EXPECT_EQ(last_word(path + ".1"), "4");
    EXPECT_EQ(last_word(path + ".2"), "3");
    EXPECT_FALSE(std::filesystem::exists(path + ".3"));

    // No backups: the file is reopened before each line and keeps growing.
    const std::string grow = dir.file("g.log");
    {
        file_logger f(grow, ZU_LOG_TRACE, 0, 0);
        for (int i = 0; i < 3; ++i)
            ZU_LOG(ZU_LOG_INFO, "x");
    }
    EXPECT_EQ(lines_of(grow).size(), 3u);
    EXPECT_FALSE(std::filesystem::exists(grow + ".1"));

    // Five backups, all present: each moves up one and the oldest is dropped.
    const std::string full = dir.file("f.log");
    // The live file already exceeds the 1-byte limit, so the first line rotates. Live moves to .1,
    // b1 to .2 and so on up to b4 in .5, while b5 is dropped.
    for (int i = 1; i <= 5; ++i)
        nv_test::write_file(full + "." + std::to_string(i), "b" + std::to_string(i) + "\n");
    nv_test::write_file(full, "live\n");
    {
        file_logger f(full, ZU_LOG_TRACE, 1, 5);
        ZU_LOG(ZU_LOG_INFO, "new");
    }
    EXPECT_EQ(read_file(full + ".1"), "live\n");
    EXPECT_EQ(read_file(full + ".2"), "b1\n");
    EXPECT_EQ(read_file(full + ".5"), "b4\n");
    EXPECT_NE(read_file(full).find("[INFO] new"), std::string::npos);

    // Paths longer than any fixed buffer rotate the same: backups keep their numbers.
    for (size_t length : {254u, 255u, 600u}) {
        // Directory names of up to 100 'd' characters are added until the path is within 10
        // characters of length. A name of 'l' characters then fills it to exactly length
        // characters.
        std::string deep = dir.path() + "/";
        while (deep.size() + 10 < length)
            deep += std::string(std::min<size_t>(100, length - 10 - deep.size()), 'd') + "/";
        std::filesystem::create_directories(deep);
        const std::string name = deep + std::string(length - deep.size(), 'l');
        {
            file_logger f(name, ZU_LOG_TRACE, 0, 2);
            for (int i = 1; i <= 3; ++i)
                ZU_LOG(ZU_LOG_INFO, "line %d", i);
        }
        EXPECT_EQ(last_word(name + ".2"), "1") << length;
        EXPECT_EQ(last_word(name + ".1"), "2") << length;
        EXPECT_EQ(last_word(name), "3") << length;
    }
}

TEST(zu_logger, two_threads_rotating_lose_no_line)
{
    temp_dir dir;
    const std::string path = dir.file("t.log");
    constexpr int per_thread = 2000;
    {
        // A 4096-byte limit makes the two writers rotate many times while they race. 1000 backups
        // are far more than 4000 short lines fill, so no file is dropped and the count at the end
        // measures lost writes only.
        file_logger f(path, ZU_LOG_TRACE, 4096, 1000);
        auto writer = [](int id) {
            for (int i = 0; i < per_thread; ++i)
                ZU_LOG(ZU_LOG_INFO, "writer %d line %d", id, i);
        };
        // The second writer runs on its own thread while this thread runs the first, so both log
        // and rotate at once.
        std::thread other(writer, 2);
        writer(1);
        other.join();
    }
    size_t total = 0;
    // Lines are counted across every file in the folder: the live one and all backups.
    for (const auto &entry : std::filesystem::directory_iterator(dir.path()))
        for (const auto &line : lines_of(entry.path()))
            total += line.find("] [INFO] writer ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(total, 2u * per_thread);
}

TEST(zu_logger, level_names)
{
    EXPECT_STREQ(zu_logger_level_name(ZU_LOG_TRACE), "TRACE");
    EXPECT_STREQ(zu_logger_level_name(ZU_LOG_OFF), "OFF");
    // A level value without a name, here 7, comes back as "UNKNOWN".
    EXPECT_STREQ(zu_logger_level_name(static_cast<zu_log_level>(7)), "UNKNOWN");
}

}  // namespace

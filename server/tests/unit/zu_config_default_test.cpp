// The configuration a user's first start writes: the shipped entries with the log in the app folder.
#include "config/zu_config_default.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "nv_process.h"

namespace {

using nv_test::read_file;
using nv_test::temp_dir;
using nv_test::write_file;

// With a logger section, the file line is appended at that section's end, before the blank line.
// Without one, a new [logger] section is added after a blank line, and the shipped comment is not
// copied. A shipped file entry is dropped and the new one goes last.
TEST(zu_config_write_first, the_log_file_joins_the_shipped_logger_section)
{
    struct write_case {
        const char *name;
        std::string shipped;
        std::string written;
    };
    const write_case cases[] = {
        {"logger section first", "[logger]\nlevel=INFO\n\n[http]\nlistener=127.0.0.1:45104\n",
         "[logger]\nlevel=INFO\nfile=/home/u/app/server.log\n\n[http]\nlistener=127.0.0.1:45104\n"},
        {"no logger section", "; shipped\n[http]\nlistener=127.0.0.1:45104\n",
         "[http]\nlistener=127.0.0.1:45104\n\n[logger]\nfile=/home/u/app/server.log\n"},
        {"a shipped log file is replaced", "[logger]\nfile=/var/log/norvane.log\nlevel=WARN\n",
         "[logger]\nlevel=WARN\nfile=/home/u/app/server.log\n"},
    };
    for (const write_case &c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        write_file(dir.file("shipped.conf"), c.shipped);
        // 0 means the new configuration was written.
        ASSERT_EQ(zu_config_write_first(dir.file("shipped.conf").c_str(), dir.file("server.conf").c_str(),
                                         "/home/u/app/server.log"),
                  0);
        EXPECT_EQ(read_file(dir.file("server.conf")), c.written);
    }
}

TEST(zu_config_write_first, an_unreadable_default_writes_nothing)
{
    temp_dir dir;
    // A missing shipped file gives -1 and creates no output file.
    EXPECT_EQ(zu_config_write_first(dir.file("missing.conf").c_str(), dir.file("server.conf").c_str(), "x.log"), -1);
    EXPECT_FALSE(std::filesystem::exists(dir.file("server.conf")));
}

}  // namespace

// Host utilities: paths and folders, big-endian reads from buffers, MAC list and display scale.
#include "core/zu_utils.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>

#include "nv_process.h"

namespace {

namespace fs = std::filesystem;
using nv_test::temp_dir;

TEST(zu_ensure_dir, creates_every_level_and_ignores_a_trailing_separator)
{
    temp_dir dir;
    EXPECT_EQ(zu_ensure_dir(dir.file("a/b/c/").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
    // A backslash counts as a separator too, so "a\\d" creates the folder d under a.
    EXPECT_EQ(zu_ensure_dir(dir.file("a\\d").c_str()), 0);
    EXPECT_TRUE(fs::is_directory(dir.file("a/d")));
    // Empty and null paths both return 0.
    EXPECT_EQ(zu_ensure_dir(""), 0);
    EXPECT_EQ(zu_ensure_dir(nullptr), 0);
    nv_test::write_file(dir.file("plain"), "x");
    // "plain" is a regular file, so creating a folder below it fails with -1.
    EXPECT_EQ(zu_ensure_dir(dir.file("plain/below").c_str()), -1);
}

TEST(zu_ensure_dir, skips_a_drive_prefix)
{
    temp_dir dir;
    fs::path old = fs::current_path();
    // Moving into the temporary folder makes the relative "C:" land there. The old folder is
    // restored at the end; EXPECT failures do not stop the test before that point.
    fs::current_path(dir.path());
    // No mkdir for "C:" alone, so the next level cannot be made; with "C:" present both are.
    EXPECT_EQ(zu_ensure_dir("C:/x/y"), -1);
    EXPECT_FALSE(fs::exists("C:"));
    fs::create_directory("C:");
    EXPECT_EQ(zu_ensure_dir("C:/x/y"), 0);
    EXPECT_TRUE(fs::is_directory("C:/x/y"));
    fs::current_path(old);
}

TEST(zu_paths, dir_path_normalize_and_file_exists)
{
    // The path is cut in place at the last separator of either kind, and the earlier separators
    // are left as they are. A path with no separator gives nullptr, and one whose only separator
    // is the leading slash gives "".
    char both[] = "a\\b/c\\d";
    EXPECT_STREQ(zu_get_dir_path(both), "a\\b/c");
    char none[] = "name";
    EXPECT_EQ(zu_get_dir_path(none), nullptr);
    char root[] = "/server";
    EXPECT_STREQ(zu_get_dir_path(root), "");

    // Backslashes become slashes and trailing separators are dropped: "C:\\Users\\me\\" becomes
    // "C:/Users/me". "///" is all trailing, so it becomes "".
    char windows[] = "C:\\Users\\me\\";
    zu_normalize_path(windows);
    EXPECT_STREQ(windows, "C:/Users/me");
    char slashes[] = "///";
    zu_normalize_path(slashes);
    EXPECT_STREQ(slashes, "");

    temp_dir dir;
    nv_test::write_file(dir.file("f"), "x");
    // A path written with a backslash is still found, and a folder counts as existing.
    std::string backslashed = dir.path() + "\\f";
    EXPECT_EQ(file_exists(backslashed.c_str()), 1);
    EXPECT_EQ(file_exists(dir.file("g").c_str()), 0);
    EXPECT_EQ(file_exists(dir.path().c_str()), 1);
}

TEST(zu_get_executable_path, names_this_program)
{
    char path[1024];
    ASSERT_EQ(zu_get_executable_path(path, sizeof path), 0);
    // The name must be this test binary's own file name. A 4-byte buffer cannot hold the full
    // path, so the call returns -1.
    EXPECT_EQ(fs::path(path).filename(), "zu_utils_test");
    char tiny[4];
    EXPECT_EQ(zu_get_executable_path(tiny, sizeof tiny), -1);
}

TEST(zu_get_home_dir, from_the_password_database)
{
    char home[512];
    ASSERT_EQ(zu_get_home_dir(home, sizeof home), 0);
    EXPECT_TRUE(fs::is_directory(home));
    // A null buffer or a zero size is refused with -1.
    EXPECT_EQ(zu_get_home_dir(nullptr, 10), -1);
    EXPECT_EQ(zu_get_home_dir(home, 0), -1);
}

TEST(zu_get_macs_csv, lowercase_pairs_joined_by_commas)
{
    char *macs = zu_get_macs_csv();
    if (macs == nullptr)
        GTEST_SKIP() << "this host has no non-loopback link address";
    // The list holds one or more lowercase six-pair addresses joined by commas, with no trailing
    // comma, and the all-zero address is left out.
    EXPECT_TRUE(std::regex_match(macs, std::regex("[0-9a-f]{2}(:[0-9a-f]{2}){5}(,[0-9a-f]{2}(:[0-9a-f]{2}){5})*")));
    EXPECT_EQ(std::string(macs).find("00:00:00:00:00:00"), std::string::npos);
    // safe_free takes the pointer's address so that it can null the caller's pointer after
    // freeing.
    safe_free(&macs);
    EXPECT_EQ(macs, nullptr);
}

TEST(zu_primary_scale, environment_override)
{
    // The variable is unset first, so the baseline comes from the display itself.
    unsetenv("NV_DISPLAY_SCALE");
    const float display = zu_primary_scale();
    EXPECT_GT(display, 0.0f);
    struct scale_case {
        const char *value;
        float expected;
    };
    // "2x" uses its leading number, 2. Negative, zero, non-numeric, infinite and empty values, and
    // 1e-50 (below the smallest float), all fall back to the display's own scale.
    const scale_case cases[] = {{"1.5", 1.5f}, {"2x", 2.0f}, {"-2", display}, {"0", display},
                                {"abc", display}, {"inf", display}, {"", display}, {"1e-50", display}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        setenv("NV_DISPLAY_SCALE", c.value, 1);
        EXPECT_EQ(zu_primary_scale(), c.expected);
    }
    unsetenv("NV_DISPLAY_SCALE");
}

}  // namespace

TEST(zu_utf8_of, one_to_four_bytes_at_each_boundary)
{
    // The cases sit on each side of the 1-, 2-, 3- and 4-byte limits (0x7F/0x80, 0x7FF/0x800,
    // 0xFFFF/0x10000), plus the top code point 0x10FFFF.
    const std::pair<uint32_t, std::string> cases[] = {
        {0x41, "A"},      {0x7F, "\x7F"},         {0x80, "\xC2\x80"},         {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"}, {0x800, "\xE0\xA0\x80"}, {0x6771, "\xE6\x9D\xB1"}, {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"}, {0x1F600, "\xF0\x9F\x98\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    // On a failure the code point is printed in hex.
    for (const auto &[code_point, bytes] : cases)
        EXPECT_EQ(zu_utf8_of(code_point), bytes) << std::hex << code_point;
}

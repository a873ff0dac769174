// Replacing a file whole: content and mode, a new file each time, nothing left beside it, and a
// failure that leaves the old file.
#include "nv_file_write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "nv_process.h"

namespace {

using namespace nv_test;
namespace fs = std::filesystem;

// The name of the folder's one entry; "" when it holds more or none (a temporary file left over).
std::string only_entry(const temp_dir &dir)
{
    fs::directory_iterator it(dir.path());
    if (it == fs::directory_iterator())
        return "";
    std::string name = it->path().filename();
    return ++it == fs::directory_iterator() ? name : "";
}

TEST(nv_write_file_atomic, replaces_whole_with_mode_and_leaves_nothing_beside)
{
    temp_dir dir;
    const std::string path = dir.file("f");
    for (bool durable : {true, false}) {
        SCOPED_TRACE(durable);
        write_file(path, "old and longer\n");
        struct stat old {};
        ASSERT_EQ(stat(path.c_str(), &old), 0);
        ASSERT_EQ(nv_write_file_atomic(path, "new\n", 0600, durable), 0);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(read_file(path), "new\n");
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_NE(st.st_ino, old.st_ino);  // a new file renamed over it, never the old one rewritten
        EXPECT_EQ(only_entry(dir), "f");
    }
}

TEST(nv_write_file_atomic, failure_leaves_the_old_file_and_says_why)
{
    temp_dir dir;
    EXPECT_EQ(nv_write_file_atomic(dir.file("no/such/folder/f"), "x", 0600, true), -1);
    EXPECT_EQ(errno, ENOENT);
    // A folder in the way of the rename: the temporary file goes, the folder stays.
    fs::create_directory(dir.file("d"));
    write_file(dir.file("d/inside"), "kept");
    EXPECT_EQ(nv_write_file_atomic(dir.file("d"), "x", 0600, true), -1);
    EXPECT_EQ(read_file(dir.file("d/inside")), "kept");
    EXPECT_EQ(only_entry(dir), "d");
}

}  // namespace

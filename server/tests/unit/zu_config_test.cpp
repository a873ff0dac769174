// Configuration store: parsing rules, lookup and update, save format, and saves that never lose the file.
#include "config/zu_config.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "nv_log.h"
#include "nv_process.h"

namespace {

using entry = std::tuple<std::string, std::string, std::string>;
using nv_test::read_file;
using nv_test::temp_dir;
using nv_test::write_file;

// The store's entries as (section, key, value) tuples in store order, so whole stores compare with
// ==.
std::vector<entry> entries_of(const zu_config &cfg)
{
    std::vector<entry> out;
    for (size_t i = 0; i < cfg.count; ++i)
        out.emplace_back(cfg.entries[i].section, cfg.entries[i].key, cfg.entries[i].value);
    return out;
}

struct store {
    zu_config cfg;
    store() { zu_config_init(&cfg); }
    ~store() { zu_config_free(&cfg); }
};

struct parse_case {
    const char *name;
    std::string text;
    std::vector<entry> expected;
};

TEST(zu_config_parse, table_of_lines)
{
    // 300 characters are one line, whose value is cut to 255 when stored.
    const std::string long_line = "k=" + std::string(253, 'v') + "x=" + std::string(43, 'y');
    // A ';' ends the value even inside quotes, so "a;b" leaves the unmatched "\"a". A lone quote
    // is kept as it is. A line without '=' is dropped, but an empty key is kept. A broken header
    // is skipped, so its keys stay in the previous section. Section names are trimmed and cut to
    // 63.
    const std::vector<parse_case> cases = {
        {"empty file", "", {}},
        {"only comments", "# one\n; two\n   \n", {}},
        {"keys before any section", "a = 1\n[s]\nb=2\n", {{"", "a", "1"}, {"s", "b", "2"}}},
        {"inline comments", "[s]\nk = value ; note\nh = v2 # note\n", {{"s", "k", "value"}, {"s", "h", "v2"}}},
        {"quotes", "[s]\nq = \"a b\"\nlone = \"x\n", {{"s", "q", "a b"}, {"s", "lone", "\"x"}}},
        {"quoted semicolon", "[s]\nq = \"a;b\"\n", {{"s", "q", "\"a"}}},
        {"empty key and no equals", "[s]\n= v\nnoequals\n", {{"s", "", "v"}}},
        {"header without bracket", "[s]\n[broken\nk=v\n", {{"s", "k", "v"}}},
        {"header trimmed, tail ignored", "[  s t  ] tail\nk=v\n", {{"s t", "k", "v"}}},
        {"long section name", "[" + std::string(70, 'x') + "]\nk=v\n", {{std::string(63, 'x'), "k", "v"}}},
        {"300-character line", long_line + "\n", {{"", "k", std::string(253, 'v') + "x="}}},
        {"duplicates kept", "[logger]\nlevel=A\nlevel=B\n", {{"logger", "level", "A"}, {"logger", "level", "B"}}},
    };
    temp_dir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        write_file(dir.file("c.conf"), c.text);
        store s;
        ASSERT_EQ(zu_config_parse(dir.file("c.conf").c_str(), &s.cfg), 0);
        EXPECT_EQ(entries_of(s.cfg), c.expected);
    }
}

TEST(zu_config_parse, missing_file_fails_and_appends_to_existing_entries)
{
    temp_dir dir;
    store s;
    // A missing file gives -1. Each later parse appends to the entries already held.
    EXPECT_EQ(zu_config_parse(dir.file("absent.conf").c_str(), &s.cfg), -1);
    write_file(dir.file("a.conf"), "[a]\nx=1\n");
    write_file(dir.file("b.conf"), "[b]\ny=2\n");
    ASSERT_EQ(zu_config_parse(dir.file("a.conf").c_str(), &s.cfg), 0);
    ASSERT_EQ(zu_config_parse(dir.file("b.conf").c_str(), &s.cfg), 0);
    EXPECT_EQ(entries_of(s.cfg), (std::vector<entry>{{"a", "x", "1"}, {"b", "y", "2"}}));
}

TEST(zu_config_get_set, first_match_wins_and_set_changes_only_it)
{
    temp_dir dir;
    write_file(dir.file("c.conf"), "top=1\n[logger]\nlevel=A\nlevel=B\n");
    store s;
    ASSERT_EQ(zu_config_parse(dir.file("c.conf").c_str(), &s.cfg), 0);
    // Keys before any section live under "". A null section matches nothing, and names are
    // case-sensitive.
    EXPECT_STREQ(zu_config_get(&s.cfg, "", "top"), "1");
    EXPECT_EQ(zu_config_get(&s.cfg, "logger", "top"), nullptr);
    EXPECT_EQ(zu_config_get(&s.cfg, nullptr, "level"), nullptr);
    EXPECT_EQ(zu_config_get(&s.cfg, "Logger", "level"), nullptr);
    // set changes only the first match: the second level=B stays.
    ASSERT_EQ(zu_config_set(&s.cfg, "logger", "level", "C"), 0);
    EXPECT_EQ(entries_of(s.cfg),
              (std::vector<entry>{{"", "top", "1"}, {"logger", "level", "C"}, {"logger", "level", "B"}}));
    // A null key is refused with -1.
    EXPECT_EQ(zu_config_set(&s.cfg, "logger", nullptr, "x"), -1);
    // The new entry is the fourth, index 3. Its section is cut to 63 bytes and its value to 255.
    ASSERT_EQ(zu_config_set(&s.cfg, std::string(70, 's').c_str(), "k", std::string(300, 'v').c_str()), 0);
    EXPECT_EQ(std::string(s.cfg.entries[3].section), std::string(63, 's'));
    EXPECT_EQ(std::string(s.cfg.entries[3].value), std::string(255, 'v'));
}

TEST(zu_config_set, grows_by_twice_plus_eight)
{
    store s;
    std::vector<size_t> capacities;
    for (int i = 0; i < 60; ++i) {
        ASSERT_EQ(zu_config_set(&s.cfg, "s", std::to_string(i).c_str(), "v"), 0);
        if (capacities.empty() || capacities.back() != s.cfg.capacity)
            capacities.push_back(s.cfg.capacity);
    }
    // Capacity starts at 8 and grows to twice plus eight: 8 → 24 → 56 → 120. 60 entries stop at
    // 120.
    EXPECT_EQ(capacities, (std::vector<size_t>{8, 24, 56, 120}));
    EXPECT_STREQ(zu_config_get(&s.cfg, "s", "59"), "v");
}

// The store holds 1,000 entries: a longer file is read up to them, and a set beyond fails; either
// way the user is told. Texts cut to fit an entry are named in a WARN too.
TEST(zu_config, limits_are_kept_and_told)
{
    nv_test::log_capture log;
    temp_dir dir;
    std::string text = "[s]\nlong=" + std::string(300, 'v') + "\n";
    for (int i = 0; i < 1005; ++i)
        text += "k" + std::to_string(i) + "=v\n";
    write_file(dir.file("big.conf"), text);
    store s;
    ASSERT_EQ(zu_config_parse(dir.file("big.conf").c_str(), &s.cfg), 0);
    // The long line and 1005 k-lines make 1006 entries, of which the first 1000 are kept.
    EXPECT_EQ(s.cfg.count, ZU_CONFIG_MAX_ENTRIES);
    EXPECT_EQ(strlen(zu_config_get(&s.cfg, "s", "long")), 255u);
    EXPECT_EQ(log.count("[WARN] Configuration: s.long is longer than an entry holds (key 63, value 255 bytes) and was cut"), 1u);
    EXPECT_EQ(log.count("[WARN] Configuration: more than 1000 entries in " + dir.file("big.conf")), 1u);
    // A new key beyond the limit gives -2, while changing a kept key still works.
    EXPECT_EQ(zu_config_set(&s.cfg, "s", "one more", "v"), -2);
    EXPECT_EQ(zu_config_set(&s.cfg, "s", "k3", "changed"), 0);
}

TEST(zu_config_save, format_and_round_trip)
{
    temp_dir dir;
    store s;
    ASSERT_EQ(zu_config_set(&s.cfg, "", "top", "0"), 0);
    ASSERT_EQ(zu_config_set(&s.cfg, "logger", "level", "INFO"), 0);
    ASSERT_EQ(zu_config_set(&s.cfg, "logger", "file", "/tmp/x.log"), 0);
    ASSERT_EQ(zu_config_set(&s.cfg, "session", "listener", "0.0.0.0:1"), 0);
    ASSERT_EQ(zu_config_set(&s.cfg, "", "late", "1"), 0);
    const std::string path = dir.file("out.conf");
    ASSERT_EQ(zu_config_save(&s.cfg, path.c_str()), 0);
    EXPECT_EQ(read_file(path),
              "top=0\n\n[logger]\nlevel=INFO\nfile=/tmp/x.log\n\n[session]\nlistener=0.0.0.0:1\n\n[]\nlate=1\n");
    store back;
    ASSERT_EQ(zu_config_parse(path.c_str(), &back.cfg), 0);
    EXPECT_EQ(entries_of(back.cfg), entries_of(s.cfg));

    store empty;
    ASSERT_EQ(zu_config_save(&empty.cfg, path.c_str()), 0);
    // An empty store saves as an empty file.
    EXPECT_EQ(read_file(path), "");
}

// What a hand-written file holds reads back the same once saved: values that need quotes are saved
// in quotes, and a key cut short does not keep white space at its end.
TEST(zu_config_save, values_that_need_quotes_read_back_the_same)
{
    temp_dir dir;
    // The last key is cut to 63 bytes just after a space.
    write_file(dir.file("in.conf"), "[s]\npadded=\"  v  \"\nquoted=\"\"q\"\"\ncr=\"x\r\"\nplain=p\n" +
                                        std::string(62, 'k') + " tail=v\n");
    store s;
    ASSERT_EQ(zu_config_parse(dir.file("in.conf").c_str(), &s.cfg), 0);
    // Quotes keep the spaces inside them.
    EXPECT_STREQ(zu_config_get(&s.cfg, "s", "padded"), "  v  ");
    ASSERT_EQ(zu_config_save(&s.cfg, dir.file("out.conf").c_str()), 0);
    store back;
    ASSERT_EQ(zu_config_parse(dir.file("out.conf").c_str(), &back.cfg), 0);
    EXPECT_EQ(entries_of(back.cfg), entries_of(s.cfg));
    // A value that needs no quotes is saved bare.
    EXPECT_NE(read_file(dir.file("out.conf")).find("\nplain=p\n"), std::string::npos);
}

TEST(zu_config_save, longest_entries_read_back_the_same)
{
    temp_dir dir;
    store s;
    // Section 63, key 63 and value 255 bytes are each at their limit.
    ASSERT_EQ(zu_config_set(&s.cfg, std::string(63, 's').c_str(), std::string(63, 'k').c_str(),
                            std::string(255, 'v').c_str()), 0);
    // 250 + 5 = 255 bytes, with an '=' inside the value. It reads back whole because a line is
    // split at its first '='.
    ASSERT_EQ(zu_config_set(&s.cfg, "logger", "level", std::string(250, 'x').append("=tail").c_str()), 0);
    ASSERT_EQ(zu_config_save(&s.cfg, dir.file("long.conf").c_str()), 0);
    store back;
    ASSERT_EQ(zu_config_parse(dir.file("long.conf").c_str(), &back.cfg), 0);
    EXPECT_EQ(entries_of(back.cfg), entries_of(s.cfg));
}

TEST(zu_config_save, keeps_mode_and_leaves_no_temporary_file)
{
    temp_dir dir;
    const std::string path = dir.file("server.conf");
    write_file(path, "old=1\n");
    // The save must keep the existing file's mode, 0640, on the file that replaces it.
    chmod(path.c_str(), 0640);
    store s;
    ASSERT_EQ(zu_config_set(&s.cfg, "a", "b", "c"), 0);
    ASSERT_EQ(zu_config_save(&s.cfg, path.c_str()), 0);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // One entry in the folder means no temporary file was left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(zu_config_save, failed_write_keeps_the_old_file)
{
    temp_dir dir;
    const std::string path = dir.file("server.conf");
    write_file(path, "[keep]\nme=1\n");
    store s;
    // 200 values of 200 bytes, about 40 KB, well over the 4096-byte limit set below.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(zu_config_set(&s.cfg, "big", std::to_string(i).c_str(), std::string(200, 'x').c_str()), 0);

    // A file size limit makes the write fail the way a full disk does.
    struct rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit small = {4096, old_limit.rlim_max};
    // With SIGXFSZ ignored, passing the limit makes the write fail instead of killing the process.
    // The limit and the handler are restored right after the save, before any expectation runs.
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &small);
    int rc = zu_config_save(&s.cfg, path.c_str());
    setrlimit(RLIMIT_FSIZE, &old_limit);
    signal(SIGXFSZ, old_handler);

    EXPECT_EQ(rc, -1);
    EXPECT_EQ(read_file(path), "[keep]\nme=1\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    // A save into a folder that does not exist gives -1.
    EXPECT_EQ(zu_config_save(&s.cfg, dir.file("no/such/dir.conf").c_str()), -1);
}

TEST(trim_whitespace, strips_both_ends)
{
    // Tab, CR, LF, VT and FF count as white space along with spaces. A text of only white space
    // becomes empty.
    char a[] = " \t\r\n x y \v\f";
    trim_whitespace(a);
    EXPECT_STREQ(a, "x y");
    char b[] = " \t ";
    trim_whitespace(b);
    EXPECT_STREQ(b, "");
}

}  // namespace

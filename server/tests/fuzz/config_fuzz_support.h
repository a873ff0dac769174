// What the configuration fuzzers share: a store owned for one run, a logger that formats every message
// and writes none, a folder for the files they save, and the check that a saved file reads back as the
// store it was saved from.
#pragma once

#include "config/zu_config.h"
#include "core/zu_logger.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace config_fuzz {

struct store {
    store() { zu_config_init(&entries); }
    ~store() { zu_config_free(&entries); }
    store(const store &) = delete;
    store &operator=(const store &) = delete;
    zu_config entries;
};

// Set up once per process: the logger, and the file the targets save to.
class fixture {
public:
    fixture()
    {
        // Formatting every message reads its arguments, so a bad one is caught; nothing is written.
        static const zu_logger_settings quiet{ZU_LOG_TRACE, nullptr, 0, 0, 0, 0};
        zu_logger_init(&quiet);
        // run.sh points TMPDIR at memory: every save syncs its file.
        std::string pattern = (std::filesystem::temp_directory_path() / "nv-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            abort();
        folder_ = pattern;
        saved_ = folder_ + "/server.conf";
    }
    ~fixture()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    fixture(const fixture &) = delete;
    fixture &operator=(const fixture &) = delete;
    const std::string &saved() const { return saved_; }

private:
    std::string folder_;
    std::string saved_;
};

// The text with anything but printable ASCII written as \xNN, so a failure shows what differs.
inline std::string shown(const char *text)
{
    std::string out = "'";
    for (const char *c = text; *c != '\0'; ++c) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(*c));
        out += *c >= 0x20 && *c < 0x7f ? std::string(1, *c) : std::string(hex);
    }
    return out + "'";
}

inline std::string shown(const zu_config_entry &e)
{
    return "[" + shown(e.section) + "] " + shown(e.key) + "=" + shown(e.value);
}

inline bool same_entry(const zu_config_entry &a, const zu_config_entry &b)
{
    return strcmp(a.section, b.section) == 0 && strcmp(a.key, b.key) == 0 && strcmp(a.value, b.value) == 0;
}

// Aborts, naming the first difference, unless `got` holds exactly the entries of `want` in order.
inline void expect_same(const zu_config &got, const zu_config &want, const char *what)
{
    for (size_t i = 0; i < got.count && i < want.count; ++i) {
        const zu_config_entry &g = got.entries[i];
        const zu_config_entry &w = want.entries[i];
        if (!same_entry(g, w)) {
            fprintf(stderr, "%s: entry %zu is %s, expected %s\n", what, i, shown(g).c_str(), shown(w).c_str());
            abort();
        }
    }
    if (got.count != want.count) {
        fprintf(stderr, "%s: %zu entries, expected %zu\n", what, got.count, want.count);
        abort();
    }
}

// Aborts unless the file at `path` parses into exactly the entries of `want`.
inline void expect_reads_back(const std::string &path, const zu_config &want)
{
    store read;
    if (zu_config_parse(path.c_str(), &read.entries) != 0) {
        fprintf(stderr, "the saved file %s does not parse\n", path.c_str());
        abort();
    }
    expect_same(read.entries, want, "read back");
}

}  // namespace config_fuzz

// The configuration schema, key by key: the default the server goes by, a value it takes, and one
// POST /config refuses, which start-up refuses too or, for a key the server can run without, reads as
// well as it can.
#include "config/zu_config_schema.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/zu_config.h"
#include "config/zu_config_check.h"
#include "protocol/zu_msgpack.h"

namespace {

// One row per schema key, with texts to set and the results start-up and the checks must give.
struct key_case {
    const char *section, *key;
    const char *fallback;  // none: required
    const char *good;
    const char *refused;   // none: every text is taken
    const char *used;      // what start-up goes by instead of `refused`; none: it refuses to start
};

// Every schema key needs a row here, or the first test fails. The last column shows how start-up
// reads a refused value: for example, max_backup_files "12abc" is used as 12, and max_file_size
// "0" falls back to 10485760.
const key_case k_cases[] = {
    {"logger", "level", "INFO", "TRACE", "debug", "INFO"},
    {"logger", "file", "", "/tmp/any where.log", nullptr, nullptr},
    {"logger", "use_console", "1", "0", "yes", "0"},
    {"logger", "use_system_log", "1", "2", "-1", "1"},
    {"logger", "max_file_size", "10485760", "1099511627776", "0", "10485760"},
    {"logger", "max_backup_files", "5", "1000", "12abc", "12"},
    {"session", "listener", nullptr, "0.0.0.0:45102", "[::1]:45102", nullptr},
    {"command", "listener", nullptr, "127.0.0.1:1", "127.0.0.1:4830x", nullptr},
    {"http", "listener", nullptr, "[::1]:45104", "localhost:45104", nullptr},
    {"input", "clipboard_fallback", "1", "true", nullptr, nullptr},
    {"input", "clipboard_paste_key", "shift_insert", "ctrl_v", nullptr, nullptr},
    {"input", "backend", "auto", "auto", "wayland", "auto"},
    {"admission", "mode", "ask", "open", "maybe", nullptr},
    {"admission", "trust_local", "1", "0", "yes", nullptr},
    {"admission", "allow", "", "10.0.0.0/8, fe80::1", "10.0.0.0/8, 10.0.0.300", nullptr},
};

// Linear search by section and key. Null when the table has no row, which fails the test with the
// key's name.
const key_case *case_of(const zu_config_key &row)
{
    for (const key_case &c : k_cases)
        if (strcmp(c.section, row.section) == 0 && strcmp(c.key, row.key) == 0)
            return &c;
    return nullptr;
}

// A store freed however the test ends.
struct store {
    zu_config cfg;
    store() { zu_config_init(&cfg); }
    ~store() { zu_config_free(&cfg); }
    void set(const char *section, const char *key, const char *value)
    {
        // An ASSERT in this helper returns only from set, not from the test. The failure is still
        // recorded and the test goes on.
        ASSERT_EQ(zu_config_set(&cfg, section, key, value), 0);
    }
    // Listeners start-up can use, so that only the key under test can be refused.
    void listeners()
    {
        set("session", "listener", "127.0.0.1:45102");
        set("command", "listener", "127.0.0.1:45103");
        set("http", "listener", "127.0.0.1:45104");
    }
};

TEST(zu_config_schema, every_key_default_good_and_refused_value)
{
    for (const zu_config_key &row : zu_config_schema()) {
        const std::string name = std::string(row.section) + "." + row.key;
        SCOPED_TRACE(name);
        const key_case *c = case_of(row);
        ASSERT_NE(c, nullptr) << "no case for " << name;
        store empty;
        // EXPECT_STREQ treats two nulls as equal, so a required key passes when the empty store
        // yields null.
        EXPECT_STREQ(zu_config_value(&empty.cfg, row.section, row.key), c->fallback);

        store good;
        good.listeners();
        good.set(row.section, row.key, c->good);
        EXPECT_EQ(zu_config_refusal(row.section, row.key, c->good), "");
        // With the listeners valid and the good value set, the whole configuration must pass the
        // start-up check.
        EXPECT_TRUE(zu_config_check_all(&good.cfg));
        EXPECT_STREQ(zu_config_value(&good.cfg, row.section, row.key), c->good);
        if (c->refused == nullptr)
            continue;

        store bad;
        bad.listeners();
        bad.set(row.section, row.key, c->refused);
        EXPECT_EQ(zu_config_refusal(row.section, row.key, c->refused), "Invalid value for " + name + ": " + c->refused);
        // Start-up accepts a refused value only for keys that have a fallback reading.
        EXPECT_EQ(zu_config_check_all(&bad.cfg), c->used != nullptr);
        if (c->used == nullptr)
            continue;
        // Number keys are compared through zu_config_number, so "12abc" reads back as "12". Other
        // keys are compared as the stored text.
        const std::string used = row.kind == zu_config_kind::number
                                     ? std::to_string(zu_config_number(&bad.cfg, row.section, row.key))
                                     : zu_config_value(&bad.cfg, row.section, row.key);
        EXPECT_EQ(used, c->used);
    }
}

TEST(zu_config_schema, required_keys_missing_or_empty_stop_start_up)
{
    // An empty listener in any of the three sections stops start-up, and so does a store with
    // nothing set.
    for (const char *section : {"session", "command", "http"}) {
        SCOPED_TRACE(section);
        store missing;
        missing.listeners();
        missing.set(section, "listener", "");
        EXPECT_FALSE(zu_config_check_all(&missing.cfg));
    }
    store none;
    EXPECT_FALSE(zu_config_check_all(&none.cfg));
}

TEST(zu_config_schema, problems_name_the_value_and_what_it_should_be)
{
    const struct {
        const char *section, *key, *value, *problem;
    } cases[] = {
        {"logger", "level", "LOUD", "'LOUD' is not one of TRACE, DEBUG, INFO, WARN, ERROR, FATAL, OFF"},
        {"logger", "max_backup_files", "-1", "'-1' is not a whole number from 0 to 1000"},
        {"input", "backend", "wayland", "'wayland' is not an input backend of this platform"},
        {"admission", "allow", "10.0.0.0/8, 10.0.0.300", "'10.0.0.300' is neither an address nor a network"},
        {"session", "listener", "127.0.0.1", "'127.0.0.1' is not an address with a port"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(zu_config_problem(*zu_config_find_key(c.section, c.key), c.value), c.problem);
    EXPECT_EQ(zu_config_refusal("other", "listener", "anything"), "");
    EXPECT_EQ(zu_config_find_key("logger", "colour"), nullptr);
}

// The keys of one listing element, in order, with a text or a number for each value.
std::string element_text(zu_msgpack_reader *r)
{
    std::string text;
    uint32_t pairs = zu_msgpack_expect_map(r);
    for (uint32_t i = 0; i < pairs; ++i) {
        char key[32] = "";
        zu_msgpack_expect_utf8_cstr(r, key, sizeof key);
        text += std::string(i > 0 ? " " : "") + key + "=";
        zu_msgpack_tag tag = zu_msgpack_read_tag(r);
        if (tag.type == zu_msgpack_type::str)
            text += std::string(zu_msgpack_read_bytes_inplace(r, tag.count), tag.count);
        else if (tag.type == zu_msgpack_type::uint)
            text += std::to_string(tag.u);
        else if (tag.type == zu_msgpack_type::boolean)
            text += tag.boolean ? "true" : "false";
        else if (tag.type == zu_msgpack_type::array)
            for (uint32_t n = 0; n < tag.count; ++n) {
                char choice[32] = "";
                zu_msgpack_expect_utf8_cstr(r, choice, sizeof choice);
                text += std::string(n > 0 ? "," : "") + choice;
            }
    }
    return text;
}

TEST(zu_config_schema, described_listing_adds_pairs_and_missing_keys_only)
{
    store s;
    s.set("logger", "max_backup_files", "7");
    s.set("extra", "name", "x");
    zu_msgpack_writer plain;
    // The plain listing holds only the stored pairs, here the two that were set, each with
    // section, key and value.
    zu_config_write_listing(&s.cfg, false, &plain);
    zu_msgpack_reader p(plain.data, plain.size);
    ASSERT_EQ(zu_msgpack_expect_array(&p), 2u);
    EXPECT_EQ(element_text(&p), "section=logger key=max_backup_files value=7");

    zu_msgpack_writer described;
    zu_config_write_listing(&s.cfg, true, &described);
    zu_msgpack_reader r(described.data, described.size);
    // The described listing holds every schema key plus the stored key the schema lacks. Stored
    // entries come first in store order, then the unstored schema keys in schema order.
    ASSERT_EQ(zu_msgpack_expect_array(&r), zu_config_schema().size() + 1);
    EXPECT_EQ(element_text(&r), "section=logger key=max_backup_files value=7 stored=true kind=number default=5 "
                                "min=0 max=1000 description=Rotated log files kept");
    EXPECT_EQ(element_text(&r), "section=extra key=name value=x stored=true");
    const std::string level = element_text(&r);
    EXPECT_TRUE(level.starts_with("section=logger key=level value=INFO stored=false kind=choice default=INFO "
                                  "choices=TRACE,DEBUG,INFO,WARN,ERROR,FATAL,OFF description=")) << level;
    std::string last;
    // Elements 0 to 2 were read above. Any session key among the rest must carry no default.
    for (size_t i = 3; i < zu_config_schema().size() + 1; ++i) {
        last = element_text(&r);
        if (last.starts_with("section=session")) {
            EXPECT_EQ(last.find("default="), std::string::npos) << last;  // required: no default
        }
    }
    // No read error means every element was consumed cleanly, and the last one was
    // admission.allow.
    EXPECT_FALSE(r.error);
    EXPECT_TRUE(last.starts_with("section=admission key=allow value= stored=false kind=networks default= description=")) << last;
}

}  // namespace

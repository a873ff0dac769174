// Configuration checks: strict listener addresses, and the values start-up needs.
#include "config/zu_config_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <string>

namespace {

TEST(zu_parse_listener, table)
{
    const struct {
        const char *text;
        bool ipv6;
        bool ok;
        uint16_t port;
    } cases[] = {
        {"127.0.0.1:45102", false, true, 45102}, {"0.0.0.0:1", false, true, 1},
        {"[::1]:45104", true, true, 45104},      {"127.0.0.1:65535", true, true, 65535},
        {"[::1]:45104", false, false, 0},        {"127.0.0.1", false, false, 0},
        {"127.0.0.1:", false, false, 0},         {"127.0.0.1:0", false, false, 0},
        {"127.0.0.1:65536", false, false, 0},    {"127.0.0.1:4830x", false, false, 0},
        {"127.0.0.1:+80", false, false, 0},      {"localhost:80", false, false, 0},
        {"not-an-address", false, false, 0},     {"::1:80", true, false, 0},
        {"", false, false, 0},
    };
    for (const auto &c : cases) {
        sockaddr_storage addr{};
        ASSERT_EQ(zu_parse_listener(c.text, c.ipv6, &addr), c.ok) << c.text;
        if (!c.ok)
            continue;
        // The port is read through the family the parser set. It is stored in network order, hence
        // ntohs.
        uint16_t port = addr.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 *>(&addr)->sin6_port
                                                   : reinterpret_cast<sockaddr_in *>(&addr)->sin_port;
        EXPECT_EQ(ntohs(port), c.port) << c.text;
    }
    // A null text is refused without the null destination being written.
    EXPECT_FALSE(zu_parse_listener(nullptr, true, nullptr));
}

// An empty refusal means the value is taken. session, http and command differ over IPv6: http
// takes [::1]:1, while command refuses it. logger.level is case-sensitive. Sections the check does
// not know take anything.
TEST(zu_config_refusal, only_values_start_up_cannot_use)
{
    const struct {
        const char *section, *key, *value;
        bool refused;
    } cases[] = {
        {"session", "listener", "127.0.0.1:1", false}, {"session", "listener", "127.0.0.1", true},
        {"http", "listener", "[::1]:1", false},        {"command", "listener", "[::1]:1", true},
        {"logger", "level", "WARN", false},            {"logger", "level", "warn", true},
        {"logger", "max_file_size", "0", true},        {"logger", "max_file_size", "1048576", false},
        {"logger", "max_backup_files", "1001", true},  {"logger", "use_console", "yes", true},
        {"logger", "file", "/any/where.log", false},   {"input", "clipboard_fallback", "maybe", false},
        {"other", "listener", "anything", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!zu_config_refusal(c.section, c.key, c.value).empty(), c.refused)
            << c.section << "." << c.key << "=" << c.value;
    EXPECT_EQ(zu_config_refusal("logger", "level", "LOUD"), "Invalid value for logger.level: LOUD");
}

}  // namespace

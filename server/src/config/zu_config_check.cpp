// Checks of configuration values against what start-up needs.
#include "config/zu_config_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "admission/zu_admission.h"

namespace {

// A decimal number of digits only, within [low, high].
bool number_within(std::string_view text, uint64_t low, uint64_t high)
{
    if (text.empty() || text.size() > 19)
        return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    return value >= low && value <= high;
}

bool is_level(std::string_view text)
{
    for (const char *name : {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL", "OFF"})
        if (text == name)
            return true;
    return false;
}

// The input backends this platform's bridge offers.
#ifdef __APPLE__
constexpr const char *k_backends[] = {"auto", "macos"};
#else
constexpr const char *k_backends[] = {"auto", "x11", "portal", "gnome", "kde", "wlroots"};
#endif

bool is_backend(std::string_view text)
{
    for (const char *name : k_backends)
        if (text == name)
            return true;
    return false;
}

struct numeric_key {
    const char *key;
    uint64_t low, high;
};

constexpr numeric_key k_logger_numbers[] = {
    {"use_console", 0, INT32_MAX},
    {"use_system_log", 0, INT32_MAX},
    {"max_file_size", 1, uint64_t{1} << 40},
    {"max_backup_files", 0, 1000},
};

bool admission_refusal(const char *key, const char *value)
{
    std::string_view v = value;
    if (strcmp(key, "mode") == 0)
        return v != "ask" && v != "open";
    if (strcmp(key, "trust_local") == 0)
        return v != "0" && v != "1";
    return strcmp(key, "allow") == 0 && !zu_admission_bad_allow_entry(value).empty();
}

}  // namespace

bool zu_parse_listener(const char *text, bool ipv6, sockaddr_storage *out)
{
    std::string_view all = text != nullptr ? text : "";
    size_t colon = all.rfind(':');
    if (colon == std::string_view::npos || !number_within(all.substr(colon + 1), 1, 65535))
        return false;
    uint16_t port = static_cast<uint16_t>(std::stoul(std::string(all.substr(colon + 1))));
    std::string host(all.substr(0, colon));
    *out = {};
    if (ipv6 && host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(port);
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &in6->sin6_addr) == 1;
    }
    auto *in4 = reinterpret_cast<sockaddr_in *>(out);
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    return inet_pton(AF_INET, host.c_str(), &in4->sin_addr) == 1;
}

std::string zu_config_refusal(const char *section, const char *key, const char *value)
{
    std::string name = std::string(section) + "." + key;
    std::string refused = "Invalid value for " + name + ": " + value;
    sockaddr_storage addr;
    if (strcmp(key, "listener") == 0) {
        bool http = strcmp(section, "http") == 0;
        if ((http || strcmp(section, "session") == 0 || strcmp(section, "command") == 0) &&
            !zu_parse_listener(value, http, &addr))
            return refused;
        return "";
    }
    if (strcmp(section, "admission") == 0)
        return admission_refusal(key, value) ? refused : "";
    if (strcmp(section, "input") == 0 && strcmp(key, "backend") == 0)
        return is_backend(value) ? "" : refused;
    if (strcmp(section, "logger") != 0)
        return "";
    if (strcmp(key, "level") == 0)
        return is_level(value) ? "" : refused;
    for (const numeric_key &n : k_logger_numbers)
        if (strcmp(key, n.key) == 0)
            return number_within(value, n.low, n.high) ? "" : refused;
    return "";
}

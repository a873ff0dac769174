// Checks of configuration values against the schema: what start-up and POST /config refuse.
#include "config/zu_config_check.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "admission/zu_admission.h"
#include "core/zu_logger.h"

namespace {

// A decimal number of digits only, within [low, high].
bool number_within(std::string_view text, uint64_t low, uint64_t high)
{
    // The cap of 19 digits keeps value * 10 from overflowing: the largest such text, nineteen 9s,
    // is still below 2^64. A twentieth digit is refused before any arithmetic, so "65536" with a
    // range of 1 to 65535 fails only on the range test.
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

std::string choice_list(const zu_config_key &row)
{
    std::string list;
    // Joins the choices with ", ", so choices "a" and "b" give "a, b" for the message.
    for (const char *choice : row.choices)
        list += (list.empty() ? "" : ", ") + std::string(choice);
    return list;
}

// The detail of a value that is not what its kind allows; "" when it is.
std::string kind_problem(const zu_config_key &row, const char *value)
{
    // Scratch space for the listener parse: only whether it succeeds matters here.
    sockaddr_storage addr;
    switch (row.kind) {
    case zu_config_kind::text:
        return "";
    case zu_config_kind::choice:
        return zu_config_is_choice(row, value) ? "" : "is not one of " + choice_list(row);
    case zu_config_kind::number:
        return number_within(value, row.min, row.max)
                   ? ""
                   : "is not a whole number from " + std::to_string(row.min) + " to " + std::to_string(row.max);
    case zu_config_kind::listener:
    case zu_config_kind::listener6:
        return zu_parse_listener(value, row.kind == zu_config_kind::listener6, &addr) ? "" : "is not an address with a port";
    case zu_config_kind::networks:
        return zu_admission_bad_allow_entry(value).empty() ? "" : "is neither an address nor a network";
    }
    return "";
}

// What start-up says of a listener it cannot use, as it always has.
bool listener_usable(const zu_config_key &row, const char *value)
{
    // A missing or empty listener gets its own FATAL message, apart from one that is present but
    // does not parse.
    if (value == nullptr || value[0] == '\0') {
        ZU_LOG(ZU_LOG_FATAL, "Failed to resolve the %s listen address.", row.section);
        return false;
    }
    if (kind_problem(row, value).empty())
        return true;
    ZU_LOG(ZU_LOG_ERROR, "Failed to parse the %s listen address '%s'.", row.section, value);
    return false;
}

// What start-up goes by instead of a value it cannot use, as text.
std::string used_instead(const zu_config *cfg, const zu_config_key &row)
{
    // Numbers are reported as zu_config_number reads them; every other kind as zu_config_value
    // gives it.
    if (row.kind == zu_config_kind::number)
        return std::to_string(zu_config_number(cfg, row.section, row.key));
    return zu_config_value(cfg, row.section, row.key);
}

}  // namespace

bool zu_parse_listener(const char *text, bool ipv6, sockaddr_storage *out)
{
    std::string_view all = text != nullptr ? text : "";
    // Splitting at the last colon keeps an IPv6 host whole: "[::1]:8080" gives host "[::1]" and
    // port 8080.
    size_t colon = all.rfind(':');
    if (colon == std::string_view::npos || !number_within(all.substr(colon + 1), 1, 65535))
        return false;
    // stoul cannot throw here: number_within has already allowed only digits from 1 to 65535.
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

std::string zu_config_problem(const zu_config_key &row, const char *value)
{
    std::string detail = kind_problem(row, value);
    if (detail.empty())
        return "";
    // A list names the entry it could not use, which a long list would otherwise hide.
    std::string quoted = row.kind == zu_config_kind::networks ? zu_admission_bad_allow_entry(value) : value;
    // A row's own refusal text, when it has one, replaces the generic detail.
    return "'" + quoted + "' " + (row.refusal != nullptr ? row.refusal : detail.c_str());
}

std::string zu_config_refusal(const char *section, const char *key, const char *value)
{
    const zu_config_key *row = zu_config_find_key(section, key);
    if (row == nullptr || zu_config_problem(*row, value).empty())
        return "";
    // The message names the key and the value as given, not the detail of what is wrong.
    return std::string("Invalid value for ") + section + "." + key + ": " + value;
}

bool zu_config_check_all(const zu_config *cfg)
{
    bool usable = true;
    for (const zu_config_key &row : zu_config_schema()) {
        const char *value = zu_config_get(cfg, row.section, row.key);
        if (row.kind == zu_config_kind::listener || row.kind == zu_config_kind::listener6) {
            // The call comes before "&& usable", so every listener is checked and logged even
            // after an earlier failure.
            usable = listener_usable(row, value) && usable;
            continue;
        }
        // A missing key that is not a listener is no problem here.
        std::string problem = value != nullptr ? zu_config_problem(row, value) : "";
        if (problem.empty())
            continue;
        // Rows marked start_anyway only warn and name what start-up uses instead; the others make
        // the start fail.
        if (row.start_anyway) {
            ZU_LOG(ZU_LOG_WARN, "%s.%s %s: using %s", row.section, row.key, problem.c_str(),
                   used_instead(cfg, row).c_str());
            continue;
        }
        ZU_LOG(ZU_LOG_FATAL, "Invalid configuration: %s.%s: %s", row.section, row.key, problem.c_str());
        usable = false;
    }
    return usable;
}
